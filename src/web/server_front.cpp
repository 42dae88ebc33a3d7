#include "web/server_front.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "find/file_lists.h"
#include "platform/ascii.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection closed after an answer is half closed first, and what the
// client still sends is read and dropped for this long at most: closing
// with unread input would reset the connection, and the client could lose
// the answer.
constexpr milliseconds kDrain{2000};
// After stop(), an answer being written gets this long.
constexpr milliseconds kStopGrace{500};
// Out of descriptors with no waiting connection to close: accepting pauses.
constexpr milliseconds kAcceptPause{100};
// Reads of one connection in one turn of the loop, so that one client
// streaming bytes cannot keep the others waiting.
constexpr int kReadsPerTurn = 16;

struct Connection {
  int fd = -1;
  std::string client;  // the peer's address, as text
  int clientPort = 0;
  std::string local;
  int localPort = 0;
  std::uint64_t order = 0;    // in the order accepted
  std::string input;          // read and not yet answered
  Clock::time_point since;    // waiting since: accepted, or last answered
  Clock::time_point started;  // the first byte of the request being read
  bool reading = false;       // some of a request has come
  size_t answered = 0;
  bool closing = false;   // answered for the last time
  bool draining = false;  // half closed: what comes is dropped until the client closes
};

// Where the head at the start of the input ends, just past the blank line
// after its request line and headers (lines end in CRLF, as httplib reads
// them); 0 while it has not all come.
size_t headEnd(std::string_view input) {
  size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  size_t blank = input.find("\n\r\n", line);
  return blank == std::string_view::npos ? 0 : blank + 3;
}

// Whether the head announces a body. No body is ever read: after the answer
// the connection is closed, so that the body is not taken for a request.
bool announcesBody(std::string_view head) {
  size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    size_t begin = at + 1;
    at = head.find('\n', begin);
    std::string_view line =
        head.substr(begin, (at == std::string_view::npos ? head.size() : at) - begin);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    if (platform::equalIgnoringAsciiCase(name, "Transfer-Encoding")) return true;
    if (platform::equalIgnoringAsciiCase(name, "Content-Length") && value != "0") return true;
  }
  return false;
}

std::string addressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
    port = ntohs(six.sin6_port);
  } else {
    const auto& four = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &four.sin_addr, text, sizeof text);
    port = ntohs(four.sin_port);
  }
  return text;
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  auto wait = std::chrono::ceil<milliseconds>(when - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

// One request of a connection to httplib: its head from what the front
// read (httplib reads nothing more: an end there is the end), its answer
// written to the socket under the answer's deadline.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(const Connection& connection, size_t end, Clock::time_point deadline,
                const std::atomic<Clock::rep>& stopAt)
      : connection_(connection), end_(end), deadline_(deadline), stopAt_(stopAt) {}

  bool is_readable() const override { return at_ < end_; }
  bool is_writable() const override { return waitWritable(); }

  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, connection_.input.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      ssize_t n = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitWritable()) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.client;
    port = connection_.clientPort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.local;
    port = connection_.localPort;
  }
  socket_t socket() const override { return connection_.fd; }

  size_t consumed() const { return at_; }

 private:
  // In slices, so that a stop is seen while a client reads slowly.
  bool waitWritable() const {
    for (;;) {
      Clock::time_point until =
          std::min(deadline_, Clock::time_point(Clock::duration(stopAt_.load())));
      Clock::time_point now = Clock::now();
      if (now >= until) return false;
      pollfd wanted{connection_.fd, POLLOUT, 0};
      int ready = ::poll(&wanted, 1, std::min(millisecondsUntil(until, now), 100));
      if (ready > 0) return true;  // writable, or a failure send reports
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  const Connection& connection_;
  size_t at_ = 0;
  size_t end_;
  Clock::time_point deadline_;
  const std::atomic<Clock::rep>& stopAt_;
};

}  // namespace

