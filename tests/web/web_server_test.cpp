// The browser view's server against clients on 127.0.0.1 that misbehave:
// half requests and requests a byte at a time hold no worker and are cut
// off, a flood of them closes the oldest waiting connections and never one
// whose request is being answered, two Host headers are refused, and a
// request that fails leaves a line in the log. The API is a stand-in here:
// web_api_test.cpp tests the real one.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "web/server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client's end of a TCP connection to 127.0.0.1.
class Peer {
 public:
  explicit Peer(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Whether the server closed its end: an end of input or a reset within
  // the wait (bytes of an answer do not count).
  bool closedWithin(std::chrono::milliseconds wait) {
    Clock::time_point end = Clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
  }
  // The answer's status line and body, read until the server closes or
  // the body's length has come.
  std::string answer(std::chrono::milliseconds wait = 5000ms) {
    std::string got;
    Clock::time_point end = Clock::now() + wait;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      size_t head = got.find("\r\n\r\n");
      size_t length = got.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos &&
          got.size() >= head + 4 + std::stoul(got.substr(length + 16)))
        break;
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A server on a free port of 127.0.0.1, over an empty catalogue, with the
// API answered by the given function.
class Serving {
 public:
  Serving(web::ConnectionLimits limits, web::ApiFunction api) {
    scratch_.enter();
    source_ = std::make_unique<web::CatalogueSource>();
    server_ = std::make_unique<web::Server>(web::ApiLimits{}, limits, std::move(api));
    web::Address address{"127.0.0.1", 0};
    std::string error;
    bound_ = server_->bind(address, error);
    EXPECT_TRUE(bound_) << error;
    port_ = address.port;
    if (bound_)
      thread_ = std::thread([this] {
        std::string problem;
        EXPECT_TRUE(server_->run(*source_, problem)) << problem;
      });
  }
  ~Serving() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string get(const std::string& path, const std::string& more = "") const {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + more + "\r\n";
  }

 private:
  ScratchDir scratch_;
  std::unique_ptr<web::CatalogueSource> source_;
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
  bool bound_ = false;
  int port_ = 0;
};

web::ApiAnswer summaryAnswer(const std::string&, const web::Parameters&, web::AnswerSource&,
                             const web::ApiLimits&) {
  return {200, "{\"discs\":0}"};
}

TEST(WebServer, SlowClientsHoldNoWorkerAndAreCutOffInTime) {
  struct Case {
    const char* what;
    size_t perClient;
    size_t openAtLeast, openAtMost;  // of the 300 slow connections, once accepted
  };
  const Case cases[] = {
      {"each waiting connection held", 1000, 300, 300},
      {"the oldest closed past the client's bound", 64, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web::ConnectionLimits limits;
    limits.head = 3000ms;
    limits.perClient = c.perClient;
    limits.waiting = 1000;
    limits.workers = 4;
    Serving serving(limits, summaryAnswer);

    // Half a request on 150 connections, a byte at a time on 150 more.
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 300; ++i) {
      slow.push_back(std::make_unique<Peer>(serving.port()));
      ASSERT_TRUE(slow.back()->connected());
      slow.back()->send(i % 2 ? std::string("G") : "GET / HTTP/1.1\r\nHost: " + serving.host());
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
      while (trickling) {
        for (size_t i = 1; i < slow.size(); i += 2) slow[i]->send("E");
        std::this_thread::sleep_for(200ms);
      }
    });

    // A browser's request is answered at once meanwhile, on a new
    // connection and on a kept-alive one.
    httplib::Client client("127.0.0.1", serving.port());
    client.set_connection_timeout(1s);
    client.set_read_timeout(1s);
    client.set_keep_alive(true);
    for (int round = 0; round < 3; ++round) {
      auto page = client.Get("/");
      ASSERT_TRUE(page) << round << ": " << httplib::to_string(page.error());
      EXPECT_EQ(page->status, 200);
    }
    // Every slow connection is accepted by now (the client's came after
    // them); the bound closed the oldest.
    size_t open = 0;
    for (auto& peer : slow)
      if (!peer->closedWithin(0ms)) ++open;
    EXPECT_GE(open, c.openAtLeast);
    EXPECT_LE(open, c.openAtMost);
    EXPECT_FALSE(slow.back()->closedWithin(0ms)) << "the newest is kept";

    // The head's time runs out: every slow connection is closed.
    for (auto& peer : slow) EXPECT_TRUE(peer->closedWithin(4000ms));
    trickling = false;
    trickle.join();
  }
}

TEST(WebServer, AFloodClosesNeitherAnAnswerBeingMadeNorAKeptAliveConnection) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, released = false;
  auto slowAnswer = [&](const std::string& path, const web::Parameters&, web::AnswerSource&,
                        const web::ApiLimits&) -> web::ApiAnswer {
    if (path == "/api/slow") {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait_for(lock, 10s, [&] { return released; });
    }
    return {200, "{\"path\":\"" + path + "\"}"};
  };
  web::ConnectionLimits limits;
  limits.perClient = 4;
  Serving serving(limits, slowAnswer);

