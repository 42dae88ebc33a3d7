#pragma once
// A second process, run from a function, and a pipe each way for the
// handshakes between the two: for tests of what one process sees while
// another holds a lock.

#include <sys/wait.h>
#include <unistd.h>

class Other {
 public:
  // Forks; the child runs body(*this) and exits 0 when it returns true.
  template <typename Body>
  explicit Other(Body body) {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body(*this) ? 0 : 1);
  }
  ~Other() { finished(); }
  Other(const Other&) = delete;
  Other& operator=(const Other&) = delete;
  // Both sides: one byte to the other side, or the next from it.
  void send(char c) { (void)!::write(pid_ == 0 ? toParent_[1] : toChild_[1], &c, 1); }
  char receive() {
    char c = 0;
    return ::read(pid_ == 0 ? toChild_[0] : toParent_[0], &c, 1) == 1 ? c : '\0';
  }
  // The parent: waits for the other process; true when it succeeded.
  bool finished() {
    if (pid_ <= 0) return false;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  bool started() const { return pid_ > 0; }

 private:
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  pid_t pid_ = -1;
};
