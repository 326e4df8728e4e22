/*
 * Builds a snapshot of block devices, loop devices, mounts and swap areas, and answers from it
 * what stands on a given piece of storage. Read fills blocks_, mounts_ and swaps_ once; the
 * queries are const and combine them with fresh stat calls on paths. Files are compared by the
 * place of their bytes, so PlaceOfFile first follows overlay mounts down to the layer that holds
 * the file. InUse walks upward from a place through partitions and loop devices with Users,
 * collecting sentences in a shared list, while StorageIdentity goes down through loop backings.
 */
#include "platform/linux/system/storage_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/linux/system/loop_backing.h"
#include "platform/linux/system/sysfs_block.h"
#include "platform/linux/system/sysfs_disk.h"

namespace zeb {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kToTheEnd = std::numeric_limits<uint64_t>::max();
// Loop devices over loop devices and overlays over overlays are followed this deep; the kernel
// itself stops stacking well before.
constexpr int kMaxDepth = 16;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Gives 0 for a missing file or one without a number, which EndOf later reads as no length limit.
uint64_t Number(const fs::path& path) {
  uint64_t value = 0;
  std::ifstream(path) >> value;
  return value;
}

// Ranges are half open, so neighbours do not overlap: 0 to 512 and 512 to 1024 fail the second
// test, as 512 < 512 is false.
bool Overlaps(uint64_t first_a, uint64_t end_a, uint64_t first_b, uint64_t end_b) {
  return first_a < end_b && first_b < end_a;
}

// A length of 0 means no limit, as in a loop device's sizelimit, and a sum that would wrap is cut
// to the maximum. EndOf(512, 1024) is 1536; EndOf(512, 0) is kToTheEnd.
uint64_t EndOf(uint64_t first, uint64_t length) {
  return length == 0 || length > kToTheEnd - first ? kToTheEnd : first + length;
}

}  // namespace

// State of one upward search. It is copied for each loop device entered, so chain and depth are
// per branch, while out points to the one list that the copies share.
struct StoragePicture::Walk {
  std::vector<std::string>* out;
  std::string root;                // what the chain ends in: "this drive"
  std::vector<std::string> chain;  // the loop devices between the root and the user, outer last
  dev_t except = 0;                // a loop device left out (the drive itself)
  bool bare_loops = false;         // a loop device with nothing on it is a user too
  int depth = 0;

  // Appends the chain from the outermost device down to the root. With /dev/loop0 and /dev/loop1
  // in chain and the root "this drive", the text gains " (/dev/loop1 stands on /dev/loop0, which
  // stands on this drive)".
  void Say(const std::string& what) {
    std::string line = what;
    if (!chain.empty()) {
      line += " (" + chain.back();
      for (size_t i = chain.size() - 1; i-- > 0;) line += " stands on " + chain[i] + ", which";
      line += " stands on " + root + ")";
    }
    if (std::find(out->begin(), out->end(), line) == out->end()) out->push_back(line);
  }
};

