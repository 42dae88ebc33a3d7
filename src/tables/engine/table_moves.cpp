// The current record of a table: moving between records (in the selected
// tag's order, else record-number order), writing a changed one as it is
// left, and finding fields and tags.
#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "tables/engine/engine_error.h"
#include "tables/engine/table_impl.h"

namespace engine {

// ------------------------------------------------------------ navigation

Status TableImpl::writeCurrent() {
  // Changed memo texts are saved before the record bytes are written. Any failure returns before
  // original_ is refreshed, so changed_ stays set.
  if (Status ok = writable(); !ok.ok()) return ok;
  for (MemoValue& memo : memos_)
    if (memo.isChanged())
      if (Status saved = saveMemo(memo, false); !saved.ok()) return saved;
  if (Status written = writeRecordBytes(pos_, buf_.data()); !written.ok()) return written;
  // The index hears of the record only when its bytes differ from original_. An index failure
  // marks the table broken through broke, so later writes repeat it.
  if (index_ && std::memcmp(original_.data(), buf_.data(), original_.size()) != 0) {
    int r = index_->recordWritten(pos_, original_.data(), buf_.data());
    if (r != 0) return broke(failIndex(r));
  }
  std::memcpy(original_.data(), buf_.data(), original_.size());
  changed_ = false;
  return {};
}

Status TableImpl::leaveRecord() {
  Status result;
  // Only a real record is written: not one being appended, not the end position, and only for pos_
  // in 1..count_. The flags are cleared even when the write fails, so the next move does not retry
  // it.
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_) result = writeCurrent();
  changed_ = false;
  appending_ = false;
  return result;
}

Status TableImpl::load(long recno) {
  if (readRecord(recno, buf_.data()) != 0) return fail(kErrRead);
  // original_ is the record as read, which writeCurrent compares against. Memos are forgotten so
  // that the new record's are read afresh.
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = recno;
  eof_ = bof_ = false;
  changed_ = appending_ = false;
  return {};
}

void TableImpl::setEof() {
  // The buffer's last byte stays the NUL. pos_ becomes count_ + 1 (11 for 10 records), the one
  // position past the records that skip accepts.
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = count_ + 1;
  eof_ = true;
  bof_ = false;
  changed_ = appending_ = false;
}

Status TableImpl::positionIndex() {
  if (!selected_ || eof_) return {};
  // Sets the tag's cursor on the current record so that next and prev step from it. A negative
  // result is an index error number, negated.
  long r = index_->position(selected_, pos_, buf_.data());
  return r < 0 ? failIndex(static_cast<int>(-r)) : Status();
}

Status TableImpl::top() {
  return goToEnd(true);
}

Status TableImpl::bottom() {
  return goToEnd(false);
}

Status TableImpl::goToEnd(bool first) {
  if (Status left = leaveRecord(); !left.ok()) return left;
  // Without a tag, the first record is 1, or 0 when the table is empty, and the last is count_. A
  // result of 0 means no record: the end, with bof set.
  long recno = first ? (count_ > 0 ? 1 : 0) : count_;
  if (selected_) {
    recno = first ? index_->first(selected_) : index_->last(selected_);
    if (recno < 0) return failIndex(static_cast<int>(-recno));
  }
  if (recno == 0) {
    setEof();
    bof_ = true;
    return {};
  }
  return load(recno);
}

