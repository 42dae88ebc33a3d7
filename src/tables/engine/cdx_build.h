#pragma once
// Writing a whole CDX file at once: the tag directory and every tag built
// bottom-up from its sorted keys, nodes filled as far as they go. The file
// is written beside the old one and renamed over it only when complete, so
// a failed or interrupted build leaves the previous index as it was.

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/engine/cdx_format.h"
#include "tables/engine/cdx_key.h"
#include "tables/engine/index.h"
#include "tables/engine/sorter.h"

namespace engine {

// A whole index file is written under its path with this added, and renamed
// to its path once complete.
inline constexpr const char* kIndexBuildSuffix = ".new";

struct TagDefinition {
  std::string name;  // upper case, at most 10 characters
  TagHeader header;  // expressions, options, order (root is filled in)
  KeyExpression key;
};

// Through files. 0 or an error number (kErrCreate, kErrWrite, kErrRead,
// kErrMemory).
int writeIndexFile(platform::FileSystem& files, const std::string& hostPath,
                   std::vector<TagDefinition>& tags, RecordSource& source);
// The same from keys already put into one sorter per tag (in the tags'
// order), each key of its tag's length.
int writeIndexFile(platform::FileSystem& files, const std::string& hostPath,
                   std::vector<TagDefinition>& tags, std::vector<std::unique_ptr<Sorter>>& sorted);

}  // namespace engine
