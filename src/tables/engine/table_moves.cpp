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

int TableImpl::writeCurrent() {
  if (readOnly_) return failReadOnly();
  for (MemoValue& memo : memos_)
    if (memo.isChanged() && saveMemo(memo, false) != 0) return -1;
  if (writeRecordBytes(pos_, buf_.data()) != 0) return -1;
  if (index_ && std::memcmp(original_.data(), buf_.data(), original_.size()) != 0) {
    int r = index_->recordWritten(pos_, original_.data(), buf_.data());
    if (r != 0) return failIndex(r);
  }
  std::memcpy(original_.data(), buf_.data(), original_.size());
  changed_ = false;
  return 0;
}

int TableImpl::leaveRecord() {
  int r = 0;
  if (changed_ && !appending_ && !eof_ && pos_ >= 1 && pos_ <= count_) r = writeCurrent();
  changed_ = false;
  appending_ = false;
  return r;
}

int TableImpl::load(long recno) {
  if (readRecord(recno, buf_.data()) != 0) return fail(kErrRead);
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = recno;
  eof_ = bof_ = false;
  changed_ = appending_ = false;
  return 0;
}

void TableImpl::setEof() {
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  std::memcpy(original_.data(), buf_.data(), original_.size());
  forgetMemos();
  pos_ = count_ + 1;
  eof_ = true;
  bof_ = false;
  changed_ = appending_ = false;
}

int TableImpl::positionIndex() {
  if (!selected_ || eof_) return 0;
  long r = index_->position(selected_, pos_, buf_.data());
  return r < 0 ? failIndex(static_cast<int>(-r)) : 0;
}

int TableImpl::top() {
  return goToEnd(true);
}

int TableImpl::bottom() {
  return goToEnd(false);
}

int TableImpl::goToEnd(bool first) {
  if (blocked() || leaveRecord() != 0) return -1;
  long recno = first ? (count_ > 0 ? 1 : 0) : count_;
  if (selected_) {
    recno = first ? index_->first(selected_) : index_->last(selected_);
    if (recno < 0) return failIndex(static_cast<int>(-recno));
  }
  if (recno == 0) {
    setEof();
    bof_ = true;
    return kEof;
  }
  return load(recno);
}

int TableImpl::skip(long n) {
  if (blocked()) return -1;
  if (pos_ < 1 || pos_ > count_ + 1)
    return raise(errorStatus(kErrSkip, name_), ReportFile::kLeftOut);
  if (leaveRecord() != 0) return -1;
  if (n == 0) return eof_ ? kEof : load(pos_);
  if (!selected_) {
    long target = pos_ + n;
    if (target > count_) {
      setEof();
      return kEof;
    }
    if (target < 1) {
      if (count_ == 0) {
        setEof();
        bof_ = true;
        return kBof;
      }
      if (load(1) != 0) return -1;
      bof_ = true;
      return kBof;
    }
    return load(target);
  }
  long recno = pos_;
  long steps = n > 0 ? n : -n;
  if (eof_) {
    if (n > 0) return kEof;
    recno = index_->last(selected_);
    --steps;
  } else if (positionIndex() != 0) {
    return -1;
  }
  long last = recno;
  while (steps-- > 0 && recno > 0) {
    last = recno;
    recno = n > 0 ? index_->next(selected_) : index_->prev(selected_);
  }
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0 && n > 0) {
    setEof();
    return kEof;
  }
  if (recno == 0) {
    if (last == 0) {
      setEof();
      bof_ = true;
      return kBof;
    }
    if (load(last) != 0 || positionIndex() != 0) return -1;
    bof_ = true;
    return kBof;
  }
  return load(recno);
}

int TableImpl::go(long recno) {
  if (blocked() || leaveRecord() != 0) return -1;
  if (recno < 1 || recno > count_) {
    setEof();
    return kEof;
  }
  if (load(recno) != 0) return -1;
  return positionIndex();
}

long TableImpl::recNo() const {
  if (eof_ || pos_ < 1 || pos_ > count_) return 0;
  return pos_;
}

long TableImpl::recCount() {
  return blocked() ? -1 : count_;
}

void TableImpl::blank() {
  std::fill(buf_.begin(), buf_.end() - 1, ' ');
  for (MemoValue& memo : memos_) memo.startNew(false);
  changed_ = true;
}

void TableImpl::deleteRecord() {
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
  if (blocked()) return nullptr;
  std::string wanted = platform::asciiUpper(name);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (auto& f : fields_)
    if (f->name() == wanted) return f.get();
  // The report names the field alone.
  raise(errorStatus(kErrFieldName, name_, std::string(name)), ReportFile::kLeftOut);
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

int TableImpl::selectTag(Tag* tag) {
  if (blocked()) return -1;
  selected_ = tag;
  return positionIndex();
}

int TableImpl::seek(std::string_view key) {
  if (blocked() || leaveRecord() != 0) return -1;
  if (!selected_)
    return raise(Status(Status::Kind::kInvalidArgument, kErrIndex, name_, 0, "No tag selected"));
  bool exact = false;
  long recno = index_->seek(selected_, std::string(key), exact);
  if (recno < 0) return failIndex(static_cast<int>(-recno));
  if (recno == 0) {
    setEof();
    return kEof;
  }
  if (load(recno) != 0) return -1;
  return exact ? 0 : 2;
}

}  // namespace engine
