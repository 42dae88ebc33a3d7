#pragma once
// The record sorter: items of (record number, key, data) come out in key
// order, equal keys in record-number order. Beyond a memory bound the items
// go to sorted runs in a temporary file, merged while they are taken.

#include <cstddef>
#include <memory>

#include "tables/engine/vocabulary.h"

namespace engine {

class Sorter {
 public:
  using Compare = int (*)(const void* a, const void* b, size_t keyLength);

  Sorter();
  ~Sorter();
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // 0 when ready. A failure here or later is -1 (get: negative), and
  // status() says why (kErrMemory, or kErrSort for the temporary file).
  int init(unsigned keyLength, unsigned dataLength, size_t memoryBound = 16u << 20);
  // What stopped the sorter; ok while it works.
  const Status& status() const;
  void setCompare(Compare compare);  // none: bytes, unsigned
  int put(long recno, const void* key, const void* data);
  int getInit();
  // 0 and the next item; 1 when none is left; negative on failure. The
  // pointers stay valid until the next get.
  int get(long* recno, void** key, void** data);
  void free();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Status startFailure_;  // init's own failure, when there is no Impl
};

}  // namespace engine
