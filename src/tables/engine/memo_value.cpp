/*
 * Reads and writes one memo field's value. It parses the reference the record holds to it, either
 * 4 binary bytes or space-padded decimal digits, loads the text from the memo file, and writes the
 * text back. load, equals and save share state: loaded_ with loadedBlock_ means the text at hand
 * is that block's, and changed_ means that text wins over whatever the record refers to. save
 * reuses the loaded blocks only when the record is not fresh and its reference still names them.
 */
#include "tables/engine/memo_value.h"

#include <cstring>

#include "tables/engine/dbf_header.h"
#include "tables/engine/vocabulary.h"

namespace engine {

// A 4-byte field is always binary. Any other width is read as decimal digits after leading spaces,
// so "      1234" gives 1234 and an all-space field gives 0; a trailing space or any other
// non-digit makes it malformed.
bool memoReference(const char* p, unsigned length, uint32_t& block) {
  if (length == 4) {
    block = readU32le(reinterpret_cast<const unsigned char*>(p));
    return true;
  }
  uint64_t value = 0;
  unsigned i = 0;
  while (i < length && p[i] == ' ') ++i;
  for (; i < length; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(p[i] - '0');
    // Checked after each digit so a long field cannot overflow: "4294967296" is rejected.
    if (value > UINT32_MAX) return false;
  }
  block = static_cast<uint32_t>(value);
  return true;
}

bool MemoValue::reference(const char* image, uint32_t& block) const {
  return memoReference(image + offset_, length_, block);
}

void MemoValue::setReference(char* image, uint32_t block) const {
  char* p = image + offset_;
  if (length_ == 4) {
    writeU32le(reinterpret_cast<unsigned char*>(p), block);
    return;
  }
  // Blanking first leaves no old digits behind a shorter number, and block 0 stays all spaces.
  // Digits are right-aligned, so block 57 in a 10-byte field becomes eight spaces then "57".
  std::memset(p, ' ', length_);
  if (block == 0) return;
  std::string digits = std::to_string(block);
  std::memcpy(p + length_ - digits.size(), digits.data(), digits.size());
}

int MemoValue::load(MemoFile& file, const char* image, std::string& why) {
  // A changed text is never replaced by the file's, whatever the record now refers to.
  if (loaded_ && changed_) return 0;
  uint32_t block = 0;
  if (!reference(image, block)) {
    why = "Memo reference is not a block number";
    return kErrMemo;
  }
  // Skips the read when the reference still names the block already at hand.
  if (loaded_ && block == loadedBlock_) return 0;
  if (block == 0) {
    text_.clear();
  } else {
    int r = file.read(block, text_, type_, why);
    if (r != 0) {
      // Nothing is kept after a failed read, so the next load reads again.
      loaded_ = false;
      text_.clear();
      return r;
    }
  }
  loaded_ = true;
  loadedBlock_ = block;
  loadedLength_ = static_cast<uint32_t>(text_.size());
  return 0;
}

int MemoValue::equals(MemoFile& file, const char* image, std::string_view text, bool& equal,
                      std::string& why) const {
  uint32_t block = 0;
  // With changed text at hand, the reference is not parsed at all and the answer comes from text_.
  if (!(loaded_ && changed_) && !reference(image, block)) {
    why = "Memo reference is not a block number";
    return kErrMemo;
  }
  if (loaded_ && (changed_ || block == loadedBlock_)) {
    equal = text_ == text;
    return 0;
  }
  if (block == 0) {
    equal = text.empty();
    return 0;
  }
  return file.equals(block, text, equal, why);
}

int MemoValue::save(MemoFile& file, char* image, bool fresh) {
  uint32_t current = 0;
  // A malformed reference counts as none, so the value still gets written.
  if (!reference(image, current)) current = 0;
  uint32_t block = 0;
  if (!text_.empty()) {
    // For example, a record read with block 7 whose image still says 7 offers block 7 and
    // loadedLength_ to the write. A buffer copied from another record names other blocks and gets
    // new ones.
    bool reuse = !fresh && loadedBlock_ != 0 && current == loadedBlock_;
    int r = file.write(text_, type_, reuse ? loadedBlock_ : 0, reuse ? loadedLength_ : 0, block);
    if (r != 0) return r;
  }
  // Empty text leaves block 0, which blanks the field or writes zero bytes.
  setReference(image, block);
  loaded_ = true;
  changed_ = false;
  loadedBlock_ = block;
  loadedLength_ = static_cast<uint32_t>(text_.size());
  return 0;
}

int MemoValue::copy(MemoFile& from, MemoFile& to, char* image, std::string& why) const {
  uint32_t block = 0;
  if (!reference(image, block)) {
    why = "Memo reference is not a block number";
    return kErrMemo;
  }
  if (block == 0) return 0;
  std::string data;
  uint32_t type = 0;
  int r = from.read(block, data, type, why);
  if (r != 0) return r;
  uint32_t newBlock = 0;
  // An empty source value gets no block, and its reference is set to 0.
  if (!data.empty() && to.write(data, type, 0, 0, newBlock) != 0) return kErrWrite;
  setReference(image, newBlock);
  return 0;
}

void MemoValue::forget() {
  loaded_ = false;
  changed_ = false;
  text_.clear();
}

void MemoValue::startNew(bool keepText) {
  if (!keepText) text_.clear();
  loaded_ = true;
  // changed_ follows keepText, so the kept text is written by the next save even though no block
  // holds it.
  changed_ = keepText;
  loadedBlock_ = 0;
  loadedLength_ = 0;
}

}  // namespace engine
