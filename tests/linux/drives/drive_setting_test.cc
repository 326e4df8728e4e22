// Parsing the value of ZEB_DRIVES.
#include "platform/linux/drives/drive_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// An entry written back as text: "sim:SPEC", "PATH" or "PATH|ss=N".
std::string Show(const DriveSettingEntry& entry) {
  // The parser moves the "sim:" prefix into a flag, so it is put back here to let one string
  // comparison check both.
  std::string text = entry.simulated ? "sim:" + entry.text : entry.text;
  // Zero means that no size was given, so an explicit ss=512 shows up and differs from the
  // default. The bar instead of a comma tells a parsed option from one that was wrongly left in
  // the path.
  if (entry.sector_size_bytes != 0) text += "|ss=" + std::to_string(entry.sector_size_bytes);
  return text;
}

// Options are split off plain paths only; everything after "sim:" stays one text with its commas.
// A comma starts no option in ",copy.img" or ",Y=1", whereas ",sz=4096" in the next test is
// refused as an unknown one.
TEST(DriveSettingTest, ValidValues) {
  struct Case {
    const char* value;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"/dev/sdb", {"/dev/sdb"}},
      {"/dev/sdb;/dev/sdc", {"/dev/sdb", "/dev/sdc"}},
      {"a.img,ss=4096", {"a.img|ss=4096"}},
      {"a.img,ss=512;b.img,ss=1024;c.img,ss=2048",
       {"a.img|ss=512", "b.img|ss=1024", "c.img|ss=2048"}},
      {"sim:sectors=1000,bad=5-9:10", {"sim:sectors=1000,bad=5-9:10"}},
      {"sim:sectors=100;x.img", {"sim:sectors=100", "x.img"}},
      // Blanks around entries and empty entries are dropped.
      {"  a.img ; b.img\t;", {"a.img", "b.img"}},
      {";;a.img;;", {"a.img"}},
      {"a.img , ss=4096", {"a.img|ss=4096"}},
      // Commas that do not start an option belong to the path.
      {"/images/disk,copy.img", {"/images/disk,copy.img"}},
      {"/images/a,b,ss=2048", {"/images/a,b|ss=2048"}},
      {"/images/x,Y=1", {"/images/x,Y=1"}},
      // Blanks inside a path stay.
      {"/images/my disk.img", {"/images/my disk.img"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DriveSetting setting = ParseDriveSetting(c.value);
    // Leaves the whole test at the first failing case, so later cases do not run.
    ASSERT_EQ(setting.error, "");
    std::vector<std::string> shown;
    for (const DriveSettingEntry& entry : setting.entries) shown.push_back(Show(entry));
    EXPECT_EQ(shown, c.entries);
    for (size_t i = 0; i < setting.entries.size(); ++i) {
      // Positions start at 1 and count only the entries kept: in ";;a.img;;" the file is entry 1,
      // although two empty ones precede it.
      EXPECT_EQ(setting.entries[i].position, static_cast<int>(i + 1));
    }
  }
}

// Each message quotes the entry as written, option included. The size must be a plain number: 4k
// is refused here although the switch /4k is accepted, and 99999999999, too large for 32 bits,
// gets the same message instead of being cut down to some other value.
TEST(DriveSettingTest, BadValues) {
  struct Case {
    const char* value;
    const char* error;  // the whole message
  };
  const Case cases[] = {
      {"",
       "ZEB_DRIVES names no drive; unset it to use the machine's disks, or list drives "
       "separated by \";\""},
      {" ; ;",
       "ZEB_DRIVES names no drive; unset it to use the machine's disks, or list drives "
       "separated by \";\""},
      {"a.img;b.img,ss=513",
       "ZEB_DRIVES entry 2 (\"b.img,ss=513\"): sector size must be 512, 1024, 2048 or 4096"},
      {"a.img,ss=",
       "ZEB_DRIVES entry 1 (\"a.img,ss=\"): sector size must be 512, 1024, 2048 or "
       "4096"},
      {"a.img,ss=4k",
       "ZEB_DRIVES entry 1 (\"a.img,ss=4k\"): sector size must be 512, 1024, 2048 "
       "or 4096"},
      {"a.img,ss=99999999999",
       "ZEB_DRIVES entry 1 (\"a.img,ss=99999999999\"): sector size must "
       "be 512, 1024, 2048 or 4096"},
      {"a.img,sz=4096",
       "ZEB_DRIVES entry 1 (\"a.img,sz=4096\"): unknown option \"sz=4096\" (only "
       "ss=512, 1024, 2048 or 4096)"},
      {",ss=512", "ZEB_DRIVES entry 1 (\",ss=512\"): no path before the option"},
      {"sim:", "ZEB_DRIVES entry 1 (\"sim:\"): a simulated drive needs a SPEC after \"sim:\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DriveSetting setting = ParseDriveSetting(c.value);
    EXPECT_EQ(setting.error, c.error);
  }
}

TEST(DriveSettingTest, AtMostOneDrivePerBiosUnit) {
  std::string value;
  // Each entry ends in a semicolon, so the 129th can simply be appended below. Equal entries do
  // not matter here: the parser does not look for duplicates.
  for (size_t i = 0; i < kMaxBiosDrives; ++i) value += "sim:sectors=10;";
  DriveSetting full = ParseDriveSetting(value);
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.entries.size(), 128u);

  DriveSetting over = ParseDriveSetting(value + "sim:sectors=10");
  EXPECT_EQ(over.error, "ZEB_DRIVES names more than 128 drives, the number of BIOS units 80h-FFh");
}

}  // namespace
}  // namespace zeb
