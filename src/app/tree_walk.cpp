/*
 * Runs the walk on a thread started in the constructor and passes its events to the caller through
 * ready_, under one mutex and one condition variable. The thread fills filling_ through add and
 * hands it over at kChunkEvents events or at the end. It blocks while kChunksAhead chunks are
 * waiting. next takes the oldest chunk and keeps the caller's used one in spare_ for reuse. An
 * exception from the walk is stored and raised by next once every event has been taken.
 */
#include "app/tree_walk.h"

#include <algorithm>
#include <utility>

#include "platform/stop_request.h"

TreeWalk::TreeWalk(drives::DriveTree& tree, std::string directory)
    : thread_([this, &tree, directory = std::move(directory)]() mutable {
        try {
          // Whatever the walk throws is kept for next to raise, rather than escaping the thread.
          walk(tree, std::move(directory));
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex_);
          error_ = std::current_exception();
        }
        // The last partial chunk goes over before done_ is set, so next cannot report the end
        // while events remain.
        hand();
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
      }) {}

TreeWalk::~TreeWalk() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  // The thread looks at cancelled_ only inside hand, so the walk goes on until its current chunk
  // fills or the walk ends.
  thread_.join();
}

bool TreeWalk::next(std::vector<WalkEvent>& chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || done_; });
  if (ready_.empty()) {
    // exchange clears error_, so a later call returns false instead of raising the error again.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return false;
  }
  // The chunk given back keeps its strings' memory for a later chunk.
  spare_.push_back(std::move(chunk));
  chunk = std::move(ready_.front());
  ready_.erase(ready_.begin());
  changed_.notify_all();
  return true;
}

WalkEvent& TreeWalk::add(WalkEvent::Kind kind) {
  // Slots past filled_ keep old strings for their capacity, so every field an event uses must be
  // set or cleared by the caller, as cannotRead and open do with name.
  if (filled_ == filling_.size()) filling_.emplace_back();
  WalkEvent& event = filling_[filled_++];
  event.kind = kind;
  return event;
}

bool TreeWalk::hand() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ready_.size() < kChunksAhead || cancelled_; });
  if (cancelled_) return false;
  if (filled_ > 0) {
    // Drops the reused slots past filled_, so the consumer sees only this chunk's events.
    filling_.resize(filled_);
    ready_.push_back(std::move(filling_));
    changed_.notify_all();
    filling_.clear();
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  filled_ = 0;
  return true;
}

void TreeWalk::walk(drives::DriveTree& tree, std::string current) {
  // A directory's entries are held a part at a time: a directory of
  // millions of entries costs no more than a part.
  struct Level {
    std::vector<drives::DriveEntry> entries;
    std::size_t next = 0;
    std::size_t directoryLength = 0;  // of current, for this level
    drives::ListingPlace place;
  };
  std::vector<Level> levels;
  auto cannotRead = [&](std::string reason, const drives::DriveEntry* notEntered) {
    WalkEvent& event = add(WalkEvent::Kind::CannotRead);
    event.text = current;
    event.why = std::move(reason);
    event.notEntered = notEntered != nullptr;
    event.name.clear();
    if (notEntered != nullptr) {
      event.name = notEntered->hostName;
      event.modified = notEntered->modified;
    }
  };
  auto open = [&](const drives::DriveEntry* entered) {
    WalkEvent& event = add(WalkEvent::Kind::Enter);
    event.text = current;
    event.name.clear();
    if (entered != nullptr) event.name = entered->hostName;
    event.modified = entered != nullptr ? entered->modified : tree.rootModified();
    levels.emplace_back();
    Level& level = levels.back();
    level.directoryLength = current.size();
    // A directory read in part is walked for what was read.
    if (platform::Result<void> listed = tree.listPart(level.entries, kPartEntries, level.place);
        !listed)
      cannotRead(listed.why(), nullptr);
  };
  open(nullptr);
  while (!levels.empty()) {
    if (filled_ >= kChunkEvents && !hand()) return;
    if (platform::stopRequested() != 0) return;
    Level& level = levels.back();
    // The entries read so far are used up but the directory is not fully listed, so the next part
    // is read into the same vector.
    if (level.next == level.entries.size() && !level.place.done) {
      tree.listPart(level.entries, kPartEntries, level.place);
      level.next = 0;
      continue;
    }
    if (level.next == level.entries.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      // Only levels under the start get here, so the tree never leaves the start directory.
      // current is cut back to the parent's length.
      tree.leave();
      current.resize(levels.back().directoryLength);
      add(WalkEvent::Kind::Resume).text = current;
      continue;
    }
    const drives::DriveEntry& entry = level.entries[level.next++];
    if (!entry.isDirectory) {
      WalkEvent& event = add(WalkEvent::Kind::File);
      event.text = entry.name;
      event.name = entry.hostName;
      event.size = entry.size;
      event.modified = entry.modified;
      continue;
    }
    std::size_t length = level.directoryLength;
    current.resize(length);
    current += entry.name;
    current += '\\';
    // levels holds the start and every directory entered, so a child is refused once that count
    // exceeds kMaxDriveDepth.
    if (levels.size() > static_cast<std::size_t>(drives::kMaxDriveDepth)) {
      cannotRead("nested deeper than " + std::to_string(drives::kMaxDriveDepth) + " levels",
                 &entry);
      // current is cut back so that the following entries stay under the same directory.
      current.resize(length);
    } else if (platform::Result<void> entered = tree.enter(entry); !entered) {
      cannotRead(entered.why(), &entry);
      current.resize(length);
    } else {
      open(&entry);
    }
  }
}
