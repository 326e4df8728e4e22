#include "platform/linux/drives/host_drives.h"
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/drives/drive_description.h"
#include "platform/drives/drive_from_text.h"
#include "platform/linux/disk/block_drive.h"
#include "platform/linux/guard/drive_overlap.h"
#include "platform/linux/drives/drive_setting.h"
#include "platform/linux/drives/machine_disks.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

namespace {

// A simulated drive over an image file stands on the host's own drive of that file, so that it
// is written as every image file is: locked, checked for loop devices, durable. Only regular
// files can be such an image; `image` is set to the file's identity.
DriveSpecResult MakeSimulatedDrive(const std::string& spec, DriveClock& clock,
                                   std::optional<DriveIdentity>& image) {
  DriveDescriptionResult parsed = ParseDriveSpec(spec);
  if (!parsed.error.empty()) return {nullptr, parsed.error};
  const DriveDescription& description = parsed.description;
  if (description.image.empty()) return MakeDrive(description, clock);

  BlockDriveOpen opened = OpenBlockDrive(description.image, description.sector_size);
  if (!opened.drive) return {nullptr, ImageItemError(description, opened.error)};
  if (!opened.accessible) {
    // The open already told why.
    const std::string why = opened.no_access_errno != 0 ? std::strerror(opened.no_access_errno)
                                                        : "cannot be read";
    return {nullptr, ImageItemError(description, why)};
  }
  if (opened.identity.own.block_device) {
    return {nullptr, ImageItemError(description,
                                    "is a block device, not an image file; name the device "
                                    "itself as an entry")};
  }
  // One file under two names (through an overlay) is one storage.
  image = StoragePicture::Read().StorageIdentity(opened.identity, description.image);
  return StackLayers(std::move(opened.drive), description, clock);
}

}  // namespace

DriveFacts FactsOfOpened(const std::string& path, const BlockDriveOpen& opened) {
  if (opened.accessible) return NamedDriveFacts(path, opened.drive->SectorSize(), 0);
  DriveFacts facts = NamedDriveFacts(path, 0, opened.no_access_errno);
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
  DriveOverlaps overlaps;
  // Read only for a table with a drive on the host: a table of simulated drives asks nothing.
  std::optional<StoragePicture> picture;
  const auto storage = [&picture](const DriveIdentity& identity, const std::string& path) {
    if (!picture) picture = StoragePicture::Read();
    return picture->StorageIdentity(identity, path);
  };
  std::vector<int> seen_positions;
  for (const DriveSettingEntry& entry : setting.entries) {
    // Whether this entry stands on a file or device that an earlier one reaches too.
    auto overlap = [&](const DriveIdentity& identity) -> std::string {
      if (std::optional<DriveOverlaps::Found> found = overlaps.Add(identity)) {
        return DescribeEntry(entry) + ": the same drive as entry " +
               std::to_string(seen_positions[found->earlier]) +
               (found->why.empty() ? "" : " " + found->why);
      }
      seen_positions.push_back(entry.position);
      return "";
    };
    if (entry.simulated) {
      std::optional<DriveIdentity> image;
      DriveSpecResult made = MakeSimulatedDrive(entry.text, clock, image);
      if (!made.drive) {
        return Refused(DescribeEntry(entry) + ": " +
                       (made.error.empty() ? "not a valid SPEC" : made.error));
      }
      if (image) {
        std::string error = overlap(*image);
        if (!error.empty()) return Refused(error);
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
    if (!opened.drive) return Refused(DescribeEntry(entry) + ": " + opened.error);
    if (opened.accessible) {
      std::string error = overlap(storage(opened.identity, entry.text));
      if (!error.empty()) return Refused(error);
    }
    table.facts.push_back(FactsOfOpened(entry.text, opened));
    table.drives.push_back(std::move(opened.drive));
    table.names.push_back(entry.text);
  }
  return table;
}

}  // namespace

HostDriveTable OpenHostDrives(const char* zeb_drives, DriveClock& clock) {
  if (zeb_drives == nullptr) return OpenMachineDisks("/sys/block", "/dev");
  return OpenListedDrives(zeb_drives, clock);
}

}  // namespace zeb
