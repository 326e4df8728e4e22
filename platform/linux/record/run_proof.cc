#include "platform/linux/record/run_proof.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/linux/system/drive_identity.h"

namespace zeb {

ProofSources ProofSources::System() {
  ProofSources sources;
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
    struct stat st;
    if (::stat(devices[i].c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    const DriveFacts facts = ReadDriveFacts(devices[i], 0, 0);
    DriveProof proof;
    proof.drive = i;
    proof.device = devices[i];
    proof.transport = facts.transport;
    proof.logical_sector_bytes = facts.logical_sector_bytes;
    proof.physical_sector_bytes = facts.physical_sector_bytes;
    proof.extras = ReadDiskExtras(devices[i]);
    proof.before = sources_.smart(devices[i]);
    proof.hidden = sources_.hidden(devices[i], facts.transport);
    drives_.push_back(std::move(proof));
  }
}

void RunProof::After() {
  for (DriveProof& proof : drives_) {
    const bool reached = std::find(reached_.begin(), reached_.end(),
                                   static_cast<int>(proof.drive)) != reached_.end();
    if (reached) proof.after = sources_.smart(proof.device);
  }
}

void RunProof::BiosCallFinished(const BiosCall& call) {
  if (!call.IsTransfer() || !call.reached_drive || call.Drive() < 0) return;
  if (std::find(reached_.begin(), reached_.end(), call.Drive()) == reached_.end()) {
    reached_.push_back(call.Drive());
  }
}

}  // namespace zeb
