/*
 * Ties real system objects (directories, loop devices, mounts, a FUSE server, locks held by
 * another process) to C++ scopes: constructors set them up and destructors undo them. Reverse
 * destruction gives the order, so a test declares the directory first and what stands on it later.
 * A failed set-up shows as an empty path or a false ok(), which the test must check before going
 * on. Shell commands go through Run and Capture, with names wrapped by Quote. The image writer and
 * the expected bytes share one pattern formula, so tests can compute what a sector must hold.
 */
#include "tests/linux/disk/disk_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/drives/host_drives.h"

namespace zeb::disktest {

namespace {

// A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
// opens them again: a'b becomes 'a'\''b'. Everything else, spaces and $ included, reaches the
// command literally.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// From the mount table, so that a dead FUSE mount (whose directory no longer answers) counts.
bool Mounted(const std::string& dir) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, mount_point, rest;
  // getline takes the rest of the line, so the next round starts at a device name again. The match
  // is literal: `dir` must be spelled as the kernel lists it, absolute and without a trailing
  // slash.
  while (mounts >> device >> mount_point && std::getline(mounts, rest)) {
    if (mount_point == dir) return true;
  }
  return false;
}

}  // namespace

TempDir::TempDir() {
  // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the
  // X's.
  char name[] = "/tmp/zeb-disk-XXXXXX";
  if (mkdtemp(name) != nullptr) path_ = name;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // The overload with an error code does not throw for a file system error, which would end the
  // program from a destructor.
  std::filesystem::remove_all(path_, error);
}

std::vector<uint8_t> PatternSector(uint64_t lba, uint32_t sector_bytes) {
  std::vector<uint8_t> sector(sector_bytes);
  // Sector 2 starts 14, 15, 16. As 251 is prime and does not divide 7, sectors fewer than 251
  // apart always differ; sector 251 starts at 0 again, like sector 0.
  for (uint32_t i = 0; i < sector_bytes; ++i) sector[i] = static_cast<uint8_t>((lba * 7 + i) % 251);
  return sector;
}

std::vector<uint8_t> PatternSectors(uint64_t first, uint64_t count, uint32_t sector_bytes) {
  std::vector<uint8_t> bytes;
  for (uint64_t lba = first; lba < first + count; ++lba) {
    std::vector<uint8_t> sector = PatternSector(lba, sector_bytes);
    bytes.insert(bytes.end(), sector.begin(), sector.end());
  }
  return bytes;
}

void WritePatternImage(const std::string& path, uint64_t sectors, uint32_t sector_bytes,
                       uint32_t extra_bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint64_t lba = 0; lba < sectors; ++lba) {
    std::vector<uint8_t> sector = PatternSector(lba, sector_bytes);
    out.write(reinterpret_cast<const char*>(sector.data()), sector_bytes);
  }
  std::vector<uint8_t> tail(extra_bytes, 0xEE);
  out.write(reinterpret_cast<const char*>(tail.data()), extra_bytes);
}

// A file that cannot be opened gives an empty vector, not an error, so a comparison with the
// expected bytes is what reveals it.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The allocation is rounded up to a multiple of the alignment, as aligned_alloc asks: 5000 bytes
// take 8192. `size_` keeps the 5000, so Vector() does not return the unfilled rest.
AlignedBytes::AlignedBytes(size_t bytes, uint8_t fill)
    : data_(static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))),
      size_(bytes) {
  std::fill(data_, data_ + bytes, fill);
}

