// Load on cdindex-web: CLIENTS connections searching at once for SECONDS,
// each waiting for its answer, then PAUSE ms (a key's time; 0 by default:
// at once) before asking again, over a fixed mix of searches as a user
// types them. Prints one line of JSON: requests, failed requests, requests
// per second and the latency percentiles in ms.
//
//   web_load_client PORT CLIENTS SECONDS [PAUSE]
//
// Talks to 127.0.0.1 only.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: web_load_client PORT CLIENTS SECONDS [PAUSE]\n", stderr);
    return 2;
  }
  auto pause = std::chrono::milliseconds(argc == 5 ? std::clamp(std::atoi(argv[4]), 0, 10000) : 0);
  int port = std::atoi(argv[1]);
  int clients = std::clamp(std::atoi(argv[2]), 1, 500);
  double seconds = std::clamp(std::atof(argv[3]), 0.1, 120.0);
  // What people type: parts of names growing a letter at a time, an
  // extension, a name that is nowhere, a prefix, a glob and regular
  // expressions (^SETUP[0-9] and README\.TXT, written for the URL).
  const std::vector<std::string> queries = {
      "kind=contains&q=s",          "kind=contains&q=se",     "kind=contains&q=set",
      "kind=contains&q=setu",       "kind=contains&q=setup",  "kind=contains&q=.wav",
      "kind=contains&q=qqqqzz",     "kind=contains&q=AB",     "kind=contains&q=x9_",
      "kind=prefix&q=SETUP",        "kind=name&q=SETUP1.EXE", "kind=glob&q=A*B.TXT",
      "kind=contains&q=zz",         "kind=contains&q=hlp",    "kind=regex&q=%5ESETUP%5B0-9%5D",
      "kind=regex&q=README%5C.TXT",
  };
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      std::vector<double> mine;
      for (size_t i = static_cast<size_t>(c); Clock::now() < end; ++i) {
        std::string path = "/api/search?limit=100&" + queries[i % queries.size()];
        auto start = Clock::now();
        auto answer = client.Get(path);
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!answer || answer->status != 200 ||
            answer->body.find("\"complete\":true") == std::string::npos)
          ++failed;
        mine.push_back(took);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
      }
      std::lock_guard<std::mutex> guard(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double share) {
    if (latencies.empty()) return 0.0;
    size_t i = static_cast<size_t>(share * static_cast<double>(latencies.size() - 1));
    return latencies[i];
  };
  std::printf(
      "{\"requests\":%zu,\"failed\":%ld,\"per_second\":%.1f,\"p50_ms\":%.2f,\"p90_ms\":%.2f,"
      "\"p99_ms\":%.2f,\"max_ms\":%.2f}\n",
      latencies.size(), failed.load(), static_cast<double>(latencies.size()) / seconds, at(0.5),
      at(0.9), at(0.99), latencies.empty() ? 0.0 : latencies.back());
  return failed.load() == 0 ? 0 : 1;
}
