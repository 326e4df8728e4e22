// SMART through smartctl's JSON: the values of an ATA, a SCSI and an NVMe disk as smartctl
// gives them, and each way of having none (not installed, device not opened, no SMART, SMART
// off, not JSON), against played answers.
#include "platform/linux/system/smart.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

// An answer of a smartctl that did run, with its exit status and output. The case of a program
// that never ran is built by hand from a bare SmartctlOutput with an error text.
SmartctlOutput Ran(int status, std::string json) {
  SmartctlOutput out;
  out.ran = true;
  out.exit_status = status;
  out.json = std::move(json);
  return out;
}

// An excerpt of smartctl 7.3's answer for a SATA disk with remapped sectors.
const char* kAtaDisk = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "exit_status": 0},
  "device": {"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
  "model_name": "WDC WD5000AAKX-00ERMA0",
  "smart_support": {"available": true, "enabled": true},
  "smart_status": {"passed": true},
  "ata_smart_attributes": {"revision": 16, "table": [
    {"id": 1, "name": "Raw_Read_Error_Rate", "value": 200, "raw": {"value": 12, "string": "12"}},
    {"id": 5, "name": "Reallocated_Sector_Ct", "value": 199, "raw": {"value": 8, "string": "8"}},
    {"id": 9, "name": "Power_On_Hours", "value": 57, "raw": {"value": 31742, "string": "31742"}},
    {"id": 197, "name": "Current_Pending_Sector", "value": 200, "raw": {"value": 2, "string": "2"}},
    {"id": 198, "name": "Offline_Uncorrectable", "value": 200, "raw": {"value": 1, "string": "1"}}
  ]},
  "power_on_time": {"hours": 31742}
})";

// Has no attribute table: the error count comes from media_errors in the health log. The failed
// health goes with an exit status of 8 in the test that uses it.
const char* kNvmeDisk = R"({
  "smartctl": {"exit_status": 0},
  "device": {"name": "/dev/nvme0n1", "type": "nvme", "protocol": "NVMe"},
  "smart_support": {"available": true, "enabled": true},
  "smart_status": {"passed": false, "nvme": {"value": 4}},
  "nvme_smart_health_information_log": {"critical_warning": 4, "available_spare": 100,
    "media_errors": 3, "power_on_hours": 1205},
  "power_on_time": {"hours": 1205}
})";

// Carries no smart_support object, so its absence must not count as a lack of SMART. The grown
// defect list is the SCSI counterpart of reallocated sectors.
const char* kScsiDisk = R"({
  "smartctl": {"exit_status": 0},
  "device": {"name": "/dev/sdb", "type": "scsi", "protocol": "SCSI"},
  "smart_status": {"passed": true},
  "scsi_grown_defect_list": 17,
  "power_on_time": {"hours": 880, "minutes": 12}
})";

TEST(Smart, AtaDiskValues) {
  const SmartReading r = ParseSmartctl(Ran(0, kAtaDisk));
  ASSERT_TRUE(r.available) << r.why;
  EXPECT_EQ(r.values.health, "passed");
  // The raw value is wanted, not the normalised one: attribute 5 has the value 199 and the raw
  // value 8.
  EXPECT_EQ(r.values.reallocated, 8u);
  EXPECT_EQ(r.values.pending, 2u);
  EXPECT_EQ(r.values.uncorrectable, 1u);
  EXPECT_EQ(r.values.power_on_hours, 31742u);
}

TEST(Smart, NvmeAndScsiDisks) {
  const SmartReading nvme = ParseSmartctl(Ran(8, kNvmeDisk));  // bit 3: the disk is failing
  ASSERT_TRUE(nvme.available) << nvme.why;
  EXPECT_EQ(nvme.values.health, "failed");
  EXPECT_EQ(nvme.values.uncorrectable, 3u);
  EXPECT_EQ(nvme.values.power_on_hours, 1205u);
  // The NVMe log has no reallocated or pending sectors, so these two stay without a value.
  EXPECT_FALSE(nvme.values.reallocated);
  EXPECT_FALSE(nvme.values.pending);

  const SmartReading scsi = ParseSmartctl(Ran(0, kScsiDisk));
  ASSERT_TRUE(scsi.available) << scsi.why;
  EXPECT_EQ(scsi.values.reallocated, 17u);
  EXPECT_EQ(scsi.values.power_on_hours, 880u);
}

// The exit status is a set of bits: 1 is a command line that did not parse, 2 a device that did
// not open, 4 a command that failed. The first two cases with status 2 and JSON show that
// smartctl's own message is preferred and the general text fills in when there is none. SMART
// switched off counts as unavailable even with exit status 0.
TEST(Smart, NotAvailableSaysWhy) {
  SmartctlOutput missing;
  // This text must come through unchanged as the reason, since there is no JSON to look at.
  missing.error = "smartctl is not installed (Debian: smartmontools)";
  const struct {
    SmartctlOutput output;
    std::string why;
  } cases[] = {
      {missing, "smartctl is not installed (Debian: smartmontools)"},
      {Ran(2, R"({"smartctl": {"exit_status": 2, "messages": [{"string":
         "/dev/loop3: Unable to detect device type", "severity": "error"}]}})"),
       "/dev/loop3: Unable to detect device type"},
      {Ran(2, R"({"smartctl": {"exit_status": 2}})"),
       "smartctl could not open the device (exit status 2)"},
      {Ran(4, R"({"smartctl": {"exit_status": 4}, "smart_support": {"available": false}})"),
       "the device has no SMART"},
      {Ran(0, R"({"smart_support": {"available": true, "enabled": false}})"),
       "SMART is switched off on the device (smartctl -s on)"},
      {Ran(1, "smartctl: unrecognized option"), "smartctl gave no JSON (exit status 1)"},
      {Ran(4, R"({"device": {"name": "/dev/sdc"}})"),
       "smartctl reported no SMART values for the device"},
  };
  // The checks do not stop the loop, so one failing case does not hide the later ones.
  for (const auto& c : cases) {
    const SmartReading r = ParseSmartctl(c.output);
    EXPECT_FALSE(r.available) << c.why;
    EXPECT_EQ(r.why, c.why);
  }
}

// The played runner notes the path it is asked for. The blank and the semicolon in it would show
// any splitting, quoting or cutting on the way.
TEST(Smart, ReadSmartHandsTheDevicePathOverWhole) {
  std::string asked;
  const SmartReading r = ReadSmart("/dev/disk/by-id/ata-X Y;rm -rf", [&](const std::string& d) {
    asked = d;
    return Ran(0, kAtaDisk);
  });
  EXPECT_TRUE(r.available);
  EXPECT_EQ(asked, "/dev/disk/by-id/ata-X Y;rm -rf");
}

// smartctl itself, where it is installed: a file is no disk, and says so instead of failing.
TEST(Smart, RealSmartctlOnAFile) {
  const SmartctlOutput out = RunSmartctl("/dev/null", 20000);
  // A run that did not take place is a skip with its reason, not a failure, so the test passes
  // through machines without smartctl.
  if (!out.ran) GTEST_SKIP() << out.error;
  const SmartReading r = ParseSmartctl(out);
  EXPECT_FALSE(r.available);
  // Only the presence of a reason is checked, because its wording depends on the smartctl
  // installed.
  EXPECT_FALSE(r.why.empty());
}

}  // namespace
}  // namespace zeb
