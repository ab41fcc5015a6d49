// The heartbeat exchange. Calls the download socket layer (bounded connect, send and
// receive) and the config.ini reader.
#include "playback/heartbeat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

#include "download/client_socket.h"
#include "platform/int_read.h"

namespace tavrel {

std::string HeartbeatRequest(const std::string& heartbeatUrl, const std::string& ip,
                             const std::string& port) {
  std::string request;
  request += "GET " + heartbeatUrl + " HTTP/1.1\r\n";
  request += "Accept: */*\r\n";
  request += "Accept-Language: zh-cn\r\n";
  request += "User-Agent: 360 Web Browser\r\n";
  request += "Accept-Encoding: gzip, deflate\r\n";
  request += "Host: " + ip + ":" + port + "\r\n";
  request += "Connection: Keep-Alive\r\n\r\n";
  return request;
}

bool SendHeartbeatTo(const std::string& heartbeatUrl, const std::string& configPath) {
  const std::string ip = ReadServerIp(configPath);
  const std::string port = ReadServerPort(configPath);

  // The IP is taken as a dotted address only: a name lookup could hold the main loop.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_aton(ip.c_str(), &address.sin_addr) == 0) return false;
  const int32_t portNumber = LeadingInt32(port);
  if (portNumber < 1 || portNumber > 65535) return false;
  address.sin_port = htons(static_cast<uint16_t>(portNumber));

  ClientSocket socket(CreateClientSocket(AF_INET, SOCK_STREAM, 0));
  if (!socket.valid()) return false;
  if (ConnectWithTimeout(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address),
                         kHeartbeatConnectTimeoutMs) != 0) {
    return false;
  }
  const std::string request = HeartbeatRequest(heartbeatUrl, ip, port);
  const int length = static_cast<int>(request.size());
  const bool sent =
      SendAll(socket.get(), request.data(), length, kHeartbeatSendTimeoutMs) == length;
  if (sent) {
    std::array<char, kHeartbeatReplyBytes> reply{};
    RecvWithTimeout(socket.get(), reply.data(), static_cast<int>(reply.size()),
                    kHeartbeatReceiveTimeoutMs);  // the reply is not looked at
  }
  return sent;
}

void SendHeartbeat() {
  SendHeartbeatTo(Values().heartbeatUrl, kConfigFile);
}

}  // namespace tavrel
