#pragma once
// Whether the working directory holds a catalogue's part: the tools that
// read a catalogue say "no catalogue here" when it holds none.

#include "drives/dos_path.h"
#include "platform/host_files.h"

// Whether the DOS path (DISKINFO, CTL\_MDC.DBF) names an entry here, in
// any case of its letters.
inline bool hostEntryExists(const char* dosPath) {
  auto host = drives::hostPath(dosPath);
  return host && platform::pathExists(*host);
}
