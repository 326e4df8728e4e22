// Out of memory on the Linux host.
//
// An allocation that finds no memory does not end zeb on an uncaught std::bad_alloc (an abort,
// the record lost): operator new calls the handler installed here, which first gives back a
// reserve set aside at the start, so that the way out has memory to work with, and then ends
// the process through the host's exit path (final screen, drives flushed, record finished,
// terminal restored), with the line "zeb: out of memory." and exit status 1. Before that path
// exists, the line is written with the terminal put back as the crash path does, and zeb ends
// with 1 as well.
//
// The handler ends the process where the allocation failed, without unwinding, so that no
// destructor or noexcept function in between can turn it into an abort. A bad_alloc thrown
// without operator new (an aligned allocation the program checks itself) is caught in main and
// ends the same way through EndOutOfMemory.
#pragma once

namespace zeb {

class HostExit;

// Sets the reserve aside and installs the handler; first thing in main.
void InstallOutOfMemoryHandler();

// From here on running out of memory ends through `exit` (nullptr: the path is gone again).
void EndOutOfMemoryThrough(HostExit* exit);

// Ends the process as out of memory.
[[noreturn]] void EndOutOfMemory();

}  // namespace zeb
