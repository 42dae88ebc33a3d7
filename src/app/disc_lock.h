#pragma once
// One writer at a time for each disc of the catalogue.
//
// Whoever writes a disc's file list, or takes the disc out of the
// catalogue or reads it again (the batch check, cdindex-add, cdindex-setup
// --forget and --rescan), holds the disc's lock meanwhile: an exclusive
// lock on one byte of CTL\_DISCS.LCK, the byte of the disc's number. So a
// check never writes a list for a disc that --forget is taking out, and two
// programs never rename two lists into one name. Readers never take it.
//
// The locks are POSIX record locks, which belong to the process: the file
// stays open for the process's life (closing any descriptor of it would
// give back every lock the process holds on it), and two locks of one
// process never exclude each other.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"

inline constexpr const char* kDiscLockFile = "CTL\\_DISCS.LCK";

class DiscLock {
 public:
  DiscLock() = default;
  DiscLock(DiscLock&& other) noexcept;
  DiscLock& operator=(DiscLock&& other) noexcept;
  ~DiscLock();
  DiscLock(const DiscLock&) = delete;
  DiscLock& operator=(const DiscLock&) = delete;

  // False when nothing is held: the lock file cannot be opened or locked
  // (a file system without locks), and the writer goes on unlocked.
  bool held() const { return file_ != nullptr; }
  void release();

 private:
  friend DiscLock lockDisc(const std::string&, const std::function<void()>&);
  friend DiscLock tryLockDisc(const std::string&, bool&);
  platform::File* file_ = nullptr;
  std::uint64_t offset_ = 0;
};

// Takes the lock of the disc whose file list is named ("CD000042.DBF"),
// waiting while another program holds it; waiting, when given, is called
// once when the wait begins. A stop request ends the wait: Stopped is
// raised (app/stop_point.h).
DiscLock lockDisc(const std::string& fileListName, const std::function<void()>& waiting = {});

// The same without waiting: busy is set, and nothing held, when another
// program holds it.
DiscLock tryLockDisc(const std::string& fileListName, bool& busy);

// The file-list name of a disc, held under its disc lock: found in the
// catalogue or issued (findFileList), then, once its lock is held, looked
// up again, since --forget or --rescan may have changed the catalogue
// between the two; afterLock, when given, runs under the lock first (it may
// finish what a killed writer of that disc left).
struct ClaimedDisc {
  std::string fileListName;
  DiscLock lock;
};
ClaimedDisc claimFileList(std::string& rootListing,
                          const std::function<void(const std::string&)>& afterLock = {});
