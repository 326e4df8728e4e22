// SMART of a disk through smartmontools: `smartctl --json -a DEVICE`, run without a shell with
// the device path as one argument, and its JSON read for the few values an erasure certificate
// shows. zeb parses no SMART data of its own; what smartctl does not give stays unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zeb {

struct SmartValues {
  std::string health;  // "passed", "failed", or "" when smartctl gave no overall assessment
  std::optional<uint64_t> reallocated;    // ATA 5, SCSI grown defects
  std::optional<uint64_t> pending;        // ATA 197
  std::optional<uint64_t> uncorrectable;  // ATA 198, NVMe media errors
  std::optional<uint64_t> power_on_hours;
};

struct SmartReading {
  bool available = false;
  std::string why;  // when not available: what smartctl or the system said
  SmartValues values;
};

// What one run of smartctl gave: whether it ran at all, its exit status and standard output.
struct SmartctlOutput {
  bool ran = false;
  std::string error;  // why it did not run ("smartctl is not installed")
  int exit_status = 0;
  std::string json;
};

// The runner is the seam tests play answers through.
using SmartctlRunner = std::function<SmartctlOutput(const std::string& device)>;

// Runs smartctl (found in PATH, else /usr/sbin or /sbin) on `device`, at most `timeout_ms`.
SmartctlOutput RunSmartctl(const std::string& device, int timeout_ms = 60000);

// Reads smartctl's answer. Exit status bits 0 and 1 (command line, device open) mean no answer.
SmartReading ParseSmartctl(const SmartctlOutput& output);

// RunSmartctl and ParseSmartctl in one; `run` is RunSmartctl unless a test gives its own.
SmartReading ReadSmart(const std::string& device, const SmartctlRunner& run = {});

}  // namespace zeb
