// cdindex-web: the catalogue of the working directory in a browser. Serves
// one page and a JSON API on 127.0.0.1:8177 (or the address given), reads
// the tables without changing or locking them, and shows what a batch check
// adds without a restart. Ends on Ctrl+C or SIGTERM.
//
//   cdindex-web [--listen ADDRESS:PORT]
//
// Exit status: 0 after a clean stop, 2 a wrong argument, no catalogue here
// or an address it cannot listen on.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/control_tables.h"
#include "find/output.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/standard_input.h"
#include "web/catalogue_source.h"
#include "web/server.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "cdindex-web: %s\n", text.c_str());
  return 2;
}

// A host path for a line of text: control characters as "?".
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

bool hostEntryExists(const char* dosPath) {
  auto host = platform::hostPath(dosPath);
  return host && platform::pathExists(*host);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Shows the catalogue of the working directory (DISKINFO/CD*.DBF) in a browser: a search "
      "that answers as you type, the discs, their folders and sizes, and the files on several "
      "discs. Read-only; the JSON API is described in cdindex-web(1).",
      "cdindex-web"};
  std::string listen = "127.0.0.1:8177";
  app.add_option("--listen", listen,
                 "the address and port to serve on; any address but a loopback one lets other "
                 "machines read the catalogue")
      ->type_name("ADDRESS:PORT")
      ->capture_default_str();
  app.set_version_flag("--version", std::string("cdindex-web ") + CDINDEX_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return fail(find::visible(error.what()) + " (see cdindex-web --help)");
  }

  web::Address address;
  std::string problem;
  if (!web::parseAddress(listen, address, problem)) return fail(find::visible(problem));

  if (!platform::standardInputIsTerminal()) platform::detachStandardInput();
  if (!hostEntryExists(kFileListDirectory) && !hostEntryExists(kChangerTable))
    return fail("no catalogue here (no DISKINFO directory and no CTL/_MDC.DBF)");

  // Ctrl+C and SIGTERM are taken by a thread of their own, which stops the
  // server; every other thread has them blocked.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  web::CatalogueSource source;
  web::Server server(source);
  if (!server.bind(address, problem)) return fail(problem);
  if (!web::isLoopback(address.host))
    std::fprintf(stderr,
                 "cdindex-web: warning: serving on %s, which other machines may reach: anyone "
                 "who can connect can read the catalogue\n",
                 address.host.c_str());

  std::thread watcher([&server, &stopping] {
    int number = 0;
    sigwait(&stopping, &number);
    server.stop();
  });
  std::string shown =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  std::printf("cdindex-web: serving %s on http://%s:%d/ (Ctrl+C to stop)\n",
              printable(std::filesystem::current_path().string()).c_str(), shown.c_str(),
              address.port);
  std::fflush(stdout);
  server.run();
  // Stopped by a signal, or the server failed: either way the watcher ends.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return 0;
}
