// What a block read ahead of an image file may be trusted for.
//
// A file can shrink while its blocks are in flight. On a local file system a read that ended
// short, or a block the file no longer holds when the program takes it, is seen by asking the
// file's size; FUSE and network file systems (NFS, SMB, 9p) answer an io_uring read inside the
// submitting call or from their own cache, and such a read has been seen to return the whole
// length with bytes that were never the file's. Image files there are read one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb {

// Whether reads of the image file `fd` may go ahead of the program.
bool ReadAheadTrusted(int fd);

// Whether the file of `fd` holds all `bytes` at `offset` now, by its size as the file system
// itself gives it (not a cached one). True where the size cannot be asked.
bool WholeLengthInFile(int fd, uint64_t offset, size_t bytes);

}  // namespace zeb