AlignedBytes::~AlignedBytes() {
  std::free(data_);
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal has no exit status, and -1 keeps it apart from the 0 to 255 of a
  // normal end.
  if (status < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The exit status is dropped, so callers judge success by the output, as LoopDevice does by the
// prefix /dev/loop.
std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

bool Have(const std::string& tool) {
  return Run("command -v " + Quote(tool) + " >/dev/null 2>&1") == 0;
}

std::string LoopUnavailable() {
  if (geteuid() != 0) return "needs root to set up loop devices";
  if (access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control on this machine";
  if (!Have("losetup")) return "losetup is not installed";
  return "";
}

LoopDevice::LoopDevice(const std::string& file, bool read_only, uint32_t sector_bytes) {
  std::string command = "losetup -f --show";
  if (read_only) command += " -r";
  if (sector_bytes != 512) command += " -b " + std::to_string(sector_bytes);
  path_ = Capture(command + " " + Quote(file) + " 2>/dev/null");
  if (path_.rfind("/dev/loop", 0) != 0) path_.clear();
}

LoopDevice::~LoopDevice() {
  if (path_.empty()) return;
  Run("losetup -d " + Quote(path_) + " 2>/dev/null");
  // While anyone else has the device open (a probe of another test, udev), the kernel only marks
  // it for detaching and lets go of its backing file at the last close: wait for that, so that
  // the file counts as free again when the destructor returns.
  const std::string backing =
      "/sys/block/" + std::filesystem::path(path_).filename().string() + "/loop/backing_file";
  // At most 500 * 10 ms = 5 seconds; after that the destructor returns even if the file is still
  // held.
  for (int i = 0; i < 500 && std::filesystem::exists(backing); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Mount::Mount(const std::string& device, const std::string& dir, const std::string& options,
             const std::string& type)
    : dir_(dir) {
  std::string command = "mount";
  if (!type.empty()) command += " -t " + type;
  if (!options.empty()) command += " -o " + options;
  ok_ = Run(command + " " + Quote(device) + " " + Quote(dir) + " 2>/dev/null") == 0;
}

Mount::~Mount() {
  // If a plain umount fails, for instance because a file is still open, the lazy one takes the
  // mount out of the directory tree at once.
  if (ok_) Run("umount " + Quote(dir_) + " 2>/dev/null || umount -l " + Quote(dir_));
}

std::string FaultFsUnavailable() {
  if (geteuid() != 0) return "needs root to mount the fault file system";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse on this machine";
  if (Run("/usr/bin/python3 -c 'import fusepy' >/dev/null 2>&1") != 0 &&
      Run("/usr/bin/python3 -c 'import fuse' >/dev/null 2>&1") != 0) {
    return "python3-fusepy is not installed";
  }
  return "";
}

FaultFs::FaultFs(const std::string& image, const std::string& mount_dir,
                 const std::vector<std::string>& options)
    : mount_dir_(mount_dir) {
  std::vector<std::string> args = {"/usr/bin/python3", ZEB_SOURCE_DIR "/tests/host/faultfs.py",
                                   image, mount_dir};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until execv.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit and not exit: the child must not run the test program's exit handlers or flush its
    // copied output buffers.
    _exit(127);
  }
  if (pid_ < 0) return;
  for (int i = 0; i < 200 && !ok_; ++i) {
    int status;
    // A server that ended early is reaped here. Clearing `pid_` keeps Kill and the destructor from
    // signalling a process number that may have been reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    struct stat st;
    // Both are needed: the mount table shows that the file system is in place, and stat that the
    // server answers. The wait lasts up to 200 * 50 ms = 10 seconds.
    ok_ = Mounted(mount_dir_) && stat(file().c_str(), &st) == 0;
    if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void FaultFs::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // The destructor now sends no signal, but it still finds the dead mount in the mount table and
  // removes it.
  pid_ = -1;
}

FaultFs::~FaultFs() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (Mounted(mount_dir_)) Run("umount -l " + Quote(mount_dir_) + " 2>/dev/null");
}

// The byte numbers in these texts repeat the ranges set in TakeLock; change both together.
const char* LockKindName(LockKind kind) {
  switch (kind) {
    case LockKind::kFlockExclusive:
      return "flock exclusive";
    case LockKind::kFlockShared:
      return "flock shared";
    case LockKind::kPosixWholeFile:
      return "POSIX write lock on the whole file";
    case LockKind::kPosixReadRange:
      return "POSIX read lock on bytes 100-101";
    case LockKind::kOfdWholeFile:
      return "OFD write lock on the whole file";
    case LockKind::kOfdReadRange:
      return "OFD read lock on byte 201";
  }
  return "?";
}

namespace {

bool TakeLock(int fd, LockKind kind) {
  // Zeroed on purpose: start 0 with length 0 means the whole file to its end, and the OFD commands
  // require `l_pid` to be 0.
  struct flock lock = {};
  lock.l_whence = SEEK_SET;
  switch (kind) {
    case LockKind::kFlockExclusive:
      return flock(fd, LOCK_EX | LOCK_NB) == 0;
    case LockKind::kFlockShared:
      return flock(fd, LOCK_SH | LOCK_NB) == 0;
    case LockKind::kPosixWholeFile:
      lock.l_type = F_WRLCK;
      return fcntl(fd, F_SETLK, &lock) == 0;
    case LockKind::kPosixReadRange:
      lock.l_type = F_RDLCK;
      lock.l_start = 100;
      lock.l_len = 2;
      return fcntl(fd, F_SETLK, &lock) == 0;
    case LockKind::kOfdWholeFile:
      lock.l_type = F_WRLCK;
      return fcntl(fd, F_OFD_SETLK, &lock) == 0;
    case LockKind::kOfdReadRange:
      lock.l_type = F_RDLCK;
      lock.l_start = 201;
      lock.l_len = 1;
      return fcntl(fd, F_OFD_SETLK, &lock) == 0;
  }
  return false;
}

}  // namespace

// The lock is taken in a child because POSIX locks of one process do not conflict with each other.
// The child reports on `ready` whether it got the lock, then keeps it until `release` is closed.
LockHolder::LockHolder(const std::string& file, LockKind kind) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // If the child kept its own copy of the write end, its read would not see the end of the pipe
    // and the destructor would wait forever.
    close(release[1]);
    int fd = open(file.c_str(), O_RDWR);
    char answer = fd >= 0 && TakeLock(fd, kind) ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    char ignored;
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  // With the parent's copy closed, a child that dies without answering makes the read below return
  // 0 instead of blocking.
  close(ready[1]);
  close(release[0]);
  release_fd_ = release[1];
  char answer = 'n';
  ok_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

LockHolder::~LockHolder() {
  // Closing comes first: it ends the child's read, and the wait after it would otherwise not
  // return.
  if (release_fd_ >= 0) close(release_fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

void ExpectRefused(const std::string& value, const std::string& error) {
  SCOPED_TRACE(value);
  CountingClock clock;
  HostDriveTable table = OpenHostDrives(value.c_str(), clock);
  EXPECT_EQ(table.error, error);
  EXPECT_TRUE(table.drives.empty());
}

}  // namespace zeb::disktest
