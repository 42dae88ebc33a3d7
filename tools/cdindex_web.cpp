// cdindex-web: the catalogue of the working directory in a browser. Serves
// one page and a JSON API on 127.0.0.1:8177 (or the address given), reads
// the tables without changing or locking them, and shows what a batch check
// adds without a restart. With --db, the same view of a site: the
// catalogues published into a PostgreSQL database (cdindex-publish), read
// only. Ends on Ctrl+C or SIGTERM.
//
//   cdindex-web [--listen ADDRESS:PORT] [--db CONNINFO]
//
// Exit status: 0 after a clean stop, 2 a wrong argument, no catalogue here
// (or a site that cannot be read) or an address it cannot listen on.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "catalogue_here.h"
#include "command_line.h"
#include "drives/dos_path.h"
#include "find/file_lists.h"
#include "layout/catalogue_layout.h"
#include "platform/host_files.h"
#include "site/libpq_runtime.h"
#include "terminal/standard_input.h"
#include "web/catalogue_source.h"
#include "web/server.h"
#include "web/site_answers.h"

namespace {

void declare(CLI::App& app, std::string& listen, std::string& db) {
  command_line::describeUsage(app, "cdindex-web [--listen ADDRESS:PORT] [--db CONNINFO]", 25);
  app.description(
      "Shows the catalogue of the working directory (DISKINFO/CD*.DBF) in a\n"
      "browser, read-only: a search that answers as you type, the discs, their\n"
      "folders and sizes, and the files on several discs. The JSON API is\n"
      "described in cdindex-web(1). Ends on Ctrl+C or SIGTERM.");
  app.footer("Exit status: 0 after Ctrl+C or SIGTERM, 2 an error.");
  app.add_option("--listen", listen,
                 "where to serve (default 127.0.0.1:8177, this\n"
                 "machine only; [::1]:8177 for IPv6, port 0 any\n"
                 "free port); any other address lets other\n"
                 "machines read the catalogue")
      ->option_text("ADDRESS:PORT");
  app.add_option("--db", db,
                 "show the site in this PostgreSQL database (a\n"
                 "libpq connection string or URI; cdindex-publish\n"
                 "fills it), not the working directory; CDINDEX_DB\n"
                 "is not read for it")
      ->option_text("CONNINFO");
}

int fail(const std::string& text) {
  std::fprintf(stderr, "cdindex-web: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  find::setProgramName("cdindex-web");  // the find library's warnings name this program
  CLI::App app;
  std::string listen = "127.0.0.1:8177";
  std::string db;
  declare(app, listen, db);
  if (auto status = command_line::parse(app, argc, argv, "cdindex-web")) return *status;
  const bool site = app.count("--db") > 0;

  web::Address address;
  std::string problem;
  if (!web::parseAddress(listen, address, problem))
    return command_line::wrongArgument("cdindex-web", problem);

  if (!terminal::standardInputIsTerminal()) terminal::detachStandardInput();
  if (!site && !hostEntryExists(kFileListDirectory) && !hostEntryExists(kChangerTable))
    return fail("no catalogue here (no DISKINFO directory and no CTL/_MDC.DBF)");

  // Ctrl+C and SIGTERM are taken by a thread of their own, which stops the
  // server; every other thread has them blocked.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  web::Server server;
  if (!server.bind(address, problem)) return fail(problem);
  if (!web::isLoopback(address.host))
    std::fprintf(stderr,
                 "cdindex-web: warning: serving on %s, which other machines may reach: anyone "
                 "who can connect can read the catalogue\n",
                 address.host.c_str());

  // Read before the address is printed: what is served from then on is
  // the whole catalogue. Requests that come meanwhile wait to be accepted.
  // A site is read once to tell a wrong connection at the start.
  std::unique_ptr<web::AnswerSource> source;
  if (site) {
    auto answers = std::make_unique<web::SiteAnswers>(db);
    try {
      answers->check();
    } catch (const site::SiteError& error) {
      return fail(error.what());
    }
    source = std::move(answers);
  } else {
    source = std::make_unique<web::CatalogueSource>();
  }
  std::thread watcher([&server, &stopping] {
    int number = 0;
    sigwait(&stopping, &number);
    server.stop();
  });
  std::string shown =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  // The connection string is not shown: it may hold a password.
  std::string served = site ? std::string("the site's database")
                            : command_line::typed(std::filesystem::current_path().string());
  std::printf("cdindex-web: serving %s on http://%s:%d/ (Ctrl+C to stop)\n", served.c_str(),
              shown.c_str(), address.port);
  std::fflush(stdout);
  bool ran = server.run(*source, problem);
  // Stopped by a signal, or the server failed: either way the watcher ends.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return ran ? 0 : fail(problem);
}
