// The record sorter. Items are kept in memory up to the caller's bound; when
// the next item would pass it, the items held so far are sorted and written
// to a scratch file as one run. Taking items then merges the runs, first in
// passes of at most `fanIn` runs while there are more than that, so that
// memory stays within the bound however many items were put.
//
// An item is laid out as the caller's key, the record number (32 bits) and
// the caller's data. Order: the comparison, then the record number, then
// the order of putting, so equal items keep the order they came in.

#include "tables/engine/sorter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/temp_file.h"
#include "tables/engine/engine_error.h"

namespace engine {

namespace {

constexpr size_t kChunkBytes = 64u << 10;   // arena growth step
constexpr size_t kReaderBytes = 64u << 10;  // wanted buffer per merged run

struct Run {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};

class ItemOrder {
 public:
  ItemOrder(unsigned keyLength, Sorter::Compare compare)
      : keyLength_(keyLength), compare_(compare) {}

  // Negative, 0 or positive, as the item a sorts before, with, after b.
  int operator()(const unsigned char* a, const unsigned char* b) const {
    int c = compare_ ? compare_(a, b, keyLength_) : std::memcmp(a, b, keyLength_);
    if (c != 0) return c;
    std::int32_t ra, rb;
    std::memcpy(&ra, a + keyLength_, 4);
    std::memcpy(&rb, b + keyLength_, 4);
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }

 private:
  unsigned keyLength_;
  Sorter::Compare compare_;
};

// Reads one sorted run from the scratch file a buffer at a time.
class RunReader {
 public:
  RunReader(Run run, size_t itemSize, size_t bufferItems)
      : next_(run.offset), left_(run.count), itemSize_(itemSize), buffer_(bufferItems * itemSize) {}

  // Makes the run's next item current; false when the run is used up or
  // a read failed (failed() tells, failure() says why).
  bool advance(platform::TempFile& file) {
    if (pos_ + itemSize_ < held_) {
      pos_ += itemSize_;
      return true;
    }
    if (left_ == 0) return false;
    size_t items = std::min<std::uint64_t>(left_, buffer_.size() / itemSize_);
    held_ = items * itemSize_;
    if (platform::Result<void> read = file.readAt(next_, buffer_.data(), held_); !read) {
      failed_ = true;
      failure_ = read.why();
      return false;
    }
    next_ += held_;
    left_ -= items;
    pos_ = 0;
    return true;
  }
  const unsigned char* item() const { return buffer_.data() + pos_; }
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  std::uint64_t next_;
  std::uint64_t left_;
  size_t itemSize_;
  std::vector<unsigned char> buffer_;
  size_t pos_ = 0;
  size_t held_ = 0;
  bool failed_ = false;
  std::string failure_;
};

// Merges runs of one file into one sequence, ties broken by run order
// (runs are numbered in the order their items were put).
class Merger {
 public:
  Merger(const ItemOrder& order, platform::TempFile& file) : order_(order), file_(&file) {}

  // False when a first read failed (failure() says why).
  bool start(const std::vector<Run>& runs, size_t first, size_t count, size_t itemSize,
             size_t bufferItems) {
    readers_.clear();
    heap_.clear();
    readers_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      readers_.emplace_back(runs[first + i], itemSize, bufferItems);
      if (readers_.back().advance(*file_)) {
        heap_.push_back(i);
      } else if (readers_.back().failed()) {
        failure_ = readers_.back().failure();
        return false;
      }
    }
    std::make_heap(heap_.begin(), heap_.end(), later());
    return true;
  }

  // The smallest item left, or none when all runs are used up.
  const unsigned char* peek() const {
    return heap_.empty() ? nullptr : readers_[heap_.front()].item();
  }
  // Drops the item peek gave. False when a read failed.
  bool pop() {
    std::pop_heap(heap_.begin(), heap_.end(), later());
    size_t run = heap_.back();
    if (readers_[run].advance(*file_)) {
      std::push_heap(heap_.begin(), heap_.end(), later());
      return true;
    }
    heap_.pop_back();
    if (!readers_[run].failed()) return true;
    failure_ = readers_[run].failure();
    return false;
  }
  // Why the last start or pop failed.
  const std::string& failure() const { return failure_; }

 private:
  // A max-heap on "comes later" puts the earliest item on top.
  struct Later {
    const Merger* m;
    bool operator()(size_t a, size_t b) const {
      int c = m->order_(m->readers_[a].item(), m->readers_[b].item());
      return c != 0 ? c > 0 : a > b;
    }
  };
  Later later() const { return Later{this}; }

  ItemOrder order_;
  platform::TempFile* file_;
  std::vector<RunReader> readers_;
  std::vector<size_t> heap_;
  std::string failure_;
};

}  // namespace

