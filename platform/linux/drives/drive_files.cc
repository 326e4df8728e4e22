#include "platform/linux/drives/drive_files.h"

#include <sys/stat.h>

#include <optional>

#include "platform/drives/drive_description.h"
#include "platform/linux/disk/block_drive.h"
#include "platform/linux/system/storage_picture.h"

namespace zeb {

std::vector<StoragePlace> DriveFiles(const std::vector<std::string>& drive_paths) {
  std::vector<StoragePlace> files;
  // Read at the first drive on the host: a run of simulated drives asks nothing.
  std::optional<StoragePicture> read;
  const auto picture = [&read]() -> const StoragePicture& {
    if (!read) read = StoragePicture::Read();
    return *read;
  };
  for (const std::string& entry : drive_paths) {
    std::string path = entry;
    if (path.rfind("sim:", 0) == 0) {
      // A simulated drive over an image file is that file.
      const DriveDescriptionResult spec = ParseDriveSpec(std::string_view(path).substr(4));
      if (!spec.error.empty() || spec.description.image.empty()) continue;
      path = spec.description.image;
    }
    // What the drive stands on, as the drive itself tells it (a partition of a loop device
    // included); an image that cannot be opened as a drive is still that file.
    // Each file under both names where it is reached through an overlay.
    const BlockDriveOpen opened = OpenBlockDrive(path, 0);
    if (opened.drive && opened.accessible) {
      const DriveIdentity& identity = opened.identity;
      const DriveIdentity storage = picture().StorageIdentity(identity, path);
      if (!identity.own.block_device) {
        files.push_back(identity.own);
        files.push_back(storage.own);
      } else if (identity.backed && !identity.backing.block_device) {
        files.push_back(identity.backing);
        files.push_back(storage.backing);
      }
      // A loop device over a loop device over a file is that file too.
      for (const StoragePlace& below : storage.deeper) {
        if (!below.block_device) files.push_back(below);
      }
      continue;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back(PlaceOf(st));
      files.push_back(picture().PlaceOfFile(path, st));
    }
  }
  return files;
}

}  // namespace zeb
