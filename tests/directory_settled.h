#pragma once
// Waits until a directory's last change is older than the clock file times
// come from, so that an update of the search index may stamp it
// (search/directory_stamp.h). At most a tick of that clock.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "search/directory_stamp.h"

inline void waitUntilSettled(const std::string& directory) {
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return;
  std::int64_t changed =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  std::int64_t modified =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  while (search::coarseNow() <= std::max(changed, modified)) ::usleep(1000);
}
