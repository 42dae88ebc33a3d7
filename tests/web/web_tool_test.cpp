// cdindex-web as a program: its arguments, a directory without a
// catalogue, and a whole run: the line naming its address, an answer, a
// second server on the same address refused, and a clean end on SIGTERM
// at once while connections are open, every line it writes naming it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/batch_test_support.h"

extern char** environ;

namespace {

using namespace batchtest;

TEST(WebTool, ArgumentsHelpVersionAndNoCatalogue) {
  Workspace ws;
  std::string tool = quote(binary("cdindex-web"));
  struct Case {
    const char* arguments;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"--help", 0, "usage: cdindex-web [--listen ADDRESS:PORT] [--db CONNINFO]"},
      {"--version", 0, "cdindex-web " CDINDEX_VERSION},
      {"--bogus", 2, "cdindex-web: "},
      {"--listen", 2, "cdindex-web: "},
      {"--listen 8177", 2, "cdindex-web: --listen wants ADDRESS:PORT"},
      {"--listen example.com:80", 2, "cdindex-web: not a numeric IP address: example.com"},
      {"--listen 127.0.0.1:70000", 2, "cdindex-web: the port must be"},
      {"", 2, "cdindex-web: no catalogue here"},
  };
  for (const Case& c : cases) {
    RunResult run = ws.run(tool + " " + c.arguments);
    EXPECT_EQ(run.exitCode, c.status) << c.arguments << ": " << run.output;
    EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << c.arguments << ": " << run.output;
    if (c.status == 2) {
      EXPECT_EQ(lines(run.output).size(), 1u) << run.output;
    }
  }
}

TEST(WebTool, ServesUntilSigtermAndEndsCleanly) {
  Workspace ws;
  RunResult made =
      ws.run("bash " + quote(std::string(CDINDEX_SOURCE_DIR) + "/tests/web/make_catalogue.sh") +
             " " + quote(CDINDEX_BINARY_DIR) + " " + quote(ws.root()));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // A file list no reader can open: a warning, which names this program.
  std::ofstream(ws.work() + "/DISKINFO/CD000099.DBF") << "not a table";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string errors = ws.root() + "/web-errors.txt";
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = binary("cdindex-web");
  std::string listen = "127.0.0.1:0";
  char* argv[] = {program.data(), const_cast<char*>("--listen"), listen.data(), nullptr};
  std::string here = ws.work();
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ASSERT_EQ(::chdir(before), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reap{pid};

  // The first line names the address; the server listens by then.
  FILE* stream = ::fdopen(out[0], "r");
  ASSERT_NE(stream, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
  std::smatch found;
  std::string text = line;
  ASSERT_TRUE(std::regex_search(text, found, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")))
      << text;
  int port = std::stoi(found[1]);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);  // held open, as a browser holds it
  auto summary = client.Get("/api/summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->status, 200);
  EXPECT_NE(summary->body.find("\"discs\":5"), std::string::npos) << summary->body;

  // A second server on the address in use is refused: the two would share
  // the requests.
  RunResult second =
      ws.run("timeout 20 " + quote(program) + " --listen 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(second.exitCode, 2) << second.output;
  EXPECT_EQ(second.output, "cdindex-web: cannot listen on 127.0.0.1:" + std::to_string(port) +
                               ": the address is in use (by another cdindex-web?)\n");
  auto again = client.Get("/api/summary");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, summary->body);

  // SIGTERM ends it at once, the browser's connection and half a request
  // open as it comes.
  int half = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(half, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(half, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 16);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(half);
  ASSERT_EQ(ended, pid) << "still serving a second after SIGTERM";
  reap.pid = -1;
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Every line the program wrote names it.
  EXPECT_EQ(std::fgets(line, sizeof line, stream), nullptr) << line;
  std::fclose(stream);
  std::ifstream said(errors);
  std::string warning((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(lines(warning).empty());
  for (const std::string& l : lines(warning)) EXPECT_EQ(l.rfind("cdindex-web: ", 0), 0u) << l;
  EXPECT_NE(warning.find("CD000099.DBF"), std::string::npos) << warning;
}

}  // namespace
