#pragma once
// The browser view's connections, before cpp-httplib sees them: one thread
// accepts them and reads each request's line and headers itself, waiting on
// every connection at once (epoll), each under a deadline. Only a request
// whose head is whole goes to a worker, which hands it to httplib to parse
// and answer; the connection then comes back to wait for the next one. So a
// client that sends half a request, or a byte a second, holds no worker,
// and is cut off when its time is up.
//
// Connections that wait (for a first byte, for the rest of a head, or to be
// closed) are bounded per client (its address) and in all. Past a bound the
// client's oldest waiting connection is closed: one being closed anyway
// first, then one that never carried a whole request, then one that did (a
// browser's keep-alive connection); never one whose request is being
// answered. On loopback every client
// shares 127.0.0.1, so a bound on a client's open connections would refuse
// the browser along with an attacker; closing the oldest waiting ones
// keeps the newest, a browser's fresh request among them.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Stream;
}

namespace web {

struct ConnectionLimits {
  // The wait for a request's first byte: on a new connection, and between
  // the requests of a kept-alive one.
  std::chrono::milliseconds idle{5000};
  // From a request's first byte to the blank line that ends its headers.
  std::chrono::milliseconds head{5000};
  // To write one answer.
  std::chrono::milliseconds answer{10000};
  size_t headBytes = 32 * 1024;  // a longer head is answered (414 or 400) and closed
  size_t perClient = 64;         // waiting connections of one address
  size_t waiting = 512;          // waiting connections in all
  size_t requestsPerConnection = 1000;
  size_t workers = 16;
};

class Front {
 public:
  // Answers the request at the start of the stream (its head read whole);
  // closeAfter asks for "Connection: close"; clientCloses is set when the
  // client asked to close. False: the connection is closed.
  using Answer = std::function<bool(httplib::Stream& stream, bool closeAfter, bool& clientCloses)>;

  Front(Answer answer, ConnectionLimits limits);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Listens on host (a numeric address) and port (chosen when 0). Never
  // shares the port (no SO_REUSEPORT): a second server on an address in use
  // fails here. 0, or the errno of the failure.
  int bind(const std::string& host, int& port);
  // Serves until stop(); false with a message when it cannot.
  bool run(std::string& error);
  // From any thread: waiting connections are closed at once, an answer
  // being written gets half a second, and run() returns.
  void stop();

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace web