struct Sorter::Impl {
  enum class State { kPutting, kGettingMemory, kGettingMerge, kFailed };

  unsigned keyLength = 0;
  unsigned dataLength = 0;
  size_t itemSize = 0;
  size_t bound = 0;
  Compare compare = nullptr;
  State state = State::kPutting;

  // Items held in memory: fixed chunks (no reallocation copies), kept from
  // one run to the next, and their sorted order.
  std::vector<std::unique_ptr<unsigned char[]>> chunks;
  size_t chunkItems = 1;
  size_t maxItems = 1;
  std::vector<std::uint32_t> order;
  size_t held = 0;
  size_t nextOut = 0;

  platform::TempFile file;
  std::vector<Run> runs;
  std::uint64_t fileEnd = 0;
  std::unique_ptr<Merger> merger;
  std::vector<unsigned char> current;

  unsigned char* itemAt(size_t i) {
    return chunks[i / chunkItems].get() + (i % chunkItems) * itemSize;
  }

  std::string fileError;  // the scratch file's last failure, for the report

  Status status;  // what stopped the sorter

  int fail(int number) {
    state = State::kFailed;
    status = errorStatus(number, Part::kNone, "", number == kErrSort ? fileError : "");
    return -1;
  }

  void sortHeld() {
    order.resize(held);
    for (size_t i = 0; i < held; ++i) order[i] = static_cast<std::uint32_t>(i);
    ItemOrder cmp(keyLength, compare);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return cmp(itemAt(a), itemAt(b)) < 0;
    });
  }

  // Writes items through a buffer to the end of `to`.
  class RunWriter {
   public:
    RunWriter(platform::TempFile& to, std::uint64_t& end, size_t bytes)
        : to_(to), end_(end), start_(end) {
      buffer_.reserve(bytes);
    }
    platform::Result<void> put(const unsigned char* item, size_t size) {
      if (buffer_.size() + size > buffer_.capacity())
        if (platform::Result<void> flushed = flush(); !flushed) return flushed;
      buffer_.insert(buffer_.end(), item, item + size);
      ++count_;
      return {};
    }
    platform::Result<void> flush() {
      if (buffer_.empty()) return {};
      if (platform::Result<void> written = to_.writeAt(end_, buffer_.data(), buffer_.size());
          !written)
        return written;
      end_ += buffer_.size();
      buffer_.clear();
      return {};
    }
    Run run() const { return {start_, count_}; }

   private:
    platform::TempFile& to_;
    std::uint64_t& end_;
    std::uint64_t start_;
    std::uint64_t count_ = 0;
    std::vector<unsigned char> buffer_;
  };

  // Keeps a scratch file's failure for the report; false.
  bool scratchFailed(const platform::Result<void>& failed) {
    fileError = failed.why();
    return false;
  }

  bool spill() {
    if (!file.isOpen())
      if (platform::Result<void> created = file.create(); !created) return scratchFailed(created);
    sortHeld();
    RunWriter out(file, fileEnd, std::max(itemSize, kChunkBytes));
    for (size_t i = 0; i < held; ++i) {
      if (platform::Result<void> put = out.put(itemAt(order[i]), itemSize); !put)
        return scratchFailed(put);
    }
    if (platform::Result<void> flushed = out.flush(); !flushed) return scratchFailed(flushed);
    runs.push_back(out.run());
    held = 0;
    order.clear();
    return true;
  }

  // How many runs one merge takes, and how many items each run's buffer
  // holds, so that all buffers and one output buffer stay within the bound.
  size_t fanIn() const { return bound >= 3 * kReaderBytes ? bound / kReaderBytes - 1 : 2; }
  size_t readerItems(size_t runCount) const {
    return std::max<size_t>(1, bound / (runCount + 1) / itemSize);
  }

  // Merges runs in groups of fanIn into a fresh file until one merge will do.
  bool reduceRuns() {
    ItemOrder cmp(keyLength, compare);
    while (runs.size() > fanIn()) {
      platform::TempFile next;
      if (platform::Result<void> created = next.create(); !created) return scratchFailed(created);
      std::vector<Run> merged;
      std::uint64_t nextEnd = 0;
      for (size_t first = 0; first < runs.size(); first += fanIn()) {
        size_t count = std::min(fanIn(), runs.size() - first);
        Merger m(cmp, file);
        if (!m.start(runs, first, count, itemSize, readerItems(count))) {
          fileError = m.failure();
          return false;
        }
        RunWriter out(next, nextEnd, readerItems(count) * itemSize);
        while (const unsigned char* item = m.peek()) {
          if (platform::Result<void> put = out.put(item, itemSize); !put) return scratchFailed(put);
          if (!m.pop()) {
            fileError = m.failure();
            return false;
          }
        }
        if (platform::Result<void> flushed = out.flush(); !flushed) return scratchFailed(flushed);
        merged.push_back(out.run());
      }
      std::swap(file, next);
      runs = std::move(merged);
      fileEnd = nextEnd;
    }
    return true;
  }
};

