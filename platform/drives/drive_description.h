// A simulated drive as its SPEC text describes it (drive_from_text.h has the grammar), and the
// assembly of the drive from it: a store (sparse or image file) under a profile layer, a fault
// layer (only when faults are given) and a timing layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drive.h"
#include "platform/drives/drive_from_text.h"
#include "platform/drives/fault_layer.h"
#include "platform/drives/timing_layer.h"

namespace zeb {

struct DriveDescription {
  std::optional<uint64_t> sectors;  // sectors=N
  std::string image;                // image=PATH; empty when not given
  uint32_t sector_size = 512;
  DriveExtensions extensions;
  bool parameters_readable = true;
  FaultPlan faults;
  TimingPlan timing;
};

struct DriveDescriptionResult {
  DriveDescription description;
  std::string error;  // empty when the description is well formed
};

// Checks the grammar and the values; does not open the image.
DriveDescriptionResult ParseDriveSpec(std::string_view spec);

// Opens the image, if any, and stacks the layers. `clock` must outlive the drive.
DriveSpecResult MakeDrive(const DriveDescription& description, DriveClock& clock);

// Stacks the layers over a store the caller opened: a host opens an image file as its own
// drive, with the guards it keeps for every image it writes.
DriveSpecResult StackLayers(std::unique_ptr<Drive> store, const DriveDescription& description,
                            DriveClock& clock);

// The error of an image that cannot be used: "bad item 'image=PATH': WHY".
std::string ImageItemError(const DriveDescription& description, std::string_view why);

}  // namespace zeb
