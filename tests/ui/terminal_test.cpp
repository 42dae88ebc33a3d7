// The screen and keyboard through a real terminal: tmux on a private
// socket runs a small program of the project; the pane is polled with a
// deadline, never a fixed sleep.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  for (int c; (c = std::fgetc(pipe)) != EOF;) out.push_back(static_cast<char>(c));
  ::pclose(pipe);
  return out;
}

class Tmux {
 public:
  Tmux() : socket_("cdx-test-" + std::to_string(::getpid())) {}
  ~Tmux() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }

  std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  bool start(const std::string& program) {
    // The shell keeps the terminal open after the program ends, so that
    // tmux reads everything the program wrote before it went away.
    return std::system((tmux() + " new-session -d -s demo -x 100 -y 30 \"env LANG=C.UTF-8 " +
                        "LC_ALL=C.UTF-8 TERM=screen sh -c '" + program + "; exec sleep 60'\"")
                           .c_str()) == 0 &&
           std::system((tmux() + " set-option -w -t demo remain-on-exit on").c_str()) == 0;
  }
  std::string pane(bool withColours = false) {
    return run(tmux() + " capture-pane -p " + (withColours ? "-e " : "") + "-t demo");
  }
  void keys(const std::string& names) {
    std::system((tmux() + " send-keys -t demo " + names).c_str());
  }

  // Polls the pane until the condition holds or the deadline passes.
  bool waitFor(const std::function<bool(const std::string&)>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(pane())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string socket_;
};

std::string line(const std::string& pane, int row) {
  size_t at = 0;
  for (int i = 0; i < row && at != std::string::npos; ++i) {
    at = pane.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return pane.substr(at, pane.find('\n', at) - at);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Terminal, DrawsTheGridAndDeliversKeys) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  ASSERT_TRUE(tmux.start(SCREEN_DEMO));
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "Keys:"); }))
      << tmux.pane();

  std::string pane = tmux.pane();
  std::string shade;
  for (int i = 0; i < 80; ++i) shade += "░";
  EXPECT_EQ(line(pane, 0).substr(0, shade.size()), shade);
  EXPECT_EQ(line(pane, 24).substr(0, 16), " CDROM Indexer  ");
  EXPECT_TRUE(contains(line(pane, 5), "░░░░░ Coloured line ░"));
  // Yellow on blue in the terminal's own colour codes.
  std::string coloured = line(tmux.pane(true), 5);
  EXPECT_TRUE(contains(coloured, "44m") || contains(coloured, ";44")) << coloured;

  tmux.keys("Up Down Left Right Home End PPage NPage IC DC BSpace Enter C-y a");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 0061"); }))
      << tmux.pane();
  tmux.keys("-l é");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 0082"); }));
  tmux.keys("Escape");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "key 001B"); }));

  pane = tmux.pane();
  const char* expected[] = {"key 4800", "key 5000", "key 4B00", "key 4D00", "key 4700", "key 4F00",
                            "key 4900", "key 5100", "key 5200", "key 5300", "key 0008", "key 000D",
                            "key 0019", "key 0061", "key 0082", "key 001B"};
  for (int n = 0; n < 16; ++n) {
    std::string row = line(pane, 8 + n % 14);
    EXPECT_TRUE(contains(row, expected[n])) << n << ": " << row;
  }

  // After the program ends, its last screen stays readable in the terminal.
  tmux.keys("q");
  ASSERT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, "Bye"); })) << tmux.pane();
  EXPECT_TRUE(tmux.waitFor([](const std::string& p) { return contains(p, " CDROM Indexer"); }));
}

}  // namespace
