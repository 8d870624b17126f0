// The lock that keeps a second run off a checkpoint file: an advisory lock
// (flock) on FILE.lock beside it, held for the whole run. Not on FILE
// itself: every save renames a new file over FILE, and a lock on the old
// one would go with it.
#pragma once

#include <string>

namespace tarvo {

// Takes the lock of the checkpoint file at `path`, creating its lock file,
// without waiting for another run to let it go. "" when taken; otherwise
// the message, and nothing is changed.
std::string lock_checkpoint(const char* path);

// Removes the lock file and lets the lock go, once the run is done with the
// checkpoint file; nothing when no lock is held.
void unlock_checkpoint();

}  // namespace tarvo