// Order matters: mounts are matched against the finished blocks_, and a swap file's place is
// worked out from mounts_. Entries that cannot be read or parsed are left out, so the result may
// be partial.
StoragePicture StoragePicture::Read(const IdentitySources& sources) {
  StoragePicture picture;
  picture.dev_ = sources.dev;
  const bool real_sysfs = sources.sys == "/sys";
  // Only with both real folders does HeldExclusively open device nodes.
  picture.real_ = real_sysfs && sources.dev == "/dev";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(sources.sys) / "block", error)) {
    const fs::path dir = entry.path();
    BlockNode disk;
    disk.name = dir.filename().string();
    if (!ParseDevNumber(FirstLine(dir / "dev"), disk.device)) continue;
    // sysfs counts in 512-byte sectors whatever the device's own block size: 2048 means 1048576
    // bytes.
    disk.size_bytes = Number(dir / "size") * 512;
    disk.holders = Holders(dir);
    std::ifstream backing(dir / "loop" / "backing_file");
    if (backing && std::getline(backing, disk.backing_path)) {
      disk.loop = true;
      disk.offset = Number(dir / "loop" / "offset");
      disk.size_limit = Number(dir / "loop" / "sizelimit");
      if (real_sysfs) {
        // The driver's numbers: no path is looked at here (LoopStandsOn).
        disk.backing_known = LoopDriverPlace(disk.device, disk.backing);
      } else {
        // With another sysfs root the driver is not asked; what the path leads to now is taken as
        // the backing.
        struct stat st;
        if (stat(disk.backing_path.c_str(), &st) == 0 &&
            (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
          disk.backing_known = true;
          disk.backing = PlaceOf(st);
        }
      }
    }
    std::error_code inner;
    for (const auto& part : fs::directory_iterator(dir, inner)) {
      // A partition's folder is named after its disk ("sda1", "nvme0n1p1", "loop0p1"); the
      // many other attributes are not looked at.
      const std::string part_name = part.path().filename().string();
      if (part_name.size() <= disk.name.size() || part_name.rfind(disk.name, 0) != 0 ||
          !fs::exists(part.path() / "partition", inner)) {
        continue;
      }
      BlockNode partition;
      partition.name = part.path().filename().string();
      if (!ParseDevNumber(FirstLine(part.path() / "dev"), partition.device)) continue;
      partition.whole = disk.device;
      partition.start_bytes = Number(part.path() / "start") * 512;
      partition.size_bytes = Number(part.path() / "size") * 512;
      partition.holders = Holders(part.path());
      disk.partitions.push_back(partition.device);
      picture.blocks_[partition.device] = partition;
    }
    // Stored after its partitions because the map takes a copy, which must hold the finished
    // partition list.
    picture.blocks_[disk.device] = disk;
  }

  // Mounts first: a file's place through an overlay needs them.
  picture.mounts_ = ReadMounts(sources).mounts_;
  for (MountNode& node : picture.mounts_) {
    const MountEntry& entry = node.entry;
    struct stat st;
    // File systems such as btrfs show a device number of their own: their source names the
    // device. (A source that is a file is looked at only for an image: MountsAndSwaps.)
    if (entry.source.rfind("/dev/", 0) == 0 && stat(entry.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
      node.on_block = true;
      node.block = st.st_rdev;
    } else if (picture.blocks_.count(entry.device) != 0) {
      node.on_block = true;
      node.block = entry.device;
    }
  }

  std::ifstream swaps(sources.swaps);
  std::string line;
  std::getline(swaps, line);  // the heading
  while (std::getline(swaps, line)) {
    // Cut at the blank before decoding: a blank inside the name is still \040 here, so
    // "/my\040swap" comes out whole as "/my swap".
    const std::string name = DecodeOctal(line.substr(0, line.find_first_of(" \t")));
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode)) {
      picture.swaps_.push_back({name, PlaceOf(st)});
    } else if (S_ISREG(st.st_mode)) {
      picture.swaps_.push_back({name, picture.PlaceOfFile(name, st)});
    }
  }
  return picture;
}

// Reads the mount table alone and leaves blocks_ and swaps_ empty. That is enough for the overlay
// lookups, DownToLayer and its callers PlaceOfFile, LayerPathOf and OtherNamesOf.
StoragePicture StoragePicture::ReadMounts(const IdentitySources& sources) {
  StoragePicture picture;
  picture.dev_ = sources.dev;
  for (const MountEntry& entry : ReadMountTable(sources.mountinfo)) {
    MountNode node;
    node.entry = entry;
    picture.mounts_.push_back(node);
  }
  return picture;
}

// Returns a copy of identity with overlay places replaced by the places of the underlying files,
// and with deeper listing what lies below a block device backing.
DriveIdentity StoragePicture::StorageIdentity(const DriveIdentity& identity,
                                              const std::string& path) const {
  DriveIdentity storage = identity;
  struct stat st;
  // The path's file must still be the one in identity.own; otherwise its layer would describe
  // another file.
  if (!identity.own.block_device && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      PlaceOf(st) == identity.own) {
    storage.own = PlaceOfFile(path, st);
  }
  if (identity.backed && !identity.backing.block_device) {
    // For a partition of a loop device the backing belongs to the whole device, so that one is
    // looked up.
    const dev_t loop = identity.whole_device != 0 ? identity.whole_device : identity.own.device;
    const BlockNode* node = Block(loop);
    if (node != nullptr && node->loop && node->backing_known)
      storage.backing = BackingStorage(*node);
  }
  // Down the loop devices below the backing: each device there (and a partition's disk), and
  // what each loop device among them stands on.
  if (identity.backed && identity.backing.block_device) {
    // The list holds at most one device at a time. If the backing is loop0p1, deeper gets loop0
    // first and then the place loop0 stands on; when that is a block device the next pass goes on
    // from it.
    std::vector<dev_t> below = {identity.backing.device};
    for (int depth = 0; depth < kMaxDepth && !below.empty(); ++depth) {
      const BlockNode* node = Block(below.back());
      below.pop_back();
      if (node == nullptr) continue;
      if (node->whole != 0) {
        storage.deeper.push_back(StoragePlace{true, node->whole, 0});
        node = Block(node->whole);
        if (node == nullptr) continue;
      }
      if (!node->loop || !node->backing_known) continue;
      const StoragePlace next = BackingStorage(*node);
      storage.deeper.push_back(next);
      if (next.block_device) below.push_back(next.device);
    }
  }
  return storage;
}

