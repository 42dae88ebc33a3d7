#include "web/server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>

#include "web/page.h"

namespace web {

namespace {

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void commonHeaders(httplib::Response& response) {
  response.set_header("Content-Security-Policy", kPolicy);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("X-Frame-Options", "DENY");
  response.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string withPort(const std::string& host, int port) {
  bool six = host.find(':') != std::string::npos;
  return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool parseAddress(const std::string& text, Address& address, std::string& error) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) {
    error = "--listen wants ADDRESS:PORT, for instance 127.0.0.1:8177";
    return false;
  }
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) {
    error = "an IPv6 address goes in brackets: [::1]:8177";
    return false;
  }
  std::string portText = text.substr(colon + 1);
  int port = -1;
  auto [end, problem] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (problem != std::errc() || end != portText.data() + portText.size() || port < 0 ||
      port > 65535) {
    error = "the port must be a number from 0 to 65535";
    return false;
  }
  unsigned char bytes[16];
  if (host == "localhost") host = "127.0.0.1";
  if (inet_pton(AF_INET, host.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, host.c_str(), bytes) != 1) {
    error = "not a numeric IP address: " + host;
    return false;
  }
  address.host = host;
  address.port = port;
  return true;
}

bool isLoopback(const std::string& host) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) {
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(bytes, bytes + 16, one);
  }
  return false;
}

std::vector<std::string> allowedHosts(const Address& address) {
  std::vector<std::string> hosts = {withPort(address.host, address.port)};
  if (isLoopback(address.host)) {
    hosts.push_back("localhost:" + std::to_string(address.port));
    hosts.push_back("127.0.0.1:" + std::to_string(address.port));
    hosts.push_back("[::1]:" + std::to_string(address.port));
  }
  // A browser leaves out the port the scheme implies.
  if (address.port == 80) {
    size_t count = hosts.size();
    for (size_t i = 0; i < count; ++i) hosts.push_back(hosts[i].substr(0, hosts[i].rfind(':')));
  }
  return hosts;
}

Server::Server(CatalogueSource& source, ApiLimits limits)
    : source_(source), limits_(limits), http_(std::make_unique<httplib::Server>()) {
  httplib::Server& http = *http_;
  // Enough workers for many open connections at once; each request is
  // bounded in size and time.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  http.set_payload_max_length(4096);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(5, 0);
  http.set_keep_alive_timeout(5);
  http.set_keep_alive_max_count(1000);

  http.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        commonHeaders(response);
        std::string host = lower(request.get_header_value("Host"));
        if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
          response.status = 421;
          response.set_content("This server answers only to the address it serves on.\n",
                               "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (request.method != "GET" && request.method != "HEAD") {
          response.status = 405;
          response.set_header("Allow", "GET, HEAD");
          response.set_content("Only GET and HEAD.\n", "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  for (const Asset& asset : assets()) {
    http.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-cache");
      response.set_content(asset.body.data(), asset.body.size(), asset.type);
    });
  }
  http.Get(R"(/api/[a-z]+)", [this](const httplib::Request& request, httplib::Response& response) {
    Parameters parameters(request.params.begin(), request.params.end());
    ApiAnswer result = answer(request.path, parameters, source_, limits_);
    response.status = result.status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(result.body, "application/json; charset=utf-8");
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) response.set_content("Not here.\n", "text/plain; charset=utf-8");
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("{\"error\":\"the request failed\"}", "application/json");
      });
}

Server::~Server() = default;

bool Server::bind(Address& address, std::string& error) {
  if (address.port == 0) {
    int port = http_->bind_to_any_port(address.host);
    if (port <= 0) {
      error = "cannot listen on " + withPort(address.host, 0);
      return false;
    }
    address.port = port;
  } else if (!http_->bind_to_port(address.host, address.port)) {
    error = "cannot listen on " + withPort(address.host, address.port) +
            " (in use, or not an address of this machine)";
    return false;
  }
  hosts_ = allowedHosts(address);
  return true;
}

void Server::run() {
  http_->listen_after_bind();
}

void Server::stop() {
  http_->stop();
}

}  // namespace web