Sorter::Sorter() = default;
Sorter::~Sorter() = default;

int Sorter::init(unsigned keyLength, unsigned dataLength, size_t memoryBound) {
  impl_.reset();
  startFailure_ = Status();
  try {
    impl_ = std::make_unique<Impl>();
  } catch (const std::bad_alloc&) {
    startFailure_ = errorStatus(kErrMemory);
    return -1;
  }
  Impl& s = *impl_;
  s.keyLength = keyLength;
  s.dataLength = dataLength;
  s.itemSize = size_t{keyLength} + 4 + dataLength;
  s.bound = memoryBound;
  s.chunkItems = std::max<size_t>(1, kChunkBytes / s.itemSize);
  // Each item held costs its bytes and its place in the order.
  s.maxItems = std::max<size_t>(1, memoryBound / (s.itemSize + sizeof(std::uint32_t)));
  s.maxItems = std::min<size_t>(s.maxItems, UINT32_MAX);
  return 0;
}

const Status& Sorter::status() const {
  return impl_ ? impl_->status : startFailure_;
}

void Sorter::setCompare(Compare compare) {
  if (impl_) impl_->compare = compare;
}

int Sorter::put(long recno, const void* key, const void* data) {
  if (!impl_ || impl_->state != Impl::State::kPutting) return -1;
  Impl& s = *impl_;
  if (s.held == s.maxItems && !s.spill()) return s.fail(kErrSort);
  try {
    if (s.held / s.chunkItems == s.chunks.size()) {
      s.chunks.push_back(std::make_unique<unsigned char[]>(s.chunkItems * s.itemSize));
    }
  } catch (const std::bad_alloc&) {
    return s.fail(kErrMemory);
  }
  unsigned char* item = s.itemAt(s.held++);
  std::int32_t number = static_cast<std::int32_t>(recno);
  std::memcpy(item, key, s.keyLength);
  std::memcpy(item + s.keyLength, &number, 4);
  if (s.dataLength) std::memcpy(item + s.keyLength + 4, data, s.dataLength);
  return 0;
}

int Sorter::getInit() {
  if (!impl_ || impl_->state != Impl::State::kPutting) return -1;
  Impl& s = *impl_;
  try {
    if (s.runs.empty()) {
      s.sortHeld();
      s.nextOut = 0;
      s.state = Impl::State::kGettingMemory;
      return 0;
    }
    if (s.held > 0 && !s.spill()) return s.fail(kErrSort);
    // The merge's buffers take the place of the items held while putting.
    s.chunks.clear();
    s.order = {};
    if (!s.reduceRuns()) return s.fail(kErrSort);
    s.merger = std::make_unique<Merger>(ItemOrder(s.keyLength, s.compare), s.file);
    if (!s.merger->start(s.runs, 0, s.runs.size(), s.itemSize, s.readerItems(s.runs.size()))) {
      s.fileError = s.merger->failure();
      return s.fail(kErrSort);
    }
    s.current.resize(s.itemSize + 1);
  } catch (const std::bad_alloc&) {
    return s.fail(kErrMemory);
  }
  s.state = Impl::State::kGettingMerge;
  return 0;
}

int Sorter::get(long* recno, void** key, void** data) {
  if (!impl_) return -1;
  Impl& s = *impl_;
  unsigned char* item = nullptr;
  switch (s.state) {
    case Impl::State::kGettingMemory:
      if (s.nextOut == s.held) return 1;
      item = s.itemAt(s.order[s.nextOut++]);
      break;
    case Impl::State::kGettingMerge: {
      const unsigned char* top = s.merger->peek();
      if (!top) return 1;
      // Taking the next item may refill the buffer it lies in: hand out a copy.
      std::memcpy(s.current.data(), top, s.itemSize);
      if (!s.merger->pop()) {
        s.fileError = s.merger->failure();
        return s.fail(kErrSort);
      }
      item = s.current.data();
      break;
    }
    default:
      return -1;
  }
  std::int32_t number;
  std::memcpy(&number, item + s.keyLength, 4);
  if (recno) *recno = number;
  if (key) *key = item;
  if (data) *data = item + s.keyLength + 4;
  return 0;
}

void Sorter::free() {
  impl_.reset();
}

}  // namespace engine
