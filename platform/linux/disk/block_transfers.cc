/*
 * Carries out single requests on the device, turning sector numbers into byte offsets. Reads and
 * verifies use the descriptor opened at the start, while the first Write opens a second one and
 * keeps it. Flush syncs only that second one.
 */
#include "platform/linux/disk/block_transfers.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/disk/write_open.h"

namespace zeb {

BlockTransfers::BlockTransfers(std::string path, TransferChannel reader,
                               const BlockGeometry& geometry, const DriveIdentity& identity)
    : path_(std::move(path)),
      geometry_(geometry),
      identity_(identity),
      reader_(std::move(reader)) {}

uint8_t BlockTransfers::Read(uint64_t lba, uint32_t count, uint8_t* data) {
  // The count is widened before the multiplication: in 32 bits, 1048576 sectors of 4096 bytes
  // would come to 0.
  return ReadBytes(lba * geometry_.sector_bytes, size_t{count} * geometry_.sector_bytes, data);
}

uint8_t BlockTransfers::ReadBytes(uint64_t offset, size_t bytes, uint8_t* data) {
  return Move(reader_, DiskOp::kRead, offset, bytes, data, scratch_);
}

uint8_t BlockTransfers::VerifyBytes(uint64_t offset, size_t bytes) {
  return VerifyByReading(reader_, offset, bytes, scratch_);
}

uint8_t BlockTransfers::Write(uint64_t lba, uint32_t count, const uint8_t* data) {
  // A refused open leaves writer_ invalid, so the next Write tries again.
  if (!writer_.fd.valid()) {
    WriteOpen opened = OpenForWriting(path_, geometry_.block_device, identity_, in_use_);
    if (opened.status != kStatusOk) return opened.status;
    // Kept in a member so that the hold outlasts this call, along with the writer.
    backing_hold_ = std::move(opened.hold);
    writer_ = std::move(opened.channel);
  }
  const uint64_t offset = lba * geometry_.sector_bytes;
  const size_t bytes = size_t{count} * geometry_.sector_bytes;
  // Asked anew for each write to an image, as the answer depends on the offset and length.
  if (!geometry_.block_device) {
    const uint8_t refused = ImageWriteRefusal(writer_.fd.get(), offset, bytes);
    if (refused != kStatusOk) return refused;
  }
  // The write path only reads from `data`; Move shares one signature for both directions.
  return Move(writer_, DiskOp::kWrite, offset, bytes, const_cast<uint8_t*>(data), scratch_);
}

uint8_t BlockTransfers::Verify(uint64_t lba, uint32_t count) {
  if (geometry_.verify != VerifyMethod::kRead) {
    // The device counts in its own blocks: with 4096-byte sectors on 512-byte blocks, sector 100
    // is block 800.
    const uint64_t per_sector = geometry_.sector_bytes / geometry_.device_block_bytes;
    const uint64_t blocks = uint64_t{count} * per_sector;
    // A count beyond 32 bits is read instead, for this request only.
    if (blocks <= UINT32_MAX) {
      const DeviceVerifyResult result = VerifyOnDevice(
          geometry_.verify, reader_.fd.get(), lba * per_sector, static_cast<uint32_t>(blocks));
      if (!result.unsupported) return result.status;
      geometry_.verify = VerifyMethod::kRead;  // the device lacks it: read from now on
    }
  }
  return VerifyBytes(lba * geometry_.sector_bytes, size_t{count} * geometry_.sector_bytes);
}

int BlockTransfers::Flush() {
  // Without a writer nothing was written, so there is nothing to sync and 0 means success.
  if (!writer_.fd.valid()) return 0;
  return fsync(writer_.fd.get()) < 0 ? errno : 0;
}

}  // namespace zeb
