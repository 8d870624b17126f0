// Limits that make the system refuse what a run asks for.
#pragma once

namespace tarvo_test {

// At most `count` processes and threads for this process's user
// (RLIMIT_NPROC), so that starting a thread fails. The limit does not bind
// root, so a process running as root first takes the unprivileged user
// "nobody". False where either cannot be done.
bool limit_processes(long count);

// At most `bytes` of address space (RLIMIT_AS), so that a large allocation
// fails. False where the limit does not hold once set: qemu-user accepts the
// call from the program it runs and keeps its own, unlimited.
bool limit_address_space(unsigned long long bytes);

}  // namespace tarvo_test