  Peer kept(serving.port());  // a browser's: one request answered, then idle
  ASSERT_TRUE(kept.send(serving.get("/api/summary")));
  ASSERT_NE(kept.answer().find("/api/summary"), std::string::npos);
  Peer answering(serving.port());
  ASSERT_TRUE(answering.send(serving.get("/api/slow")));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
  }
  std::vector<std::unique_ptr<Peer>> flood;
  for (int i = 0; i < 20; ++i) {
    flood.push_back(std::make_unique<Peer>(serving.port()));
    flood.back()->send("GET /");
  }
  // The flood's oldest are closed to keep to the bound.
  EXPECT_TRUE(flood.front()->closedWithin(5000ms));
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  std::string slow = answering.answer();
  EXPECT_EQ(slow.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << slow;
  EXPECT_NE(slow.find("/api/slow"), std::string::npos) << slow;
  ASSERT_TRUE(kept.send(serving.get("/api/discs")));
  EXPECT_NE(kept.answer().find("/api/discs"), std::string::npos);
}

TEST(WebServer, RefusesTwoHostHeaders) {
  Serving serving({}, summaryAnswer);
  std::string ours = "Host: " + serving.host() + "\r\n";
  struct Case {
    std::string headers;
    const char* status;
  };
  const Case cases[] = {
      {ours, "HTTP/1.1 200 "},
      {ours + "Host: evil.example\r\n", "HTTP/1.1 400 "},
      {"Host: evil.example\r\n" + ours, "HTTP/1.1 400 "},
      {ours + ours, "HTTP/1.1 400 "},
      {"", "HTTP/1.1 421 "},
  };
  for (const Case& c : cases) {
    Peer peer(serving.port());
    ASSERT_TRUE(peer.send("GET /api/summary HTTP/1.1\r\n" + c.headers + "\r\n"));
    std::string got = peer.answer();
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << c.headers << got;
  }
}

TEST(WebServer, AFailedRequestIsAnsweredAndLogged) {
  auto failing = [](const std::string&, const web::Parameters&, web::AnswerSource&,
                    const web::ApiLimits&) -> web::ApiAnswer {
    throw std::runtime_error("the table went away\x1b[2J");
  };
  Serving serving({}, failing);
  httplib::Client client("127.0.0.1", serving.port());
  testing::internal::CaptureStderr();
  auto got = client.Get("/api/search?q=%01x");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 500);
  EXPECT_EQ(got->body, "{\"error\":\"the request failed\"}");
  EXPECT_NE(
      log.find(": GET /api/search?q=%01x from 127.0.0.1 failed: the table went away\\x1B[2J\n"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no raw control byte";
}

}  // namespace
