// What is checked before a host drive is first opened for writing, besides the exclusive open of
// a block device, and what zeb holds while the drive stays open for writing.
//
// An image file is written only where no loop device stands on it (the loop driver takes no lock,
// so a file system mounted through it would be overwritten unseen) and no other program holds a
// lock of any kind on it (file_locks.h); zeb then holds the file's locks itself.
//
// A loop device, or a partition of one, is written only where no other loop device stands on the
// same file (an exclusive open of this device does not see a file system mounted through the
// other) and its backing file is free as an image would have to be; zeb then holds the backing
// file's locks (for a partition, on the partition's bytes only) so that a second program writing
// the file, zeb among them, is refused. A loop device over a block device holds that device
// exclusively instead. A backing file that no path reaches any more (deleted) cannot be named by
// anyone else and is not held.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zeb {

// An open file kept for its locks or its exclusive claim; closed with the hold.
class StorageHold {
 public:
  StorageHold() = default;
  ~StorageHold() { Reset(); }
  StorageHold(StorageHold&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), more_(std::move(other.more_)) {}
  StorageHold& operator=(StorageHold&& other) noexcept;
  StorageHold(const StorageHold&) = delete;
  StorageHold& operator=(const StorageHold&) = delete;
  void Reset(int fd = -1);
  // Keeps what `other` holds as well, until this hold is reset.
  void Add(StorageHold&& other);
  bool held() const { return fd_ >= 0 || !more_.empty(); }

 private:
  int fd_ = -1;
  std::vector<int> more_;
};

// For an image file just opened for writing as `fd`, with its stat `st`: 00h with the locks
// now held on `fd`, or the status of a refused write (03h for a loop device or a lock holder).
uint8_t GuardImageFile(int fd, const struct stat& st);

// For an image file at `path` that an overlay shows under another name: the locks of each other
// name (the layer's file it comes from, the overlay's file of a layer's file), taken as on the
// image itself, since an overlay's inode shares no lock with its layer's. A run or program
// writing the image under its other name is then seen, and sees zeb. 00h with those files kept
// in `hold` (nothing where there is no other name), or the status of a refused write.
uint8_t GuardImageLayer(const std::string& path, StorageHold& hold);

// For a block device just opened for writing (`device`; `whole_device` is the disk of a
// partition, 0 otherwise): 00h, with what must be held for it in `hold`, or the status of a
// refused write. Devices that are no loop device, nor a partition of one, pass as they are.
uint8_t GuardLoopDevice(dev_t device, dev_t whole_device, StorageHold& hold);

}  // namespace zeb
