// The lines above the screen (and after it) that say which drive each number of the dialog is:
// size, sector sizes, model, serial, transport, content and what keeps it from being written.
//
//   zeb: Festplatte 1 = /dev/sdb: 500107862016 bytes (465.8G), 512-byte sectors, 4096 physical
//        Samsung SSD 860 EVO 500GB, serial S3Z9NB0K123456A, sata, not rotational
//        gpt: sdb1 vfat "EFI", sdb2 ext4 "root", sdb3 swap
//        in use: /dev/sdb2 mounted on /; writes will be refused
//
// Every line fits in 80 columns: a line that would be longer goes on, indented, on the next.
// Every string from the system is escaped (display_text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/system/drive_identity.h"

namespace zeb {

inline constexpr size_t kDriveLineColumns = 80;

// A size in binary units as lsblk shows it: "512B", "1K", "488.3M", "465.8G".
std::string BinarySize(uint64_t bytes);

// The sector size zeb's switches select: 4096 with /4K, 2048 with /2K, 1024 with /1K (the last
// one given counts), otherwise 512. `arguments` as the command line gives them.
uint32_t SwitchSectorBytes(const std::vector<std::string>& arguments);

// Every line of drive `number`, for the start. `switch_sector_bytes` is SwitchSectorBytes().
std::vector<std::string> DriveLines(size_t number, const DriveFacts& facts,
                                    uint32_t switch_sector_bytes);

// The lines that name the drive (number, path, size, model, serial, transport): the record of
// which disk a run used, repeated after the final screen.
std::vector<std::string> DriveNameLines(size_t number, const DriveFacts& facts);

}  // namespace zeb
