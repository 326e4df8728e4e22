// Drive discovery on the simulated PC: the drive count of function 08h, the extensions check of
// function 41h and the drive parameters of function 48h, as the drive list and the parameter
// lines show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disk/bios_structures.h"
#include "tests/scenario/dialog_support.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

// Everything ZEB writes before it asks the BIOS for drives, booted from A: without switches.
const std::vector<std::string> kStartRows = {
    "", "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****",
    "", "Hilfe : zeb /?, /help oder /hilfe",
    "", "Abbruch mit <ESC>.",
    ""};

using dialog::kErrorSweep;  // signal kind 3

// zeb-sim booted from A: (no boot warning) with these drives, keys and further options.
SimOutcome RunWithDrives(const std::vector<std::string>& drives, const std::string& keys = "",
                         const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"--env", "COMSPEC=A:\\COMMAND.COM"};
  for (const std::string& spec : drives) args.insert(args.end(), {"--drive", spec});
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  args.insert(args.end(), options.begin(), options.end());
  SimOutcome outcome = RunScenario(args);
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// The record up to the cursor's row: the rows below it were never written.
std::vector<std::string> Transcript(const SimOutcome& outcome) {
  std::vector<std::string> rows = outcome.run->RecordRows();
  rows.resize(rows.size() - (25 - outcome.run->pc->Screen().CursorRow()));
  return rows;
}

std::vector<std::string> StartThen(const std::vector<std::string>& rows) {
  std::vector<std::string> all = kStartRows;
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

// The size word of the drive parameter buffer as it is in conventional memory now.
uint16_t ParameterBufferSizeWord(const SimOutcome& outcome) {
  RunState& st = *outcome.run->state;
  const uint8_t* buffer = st.pc.Memory().At(ParameterBufferAddress(st), 2);
  return static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
}

TEST(DriveDiscoveryScenarioTest, NoDriveCountEndsTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> drives;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"the BIOS reports no hard disk", {}, {}},
      {"function 08h fails with one drive", {"sectors=1000"}, {"--count-fails"}},
      {"function 08h fails with two drives", {"sectors=1000", "sectors=2000"}, {"--count-fails"}},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunWithDrives(c.drives, "", c.options);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(Transcript(r), StartThen({"Abbruch! Keine Festplatte erkannt.", ""})) << c.name;
    EXPECT_EQ(r.Tones(), kErrorSweep) << c.name;
    EXPECT_EQ(r.State().driveCount, 0) << c.name;
    EXPECT_TRUE(r.requests.empty()) << c.name;
  }
}

TEST(DriveDiscoveryScenarioTest, TheDriveCountIsTheNumberOfDrives) {
  for (size_t count : {1, 2, 5, 12}) {
    const std::vector<std::string> drives(count, "sectors=1000");
    const SimOutcome r = RunWithDrives(drives);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << count << ": " << r.err;
    EXPECT_EQ(r.State().driveCount, count);
    EXPECT_TRUE(r.Shows("Anzahl erkannte Festplatten : " + std::to_string(count)));
  }
}

// Drive 1 of two is probed last in the list; the run stops at the drive question.
TEST(DriveDiscoveryScenarioTest, OnlyTheExtensionsWithThePacketInterfaceCount) {
  struct Case {
    std::string spec;  // of drive 1
    std::string listed;
  };
  const std::string capacity = "Festplatte 1 : 1.024 GB";
  const std::string no_access =
      "Festplatte 1 : Kein Zugriff möglich. INT 13 Extensions nicht verfügbar.";
  const Case cases[] = {
      {"sectors=2000000", capacity},
      {"sectors=2000000,ext=yes,ver=01", capacity},
      {"sectors=2000000,ext=yes,ver=21", capacity},
      {"sectors=2000000,ext=yes,ver=FF", capacity},
      {"sectors=2000000,ext=yes,ver=00", capacity},
      {"sectors=2000000,ext=no", no_access},
      {"sectors=2000000,ext=nopacket", no_access},
      {"sectors=2000000,ext=nopacket,ver=30", no_access},
      // Without the extensions the parameter call is never made, so its fault does not show.
      {"sectors=2000000,ext=no,params=fail", no_access},
      {"sectors=2000000,ext=nopacket,params=fail", no_access},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunWithDrives({"sectors=1000", c.spec});
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.spec << ": " << r.err;
    const std::vector<std::string> rows = Transcript(r);
    ASSERT_GE(rows.size(), kStartRows.size() + 4) << c.spec;
    EXPECT_EQ(rows[kStartRows.size() + 2], "Festplatte 0 : 0.001 GB") << c.spec;
    EXPECT_EQ(rows[kStartRows.size() + 3], c.listed) << c.spec;
    EXPECT_EQ(r.State().extensionsPresent, c.listed == capacity) << c.spec;
  }
}

