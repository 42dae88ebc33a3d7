#pragma once
// The seam between a table and its production index (the CDX file of the
// table's base name). The table calls these at the points named; the index
// evaluates each tag's key from record images itself.

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tables/engine/vocabulary.h"

namespace engine {

// Where a field lies in a record image, for key expressions.
struct FieldLayout {
  std::string name;  // upper case
  char type;         // C N F D L M ...
  unsigned offset;   // from the start of the record image (deletion byte is 0)
  unsigned length;
  unsigned decimals;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual const std::vector<FieldLayout>& layout() = 0;
  virtual unsigned recordWidth() = 0;
  // Reads record recno (1-based) into buf (recWidth bytes). 0 or an error number.
  virtual int readRecord(long recno, char* buf) = 0;
  virtual long recordCount() = 0;
};

class Index {
 public:
  virtual ~Index() = default;

  // Creates the index file at hostPath with one tag per entry of tags, built from the
  // records the source holds now (none for a new table). On failure returns
  // none and sets error to an error number (kErrExpression for a key the
  // engine cannot evaluate, kErrCreate, ...). Its files, and every file it
  // writes later, go through files.
  static std::unique_ptr<Index> create(RecordSource& source, const std::string& hostPath,
                                       const std::vector<TagSpec>& tags, int& error,
                                       platform::FileSystem& files = platform::hostFileSystem());
  // Opens an existing index file. Tags the engine cannot maintain still open
  // for reading; a change that would need them fails with kErrIndexUnsupported.
  // A read-only index is walked, never written.
  static std::unique_ptr<Index> open(RecordSource& source, const std::string& hostPath, int& error,
                                     bool readOnly = false,
                                     platform::FileSystem& files = platform::hostFileSystem());

  // A record was appended (oldImage none) or rewritten in place. Images are
  // recWidth bytes, deletion byte first. 0 or an error number.
  virtual int recordWritten(long recno, const char* oldImage, const char* newImage) = 0;
  // How many bytes of appended keys may wait before they go into the tags.
  virtual void setAppendBuffer(size_t bytes) = 0;
  // Right after create, for a table no other program opens before it is
  // closed: the keys of appended records are only sorted (in runs of the
  // append buffer's size), and the file is written whole, every tag
  // bottom-up, at the first read, change or flush. Far faster than keeping
  // the trees current through a long run of appends.
  virtual void buildWhenRead() = 0;
  // Rebuild every tag from the source's records, bottom-up from sorted keys.
  virtual int rebuild() = 0;
  // Writes a whole index file of this index's tags at hostPath, built from
  // the records of source (a packed table not yet in place); this index
  // keeps reading its own file. 0 or an error number.
  virtual int writeRebuilt(const std::string& hostPath, RecordSource& source) = 0;
  // This index's file was replaced by one writeRebuilt wrote, now found at
  // hostPath (its own path once renamed into place): drops keys still
  // waiting and pages still cached, and reads the new file, keeping the Tag
  // objects handed out. 0 or an error number.
  virtual int reload(const std::string& hostPath) = 0;
  // Write what is cached and sync. 0 or an error number.
  virtual int flush() = 0;
  // Drops keys still waiting and pages not yet written, and closes the
  // file: it keeps what was written before (a table whose records failed to
  // reach its file must not get their keys).
  virtual void discard() = 0;

  virtual int tagCount() const = 0;
  virtual Tag* tag(int index) = 0;

  // Walking one tag in key order. Each returns the record number, 0 at the
  // end (or before the start), or a negative error number.
  virtual long first(Tag* tag) = 0;
  virtual long last(Tag* tag) = 0;
  virtual long next(Tag* tag) = 0;
  virtual long prev(Tag* tag) = 0;
  // Positions at the first key >= key (prefix compare for character keys);
  // exact tells whether that key starts with the given one.
  virtual long seek(Tag* tag, const std::string& key, bool& exact) = 0;
  // Repositions the walk of tag on the entry for this record (after a
  // go() or an append), so that next/prev continue from it.
  virtual long position(Tag* tag, long recno, const char* image) = 0;
};

}  // namespace engine
