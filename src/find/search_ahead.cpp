#include "find/search_ahead.h"

#include <system_error>
#include <utility>

#include "search/search_index.h"

namespace find {

namespace {

// How far ahead of the search the lists are read: the hits of that many
// discs are held at most.
constexpr size_t kWindow = 32;

}  // namespace

SearchAhead::SearchAhead(const std::vector<Disc>& discs, const Query& query, CatalogueIndex& index,
                         std::uint64_t fewBlocks)
    : discs_(discs), query_(query), index_(index) {
  open_ = index.share();
  // No index, or one list: nothing to share.
  if (!open_ || discs.size() < 2 || std::thread::hardware_concurrency() < 2) return;
  try {
    narrowed_ = IndexedRead::narrow(*open_, query);
  } catch (const search::Damaged&) {
    return;  // the search meets it, and says so
  }
  // A search that reads few blocks (a miss, a rare name) is over sooner
  // than a thread would help: handing each list over would cost more.
  std::uint64_t blocks = 0;
  for (const search::Blocks& some : *narrowed_)
    blocks += some ? search::blockCount(some.get()) : fewBlocks;
  if (blocks < fewBlocks) return;
  states_.assign(discs.size(), State::kWaiting);
  read_.resize(discs.size());
  ahead_ = std::make_unique<IndexedRead>(*open_, query, *narrowed_);
  own_ = std::make_unique<IndexedRead>(*open_, query, *narrowed_);
  try {
    helper_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    states_.clear();  // no thread: the search alone
  }
}

SearchAhead::~SearchAhead() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (helper_.joinable()) helper_.join();
}

bool SearchAhead::claim(std::unique_lock<std::mutex>& lock, bool wait, size_t& d) {
  auto open = [&] { return next_ < discs_.size() && next_ < taken_ + kWindow; };
  if (wait) changed_.wait(lock, [&] { return stop_ || next_ >= discs_.size() || open(); });
  if (stop_ || !open()) return false;
  d = next_++;
  states_[d] = State::kReading;
  return true;
}

void SearchAhead::readAhead(std::unique_lock<std::mutex>& lock, IndexedRead& reader, size_t d) {
  lock.unlock();
  std::vector<FileEntry> hits;
  bool read = false;
  try {
    read = reader.read(discs_[d], hits);
  } catch (...) {
    // Left to the search, which meets the same failure on its own thread.
    read = false;
  }
  lock.lock();
  read_[d] = std::move(hits);
  states_[d] = read ? State::kRead : State::kLeft;
  changed_.notify_all();
}

void SearchAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t d;
  while (claim(lock, true, d)) readAhead(lock, *ahead_, d);
}

SearchOutcome SearchAhead::search(size_t d, CatalogueSearch& catalogue,
                                  std::vector<FileEntry>& hits) {
  hits.clear();
  if (states_.empty()) return catalogue.search(discs_[d], query_, hits);
  bool read = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = d;
    if (states_[d] == State::kWaiting) {
      // Not claimed yet: the search reads it itself, below.
      states_[d] = State::kLeft;
      next_ = d + 1;
    }
    // While the helper reads this one, the next is read here.
    size_t other;
    while (states_[d] == State::kReading)
      if (claim(lock, false, other))
        readAhead(lock, *own_, other);
      else
        changed_.wait(lock, [&] { return states_[d] != State::kReading; });
    if (states_[d] == State::kRead) {
      hits = std::move(read_[d]);
      read = true;
    }
    read_[d] = {};
    taken_ = d + 1;
  }
  changed_.notify_all();
  // Once the index is dropped (a damage the search found), every list is
  // read from its table, as on one thread.
  if (read && index_.get() != nullptr) return SearchOutcome::Indexed;
  hits.clear();
  return catalogue.search(discs_[d], query_, hits);
}

}  // namespace find
