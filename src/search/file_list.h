#pragma once
// A file list's records as the search index takes them: the fields
// FILENAME, PATH, SIZE and DATE of every record that is not deleted, in
// record order, each as the field's bytes without the blanks that pad it on
// the right. They are read by the tables layer's scan (TableScan), which
// checks the list's header as the table engine's open does: a list the
// engine refuses is refused here too, with the engine's words, and the
// index then leaves it to be read by the search itself.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace search {

struct Record {
  std::uint32_t number = 0;  // from 1
  std::string_view name, path, size, date;
  // The widths of the FILENAME and PATH fields: a value as wide may have
  // been cut.
  std::uint32_t nameWidth = 0, pathWidth = 0;
};

// The identity of a file list as the index records it.
struct ListStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
};

// Calls begin with the stamp of the file opened (once its header is found
// sound and the four fields are there), then take for each live record.
// False (why says what) when the list cannot be read; begun tells whether
// begin was called.
bool readFileList(const std::string& hostPath, const std::function<void(const ListStamp&)>& begin,
                  const std::function<void(const Record&)>& take, std::string& why, bool& begun);

// The stamp of a file by its name in an open directory (AT_FDCWD: the
// working one); false when it is not a regular file.
bool stampAt(int directory, const std::string& name, ListStamp& stamp);

}  // namespace search
