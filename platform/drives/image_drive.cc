/*
 * Serves sector requests from a host file through positioned reads and writes. OpenImageDrive
 * opens the file, checks it and fixes the geometry, then hands the descriptor to an ImageDrive,
 * whose destructor closes it. Reads and verifies share ReadInto, so both map host errors to the
 * same statuses.
 */
#include "platform/drives/image_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zeb {
namespace {

constexpr uint8_t kWriteProtected = 0x03;
constexpr uint8_t kSectorNotFound = 0x04;
constexpr uint8_t kControllerFailure = 0x20;

class ImageDrive : public Drive {
 public:
  ImageDrive(int fd, bool writable, uint64_t sector_count, uint32_t sector_size)
      : fd_(fd), writable_(writable), sector_count_(sector_count), sector_size_(sector_size) {}
  ~ImageDrive() override { ::close(fd_); }
  ImageDrive(const ImageDrive&) = delete;
  ImageDrive& operator=(const ImageDrive&) = delete;

  uint64_t SectorCount() const override { return sector_count_; }
  uint32_t SectorSize() const override { return sector_size_; }

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override {
    // Reading goes through a private buffer because ReadInto can fail after some bytes have
    // arrived; the caller's memory is touched only once all of them are there.
    std::vector<uint8_t> bytes(size_t{count} * sector_size_);
    const uint8_t status = ReadInto(lba, bytes);
    if (status == 0) std::memcpy(data, bytes.data(), bytes.size());
    return status;
  }

  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override {
    if (!writable_) return kWriteProtected;
    size_t done = 0;
    const size_t bytes = size_t{count} * sector_size_;
    while (done < bytes) {
      const ssize_t n = ::pwrite(fd_, data + done, bytes - done, Offset(lba) + done);
      // An interrupted call moved nothing, so the same piece is tried again.
      if (n < 0 && errno == EINTR) continue;
      // Zero counts as a failure here, since a write that makes no progress would repeat the loop
      // forever.
      if (n <= 0) return kControllerFailure;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  uint8_t Verify(uint64_t lba, uint32_t count) override {
    std::vector<uint8_t> bytes(size_t{count} * sector_size_);
    return ReadInto(lba, bytes);
  }

 private:
  off_t Offset(uint64_t lba) const { return static_cast<off_t>(lba * sector_size_); }

  uint8_t ReadInto(uint64_t lba, std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, Offset(lba) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return kControllerFailure;
      // End of file before the buffer is full; a short but nonzero read goes round again for the
      // rest.
      if (n == 0) return kSectorNotFound;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int fd_;
  bool writable_;
  uint64_t sector_count_;
  uint32_t sector_size_;
};

}  // namespace

ImageDriveResult OpenImageDrive(const std::string& path, uint32_t sector_size) {
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only a refusal of write access leads to a second try; other errors, such as a missing file,
  // are reported at once.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return {nullptr, std::strerror(errno)};
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  }
  if (!why.empty()) {
    ::close(fd);
    return {nullptr, why};
  }
  // sector_size must not be 0. The division rounds down: 1,000,000 bytes at 512 give 1953 sectors
  // and leave 64 bytes outside the drive.
  const uint64_t sectors = static_cast<uint64_t>(st.st_size) / sector_size;
  return {std::make_unique<ImageDrive>(fd, writable, sectors, sector_size), ""};
}

}  // namespace zeb
