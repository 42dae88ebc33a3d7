#pragma once
// The browser view's HTTP server: the page, its script and style, and the
// JSON API, nothing else. Only GET and HEAD; a request whose Host header
// names anything but the address served is refused, so a page of another
// site cannot reach the catalogue through a name that resolves here (DNS
// rebinding).

#include <memory>
#include <string>
#include <vector>

#include "web/api.h"
#include "web/catalogue_source.h"

namespace httplib {
class Server;
}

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

class Server {
 public:
  Server(CatalogueSource& source, ApiLimits limits = {});
  ~Server();
  // Binds the address (the port chosen when it is 0); false with a message.
  bool bind(Address& address, std::string& error);
  // Serves until stop() is called (from any thread).
  void run();
  void stop();

 private:
  CatalogueSource& source_;
  ApiLimits limits_;
  std::vector<std::string> hosts_;
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace web
