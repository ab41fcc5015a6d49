// The operation texts of CBlockSocketException, GBK bytes built once.
#ifndef TAVREL_NET_BLOCKING_BLOCK_SOCKET_TEXTS_H_
#define TAVREL_NET_BLOCKING_BLOCK_SOCKET_TEXTS_H_

#include <string>

namespace tavrel::socket_text {

const std::string& Create();          // "创建套接字(Create)"
const std::string& Bind();            // "绑定地址(Bind)"
const std::string& Listen();          // "侦听连接(Listen)"
const std::string& Accept();          // "接受连接(Accept)"
const std::string& Close();           // "关闭套接字(Close)"
const std::string& Send();            // "发送数据(Send)"
const std::string& SendTimeout();     // "发送超时(Send timeout)"
const std::string& Receive();         // "接收数据(Receive)"
const std::string& ReceiveTimeout();  // "接收超时(Receive timeout)"
const std::string& ReadHeaderLine();  // "获取头部信息(ReadHeaderLine)"

}  // namespace tavrel::socket_text

#endif  // TAVREL_NET_BLOCKING_BLOCK_SOCKET_TEXTS_H_
