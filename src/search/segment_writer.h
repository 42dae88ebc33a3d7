#pragma once
// Writes one segment (segment_layout.h): the records of some file lists,
// each list whole and in record order, under the name its owner gives (a
// temporary one, renamed into place once whole). A file that is never
// finished is removed.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "search/file_format.h"
#include "search/file_list.h"

namespace search {

class SegmentWriter {
 public:
  // dictionary: one to compress with (from an earlier segment), or empty
  // to train one from this segment's first blocks. Throws WriteFailed.
  SegmentWriter(platform::FileSystem& files, std::string hostPath, std::string dictionary);
  ~SegmentWriter();
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;

  void beginList(const std::string& name, const ListStamp& stamp);
  void add(const Record& record);
  void endList();
  // The last disc's stamp, when it is known only once its list is whole.
  void restampList(const ListStamp& stamp);
  // Writes the rest and syncs; throws WriteFailed. The file is then whole.
  void finish();
  std::uint64_t records() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace search
