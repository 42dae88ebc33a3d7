#pragma once
// The depth-first walk of a drive's tree, read on a thread of its own while
// the caller writes what it has read: the walk hands over events (a
// directory entered, a directory returned to, one that cannot be read, a
// file) in the walk's order, a chunk at a time, through a queue of bounded
// size.
//
// The walk keeps its own stack of directories, never the program's: a tree
// of any depth costs memory in proportion to the directories open along
// one path (each held a part of its entries at a time, where the tree
// lists in parts), and directories deeper than
// drives::kMaxDriveDepth levels below the start are not entered (a
// "cannot read" event names each). A stop request ends the walk at its next
// entry; the caller sees it at its own next stop point.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drives/drive_tree.h"

// Each directory entered is followed, once everything below it has been
// walked, by the Resume of the directory it was entered from (but the one
// the walk starts in, whose end is the walk's end).
struct WalkEvent {
  enum class Kind : std::uint8_t {
    Enter,       // a directory entered (text: as shown, such as E:\DOCS\)
    Resume,      // back in a directory entered before (text: as shown)
    CannotRead,  // a directory that cannot be read or entered (text, why)
    File,        // a file of the current directory (text: its name)
  };
  Kind kind = Kind::File;
  std::string text;
  // File, Enter, and CannotRead of a directory not entered: the entry's
  // name as the drive holds it (the hostName); empty for the start.
  std::string name;
  std::string why;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // File, Enter, CannotRead not entered
  bool notEntered = false;    // CannotRead: a directory not entered (else one not listed)
};

class TreeWalk {
 public:
  // Starts walking the tree from the directory it stands in, shown as
  // directory (such as E:\).
  TreeWalk(drives::DriveTree& tree, std::string directory);
  // Ends the walk (at once, if it has not finished) and waits for its thread.
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // The next chunk of events, in the walk's order; false once the walk has
  // ended and every event has been taken. An exception the walk met is
  // raised here.
  bool next(std::vector<WalkEvent>& chunk);

 private:
  static constexpr std::size_t kChunkEvents = 512;
  static constexpr std::size_t kPartEntries = 1024;  // of a directory, listed at once
  static constexpr std::size_t kChunksAhead = 8;

  void walk(drives::DriveTree& tree, std::string directory);
  WalkEvent& add(WalkEvent::Kind kind);
  bool hand();  // false once the walk is to end

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<WalkEvent>> ready_;  // chunks handed over, oldest first
  std::vector<std::vector<WalkEvent>> spare_;  // chunks taken, kept for their memory
  std::vector<WalkEvent> filling_;             // the walk's chunk
  std::size_t filled_ = 0;
  bool done_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};