TEST(DriveDiscoveryScenarioTest, ADriveWithoutExtensionsLeavesTheEarlierSectorCount) {
  const SimOutcome r = RunWithDrives({"sectors=1000", "sectors=77,ext=no"});
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  EXPECT_FALSE(r.State().extensionsPresent);
  EXPECT_EQ(r.State().totalSectors, 1000) << "the count of drive 0, probed before drive 1";
}

TEST(DriveDiscoveryScenarioTest, AFailingParameterCallEndsTheProgram) {
  const std::string abort = "Abbruch! Bei Zugriff auf INT 13 trat ein schwerer Fehler auf.";
  struct Case {
    std::vector<std::string> drives;
    std::vector<std::string> rows;  // after the start rows
  };
  const Case cases[] = {
      {{"sectors=1000,params=fail"}, {"Anzahl erkannte Festplatten : 1", "", abort, ""}},
      {{"sectors=1000,params=fail", "sectors=1000"},
       {"Anzahl erkannte Festplatten : 2", "", abort, ""}},
      // Drive 1 is probed right after drive 0 has been listed.
      {{"sectors=1000", "sectors=1000,params=fail"},
       {"Anzahl erkannte Festplatten : 2", "", "Festplatte 0 : 0.001 GB", abort, ""}},
      {{"sectors=1000,ext=no", "sectors=1000,params=fail,ver=01"},
       {"Anzahl erkannte Festplatten : 2", "",
        "Festplatte 0 : Kein Zugriff möglich. INT 13 Extensions nicht verfügbar.", abort, ""}},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunWithDrives(c.drives, "1<Enter>");
    ASSERT_EQ(r.status, 0) << c.drives[0] << ": " << r.err;
    EXPECT_EQ(Transcript(r), StartThen(c.rows)) << c.drives[0];
    EXPECT_EQ(r.Tones(), kErrorSweep) << c.drives[0];
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST(DriveDiscoveryScenarioTest, TheParameterBufferSizeFollowsTheExtensionsVersion) {
  struct Case {
    const char* version;
    uint16_t size;
  };
  const Case cases[] = {{"01", 26}, {"20", 30}, {"21", 30}, {"30", 66}, {"00", 66},
                        {"02", 66}, {"1F", 66}, {"22", 66}, {"31", 66}, {"FF", 66}};
  for (const Case& c : cases) {
    // A failing call leaves the buffer as ZEB prepared it: the size word is ZEB's request.
    const SimOutcome failing =
        RunWithDrives({std::string("sectors=1000,params=fail,ver=") + c.version});
    ASSERT_EQ(failing.status, 0) << c.version << ": " << failing.err;
    EXPECT_EQ(ParameterBufferSizeWord(failing), c.size) << "requested for version " << c.version;

    // A working call returns the form that was asked for, and its sector count is taken.
    const SimOutcome working = RunWithDrives({std::string("sectors=123456,ver=") + c.version});
    ASSERT_EQ(working.status, kSimStatusNoMoreKeys) << c.version << ": " << working.err;
    EXPECT_EQ(ParameterBufferSizeWord(working), c.size) << "returned for version " << c.version;
    EXPECT_EQ(working.State().totalSectors, 123456) << c.version;
  }
}

TEST(DriveDiscoveryScenarioTest, TheSectorCountIsTakenExactly) {
  const SectorNumber cases[] = {0, 1, 1000, SectorNumber{1} << 32, INT64_MAX - 1, INT64_MAX};
  for (SectorNumber sectors : cases) {
    const SimOutcome r = RunWithDrives({"sectors=" + std::to_string(sectors)});
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << sectors << ": " << r.err;
    EXPECT_EQ(r.State().totalSectors, sectors);
    EXPECT_TRUE(r.Shows("Anzahl Sektoren : " + std::to_string(sectors))) << sectors;
  }
}

}  // namespace
}  // namespace zeb
