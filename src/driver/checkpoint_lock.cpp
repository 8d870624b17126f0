#include "driver/checkpoint_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/shown_argument.h"

namespace tarvo {

namespace {

int lock_fd = -1;
std::string lock_path;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The lock file is removed when the run ends, so that no file is left
// beside a test that is done. That cannot let two runs in: the run that
// removes it still holds the lock, so a run that opened the file before
// the removal can lock it only after, and then finds that the name no
// longer leads to the file it locked; it lets that one go and opens the
// name again. Whoever holds the lock on the file the name leads to is the
// only run on FILE. A run killed outright leaves the file, without a lock
// on it: the next run takes it.
std::string lock_checkpoint(const char* path) {
  const std::string name = std::string(path) + ".lock";
  const std::string file = "tarvo: checkpoint file " + shown_argument(path);
  // Bounded, though each retry needs another run to remove the file anew.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Never through a symbolic link, and without waiting on a pipe.
    const int fd =
        open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP) {
      return file + " cannot be locked: " + shown_argument(name.c_str()) +
             " is a symbolic link, not a regular file";
    }
    if (fd < 0 && errno == EISDIR) {
      return file + " cannot be locked: " + shown_argument(name.c_str()) +
             " is not a regular file";
    }
    if (fd < 0) {
      return file + " cannot be saved: cannot create a file beside it: " + std::strerror(errno);
    }
    struct stat locked {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      close(fd);
      return file + " cannot be locked: " + shown_argument(name.c_str()) +
             " is not a regular file";
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) {
        return file + " is in use by another tarvo run, which holds " +
               shown_argument(name.c_str());
      }
      return file + " cannot be locked: " + std::strerror(error);
    }
    struct stat named {};
    if (lstat(name.c_str(), &named) == 0 && same_file(named, locked)) {
      lock_fd = fd;
      lock_path = name;
      // Also when the run ends through exit() (a failed internal check).
      static const bool registered = std::atexit(unlock_checkpoint) == 0;
      (void)registered;
      return "";
    }
    close(fd);
  }
  return file + " cannot be locked: " + shown_argument(name.c_str()) + " keeps being replaced";
}

void unlock_checkpoint() {
  if (lock_fd < 0) return;
  unlink(lock_path.c_str());
  close(lock_fd);
  lock_fd = -1;
}

}  // namespace tarvo
