#pragma once
// Publishing the catalogue of the working directory into a PostgreSQL
// database, under the site's name: the discs with their details and notes,
// and every file list's records with their whole names and paths. Only
// what changed since the last publish is sent: a list whose size and last
// change (to the nanosecond) are those recorded is not read again, and a
// disc whose details alone changed has only its row rewritten. Each disc
// is sent in one transaction, so a reader sees a disc whole or not at all;
// a disc whose list is gone from the catalogue is removed. The local
// catalogue is only read, never locked or changed.

#include <cstddef>
#include <functional>
#include <string>

namespace site {

struct PublishOptions {
  std::string connection;  // libpq's connection string or URI; "" for its defaults
  std::string site;        // the site's name
  // Each warning, one line (a list that could not be read).
  std::function<void(const std::string&)> warn;
};

struct PublishReport {
  std::size_t sent = 0;       // discs whose records were sent
  std::size_t files = 0;      // records sent with them
  std::size_t described = 0;  // discs whose details alone were rewritten
  std::size_t removed = 0;    // discs removed
  std::size_t unchanged = 0;
  std::size_t skipped = 0;     // lists that could not be read: left as published before
  bool detailsUnread = false;  // the disc details could not be read: left as published
};

// Raises PublishError when the database cannot be reached or refuses (what
// was committed before stays: a later publish goes on from there).
PublishReport publish(const PublishOptions& options);

class PublishError : public std::exception {
 public:
  explicit PublishError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The site's name when none is given: "host:/path/of/the/catalogue".
std::string defaultSiteName();

}  // namespace site
