// What a run's report says of the machine and its disks beyond the run itself, for the erasure
// certificate: the machine (host name, DMI vendor, product, serial); for each block device of
// the run, its firmware and WWN, SMART before the run and after it, and the sectors the
// kernel's size does not reach (a hidden area). Only read commands reach the disks.
//
// Read only when a report is asked for: Before() when the recorder starts (before the dialog,
// so before the first write), After() when it finishes (after the drives were flushed), for the
// drives that a transfer reached (the recorder's ReachedDrives).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system/hidden_area.h"
#include "platform/linux/system/machine_identity.h"
#include "platform/linux/system/smart.h"
#include "platform/pc_observer.h"

namespace zeb {

struct DriveProof {
  size_t drive = 0;
  std::string device;     // the path as given, unescaped
  std::string transport;  // as the system names it
  uint32_t logical_sector_bytes = 0;
  uint32_t physical_sector_bytes = 0;
  DiskExtras extras;
  SmartReading before;
  std::optional<SmartReading> after;  // none: no transfer reached the drive
  HiddenArea hidden;
};

// What the system says of a drive of the table, none for anything but a block device.
struct ProofDisk {
  std::string transport;
  uint32_t logical_sector_bytes = 0;
  uint32_t physical_sector_bytes = 0;
  DiskExtras extras;
};

// The system calls behind the proof; tests give their own.
struct ProofSources {
  std::function<std::optional<ProofDisk>(const std::string& device)> disk;
  std::function<SmartReading(const std::string& device)> smart;
  std::function<HiddenArea(const std::string& device, const std::string& transport)> hidden;
  std::function<MachineIdentity()> machine;
  static ProofSources System();
};

class RunProof {
 public:
  explicit RunProof(ProofSources sources = ProofSources::System()) : sources_(std::move(sources)) {}

  // `devices`: the drives of the table as given (ZEB_DRIVES entries or the machine's disks);
  // only block devices are asked.
  void Before(const std::vector<std::string>& devices);
  void After(const ReachedDrives& reached);

  bool Read() const { return read_; }
  const MachineIdentity& Machine() const { return machine_; }
  const std::vector<DriveProof>& Drives() const { return drives_; }

 private:
  ProofSources sources_;
  bool read_ = false;
  MachineIdentity machine_;
  std::vector<DriveProof> drives_;
};

}  // namespace zeb
