/*
 * Serves the browser view over HTTP with cpp-httplib. A front of its own accepts connections and
 * hands each stream to a Router, an httplib server used only for parsing and routing. Every
 * request first passes a pre-routing check: it sets the security headers, requires exactly one
 * Host naming the bound address, and allows only GET and HEAD. After that, either the built-in
 * page files or the /api/ function answer. bind comes before run: bind fixes the port and the
 * accepted hosts, and run hands the handlers the answer source they read.
 */
#include "web/server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "find/file_lists.h"
#include "platform/ascii.h"
#include "web/page.h"

namespace web {

namespace {

// Everything comes from this origin only and nothing is allowed by default, so there is no inline
// script or style, no form submission, no framing and no base element.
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

// Lowers ASCII letters only; it is applied to the Host header before that header is looked up.
std::string lower(std::string text) {
  for (char& c : text) c = platform::asciiLower(c);
  return text;
}

// A request's words for a line of the log: bytes other than printable
// ASCII as \xNN, and no longer than a line.
std::string printable(const std::string& text) {
  // Example: a 400-byte target keeps its first 300 bytes followed by "...", and a tab in it shows
  // as \x09.
  constexpr size_t kMost = 300;
  std::string out;
  for (char c : text.substr(0, kMost)) {
    if (c >= 0x20 && c < 0x7f) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  if (text.size() > kMost) out += "...";
  return out;
}

// An IPv6 host, the only kind that contains a colon, goes in brackets: "::1" with 8177 gives
// "[::1]:8177".
std::string withPort(const std::string& host, int port) {
  bool six = host.find(':') != std::string::npos;
  return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool parseAddress(const std::string& text, Address& address, std::string& error) {
  // The last colon splits off the port, so a bracketed IPv6 host keeps its own colons; an
  // unbracketed host that contains a colon is refused.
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
  // from_chars must use the whole text, so "80x" and "+80" fail. Port 0 is accepted, and bind then
  // writes back the port it actually got.
  auto [end, problem] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (problem != std::errc() || end != portText.data() + portText.size() || port < 0 ||
      port > 65535) {
    error = "the port must be a number from 0 to 65535";
    return false;
  }
  unsigned char bytes[16];
  // localhost is the only name taken, and it becomes the IPv4 loopback; every other host must
  // already be numeric, so nothing is resolved.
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
  // Any 127.x.x.x address counts as loopback; for IPv6 only ::1 does.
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
    // For port 80 each entry is repeated without its port, so "[::1]:80" also gives "[::1]"; rfind
    // leaves the colons inside the brackets in place.
    for (size_t i = 0; i < count; ++i) hosts.push_back(hosts[i].substr(0, hosts[i].rfind(':')));
  }
  return hosts;
}

// httplib's parsing and routing of one request, at the start of a stream
// the front hands it.
class Router final : public httplib::Server {
 public:
  // Exposes httplib's protected process_request, so the front can run one request on a stream it
  // owns.
  bool answer(httplib::Stream& stream, bool closeAfter, bool& clientCloses) {
    return process_request(stream, closeAfter, clientCloses, {});
  }
};

Server::Server(ApiLimits limits, ConnectionLimits connections, ApiFunction api)
    : limits_(limits),
      api_(std::move(api)),
      http_(std::make_unique<Router>()),
      front_(std::make_unique<Front>(
          [this](httplib::Stream& stream, bool closeAfter, bool& clientCloses) {
            return http_->answer(stream, closeAfter, clientCloses);
          },
          connections)) {
  Router& http = *http_;
  // What the answers' Keep-Alive header says: the front keeps to it.
  http.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(connections.idle).count());
  http.set_keep_alive_max_count(connections.requestsPerConnection);

  http.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        commonHeaders(response);
        // More than one Host header is refused with 400 before the Host check, so that check
        // always sees a single value.
        if (request.get_header_value_count("Host") > 1) {
          response.status = 400;
          response.set_content("A request may name only one host.\n", "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        std::string host = lower(request.get_header_value("Host"));
        if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
          response.status = 421;
          response.set_content("This server answers only to the address it serves on.\n",
                               "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Any method but GET and HEAD gets 405 with an Allow header. The routes are registered
        // with Get only, and httplib answers HEAD through them.
        if (request.method != "GET" && request.method != "HEAD") {
          response.status = 405;
          response.set_header("Allow", "GET, HEAD");
          response.set_content("Only GET and HEAD.\n", "text/plain; charset=utf-8");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled lets routing go on to the asset and API handlers, and the headers set above
        // stay on the response.
        return httplib::Server::HandlerResponse::Unhandled;
      });

  for (const Asset& asset : assets()) {
    // Each asset is captured by reference into the static list assets() returns. no-cache makes
    // the browser revalidate the file rather than reuse it unchecked.
    http.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-cache");
      response.set_content(asset.body.data(), asset.body.size(), asset.type);
    });
  }
  // Any lowercase /api/ name reaches api_, which receives the path, the query parameters, the
  // source set by run and the limits. Its status, body and type are sent as they are, with
  // no-store.
  http.Get(R"(/api/[a-z]+)", [this](const httplib::Request& request, httplib::Response& response) {
    Parameters parameters(request.params.begin(), request.params.end());
    ApiAnswer result = api_(request.path, parameters, *source_, limits_);
    response.status = result.status;
    response.set_header("Cache-Control", "no-store");
    // Content-Disposition is sent only when the answer names a file, so the browser saves that
    // answer as a download.
    if (!result.fileName.empty())
      response.set_header("Content-Disposition",
                          "attachment; filename=\"" + result.fileName + "\"");
    response.set_content(result.body, result.type);
  });
  // Errors that have no body of their own, such as the 404 for an unknown path, get a short text.
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) response.set_content("Not here.\n", "text/plain; charset=utf-8");
  });
  // The client learns only that its request failed; the service's journal
  // learns which request, and why.
  http.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
        // An exception that does not derive from std::exception keeps this default reason.
        std::string why = "an unknown exception";
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& exception) {
          why = exception.what();
        } catch (...) {
        }
        // The method, target and reason pass through printable, which escapes and shortens them
        // before they reach the log.
        find::warn(printable(request.method + " " + request.target) + " from " +
                   request.remote_addr + " failed: " + printable(why));
        response.status = 500;
        response.set_content("{\"error\":\"the request failed\"}", "application/json");
      });
}

Server::~Server() = default;

bool Server::bind(Address& address, std::string& error) {
  int port = address.port;
  // The port is passed by reference: when 0 is asked for, the port actually bound comes back, and
  // both the address and the Host list then take it.
  int problem = front_->bind(address.host, port);
  if (problem != 0) {
    error = "cannot listen on " + withPort(address.host, address.port);
    if (problem == EADDRINUSE)
      error += ": the address is in use (by another cdindex-web?)";
    else if (problem == EADDRNOTAVAIL)
      error += ": not an address of this machine";
    else
      error += ": " + platform::asDetail(std::strerror(problem));
    return false;
  }
  address.port = port;
  // hosts_ stays empty until a bind succeeds, and until then the pre-routing check refuses every
  // Host with 421.
  hosts_ = allowedHosts(address);
  return true;
}

bool Server::run(AnswerSource& source, std::string& error) {
  // source_ is set before the front starts serving, because the API handler dereferences it.
  source_ = &source;
  return front_->run(error);
}

void Server::stop() {
  front_->stop();
}

}  // namespace web
