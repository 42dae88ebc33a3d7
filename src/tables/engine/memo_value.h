#pragma once
// The value of one memo field of a table's current record: the reference
// the record holds to it, and its text, read from the memo file on first
// use and written back when the record is.
//
// A reference is 10 ASCII digits (blank or 0: no value) in a dBASE or
// FoxPro table, 4 bytes little-endian in a Visual FoxPro table. A value that
// is saved keeps its blocks only when this very record was read with them
// (the memo file decides whether it still fits): a record buffer copied
// from another record refers to that record's blocks, and sharing them
// would let one record's change overwrite the other's value.

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/engine/memo_file.h"

namespace engine {

// The block a memo field of length bytes refers to (field: its bytes in the
// record). False for a malformed reference.
bool memoReference(const char* field, unsigned length, uint32_t& block);

class MemoValue {
 public:
  // A field of width length at offset in the record; type as the memo
  // file's block header records it (text, or 2 for a picture field).
  MemoValue(unsigned offset, unsigned length, uint32_t type)
      : offset_(offset), length_(length), type_(type) {}

  // The reference in a record image. False for a malformed one.
  bool reference(const char* image, uint32_t& block) const;
  void setReference(char* image, uint32_t block) const;

  // The text of the value image refers to, read unless already at hand (or
  // changed here). 0, else an error number with why.
  int load(MemoFile& file, const char* image, std::string& why);
  // Whether that text is exactly text: the text at hand when it is that
  // value's, else the file's, read a piece at a time (nothing is loaded).
  // 0, else an error number with why.
  int equals(MemoFile& file, const char* image, std::string_view text, bool& equal,
             std::string& why) const;
  // Writes a changed text (or, when fresh, any text: a new record) and
  // points image at it. 0 or kErrWrite.
  int save(MemoFile& file, char* image, bool fresh);
  // Copies the value image refers to from one memo file into another and
  // points image at the copy (a pack). 0, kErrWrite when the copy cannot
  // be written, else a read error with why.
  int copy(MemoFile& from, MemoFile& to, char* image, std::string& why) const;

  std::string& text() { return text_; }
  bool isLoaded() const { return loaded_; }
  bool isChanged() const { return changed_; }
  void markChanged() { changed_ = true; }

  // Nothing at hand: the next load reads the file (a record was read).
  void forget();
  // An empty value of a record not yet written (blank, append); keepText
  // keeps the text at hand, marked to be written.
  void startNew(bool keepText);

 private:
  unsigned offset_;
  unsigned length_;
  uint32_t type_;
  bool loaded_ = false;   // text_ holds the value of loadedBlock_
  bool changed_ = false;  // text_ differs from what the file holds
  uint32_t loadedBlock_ = 0;
  uint32_t loadedLength_ = 0;
  std::string text_;
};

}  // namespace engine
