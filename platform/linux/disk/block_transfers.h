// The requests of a host drive one at a time, straight to the device: reads, writes (the drive
// is opened for writing at the first one, write_open.h), and verifies.
//
// Verify moves no data into the caller's memory: a device with a verify command (VerifyMethod)
// gets it; where the device lacks it, and for everything else, the sectors are read into a
// private buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/disk/device_verify.h"
#include "platform/linux/disk/transfer_channel.h"
#include "platform/linux/guard/in_use_guard.h"
#include "platform/linux/guard/storage_guard.h"
#include "platform/linux/system/storage_place.h"

namespace zeb {

struct BlockGeometry {
  bool block_device = false;
  uint32_t sector_bytes = 512;
  uint32_t device_block_bytes = 512;  // the device's own logical block, for its verify command
  uint64_t sectors = 0;
  VerifyMethod verify = VerifyMethod::kRead;
  bool read_ahead = true;  // false: an image on a file system whose reads ahead are not trusted
};

class BlockTransfers {
 public:
  // `reader` is `path` opened for reading, probed as `geometry` and `identity`.
  BlockTransfers(std::string path, TransferChannel reader, const BlockGeometry& geometry,
                 const DriveIdentity& identity);

  // kRead from the first verify the device lacks its command on.
  const BlockGeometry& Geometry() const { return geometry_; }
  int ReadFd() const { return reader_.fd.get(); }
  const DriveIdentity& Identity() const { return identity_; }

  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data);
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data);
  uint8_t Verify(uint64_t lba, uint32_t count);
  // The rest of a read or verify by reading that ended short, from byte `offset` on.
  uint8_t ReadBytes(uint64_t offset, size_t bytes, uint8_t* data);
  uint8_t VerifyBytes(uint64_t offset, size_t bytes);

  // fsync of what was written: 0 or an errno. 0 where nothing was opened for writing.
  int Flush();

 private:
  std::string path_;
  BlockGeometry geometry_;
  DriveIdentity identity_;
  InUseCheck in_use_;         // what stands on the drive, asked at each write open
  StorageHold backing_hold_;  // a loop device's backing file, held while `writer_` is open
  TransferChannel reader_;
  TransferChannel writer_;
  ScratchBuffer scratch_;
};

}  // namespace zeb
