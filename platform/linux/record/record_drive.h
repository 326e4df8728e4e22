// A drive of the table as the records name it: the name the user gave (a by-id link stays one),
// the kernel's name, and the identity that finds the disk again (model, serial, WWN).
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/record/run_report.h"
#include "platform/linux/system/drive_identity.h"

namespace zeb {

// `facts` may be null where none were gathered. Where they lack the kernel's name (the system's
// facts are read only for the drive lines), it is found from the device node; the WWN is read
// from sysfs (the device's wwid, where it is a world wide name: naa., eui. or a 0x number), and
// a model and serial the facts lack from the device's attributes. `sys` is /sys outside tests.
RecordDrive RecordDriveOf(const std::string& given_name, const DriveFacts* facts,
                          uint64_t size_bytes, uint32_t sector_bytes,
                          const std::string& sys = "/sys");

// The WWN in a wwid file's text, or "" when the text is another kind of identifier (t10., a
// vendor's string).
std::string WwnOf(const std::string& wwid_text);

}  // namespace zeb
