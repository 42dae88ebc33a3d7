#pragma once
// A tmux server on a private socket for tests that drive a program through
// a real terminal. The pane is polled with a deadline, never a fixed sleep.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

class TmuxSession {
 public:
  // Each session has a server of its own, also several in one test program.
  TmuxSession()
      : socket_("cdx-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter())) {}
  ~TmuxSession() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }

  // Runs a shell script in a detached session of the given size.
  bool start(const std::string& script, int columns = 80, int rows = 25) {
    return std::system((tmux() + " new-session -d -s t -x " + std::to_string(columns) + " -y " +
                        std::to_string(rows) +
                        " \"env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen sh " + script + "\"")
                           .c_str()) == 0 &&
           std::system((tmux() + " set-option -w -t t remain-on-exit on").c_str()) == 0;
  }
  std::string pane(bool withColours = false) const {
    return run(tmux() + " capture-pane -p " + (withColours ? "-e " : "") + "-t t");
  }
  void keys(const std::string& names) const {
    std::system((tmux() + " send-keys -t t " + names).c_str());
  }
  void resize(int columns, int rows) const {
    std::system((tmux() + " resize-window -t t -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows))
                    .c_str());
  }

  // Polls the pane until the condition holds or the deadline passes.
  bool waitFor(const std::function<bool(const std::string&)>& condition, int seconds = 15) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(pane())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::string run(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    for (int c; (c = std::fgetc(pipe)) != EOF;) out.push_back(static_cast<char>(c));
    ::pclose(pipe);
    return out;
  }

  // Row n of a captured pane (without its line end).
  static std::string line(const std::string& pane, int row) {
    size_t at = 0;
    for (int i = 0; i < row && at != std::string::npos; ++i) {
      at = pane.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return pane.substr(at, pane.find('\n', at) - at);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }

  std::string socket_;
};
