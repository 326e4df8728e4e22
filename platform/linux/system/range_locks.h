// Whether a file system keeps byte-range locks (POSIX record locks, OFD locks). Most do; some
// FUSE and network file systems answer every such request with an error instead. Nobody can
// hold a byte-range lock there, so none needs to be found before writing.
#pragma once

namespace zeb {

// Whether `error`, from a byte-range lock request, says the file system keeps no such locks:
// EINVAL, ENOLCK, EOPNOTSUPP.
bool IsNoRangeLocksError(int error);

// Whether the file system of the open file `fd` refuses byte-range locks: a test for an OFD
// lock and one for a POSIX lock both answered so.
bool RangeLocksRefused(int fd);

}  // namespace zeb
