#include "platform/linux/drives/host_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/drives/drive_description.h"
#include "platform/drives/drive_from_text.h"
#include "platform/linux/disk/block_drive.h"
#include "platform/linux/drives/drive_setting.h"
#include "platform/linux/drives/machine_disks.h"
#include "platform/linux/guard/drive_overlap.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

namespace {

// The files a drive is, which no record may replace: its own file or the file behind its loop
// device (for a partition of one, the file behind its disk), under the name the open found and
// as the file of the layer an overlay shows it from (`storage`), and for a loop device over a
// loop device the file at the bottom.
std::vector<StoragePlace> FilesOf(const DriveIdentity& opened, const DriveIdentity& storage) {
  std::vector<StoragePlace> files;
  if (!opened.own.block_device) {
    files = {opened.own, storage.own};
  } else if (opened.backed && !opened.backing.block_device) {
    files = {opened.backing, storage.backing};
  }
  for (const StoragePlace& below : storage.deeper) {
    if (!below.block_device) files.push_back(below);
  }
  return files;
}

// A simulated drive over an image file stands on the host's own drive of that file, so that it
// is written as every image file is: locked, checked for loop devices, durable. Only regular
// files can be such an image; `image` is set to the file's identity.
DriveSpecResult MakeSimulatedDrive(const std::string& spec, DriveClock& clock,
                                   std::optional<DriveIdentity>& image,
                                   std::vector<StoragePlace>& files) {
  DriveDescriptionResult parsed = ParseDriveSpec(spec);
  if (!parsed.error.empty()) return {nullptr, parsed.error};
  const DriveDescription& description = parsed.description;
  if (description.image.empty()) return MakeDrive(description, clock);

  BlockDriveOpen opened = OpenBlockDrive(description.image, description.sector_size);
  if (!opened.drive) return {nullptr, ImageItemError(description, opened.error)};
  if (!opened.accessible) {
    // The open already told why.
    const std::string why =
        opened.no_access_errno != 0 ? std::strerror(opened.no_access_errno) : "cannot be read";
    return {nullptr, ImageItemError(description, why)};
  }
  if (opened.identity.own.block_device) {
    return {nullptr, ImageItemError(description,
                                    "is a block device, not an image file; name the device "
                                    "itself as an entry")};
  }
  // One file under two names (through an overlay) is one storage.
  image = StoragePicture::Read().StorageIdentity(opened.identity, description.image);
  files = FilesOf(opened.identity, *image);
  return StackLayers(std::move(opened.drive), description, clock);
}

}  // namespace

std::vector<std::string> HostDriveTable::Names() const {
  std::vector<std::string> names;
  for (const HostDrive& drive : drives) names.push_back(drive.name);
  return names;
}

HostDrive HostDriveOf(const std::string& path, BlockDriveOpen opened,
                      const DriveIdentity* storage) {
  HostDrive host;
  host.name = path;
  if (opened.accessible) {
    host.facts = NamedDriveFacts(path, opened.drive->SectorSize(), 0);
    // What the drive stands on, as the open found it (a partition of a loop device included).
    host.files = FilesOf(opened.identity, storage != nullptr ? *storage : opened.identity);
  } else {
    host.facts = NamedDriveFacts(path, 0, opened.no_access_errno);
    if (opened.no_access_errno == 0) {
      host.facts.accessible = false;
      host.facts.no_access = opened.error;
    }
    // An image that cannot be opened as a drive is still that file.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) host.files = {PlaceOf(st)};
  }
  host.drive = opened.drive ? std::move(opened.drive) : MakeNoAccessDrive();
  return host;
}

namespace {

HostDriveTable Refused(std::string error) {
  HostDriveTable table;
  table.error = std::move(error);
  return table;
}

HostDriveTable OpenListedDrives(std::string_view value, DriveClock& clock, unsigned queue_depth) {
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
      std::vector<StoragePlace> image_files;
      DriveSpecResult made = MakeSimulatedDrive(entry.text, clock, image, image_files);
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
      HostDrive host;
      host.facts =
          SimulatedDriveFacts(entry.text, made.drive->SectorCount(), made.drive->SectorSize());
      host.drive = std::move(made.drive);
      host.name = "sim:" + entry.text;
      // A simulated drive over an image file is that file.
      host.files = std::move(image_files);
      table.drives.push_back(std::move(host));
      continue;
    }
    BlockDriveOpen opened = OpenBlockDrive(entry.text, entry.sector_size_bytes, queue_depth);
    if (!opened.drive) return Refused(DescribeEntry(entry) + ": " + opened.error);
    std::optional<DriveIdentity> place;
    if (opened.accessible) {
      place = storage(opened.identity, entry.text);
      std::string error = overlap(*place);
      if (!error.empty()) return Refused(error);
    }
    table.drives.push_back(HostDriveOf(entry.text, std::move(opened), place ? &*place : nullptr));
  }
  return table;
}

}  // namespace

HostDriveTable OpenHostDrives(const char* zeb_drives, DriveClock& clock, unsigned queue_depth) {
  if (zeb_drives == nullptr) return OpenMachineDisks("/sys/block", "/dev", queue_depth);
  return OpenListedDrives(zeb_drives, clock, queue_depth);
}

}  // namespace zeb
