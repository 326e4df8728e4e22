/*
 * Gathers the machine's identity and, for each block device, its properties, SMART values and
 * hidden area, through four functions that can be replaced. Before must run first: it builds the
 * list that After walks to add a second SMART reading.
 */
#include "platform/linux/record/run_proof.h"

#include <sys/stat.h>

#include "platform/linux/system/drive_identity.h"

namespace zeb {

ProofSources ProofSources::System() {
  ProofSources sources;
  sources.disk = [](const std::string& device) -> std::optional<ProofDisk> {
    struct stat st;
    // A missing path is treated like a file that is no block device: the result is empty and
    // Before skips it.
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    const DriveFacts facts = ReadDriveFacts(device, 0, 0);
    return ProofDisk{facts.transport, facts.logical_sector_bytes, facts.physical_sector_bytes,
                     ReadDiskExtras(device)};
  };
  sources.smart = [](const std::string& device) { return ReadSmart(device); };
  sources.hidden = [](const std::string& device, const std::string& transport) {
    return ReadHiddenArea(device, transport);
  };
  sources.machine = [] { return ReadMachineIdentity(); };
  return sources;
}

void RunProof::Before(const std::vector<std::string>& devices) {
  read_ = true;
  machine_ = sources_.machine();
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::optional<ProofDisk> disk = sources_.disk(devices[i]);
    if (!disk) continue;
    DriveProof proof;
    // The index in the whole table, not in drives_: with a plain file at 0 and a disk at 1,
    // drives_[0] has drive 1. After needs it to ask about the right drive.
    proof.drive = i;
    proof.device = devices[i];
    proof.transport = disk->transport;
    proof.logical_sector_bytes = disk->logical_sector_bytes;
    proof.physical_sector_bytes = disk->physical_sector_bytes;
    proof.extras = disk->extras;
    proof.before = sources_.smart(devices[i]);
    proof.hidden = sources_.hidden(devices[i], disk->transport);
    drives_.push_back(std::move(proof));
  }
}

void RunProof::After(const ReachedDrives& reached) {
  for (DriveProof& proof : drives_) {
    if (reached.Reached(static_cast<int>(proof.drive))) proof.after = sources_.smart(proof.device);
  }
}

}  // namespace zeb
