// Reading an image's tree in a child process of bounded time and memory.
//
// The readers of a disc image meet whatever a hostile image holds.
// Whatever happens there, a crash, a runaway allocation or an endless
// loop, ends that process, and the drive gets a warning: the child
// sends the tree back through a pipe, the parent checks every field it
// reads, and a stop request (Ctrl+C, SIGTERM, SIGHUP) ends the child at
// once.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drives/image_listing.h"
#include "drives/image_parts.h"
#include "platform/stop_request.h"

namespace drives::image {

std::string tooLarge() {
  return "the image's directory records need more than " + std::to_string(kMaxTreeBytes >> 20) +
         " MiB of memory";
}

// The bytes this process has read so far (rchar of /proc/self/io): the
// child reads nothing but the image, so this is what its reader read,
// counted by the host rather than by each read of the readers.
std::uint64_t bytesReadByProcess() {
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* at = std::strstr(text, "rchar:");
  return at != nullptr ? std::strtoull(at + 6, nullptr, 10) : 0;
}

namespace {

// The longest a tree may take to read, and the processor time allowed: a
// few seconds and one more for each 32 MiB of image, as reading directory
// records costs little processor time whatever the image's size.
constexpr int kMaxSeconds = 120;

rlim_t processorSeconds(std::uint64_t imageSize) {
  std::uint64_t seconds = 3 + (imageSize >> 25);
  return static_cast<rlim_t>(std::min<std::uint64_t>(seconds, kMaxSeconds));
}

// --- The child's side --------------------------------------------------------

class PipeWriter {
 public:
  explicit PipeWriter(int fd) : fd_(fd) {}
  void number(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) buffer_.push_back(static_cast<char>(value >> (8 * i)));
    if (buffer_.size() >= kFlushAt) flush();
  }
  void text(std::string_view value) {
    number(value.size(), 4);
    buffer_.append(value);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush() {
    for (std::size_t at = 0; at < buffer_.size();) {
      ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  int fd_;
  std::string buffer_;
};

void limitChild(std::uint64_t imageSize) {
  // A stop request is the parent's to answer: the child ends as the
  // signal's default has it, or is ended by the parent.
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(stop, SIG_DFL);
  // A fault ends this process plainly; handlers inherited from the program
  // (or a sanitizer) would report it as the program's own.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) ::signal(fault, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct rlimit cpu = {processorSeconds(imageSize), processorSeconds(imageSize) + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define CDINDEX_LIMIT_CHILD_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define CDINDEX_LIMIT_CHILD_MEMORY 1
#endif
#endif
#ifdef CDINDEX_LIMIT_CHILD_MEMORY
  // Address space for what the program has mapped already, the tree and
  // the readers' buffers; a sanitizer's shadow memory would not fit such
  // a limit.
  std::uint64_t mapped = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1)
      mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::fclose(statm);
  }
  std::uint64_t limit = mapped + 3 * kMaxTreeBytes;
  struct rlimit space = {limit, limit};
  ::setrlimit(RLIMIT_AS, &space);
#endif
}

[[noreturn]] void runChild(TreeReader read, const std::string& imagePath, int fd,
                           std::uint64_t imageSize, int out) {
  limitChild(imageSize);
  PipeWriter to(out);
  std::string why;
  bool ok = false;
  try {
    TreeBuilder tree(imageSize);
    ok = read(imagePath, fd, imageSize, tree, why);
    if (ok) {
      tree.finish();
      // Directory by directory, breadth first: each directory's entries
      // follow one another, its subdirectories are listed later in the
      // order it holds them. (The room for them is taken before the report
      // begins, so that it cannot end half written.)
      std::vector<std::uint32_t> directories{0};
      std::size_t count = 1;
      for (std::uint32_t i = 1; i < tree.size(); ++i)
        if (tree[i].kind == Kind::Directory) ++count;
      directories.reserve(count);
      to.number(1, 1);
      to.text("");
      to.number(static_cast<std::uint64_t>(tree[0].modified), 8);
      for (std::size_t next = 0; next < directories.size(); ++next) {
        std::uint32_t at = directories[next];
        const Node& directory = tree[at];
        auto unreadable = tree.unreadable().find(at);
        to.text(unreadable == tree.unreadable().end() ? std::string_view() : unreadable->second);
        to.number(directory.childCount, 4);
        for (std::uint32_t c = 0; c < directory.childCount; ++c) {
          std::uint32_t i = tree.child(directory, c);
          const Node& node = tree[i];
          to.number(static_cast<std::uint8_t>(node.kind), 1);
          to.number(node.size, 8);
          to.number(static_cast<std::uint64_t>(node.modified), 8);
          to.text(tree.name(i));
          if (node.kind == Kind::Directory) directories.push_back(i);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    why = tooLarge();
  }
  if (!ok) {
    to.number(0, 1);
    to.text(why);
  }
  to.number(bytesReadByProcess(), 8);
  to.flush();
  ::_exit(0);
}

// --- The parent's side -------------------------------------------------------

// Takes the child's report apart as it arrives, into the parent's own
// listing (which checks it as the child's tree was checked).
class ReportReader {
 public:
  explicit ReportReader(ImageListing& listing) : listing_(listing) {}

  // False for a report that cannot be the child's.
  bool take(const char* data, std::size_t size) {
    pending_.erase(0, at_);
    at_ = 0;
    pending_.append(data, size);
    while (stage_ != Stage::Done) {
      std::size_t before = at_;
      bool complete = true;
      if (!step(complete)) return false;
      if (!complete) {
        at_ = before;
        break;
      }
    }
    return pending_.size() - at_ < (std::size_t{1} << 20);
  }
  bool done() const { return stage_ == Stage::Done && at_ == pending_.size(); }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  std::uint64_t bytesRead() const { return bytesRead_; }
  bool failed() const { return failed_; }

 private:
  enum class Stage { Head, Root, Directory, Entries, Figures, Done };

  bool number(std::uint64_t& value, int bytes, bool& complete) {
    if (pending_.size() - at_ < static_cast<std::size_t>(bytes)) return complete = false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
      value |=
          std::uint64_t{static_cast<unsigned char>(pending_[at_ + static_cast<std::size_t>(i)])}
          << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return true;
  }
  bool text(std::string_view& value, std::size_t most, bool& complete, bool& valid) {
    std::uint64_t size = 0;
    if (!number(size, 4, complete)) return false;
    if (size > most) return valid = false;
    if (pending_.size() - at_ < size) return complete = false;
    value = std::string_view(pending_).substr(at_, size);
    at_ += size;
    return true;
  }
  // What the listing refused: the parent's own bound, or a report that
  // cannot be the child's.
  bool refused() {
    failed_ = true;
    return false;
  }

  // One item of the report; complete false when its bytes have not all
  // arrived yet.
  bool step(bool& complete) {
    bool valid = true;
    std::uint64_t value = 0;
    std::string_view words;
    switch (stage_) {
      case Stage::Head:
        if (!number(value, 1, complete)) return valid;
        ok_ = value == 1;
        if (!text(words, 4096, complete, valid)) return valid;
        why_ = words;
        stage_ = ok_ ? Stage::Root : Stage::Figures;
        return value <= 1;
      case Stage::Root:
        if (!number(value, 8, complete)) return true;
        listing_.setRootModified(static_cast<std::int64_t>(value));
        stage_ = Stage::Directory;
        return true;
      case Stage::Directory:
        if (listing_.complete()) {
          stage_ = Stage::Figures;
          return true;
        }
        if (!text(words, 4096, complete, valid) || !number(value, 4, complete)) return valid;
        if (!listing_.beginDirectory(value, words, why_)) return refused();
        stage_ = Stage::Entries;
        entriesLeft_ = value;
        return true;
      case Stage::Entries: {
        if (entriesLeft_ == 0) {
          stage_ = Stage::Directory;
          return true;
        }
        std::uint64_t kind = 0, size = 0, modified = 0;
        if (!number(kind, 1, complete) || !number(size, 8, complete) ||
            !number(modified, 8, complete) || !text(words, kMaxNameBytes, complete, valid))
          return valid;
        // Links are settled by the child: each is a file or unlisted.
        if (kind > static_cast<std::uint64_t>(Kind::Unlisted) ||
            static_cast<Kind>(kind) == Kind::SymbolicLink)
          return false;
        if (!listing_.add(static_cast<Kind>(kind), size, static_cast<std::int64_t>(modified), words,
                          why_))
          return refused();
        --entriesLeft_;
        return true;
      }
      case Stage::Figures:
        if (!number(bytesRead_, 8, complete)) return true;
        stage_ = Stage::Done;
        return true;
      case Stage::Done:
        return true;
    }
    return false;
  }

  ImageListing& listing_;
  std::string pending_;
  std::size_t at_ = 0;
  Stage stage_ = Stage::Head;
  bool ok_ = false;
  bool failed_ = false;  // the parent's listing refused the report
  std::string why_;
  std::uint64_t entriesLeft_ = 0, bytesRead_ = 0;
};

// Ends the child, if it still runs, and collects it.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // How the child ended; it is ended now if it has not.
  int end() {
    if (pid_ > 0) {
      if (!exited_) ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = 0;
    }
    return status_;
  }
  void exited() { exited_ = true; }

 private:
  pid_t pid_;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace

bool readApart(TreeReader read, const char* system, const std::string& imagePath, int fd,
               std::uint64_t imageSize, ImageListing& listing, std::uint64_t& bytesRead,
               std::string& why) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = platform::reason(errno);
    return false;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    why = platform::reason(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    runChild(read, imagePath, fd, imageSize, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  Child child(pid);
  ReportReader report(listing);
  std::vector<char> buffer(64 * 1024);
  bool complete = false, valid = true, stopped = false, timedOut = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxSeconds);
  for (;;) {
    if (platform::stopRequested() != 0) {
      stopped = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // A stop request interrupts the wait (or is seen at the next look).
    struct pollfd ready = {pipeFds[0], POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      child.exited();
      break;
    }
    if (!report.take(buffer.data(), static_cast<std::size_t>(n))) {
      valid = false;
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = child.end();
  bool exited = complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (stopped) {
    why = "stopped";
    return false;
  }
  if (report.failed()) {
    why = report.why();
    return false;
  }
  if (!valid || !exited || !report.done()) {
    bool outOfTime = timedOut || (WIFSIGNALED(status) &&
                                  (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL));
    why = outOfTime ? "damaged image: its directory records take too long to read"
                    : "damaged image: the " + std::string(system) + " file system cannot be read";
    return false;
  }
  bytesRead += report.bytesRead();
  if (!report.ok()) {
    why = report.why();
    return false;
  }
  return true;
}

}  // namespace drives::image
