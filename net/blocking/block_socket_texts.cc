// GBK forms of the blocking socket layer's operation texts.
#include "net/blocking/block_socket_texts.h"

#include "platform/codepage.h"

namespace tavrel::socket_text {

// Each accessor converts its UTF-8 literal to GBK on its first call and keeps the result in a
// function-local static, so the conversion runs once per process and concurrent first calls wait
// for one initialization.
#define TAVREL_SOCKET_TEXT(name, utf8)      \
  const std::string& name() {               \
    static const std::string s = Gbk(utf8); \
    return s;                               \
  }

// Each name becomes an accessor declared in block_socket_texts.h, and the exceptions for that
// operation carry its text.
TAVREL_SOCKET_TEXT(Create, "创建套接字(Create)")
TAVREL_SOCKET_TEXT(Bind, "绑定地址(Bind)")
TAVREL_SOCKET_TEXT(Listen, "侦听连接(Listen)")
TAVREL_SOCKET_TEXT(Accept, "接受连接(Accept)")
TAVREL_SOCKET_TEXT(Close, "关闭套接字(Close)")
TAVREL_SOCKET_TEXT(Send, "发送数据(Send)")
TAVREL_SOCKET_TEXT(SendTimeout, "发送超时(Send timeout)")
TAVREL_SOCKET_TEXT(Receive, "接收数据(Receive)")
TAVREL_SOCKET_TEXT(ReceiveTimeout, "接收超时(Receive timeout)")
TAVREL_SOCKET_TEXT(ReadHeaderLine, "获取头部信息(ReadHeaderLine)")

#undef TAVREL_SOCKET_TEXT

}  // namespace tavrel::socket_text