// Follows a file from overlay to overlay until the layer with its bytes is reached. path and st
// are both updated and true is returned when at least one step was made; otherwise both stay as
// given.
bool StoragePicture::DownToLayer(std::string& path, struct stat& st) const {
  std::error_code error;
  // Links are resolved first because the mount point is compared with the path as plain text.
  fs::path current = fs::weakly_canonical(fs::absolute(path, error), error);
  bool moved = false;
  for (int depth = 0; depth < kMaxDepth && S_ISREG(st.st_mode); ++depth) {
    // The overlay this file is on: its device, and the longest mount point above the path.
    const MountEntry* overlay = nullptr;
    const std::string text = current.string();
    for (const MountNode& node : mounts_) {
      const MountEntry& entry = node.entry;
      if (entry.fs_type != "overlay" || entry.device != st.st_dev) continue;
      const std::string& point = entry.mount_point;
      // A mount point matches only at a path boundary: "/merged" covers "/merged/a" but not
      // "/merged2/a".
      if (text.rfind(point, 0) != 0 ||
          (text.size() > point.size() && point != "/" && text[point.size()] != '/')) {
        continue;
      }
      if (overlay == nullptr || point.size() > overlay->mount_point.size()) overlay = &entry;
    }
    if (overlay == nullptr) break;
    // The rest keeps its leading slash so that it can be put behind a layer: "/merged/a/b" gives
    // "/a/b". For "/" the whole text is that rest already.
    const std::string relative =
        text.substr(overlay->mount_point == "/" ? 0 : overlay->mount_point.size());
    // The upper layer first, then the lower ones from the top: the first that has the file is
    // where its bytes are.
    std::vector<std::string> layers;
    if (!overlay->upper.empty()) layers.push_back(overlay->upper);
    layers.insert(layers.end(), overlay->lowers.begin(), overlay->lowers.end());
    bool found = false;
    for (const std::string& layer : layers) {
      const fs::path candidate = fs::path(layer + relative);
      struct stat below;
      if (stat(candidate.c_str(), &below) == 0 && S_ISREG(below.st_mode)) {
        st = below;
        current = fs::weakly_canonical(candidate, error);
        found = true;
        break;
      }
    }
    if (!found) break;
    moved = true;
  }
  if (moved) path = current.string();
  return moved;
}

StoragePlace StoragePicture::PlaceOfFile(const std::string& path, const struct stat& first) const {
  std::string layer = path;
  struct stat st = first;
  DownToLayer(layer, st);
  return PlaceOf(st);
}

std::string StoragePicture::LayerPathOf(const std::string& path) const {
  std::string layer = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !DownToLayer(layer, st)) return "";
  return layer;
}

// Looks both ways: down to the layer file behind an overlay path, and up to the overlay paths that
// show a file lying in a layer folder.
std::vector<std::string> StoragePicture::OtherNamesOf(const std::string& path) const {
  std::vector<std::string> names;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return names;
  const StoragePlace place = PlaceOfFile(path, st);
  const std::string layer = LayerPathOf(path);
  if (!layer.empty()) names.push_back(layer);
  std::error_code error;
  const std::string full = fs::weakly_canonical(fs::absolute(path, error), error).string();
  for (const MountNode& node : mounts_) {
    const MountEntry& entry = node.entry;
    if (entry.fs_type != "overlay") continue;
    std::vector<std::string> layers;
    if (!entry.upper.empty()) layers.push_back(entry.upper);
    layers.insert(layers.end(), entry.lowers.begin(), entry.lowers.end());
    for (const std::string& each : layers) {
      const std::string top = fs::weakly_canonical(each, error).string();
      if (top.empty() || full.size() <= top.size() || full.rfind(top, 0) != 0 ||
          full[top.size()] != '/') {
        continue;
      }
      // "/low/a/b" in layer "/low" of an overlay at "/merged" becomes "/merged/a/b".
      const std::string shown =
          (entry.mount_point == "/" ? "" : entry.mount_point) + full.substr(top.size());
      // A higher layer may hide the file under that name, so the name counts only if it leads to
      // the same place.
      struct stat seen;
      if (stat(shown.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) &&
          PlaceOfFile(shown, seen) == place &&
          std::find(names.begin(), names.end(), shown) == names.end()) {
        names.push_back(shown);
      }
    }
  }
  return names;
}