Status TableImpl::skip(long n) {
  if (pos_ < 1 || pos_ > count_ + 1)
    return Status(Status::Kind::kInvalidArgument, kErrSkip, Part::kTable, path_, 0, "");
  if (Status left = leaveRecord(); !left.ok()) return left;
  // The current record was written by leaveRecord and is read again from the file.
  if (n == 0) return eof_ ? Status() : load(pos_);
  if (!selected_) {
    // With 10 records, from record 9, skip(3) gives 12 and the end. From record 5, skip(-7) gives
    // -2, so the table lands on record 1 with bof set.
    long target = pos_ + n;
    if (target > count_) {
      setEof();
      return {};
    }
    if (target < 1) {
      if (count_ == 0) {
        setEof();
        bof_ = true;
        return {};
      }
      if (Status loaded = load(1); !loaded.ok()) return loaded;
      bof_ = true;
      return {};
    }
    return load(target);
  }
  long recno = pos_;
  long steps = n > 0 ? n : -n;
  // From the end, moving forward stays put. Moving back starts on the tag's last key, which counts
  // as the first step, so skip(-1) lands there.
  if (eof_) {
    if (n > 0) return {};
    recno = index_->last(selected_);
    --steps;
  } else if (Status positioned = positionIndex(); !positioned.ok()) {
    return positioned;
  }
  // last keeps the record reached before the index ran out. The loop stops early on 0 (no more
  // keys) or on a negative error.
  long last = recno;
  while (steps-- > 0 && recno > 0) {
    last = recno;
    recno = n > 0 ? index_->next(selected_) : index_->prev(selected_);
  }
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0 && n > 0) {
    setEof();
    return {};
  }
  // The table stepped back past the first key and settles on it with bof set. last is 0 only when
  // the tag has no keys.
  if (recno == 0) {
    if (last == 0) {
      setEof();
      bof_ = true;
      return {};
    }
    if (Status loaded = load(last); !loaded.ok()) return loaded;
    // The index cursor ran past the first key, so it is set back on the loaded record.
    if (Status positioned = positionIndex(); !positioned.ok()) return positioned;
    bof_ = true;
    return {};
  }
  return load(recno);
}

Status TableImpl::go(long recno) {
  if (Status left = leaveRecord(); !left.ok()) return left;
  if (recno < 1 || recno > count_) {
    setEof();
    return {};
  }
  if (Status loaded = load(recno); !loaded.ok()) return loaded;
  // The index is set on the record so that a later skip follows tag order from here.
  return positionIndex();
}

long TableImpl::recNo() const {
  if (eof_ || pos_ < 1 || pos_ > count_) return 0;
  return pos_;
}

void TableImpl::blank() {
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  for (MemoValue& memo : memos_) memo.startNew(false);
  changed_ = true;
}

void TableImpl::deleteRecord() {
  // Byte 0 is the deletion mark: '*' deleted, ' ' kept. changed_ makes leaving the record write
  // it.
  buf_[0] = '*';
  changed_ = true;
}

void TableImpl::recall() {
  buf_[0] = ' ';
  changed_ = true;
}

// ------------------------------------------------------------ fields, tags

Field* TableImpl::field(int index) {
  if (index < 0 || index >= fieldCount()) return nullptr;
  return fields_[static_cast<size_t>(index)].get();
}

Field* TableImpl::field(std::string_view name) {
  // The wanted name is upper-cased and its trailing blanks are dropped, so "name  " finds NAME.
  // Field names are compared as stored, while tag names are upper-cased on both sides.
  std::string wanted = platform::asciiUpper(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (auto& f : fields_)
    if (f->name() == wanted) return f.get();
  return nullptr;
}

int TableImpl::tagCount() const {
  return index_ ? index_->tagCount() : 0;
}

Tag* TableImpl::tag(int index) {
  if (!index_ || index < 0 || index >= index_->tagCount()) return nullptr;
  return index_->tag(index);
}

Tag* TableImpl::tag(std::string_view name) {
  std::string wanted = platform::asciiUpper(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (int i = 0; i < tagCount(); ++i)
    if (Tag* t = index_->tag(i); t && platform::asciiUpper(t->name()) == wanted) return t;
  return nullptr;
}

Status TableImpl::selectTag(Tag* tag) {
  // A null tag returns the table to record-number order, and positionIndex then does nothing.
  selected_ = tag;
  return positionIndex();
}

Status TableImpl::seek(std::string_view key, SeekResult& result) {
  // kEnd is preset, so a failure or a miss reports the end.
  result = SeekResult::kEnd;
  if (Status left = leaveRecord(); !left.ok()) return left;
  if (!selected_)
    return Status(Status::Kind::kInvalidArgument, kErrIndex, Part::kTable, path_, 0,
                  "No tag selected");
  bool exact = false;
  // The index returns a negative error, 0 when no key comes at or after the one sought, or a
  // record number. exact chooses between kFound and kAfter.
  long recno = index_->seek(selected_, std::string(key), exact);
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0) {
    setEof();
    return {};
  }
  if (Status loaded = load(recno); !loaded.ok()) return loaded;
  result = exact ? SeekResult::kFound : SeekResult::kAfter;
  return {};
}

}  // namespace engine
