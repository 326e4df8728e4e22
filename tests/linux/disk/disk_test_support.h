// Fixtures of the host drive tests: temporary directories, image files, shell commands, loop
// devices and the tests' own fault-injecting FUSE file system.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive.h"

namespace zeb::disktest {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sector `lba` of a test image: every byte is (lba * 7 + offset) mod 251, so misplaced sectors
// and torn writes show.
std::vector<uint8_t> PatternSector(uint64_t lba, uint32_t sector_bytes);
// The pattern sectors `first` to `first + count - 1`, one after the other.
std::vector<uint8_t> PatternSectors(uint64_t first, uint64_t count, uint32_t sector_bytes);
// Writes an image of `sectors` pattern sectors plus `extra_bytes` of a partial sector.
void WritePatternImage(const std::string& path, uint64_t sectors, uint32_t sector_bytes,
                       uint32_t extra_bytes = 0);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Memory as the BIOS hands it to a drive: 4096-byte aligned.
class AlignedBytes {
 public:
  explicit AlignedBytes(size_t bytes, uint8_t fill = 0);
  ~AlignedBytes();
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  std::vector<uint8_t> Vector() const { return {data_, data_ + size_}; }

 private:
  uint8_t* data_;
  size_t size_;
};

// Runs a shell command; returns its exit status (-1 when it did not run to an end).
int Run(const std::string& command);
// Runs a shell command and returns its standard output, without a final line end.
std::string Capture(const std::string& command);
// The shell finds `tool` (command -v).
bool Have(const std::string& tool);

// Why loop devices cannot be used here, or empty when they can (root and /dev/loop-control).
std::string LoopUnavailable();

// Skips the test where loop devices cannot be used, saying why.
#define SKIP_WITHOUT_LOOP()                               \
  do {                                                    \
    std::string why = ::zeb::disktest::LoopUnavailable(); \
    if (!why.empty()) GTEST_SKIP() << "skipped: " << why; \
  } while (0)

// A loop device over a file, detached at the end. `path()` is empty when losetup failed.
class LoopDevice {
 public:
  LoopDevice(const std::string& file, bool read_only = false, uint32_t sector_bytes = 512);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A mount of `device` on `dir`, undone at the end. `ok()` is false when mount failed. `type` is
// the file system type where mount cannot tell it from the device ("tmpfs").
class Mount {
 public:
  Mount(const std::string& device, const std::string& dir, const std::string& options = "",
        const std::string& type = "");
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// Why the fault file system cannot run here (no FUSE, no fusepy), or empty.
std::string FaultFsUnavailable();

// tests/host/faultfs.py serving `image` as `mount_dir`/disk.img, with its fault options
// (see faultfs.py: --read-fail, --write-fail, --stall, ...). Unmounted and stopped at the end.
class FaultFs {
 public:
  FaultFs(const std::string& image, const std::string& mount_dir,
          const std::vector<std::string>& options);
  ~FaultFs();
  FaultFs(const FaultFs&) = delete;
  FaultFs& operator=(const FaultFs&) = delete;
  bool ok() const { return ok_; }
  std::string file() const { return mount_dir_ + "/disk.img"; }
  // Kills the server at once, as a crash would; the mount stays until the end.
  void Kill();

 private:
  std::string mount_dir_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// The locks another program can hold a file with: flock, POSIX record locks and open file
// description locks (the ranges as a virtual machine's emulator takes them: read locks on a few
// bytes).
enum class LockKind {
  kFlockExclusive,
  kFlockShared,
  kPosixWholeFile,
  kPosixReadRange,
  kOfdWholeFile,
  kOfdReadRange,
};
const char* LockKindName(LockKind kind);

// A child process that holds `file` with a lock of `kind` until the holder ends. `ok()` is false
// when the child could not take the lock.
class LockHolder {
 public:
  LockHolder(const std::string& file, LockKind kind);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ok_ = false;
};

// A clock that only adds up what simulated drives spend.
class CountingClock : public DriveClock {
 public:
  void Spend(double seconds) override { spent_seconds += seconds; }
  double spent_seconds = 0;
};

// ZEB_DRIVES set to `value` is refused with `error`, and no drive is opened.
void ExpectRefused(const std::string& value, const std::string& error);

}  // namespace zeb::disktest
