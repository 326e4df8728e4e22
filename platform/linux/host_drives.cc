/*
 * Builds the drive table from the machine's disks or from a list in text, depending on whether the
 * setting is null. In the list, each entry becomes a simulated drive or an opened host path, and
 * its drive, facts and name are pushed together so that one index fits all three. The first
 * unusable entry ends the work with a table that carries only the error.
 */
#include "platform/linux/host_drives.h"

#include "platform/drives/drive_from_text.h"
#include "platform/linux/block_drive.h"
#include "platform/linux/drive_setting.h"
#include "platform/linux/machine_disks.h"

namespace zeb {

namespace {

// Two entries that reach the same sectors: the same file or device, or a partition and its disk.
bool Overlap(const DriveIdentity& a, const DriveIdentity& b) {
  if (a.block_device != b.block_device) return false;
  // Inode numbers repeat across file systems, so a file must match in both device and inode.
  if (!a.block_device) return a.device == b.device && a.inode == b.inode;
  // A whole_device of 0 means "no partition" and must not match. sda1 meets sda through
  // whole_device; sda1 and sda2 share a disk but not a device, so they are apart.
  return a.device == b.device || (a.whole_device != 0 && a.whole_device == b.device) ||
         (b.whole_device != 0 && b.whole_device == a.device);
}

}  // namespace

DriveFacts FactsOfOpened(const std::string& path, const BlockDriveOpen& opened) {
  if (opened.accessible) return NamedDriveFacts(path, opened.drive->SectorSize(), 0);
  DriveFacts facts = NamedDriveFacts(path, 0, opened.no_access_errno);
  // With no errno there is no system error to describe, so the access is taken away here and the
  // text comes from the open itself.
  if (opened.no_access_errno == 0) {
    facts.accessible = false;
    facts.no_access = opened.error;
  }
  return facts;
}

namespace {

HostDriveTable Refused(std::string error) {
  HostDriveTable table;
  table.error = std::move(error);
  return table;
}

HostDriveTable OpenListedDrives(std::string_view value, DriveClock& clock) {
  DriveSetting setting = ParseDriveSetting(value);
  if (!setting.error.empty()) return Refused(setting.error);

  HostDriveTable table;
  struct Seen {
    DriveIdentity identity;
    int position;
  };
  std::vector<Seen> seen;
  for (const DriveSettingEntry& entry : setting.entries) {
    if (entry.simulated) {
      DriveSpecResult made = MakeDriveFromSpec(entry.text, clock);
      if (!made.drive) {
        return Refused(DescribeEntry(entry) + ": " +
                       (made.error.empty() ? "not a valid SPEC" : made.error));
      }
      // The dialog cannot work on a drive of no sector: no answer fits its sector prompts.
      if (made.drive->SectorCount() == 0) {
        return Refused(DescribeEntry(entry) + ": has no sectors (sectors=0)");
      }
      table.facts.push_back(SimulatedDriveFacts(entry.text, made.drive->SectorCount(),
                                                made.drive->SectorSize()));
      table.drives.push_back(std::move(made.drive));
      table.names.push_back("sim:" + entry.text);
      continue;
    }
    BlockDriveOpen opened = OpenBlockDrive(entry.text, entry.sector_size_bytes);
    // Only a missing drive ends the list; one that is there but not accessible is still listed,
    // without being compared.
    if (!opened.drive) return Refused(DescribeEntry(entry) + ": " + opened.error);
    if (opened.accessible) {
      for (const Seen& earlier : seen) {
        if (Overlap(earlier.identity, opened.identity)) {
          return Refused(DescribeEntry(entry) + ": the same drive as entry " +
                         std::to_string(earlier.position) +
                         (earlier.identity.device == opened.identity.device
                              ? ""
                              : " (a partition and its disk)"));
        }
      }
      seen.push_back({opened.identity, entry.position});
    }
    // The facts come first: they read the sector size from the drive, which the next line moves
    // away.
    table.facts.push_back(FactsOfOpened(entry.text, opened));
    table.drives.push_back(std::move(opened.drive));
    table.names.push_back(entry.text);
  }
  return table;
}

}  // namespace

HostDriveTable OpenHostDrives(const char* zeb_drives, DriveClock& clock) {
  // A ZEB_DRIVES that is set but empty is not null and goes to the parser.
  if (zeb_drives == nullptr) return OpenMachineDisks("/sys/block", "/dev");
  return OpenListedDrives(zeb_drives, clock);
}

}  // namespace zeb
