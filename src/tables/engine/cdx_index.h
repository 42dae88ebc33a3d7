#pragma once
// The production index of a table: a CDX file with its tag directory and
// tags, kept current record by record and rebuilt whole on request.
//
// Descending tags are stored in ascending order, as every other tag, and
// walked backwards. A tag whose expression or FOR clause this engine cannot
// evaluate is read like any other; a change that would need it fails.

#include <memory>
#include <string>
#include <vector>

#include "tables/engine/cdx_build.h"
#include "tables/engine/cdx_key.h"
#include "tables/engine/cdx_store.h"
#include "tables/engine/cdx_tree.h"
#include "tables/engine/index.h"
#include "tables/engine/sorter.h"

namespace engine {

class CdxTag : public Tag {
 public:
  const std::string& name() const override { return name_; }
  const std::string& expression() const override { return tree_->header().keyExpression; }
  bool unique() const override { return tree_->header().options & kOptUnique; }
  bool descending() const override { return tree_->header().descending; }
  unsigned keyLength() const override { return tree_->header().keyLength; }

 private:
  friend class CdxIndex;
  std::string name_;
  std::unique_ptr<Tree> tree_;
  KeyExpression key_;
  bool evaluable_ = false;     // the key expression gives keys of the tag's length
  bool maintainable_ = false;  // evaluable and without a FOR clause
  Position position_;
  // Keys of appended records not yet in the tree, in append order: each
  // entry the key (keyLength bytes) then the record number (4 bytes).
  std::string pending_;
};

class CdxIndex : public Index {
 public:
  CdxIndex(platform::FileSystem& files, RecordSource& source, std::string hostPath,
           bool readOnly = false)
      : files_(files), source_(source), hostPath_(std::move(hostPath)), readOnly_(readOnly) {}
  ~CdxIndex() override;

  // Reads the directory and the tag headers of the file at path (its own
  // when none). 0 or an error number.
  int load(const std::string* path = nullptr);
  const std::string& lastError() const { return store_.lastError(); }
  // Tests use small numbers; 1 puts every key in at once.
  void setAppendBuffer(size_t bytes) override { pendingLimit_ = bytes < 1 ? 1 : bytes; }
  void buildWhenRead() override;

  int recordWritten(long recno, const char* oldImage, const char* newImage) override;
  int rebuild() override;
  int writeRebuilt(const std::string& hostPath, RecordSource& source) override;
  int reload(const std::string& hostPath) override;
  void discard() override;
  int flush() override;

  int tagCount() const override { return int(tags_.size()); }
  Tag* tag(int index) override;

  long first(Tag* tag) override;
  long last(Tag* tag) override;
  long next(Tag* tag) override;
  long prev(Tag* tag) override;
  long seek(Tag* tag, const std::string& key, bool& exact) override;
  long position(Tag* tag, long recno, const char* image) override;

 private:
  CdxTag* find(Tag* tag);
  // The definitions of the tags as they stand, for writing the file anew.
  int definitions(std::vector<TagDefinition>& out);
  int update(CdxTag& tag, uint32_t recno, const std::string* oldKey, const std::string& newKey);
  int insertUnique(CdxTag& tag, const std::string& key, uint32_t recno);
  int refill(CdxTag& tag, const std::string& key, uint32_t except);
  // Puts the keys of appended records into their trees, in key order (or
  // writes the file whole from the sorted keys, after buildWhenRead).
  int applyPending();
  // Drops keys still waiting.
  void dropPending();

  // Appends are batched: their keys wait, up to this many bytes, and go into
  // the tree sorted, so that a run of appends reads and writes each leaf once
  // per batch instead of once per key. Anything else that reads or changes
  // a tree applies them first.
  size_t pendingLimit_ = size_t(8) << 20;
  size_t pendingBytes_ = 0;
  // After buildWhenRead, until the file is written: one sorter per tag.
  std::vector<std::unique_ptr<Sorter>> sorted_;

  platform::FileSystem& files_;
  RecordSource& source_;
  std::string hostPath_;
  bool readOnly_ = false;
  NodeStore store_;
  std::vector<std::unique_ptr<CdxTag>> tags_;  // in the order they were created
};

// Checks a create's tag list and turns it into definitions. 0 or an error
// number (kErrExpression for a key or filter the engine cannot take).
int defineTags(const std::vector<TagSpec>& specs, const std::vector<FieldLayout>& layout,
               std::vector<TagDefinition>& out);

}  // namespace engine