bool StoragePicture::PlaceOfPath(const std::string& path, StoragePlace& place) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) {
    place = PlaceOf(st);
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  place = PlaceOfFile(path, st);
  return true;
}

const BlockNode* StoragePicture::Block(dev_t device) const {
  auto found = blocks_.find(device);
  return found == blocks_.end() ? nullptr : &found->second;
}

std::string StoragePicture::DeviceName(dev_t device) const {
  const BlockNode* node = Block(device);
  return node == nullptr ? DevNumberText(device) : dev_ + "/" + node->name;
}

void StoragePicture::MountsAndSwaps(const StoragePlace& place, Walk& walk) const {
  for (const MountNode& node : mounts_) {
    bool on = false;
    if (place.block_device) {
      on = node.on_block && node.block == place.device;
    } else if (!node.on_block && node.entry.source.rfind('/', 0) == 0 &&
               node.entry.source.rfind("/dev/", 0) != 0) {
      // A source that is a path (not "overlay", "tmpfs", "host:/export") may be a file the
      // file system is mounted straight from.
      struct stat st;
      on = stat(node.entry.source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           PlaceOfFile(node.entry.source, st) == place;
    }
    if (!on) continue;
    const std::string what = place.block_device ? DeviceName(place.device) : node.entry.source;
    walk.Say(what + " mounted on " + node.entry.mount_point +
             (place.block_device ? "" : " (" + node.entry.fs_type + " from the file)"));
  }
  for (const SwapNode& swap : swaps_) {
    if (swap.place == place) {
      walk.Say((place.block_device ? DeviceName(place.device) : swap.name) + " used as swap");
    }
  }
}

// Reports what uses the bytes from first up to end of place, calling itself for partitions and for
// loop devices. It relies on walk.out being shared: a grown list tells the caller that something
// was found further up.
void StoragePicture::Users(const StoragePlace& place, uint64_t first, uint64_t end,
                           Walk& walk) const {
  if (walk.depth > kMaxDepth) return;
  MountsAndSwaps(place, walk);
  if (place.block_device) {
    if (const BlockNode* node = Block(place.device)) {
      for (const std::string& holder : node->holders) walk.Say("held by " + holder);
      for (dev_t partition : node->partitions) {
        const BlockNode* part = Block(partition);
        if (part == nullptr ||
            !Overlaps(part->start_bytes, EndOf(part->start_bytes, part->size_bytes), first, end)) {
          continue;
        }
        StoragePlace inside{true, partition, 0};
        Users(inside, 0, kToTheEnd, walk);
      }
    }
  }
  for (const auto& [device, loop] : blocks_) {
    if (!loop.loop || !loop.backing_known || device == walk.except || !LoopStandsOn(loop, place) ||
        !Overlaps(loop.offset, EndOf(loop.offset, loop.size_limit), first, end)) {
      continue;
    }
    const size_t before = walk.out->size();
    // except and bare_loops concern loop devices directly on the starting storage, so the next
    // level starts without them.
    Walk deeper = walk;
    deeper.chain.push_back(dev_ + "/" + loop.name);
    deeper.except = 0;
    deeper.bare_loops = false;
    ++deeper.depth;
    Users(StoragePlace{true, device, 0}, 0, kToTheEnd, deeper);
    if (walk.out->size() == before) {
      // Nothing seen on it here; the kernel's exclusive claim also sees a mount of another
      // mount namespace.
      bool held = HeldExclusively(device);
      for (dev_t partition : loop.partitions) held = held || HeldExclusively(partition);
      if (held) {
        deeper.Say(dev_ + "/" + loop.name +
                   " is held exclusively, mounted in another mount namespace or claimed by "
                   "another program");
      }
    }
    if (walk.out->size() == before && walk.bare_loops) {
      walk.Say(dev_ + "/" + loop.name + " stands on " + walk.root);
    }
  }
}

// Collects the reasons in up to three passes: users of the place itself, users of the disk around
// a partition, and users of the storage behind a loop device. An empty list means nothing was
// found.
std::vector<std::string> StoragePicture::InUse(const StoragePlace& place) const {
  std::vector<std::string> reasons;
  Walk walk{&reasons, "this drive", {}, 0, !place.block_device, 0};
  Users(place, 0, kToTheEnd, walk);
  if (!place.block_device) return reasons;
  const BlockNode* node = Block(place.device);
  if (node == nullptr) return reasons;

  // A partition: what stands on its disk as a whole, and loop devices over the disk that reach
  // into the partition's bytes.
  const BlockNode* disk = node->whole != 0 ? Block(node->whole) : nullptr;
  const uint64_t start = node->start_bytes, end = EndOf(node->start_bytes, node->size_bytes);
  if (disk != nullptr) {
    // Users is not run on the disk, as its partition list would lead back to this very partition.
    Walk whole{&reasons, "the disk of this partition", {}, 0, false, 0};
    StoragePlace disk_place{true, disk->device, 0};
    MountsAndSwaps(disk_place, whole);
    for (const std::string& holder : disk->holders) whole.Say("held by " + holder);
    for (const auto& [device, loop] : blocks_) {
      // Both ranges count from the start of the disk: for a partition from 1048576 to 2097152, a
      // loop device with offset 0 and size limit 1048576 stops just short and is skipped.
      if (!loop.loop || !loop.backing_known || !LoopStandsOn(loop, disk_place) ||
          !Overlaps(loop.offset, EndOf(loop.offset, loop.size_limit), start, end)) {
        continue;
      }
      Walk deeper = whole;
      deeper.chain.push_back(dev_ + "/" + loop.name);
      ++deeper.depth;
      Users(StoragePlace{true, device, 0}, 0, kToTheEnd, deeper);
    }
  }

  // A loop device, or a partition of one: whatever else stands on its backing over its bytes
  // is written with it. Another loop device there is refused as it is: an exclusive open of
  // this device does not see what is mounted through the other.
  const BlockNode* loop = node->loop ? node : (disk != nullptr && disk->loop ? disk : nullptr);
  if (loop != nullptr && loop->backing_known) {
    // The drive's bytes are turned into bytes of the backing. With loop offset 4096 and a
    // partition of 1048576 bytes starting at 1048576, first is 1052672 and last at most 2101248.
    uint64_t first = loop->offset;
    uint64_t last = EndOf(loop->offset, loop->size_limit);
    if (loop != node) {
      first = loop->offset + start;
      last = std::min(last, EndOf(first, node->size_bytes));
    }
    // The drive's own loop device is left out, or it would be reported as a user of its own
    // backing.
    Walk behind{
        &reasons,
        loop->backing.block_device ? "the device behind this drive" : "the file behind this drive",
        {},
        loop->device,
        true,
        0};
    Users(BackingStorage(*loop), first, last, behind);
  }
  return reasons;
}

bool StoragePicture::HeldExclusively(dev_t device) const {
  if (!real_) return false;
  const BlockNode* node = Block(device);
  if (node == nullptr) return false;
  // Opened for reading and closed at once: the claim is taken for no longer than the check.
  const std::string path = dev_ + "/" + node->name;
  // O_EXCL without O_CREAT makes open fail with EBUSY when a block device is claimed, for instance
  // by a mount. Other failures, such as missing permission, count as not held.
  const int fd = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EBUSY;
}

bool StoragePicture::OverlayDevice(dev_t device) const {
  for (const MountNode& node : mounts_) {
    if (node.entry.fs_type == "overlay" && node.entry.device == device) return true;
  }
  return false;
}

// Equal places settle it at once. The path is consulted only for files, and only when the inodes
// agree or the driver names an overlay file, which saves a stat for the rest.
bool StoragePicture::LoopStandsOn(const BlockNode& loop, const StoragePlace& place) const {
  if (loop.backing == place) return true;
  if (place.block_device || loop.backing.block_device || loop.backing_path.empty()) return false;
  if (loop.backing.inode != place.inode && !OverlayDevice(loop.backing.device)) return false;
  struct stat st;
  // The path must still name the driver's file (the same inode), not one made in its place.
  return stat(loop.backing_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_ino == loop.backing.inode && PlaceOfFile(loop.backing_path, st) == place;
}

// Turns an overlay file named by the driver into the layer file that holds its bytes. If the path
// no longer leads to the driver's inode, the driver's own place is returned unchanged.
StoragePlace StoragePicture::BackingStorage(const BlockNode& loop) const {
  if (loop.backing.block_device || loop.backing_path.empty() ||
      !OverlayDevice(loop.backing.device)) {
    return loop.backing;
  }
  struct stat st;
  if (stat(loop.backing_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_ino != loop.backing.inode) {
    return loop.backing;
  }
  return PlaceOfFile(loop.backing_path, st);
}

std::vector<std::string> StoragePicture::LoopsOn(const StoragePlace& place) const {
  std::vector<std::string> loops;
  for (const auto& [device, node] : blocks_) {
    if (node.loop && node.backing_known && LoopStandsOn(node, place)) {
      loops.push_back(dev_ + "/" + node.name);
    }
  }
  // Shorter names first puts loop2 before loop10, which plain text order would reverse.
  std::sort(loops.begin(), loops.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return loops;
}

}  // namespace zeb
