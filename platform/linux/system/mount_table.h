// The mounts of this mount namespace as /proc/self/mountinfo lists them, with the layers of
// each overlayfs mount. Mounts of other namespaces are not in it: the kernel shows a process
// only its own namespace's table.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zeb {

struct MountEntry {
  dev_t device = 0;         // the file system's device number (anonymous for overlay, erofs
                            // from a file, tmpfs)
  std::string mount_point;  // unescaped
  std::string fs_type;      // "ext4", "overlay", "erofs"
  std::string source;       // "/dev/sdb1", a file for a file-backed mount, "overlay"
  // overlayfs only: the upper layer (empty for a read-only overlay) and the lower layers, top
  // first, as the mount's options name them.
  std::string upper;
  std::vector<std::string> lowers;
};

// Mount points, sources and /proc/swaps write blanks, tabs, newlines and backslashes as \ooo.
std::string DecodeOctal(const std::string& text);

// The table in `mountinfo`; empty when it cannot be read. Lines that do not parse are left out.
std::vector<MountEntry> ReadMountTable(const std::string& mountinfo);

// One line of it; false when the line does not parse.
bool ParseMountLine(const std::string& line, MountEntry& entry);

}  // namespace zeb
