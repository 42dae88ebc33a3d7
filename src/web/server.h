#pragma once
// The browser view's HTTP server: the page, its script and style, and the
// JSON API, nothing else. Only GET and HEAD; a request whose Host header
// names anything but the address served is refused, so a page of another
// site cannot reach the catalogue through a name that resolves here (DNS
// rebinding), and so is one with two Host headers (a proxy and this server
// could each take another). Connections are read by the front
// (server_front.h); cpp-httplib parses and routes each request it hands on.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/api.h"
#include "web/catalogue_source.h"
#include "web/server_front.h"

namespace web {

struct Address {
  std::string host = "127.0.0.1";  // "127.0.0.1", "::1", "192.168.1.5"
  int port = 8177;                 // 0: any free port
};

// "ADDRESS:PORT" ("[::1]:8177" for IPv6); false with a message otherwise.
bool parseAddress(const std::string& text, Address& address, std::string& error);
// Whether the address reaches only this machine.
bool isLoopback(const std::string& host);
// The Host header values a request may carry for the address served.
std::vector<std::string> allowedHosts(const Address& address);

// What answers the API: web::answer, or a test's stand-in.
using ApiFunction = std::function<ApiAnswer(const std::string& path, const Parameters& parameters,
                                            AnswerSource& source, const ApiLimits& limits)>;

class Router;

class Server {
 public:
  explicit Server(ApiLimits limits = {}, ConnectionLimits connections = {},
                  ApiFunction api = answer);
  ~Server();
  // Binds the address (the port chosen when it is 0); false with a message,
  // an address another program serves on among the reasons. Done before
  // the catalogue is read, so that a second server on an address in use
  // says so at once.
  bool bind(Address& address, std::string& error);
  // Serves the catalogue until stop() is called (from any thread); false
  // with a message when it cannot.
  bool run(AnswerSource& source, std::string& error);
  void stop();

 private:
  AnswerSource* source_ = nullptr;  // while run() serves
  ApiLimits limits_;
  ApiFunction api_;
  std::vector<std::string> hosts_;
  std::unique_ptr<Router> http_;
  std::unique_ptr<Front> front_;
};

}  // namespace web