class Front::Loop {
 public:
  Loop(Answer answer, ConnectionLimits limits) : answer_(std::move(answer)), limits_(limits) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }

  ~Loop() {
    for (int fd : {listen_, epoll_, wake_})
      if (fd >= 0) ::close(fd);
  }

  int bind(const std::string& host, int& port) {
    sockaddr_storage address{};
    socklen_t size = 0;
    auto& four = reinterpret_cast<sockaddr_in&>(address);
    auto& six = reinterpret_cast<sockaddr_in6&>(address);
    if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) == 1) {
      four.sin_family = AF_INET;
      four.sin_port = htons(static_cast<std::uint16_t>(port));
      size = sizeof four;
    } else if (inet_pton(AF_INET6, host.c_str(), &six.sin6_addr) == 1) {
      six.sin6_family = AF_INET6;
      six.sin6_port = htons(static_cast<std::uint16_t>(port));
      size = sizeof six;
    } else {
      return EINVAL;
    }
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // SO_REUSEADDR lets a restart listen while the last run's connections
    // linger; it never lets two servers listen on one address, as
    // SO_REUSEPORT would (they would share the requests).
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address.ss_family == AF_INET6)
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      int problem = errno;
      ::close(fd);
      return problem;
    }
    addressText(address, port);
    if (listen_ >= 0) ::close(listen_);
    listen_ = fd;
    return 0;
  }

  bool run(std::string& error) {
    if (listen_ < 0 || wake_ < 0) {
      error = "nothing to serve on";
      return false;
    }
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0 || !watchFd(listen_) || !watchFd(wake_)) {
      error = std::string("cannot wait for connections: ") + std::strerror(errno);
      return false;
    }
    workers_ = std::make_unique<httplib::ThreadPool>(limits_.workers);
    bool fine = true;
    std::vector<epoll_event> events(64);
    while (!stopping_) {
      int timeout = expire(Clock::now());
      int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
      if (count < 0) {
        if (errno == EINTR) continue;
        error = std::string("cannot wait for connections: ") + std::strerror(errno);
        fine = false;
        break;
      }
      Clock::time_point now = Clock::now();
      for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        int fd = events[i].data.fd;
        if (fd == wake_) {
          std::uint64_t ignored = 0;
          [[maybe_unused]] ssize_t n = ::read(wake_, &ignored, sizeof ignored);
          welcomeBack(now);
        } else if (fd == listen_) {
          acceptAll(now);
        } else if (auto found = waiting_.find(fd); found != waiting_.end()) {
          receive(found->second, now);
        }
      }
    }
    finish();
    return fine;
  }

  void stop() {
    stopAt_ = (Clock::now() + kStopGrace).time_since_epoch().count();
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }

 private:
  bool watchFd(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
  }

  // ---- The loop's own: waiting connections -------------------------------

  void watch(const std::shared_ptr<Connection>& connection) {
    if (!watchFd(connection->fd)) {
      ::close(connection->fd);
      return;
    }
    waiting_[connection->fd] = connection;
    ++perClient_[connection->client];
  }

  // Takes a connection off the waiting ones; closes it unless kept.
  std::shared_ptr<Connection> unwatch(int fd, bool keep) {
    auto found = waiting_.find(fd);
    if (found == waiting_.end()) return nullptr;
    std::shared_ptr<Connection> connection = std::move(found->second);
    waiting_.erase(found);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    auto count = perClient_.find(connection->client);
    if (--count->second == 0) perClient_.erase(count);
    if (!keep) ::close(fd);
    return connection;
  }

  Clock::time_point deadline(const Connection& c) const {
    if (c.draining) return c.since + kDrain;
    if (c.reading) return c.started + limits_.head;
    return c.since + limits_.idle;
  }

  // Closes the connections whose time is up; the wait until the next one's.
  int expire(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    std::vector<int> due;
    for (const auto& [fd, connection] : waiting_) {
      Clock::time_point until = deadline(*connection);
      if (until <= now)
        due.push_back(fd);
      else
        next = std::min(next, until);
    }
    for (int fd : due) unwatch(fd, false);
    if (acceptPaused_) {
      if (now >= acceptAgain_ && watchFd(listen_))
        acceptPaused_ = false;
      else
        next = std::min(next, acceptAgain_);
    }
    return next == Clock::time_point::max() ? -1 : millisecondsUntil(next, now);
  }

  // Closes one waiting connection of the client (of the client with the
  // most when none is named): a half-closed one first, then one that never
  // carried a whole request, then one that did; the oldest first.
  bool evict(const std::string* client) {
    if (!client) {
      auto most =
          std::max_element(perClient_.begin(), perClient_.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; });
      if (most == perClient_.end()) return false;
      client = &most->first;
    }
    const Connection* victim = nullptr;
    auto rank = [](const Connection& c) {
      return std::make_tuple(c.draining ? 0 : c.answered == 0 ? 1 : 2, c.order);
    };
    for (const auto& [fd, connection] : waiting_)
      if (connection->client == *client && (!victim || rank(*connection) < rank(*victim)))
        victim = connection.get();
    if (!victim) return false;
    unwatch(victim->fd, false);
    return true;
  }

  void makeRoom(const std::string& client) {
    for (;;) {
      auto count = perClient_.find(client);
      if (count == perClient_.end() || count->second < limits_.perClient || !evict(&client)) break;
    }
    while (waiting_.size() >= limits_.waiting && evict(nullptr)) {
    }
  }

  void acceptAll(Clock::time_point now) {
    // Bounded, so that the waiting connections are read between rounds.
    for (int round = 0; round < 256; ++round) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &size,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (evict(nullptr)) continue;
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
          acceptPaused_ = true;
          acceptAgain_ = now + kAcceptPause;
        }
        return;
      }
      auto connection = std::make_shared<Connection>();
      connection->fd = fd;
      // An answer goes out as httplib writes it, its head and then its
      // body: held back until the head is acknowledged, the body would wait
      // for the client's delayed acknowledgement (some 40 ms a request).
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      connection->client = addressText(peer, connection->clientPort);
      sockaddr_storage local{};
      size = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        connection->local = addressText(local, connection->localPort);
      connection->order = ++accepted_;
      connection->since = now;
      makeRoom(connection->client);
      watch(connection);
    }
  }

  // By value: the connection may leave the waiting ones, and the map's
  // entry with it, while it is read.
  void receive(std::shared_ptr<Connection> connection, Clock::time_point now) {
    Connection& c = *connection;
    char buffer[4096];
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      size_t room =
          c.draining ? sizeof buffer : std::min(sizeof buffer, limits_.headBytes - c.input.size());
      ssize_t n = ::recv(c.fd, buffer, room, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {  // the client closed, or the connection failed
        unwatch(c.fd, false);
        return;
      }
      if (c.draining) continue;
      if (!c.reading) {
        c.reading = true;
        c.started = now;
      }
      c.input.append(buffer, static_cast<size_t>(n));
      if (headEnd(c.input) != 0 || c.input.size() >= limits_.headBytes) {
        dispatch(unwatch(c.fd, true));
        return;
      }
    }
  }

  void dispatch(std::shared_ptr<Connection> connection) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++busy_;
    }
    workers_->enqueue([this, connection] { serve(connection); });
  }

  // Connections the workers answered: closed, or waiting for the next
  // request.
  void welcomeBack(Clock::time_point now) {
    std::vector<std::shared_ptr<Connection>> back;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      back.swap(returned_);
    }
    for (auto& connection : back) {
      if (connection->closing) {
        if (::shutdown(connection->fd, SHUT_WR) != 0) {
          ::close(connection->fd);
          continue;
        }
        connection->draining = true;
        connection->since = now;
      }
      makeRoom(connection->client);
      watch(connection);
    }
  }

  void finish() {
    ::close(listen_);
    listen_ = -1;
    while (!waiting_.empty()) unwatch(waiting_.begin()->first, false);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (auto& connection : returned_) ::close(connection->fd);
      returned_.clear();
      quiet_.wait(lock, [this] { return busy_ == 0; });
    }
    workers_->shutdown();
    workers_.reset();
  }

  // ---- A worker's -------------------------------------------------------

  void serve(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    while (!stopping_) {
      size_t end = headEnd(c.input);
      bool whole = end != 0;
      if (!whole) end = c.input.size();  // past the bound: answered as it is
      bool closeAfter = !whole || announcesBody(std::string_view(c.input).substr(0, end)) ||
                        c.answered + 1 >= limits_.requestsPerConnection;
      RequestStream stream(c, end, Clock::now() + limits_.answer, stopAt_);
      bool clientCloses = false;
      bool answered = false;
      try {
        answered = answer_(stream, closeAfter, clientCloses);
      } catch (const std::exception& failure) {
        find::warn("a request from " + c.client + " failed: " + failure.what());
      } catch (...) {
        find::warn("a request from " + c.client + " failed");
      }
      ++c.answered;
      size_t used = stream.consumed();
      c.input.erase(0, used);
      if (!answered || closeAfter || clientCloses || used != end) {
        c.closing = true;
        break;
      }
      if (headEnd(c.input) == 0) break;
    }
    c.since = c.started = Clock::now();
    c.reading = !c.input.empty();
    std::lock_guard<std::mutex> lock(mutex_);
    --busy_;
    if (stopping_) {
      ::close(c.fd);
      if (busy_ == 0) quiet_.notify_all();
      return;
    }
    returned_.push_back(connection);
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }

  Answer answer_;
  ConnectionLimits limits_;
  int listen_ = -1;
  int wake_ = -1;
  int epoll_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> stopAt_{std::numeric_limits<Clock::rep>::max()};

  // The loop's thread alone.
  std::unordered_map<int, std::shared_ptr<Connection>> waiting_;
  std::unordered_map<std::string, size_t> perClient_;
  std::uint64_t accepted_ = 0;
  bool acceptPaused_ = false;
  Clock::time_point acceptAgain_;
  std::unique_ptr<httplib::ThreadPool> workers_;

  std::mutex mutex_;  // guards returned_ and busy_
  std::condition_variable quiet_;
  std::vector<std::shared_ptr<Connection>> returned_;
  size_t busy_ = 0;
};

Front::Front(Answer answer, ConnectionLimits limits)
    : loop_(std::make_unique<Loop>(std::move(answer), limits)) {}

Front::~Front() = default;

int Front::bind(const std::string& host, int& port) {
  return loop_->bind(host, port);
}

bool Front::run(std::string& error) {
  return loop_->run(error);
}

void Front::stop() {
  loop_->stop();
}

}  // namespace web
