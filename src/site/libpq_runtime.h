#pragma once
// libpq, the PostgreSQL client library, loaded when a search of a site
// first needs it (dlopen), and one connection through it that reads.
// cdindex-find searches a directory in a couple of milliseconds; linking
// libpq would load two dozen libraries into every such run.
//
// Every value travels as a parameter of the statement (PQexecParams),
// never inside its text.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace site {

// One line that says why the server could not answer.
class SiteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A result row's values: none for NULL.
using SiteRow = std::vector<std::optional<std::string>>;

class SiteConnection {
 public:
  // Loads libpq and connects (conninfo as libpq takes it, "" for its
  // defaults and environment). Raises SiteError.
  explicit SiteConnection(const std::string& conninfo);
  ~SiteConnection();
  SiteConnection(const SiteConnection&) = delete;
  SiteConnection& operator=(const SiteConnection&) = delete;

  // A statement that returns rows, all of them. Raises SiteError.
  std::vector<SiteRow> query(const std::string& sql,
                             const std::vector<std::string>& parameters = {});
  // A statement that returns none. Raises SiteError.
  void command(const std::string& sql);
  // Each row of a statement as the server sends it, one at a time (libpq's
  // single-row mode): memory bounded whatever the answer's size. Raises
  // SiteError.
  void stream(const std::string& sql, const std::vector<std::string>& parameters,
              const std::function<void(const SiteRow&)>& each);

  // The functions of libpq, found in the library once loaded.
  struct Api;

 private:
  const Api* api_;
  void* connection_ = nullptr;  // PGconn*
};

// libpq's messages run over several lines: the first says what failed
// (without the server's "ERROR:").
std::string firstLine(const std::string& text);

}  // namespace site
