// SMART and hidden areas of a run against played system calls: read before the run for the
// block devices of the table, again after it for the drives a transfer reached, and in the
// report with their change (a run that remapped sectors shows the reallocated count grow).
#include "platform/linux/record/run_proof.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/linux/record/report_measures.h"

namespace zeb {
namespace {

SmartReading Reading(uint64_t reallocated) {
  SmartReading r;
  r.available = true;
  r.values.health = "passed";
  r.values.reallocated = reallocated;
  r.values.pending = 0;
  r.values.power_on_hours = 100;
  return r;
}

TEST(RunProof, BeforeAndAfterTheRun) {
  std::map<std::string, int> asked;
  uint64_t reallocated = 8;
  ProofSources sources;
  sources.disk = [](const std::string& device) -> std::optional<ProofDisk> {
    if (device.rfind("/dev/", 0) != 0) return std::nullopt;  // image files are not asked
    return ProofDisk{"sata", 512, 4096, {"FW1", "naa.5000c500a1b2c3d4"}};
  };
  sources.smart = [&](const std::string& device) {
    ++asked[device];
    return Reading(reallocated);
  };
  sources.hidden = [](const std::string&, const std::string& transport) {
    EXPECT_EQ(transport, "sata");
    HiddenArea area;
    area.checked = true;
    area.kind = "ata";
    area.visible_sectors = 1000;
    area.native_sectors = 2000;
    return area;
  };
  sources.machine = [] { return MachineIdentity{"bench", "Vendor", "Product", "M-1"}; };
  RunProof proof(sources);
  proof.Before({"disk.img", "/dev/sdb", "/dev/sdc"});
  EXPECT_EQ(asked, (std::map<std::string, int>{{"/dev/sdb", 1}, {"/dev/sdc", 1}}));

  // The run writes to drive 1 (/dev/sdb) only, and the drive remaps three sectors meanwhile.
  BiosCall write;
  write.function = 0x43;
  write.unit = 0x81;
  write.count = 64;
  write.reached_drive = true;
  ReachedDrives reached;
  reached.BiosCallFinished(write);
  reallocated = 11;
  proof.After(reached);
  EXPECT_EQ(asked["/dev/sdb"], 2);
  EXPECT_EQ(asked["/dev/sdc"], 1);

  const nlohmann::json out = ProofJson(proof);
  EXPECT_EQ(out["machine"]["serial"], "M-1");
  ASSERT_EQ(out["drives"].size(), 2u);
  const nlohmann::json& sdb = out["drives"][0];
  EXPECT_EQ(sdb["drive"], 1);
  EXPECT_EQ(sdb["wwn"], "naa.5000c500a1b2c3d4");
  EXPECT_EQ(sdb["smart_before"]["reallocated"], 8);
  EXPECT_EQ(sdb["smart_after"]["reallocated"], 11);
  EXPECT_EQ(sdb["smart_change"]["reallocated"], 3);
  EXPECT_EQ(sdb["smart_change"]["uncorrectable"], nullptr);
  EXPECT_EQ(sdb["hidden_area"]["hpa_sectors"], 1000);
  EXPECT_NE(sdb["hidden_area"]["advice"].get<std::string>().find("hdparm -N p2000 /dev/sdb"),
            std::string::npos);
  // No transfer reached /dev/sdc: no second reading, no change.
  EXPECT_EQ(out["drives"][1]["smart_after"], nullptr);
  EXPECT_EQ(out["drives"][1]["smart_change"], nullptr);
}

}  // namespace
}  // namespace zeb
