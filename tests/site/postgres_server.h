#pragma once
// A PostgreSQL server of the test's own: initdb in a fresh directory under
// /tmp, started by pg_ctl listening only on a Unix socket in that
// directory (no TCP), stopped and removed when the object goes. Under root
// the server runs as the "postgres" user (or "nobody") through runuser,
// since PostgreSQL refuses to run as root. Every command is bounded by
// timeout(1). When no server can be started, why() says why and the
// tests skip.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/batch_test_support.h"

namespace sitetest {

namespace fs = std::filesystem;

class PostgresServer {
 public:
  PostgresServer() { start(); }
  ~PostgresServer() { stop(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool running() const { return running_; }
  const std::string& why() const { return why_; }
  // A libpq connection string for the named database.
  std::string connection(const std::string& database) const {
    return "host=" + dir_ + " user=cdindex dbname=" + database;
  }
  std::string socketDirectory() const { return dir_; }

  // The server stopped at once, as by a crash (its data kept), and started
  // again from its data.
  bool stopImmediately() {
    running_ = false;
    return run(pgCtl_ + " -D " + batchtest::quote(dir_ + "/data") + " -m immediate -w -t 60 stop",
               90) == 0;
  }
  bool startAgain() {
    running_ = run(pgCtl_ + " -D " + batchtest::quote(dir_ + "/data") + " -o " +
                       batchtest::quote(settings_) + " -l " +
                       batchtest::quote(dir_ + "/server.log") + " -w -t 120 start",
                   150) == 0;
    return running_;
  }

 private:
  static std::string binDirectory() {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored))
      if (fs::exists(entry.path() / "bin/initdb") && fs::exists(entry.path() / "bin/pg_ctl"))
        found.push_back(entry.path() / "bin");
    if (found.empty()) return {};
    // The highest version: "15" after "9.6".
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
      return std::stod(a.parent_path().filename().string()) <
             std::stod(b.parent_path().filename().string());
    });
    return found.back().string();
  }

  // Runs a command as the server's user, bounded in time: its exit status.
  int run(const std::string& command, int seconds) const {
    std::string line = "timeout " + std::to_string(seconds) + " " + asUser_ + command + " >>" +
                       batchtest::quote(dir_ + "/commands.log") + " 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void start() {
    std::string bin = binDirectory();
    if (bin.empty()) {
      why_ = "no PostgreSQL server here (no /usr/lib/postgresql/*/bin/initdb)";
      return;
    }
    if (std::system("command -v timeout >/dev/null") != 0) {
      why_ = "no timeout(1) to bound the server's commands";
      return;
    }
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (owner == 0) {
      struct passwd* user = ::getpwnam("postgres");
      if (user == nullptr) user = ::getpwnam("nobody");
      if (user == nullptr || std::system("command -v runuser >/dev/null") != 0) {
        why_ = "running as root without a postgres user and runuser to run the server as";
        return;
      }
      owner = user->pw_uid;
      group = user->pw_gid;
      asUser_ = "runuser -u " + std::string(user->pw_name) + " -- ";
    }
    char pattern[] = "/tmp/cdindex-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      why_ = "cannot make a directory for the server";
      return;
    }
    dir_ = pattern;
    if (::chown(dir_.c_str(), owner, group) != 0) {
      why_ = "cannot hand the server's directory to its user";
      return;
    }
    pgCtl_ = batchtest::quote(bin + "/pg_ctl");
    const std::string data = batchtest::quote(dir_ + "/data");
    if (run(batchtest::quote(bin + "/initdb") + " -D " + data +
                " -E UTF8 --locale=C -A trust -U cdindex -N",
            180) != 0) {
      why_ = "initdb failed: " + log();
      return;
    }
    settings_ = "-c listen_addresses='' -c unix_socket_directories='" + dir_ +
                "' -c fsync=off -c full_page_writes=off -c max_connections=20";
    if (run(pgCtl_ + " -D " + data + " -o " + batchtest::quote(settings_) + " -l " +
                batchtest::quote(dir_ + "/server.log") + " -w -t 120 start",
            150) != 0) {
      stop();
      why_ = "the server did not start: " + log();
      return;
    }
    running_ = true;
  }

  void stop() {
    if (!dir_.empty() && !pgCtl_.empty())
      run(pgCtl_ + " -D " + batchtest::quote(dir_ + "/data") + " -m immediate -w -t 60 stop", 90);
    running_ = false;
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
      dir_.clear();
    }
  }

  std::string log() const {
    std::ifstream in(dir_ + "/commands.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.substr(text.size() > 400 ? text.size() - 400 : 0);
  }

  std::string dir_, pgCtl_, asUser_, why_, settings_;
  bool running_ = false;
};

}  // namespace sitetest
