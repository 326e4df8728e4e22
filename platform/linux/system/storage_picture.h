// One picture of the machine's storage: every block device and partition with its holders,
// every loop device with what it stands on (a file or a device, from which byte and how many),
// every mount of this namespace with its source (a device, or a file for a file system mounted
// straight from one), the swap areas, and the overlayfs mounts with their layers. A file reached
// through an overlay and through its layer is one storage here.
//
// The picture answers what stands on a drive, at any depth: a mount, a swap area or a holder on
// it or on one of its partitions, and what stands on a loop device over it. It is read when zeb
// starts (for the drive lines) and again when a drive is first opened for writing; the kernel
// may change between the two, and between the second and the write, which the exclusive open
// and the locks of the write guard cover where the kernel offers them.
//
// Only this mount namespace's mounts are seen: /proc/self/mountinfo lists no other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/system/mount_table.h"
#include "platform/linux/system/storage_place.h"
#include "platform/linux/system/storage_sources.h"

namespace zeb {

struct BlockNode {
  dev_t device = 0;
  std::string name;          // the kernel's name: "sdb", "sdb1", "loop3"
  dev_t whole = 0;           // a partition's disk; 0 for a disk
  uint64_t start_bytes = 0;  // a partition's place on its disk
  uint64_t size_bytes = 0;
  std::vector<std::string> holders;  // "dm-0", "md127"
  std::vector<dev_t> partitions;
  // A bound loop device: what it stands on. `backing_known` is false where the backing can be
  // named by nobody (a deleted file that the driver no longer tells).
  bool loop = false;
  bool backing_known = false;
  std::string backing_path;  // as sysfs names it; may name a file made in place of the backing
  StoragePlace backing;      // as the driver keeps it (as the path gives it in a fixture tree)
  uint64_t offset = 0;
  uint64_t size_limit = 0;  // 0: to the backing's end
};

struct MountNode {
  MountEntry entry;
  bool on_block = false;  // the file system's bytes are on the block device `block`
  dev_t block = 0;
};

struct SwapNode {
  std::string name;  // as /proc/swaps names it
  StoragePlace place;
};

class StoragePicture {
 public:
  // Reads the picture from `sources`. What cannot be read is left out of it.
  static StoragePicture Read(const IdentitySources& sources = IdentitySources());
  // Only the mounts: enough for PlaceOfPath and PlaceOfFile.
  static StoragePicture ReadMounts(const IdentitySources& sources = IdentitySources());

  // Where the bytes of the file or device at `path` are: for a file on an overlay, the file of
  // the layer it comes from (through nested overlays too). False when `path` cannot be looked
  // at or is neither a regular file nor a block device.
  bool PlaceOfPath(const std::string& path, StoragePlace& place) const;
  // The same for a file already looked at with stat: `path` is the name it was reached by.
  StoragePlace PlaceOfFile(const std::string& path, const struct stat& st) const;
  // The path of the layer's file that the file at `path` comes from; "" where it is on no
  // overlay (or its layer cannot be found).
  std::string LayerPathOf(const std::string& path) const;
  // Every other name an overlay gives the file at `path`: the layer's file it comes from, and
  // the overlay's file where `path` is in a layer and the overlay shows it from there.
  std::vector<std::string> OtherNamesOf(const std::string& path) const;

  // What stands on the drive at `place` (as PlaceOfPath gives it), one English line each
  // ("/dev/loop9 mounted on /mnt (/dev/loop9 stands on this drive)"); empty when nothing does.
  // For a loop device, or a partition of one, also what else stands on its backing over its
  // bytes; for an image file, every loop device over it.
  std::vector<std::string> InUse(const StoragePlace& place) const;

  // The loop devices ("/dev/loop3") that stand on `place` directly.
  std::vector<std::string> LoopsOn(const StoragePlace& place) const;

  // `identity` of the drive at `path` with its own file and the file behind a loop device as
  // PlaceOfFile gives them, so that two names of one file are one storage.
  DriveIdentity StorageIdentity(const DriveIdentity& identity, const std::string& path) const;

  const BlockNode* Block(dev_t device) const;
  const std::vector<MountNode>& Mounts() const { return mounts_; }
  const std::vector<SwapNode>& Swaps() const { return swaps_; }

 private:
  struct Walk;
  void Users(const StoragePlace& place, uint64_t first, uint64_t end, Walk& walk) const;
  void MountsAndSwaps(const StoragePlace& place, Walk& walk) const;
  // Whether the loop device `loop` stands on the file or device `place` (as PlaceOfPath gives
  // it). Its backing path is looked at only where the driver's numbers may be another name of
  // `place`: a file of an overlay, or the same inode under another device number (a btrfs
  // subvolume), so that an unanswering file system behind another loop device holds nobody.
  bool LoopStandsOn(const BlockNode& loop, const StoragePlace& place) const;
  // The storage behind the loop device `loop`, through overlays.
  StoragePlace BackingStorage(const BlockNode& loop) const;
  bool OverlayDevice(dev_t device) const;
  std::string DeviceName(dev_t device) const;
  // Follows `path` (looked at as `st`) down through the overlays it is on; both are replaced by
  // the layer's file. False where it is on none.
  bool DownToLayer(std::string& path, struct stat& st) const;

  // Whether the kernel holds the block device `device` for someone exclusively (a mount or
  // swap in any mount namespace, a holder, another program's exclusive open).
  bool HeldExclusively(dev_t device) const;

  std::string dev_ = "/dev";
  bool real_ = false;  // read from the machine itself, not a fixture tree
  std::map<dev_t, BlockNode> blocks_;
  std::vector<MountNode> mounts_;
  std::vector<SwapNode> swaps_;
};

}  // namespace zeb
