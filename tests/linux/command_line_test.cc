// The command line of a whole run: what each option says, and the usage errors found before
// anything else happens.
#include "platform/linux/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// Without --op nothing is parsed as a run: the arguments come back in their order for the dialog,
// even /?, and run stays false. The second argument is true here and raises no error, because it
// conflicts only with naming drives through --drive.
TEST(CommandOptionsTest, WithoutOpTheArgumentsAreTheDialogsSwitches) {
  const CommandParse parse = ParseCommandLine({"/4K", "/?"}, true);
  EXPECT_EQ(parse.error, "");
  EXPECT_FALSE(parse.command.run);
  EXPECT_EQ(parse.command.dialog_arguments, (std::vector<std::string>{"/4K", "/?"}));
}

TEST(CommandOptionsTest, ARunAndItsValues) {
  // Both spellings of a value are mixed on purpose: "--drive=path" in one argument and "--fill
  // 0x0a" in two.
  const CommandParse parse =
      ParseCommandLine({"--op", "overwrite", "--drive=/dev/disk/by-id/ata-X", "--fill", "0x0a",
                        "--stamps", "--first", "8", "--last=end", "--sector-size", "4096",
                        "--expect-serial", "WD-123", "--expect-size", "1000204886016", "--yes"},
                       false);
  // ASSERT rather than EXPECT, since the fields below say nothing useful once the parse has
  // failed.
  ASSERT_EQ(parse.error, "");
  const Command& c = parse.command;
  EXPECT_TRUE(c.run);
  EXPECT_EQ(c.op, CommandOp::kOverwrite);
  EXPECT_EQ(c.drive, "/dev/disk/by-id/ata-X");
  EXPECT_EQ(c.fill, uint8_t{0x0A});
  EXPECT_TRUE(c.stamps);
  EXPECT_EQ(c.first, uint64_t{8});
  // "end" is accepted as a value but leaves last empty, because the parser sees only arguments and
  // has no drive size to turn it into a number.
  EXPECT_FALSE(c.last.has_value());
  EXPECT_EQ(c.sector_size, 4096u);
  EXPECT_EQ(c.expect_serial, "WD-123");
  // The value needs more than 32 bits, so a narrower parse or field would fail here.
  EXPECT_EQ(c.expect_size, uint64_t{1000204886016});
  EXPECT_TRUE(c.Writes());
  // No /4K was given: --sector-size 4096 is translated into the dialog's own switch.
  EXPECT_EQ(c.dialog_arguments, (std::vector<std::string>{"/4K"}));
  // A sector size is appended to the path as ",ss=4096"; without one the path stands alone, as the
  // copy test shows.
  EXPECT_EQ(CommandDrivesValue(c), "/dev/disk/by-id/ata-X,ss=4096");
}

TEST(CommandOptionsTest, AWipeIsAnOverwriteWithStampsThatIsReadBack) {
  // --stamps is left out here, so the stamps and verify flags checked below can come only from the
  // op's name. There is no separate wipe value in CommandOp.
  const CommandParse parse = ParseCommandLine(
      {"--op", "wipe", "--drive", "d.img", "--fill", "00", "--first", "5", "--last", "9", "--yes"},
      false);
  ASSERT_EQ(parse.error, "");
  const Command& c = parse.command;
  EXPECT_EQ(c.op, CommandOp::kOverwrite);
  EXPECT_TRUE(c.verify);
  EXPECT_TRUE(c.stamps);
  EXPECT_TRUE(c.Writes());
  EXPECT_EQ(c.fill, uint8_t{0});
  EXPECT_EQ(c.first, uint64_t{5});
  EXPECT_EQ(c.last, uint64_t{9});
  // An Overwrite stays one pass.
  EXPECT_FALSE(
      ParseCommandLine({"--op", "overwrite", "--drive", "d", "--yes"}, false).command.verify);
}

TEST(CommandOptionsTest, CopyNamesBothDrivesAndChecksTheTarget) {
  const CommandParse parse =
      ParseCommandLine({"--op", "copy", "--drive", "a.img", "--to", "b.img", "--yes"}, false);
  ASSERT_EQ(parse.error, "");
  EXPECT_EQ(CommandDrivesValue(parse.command), "a.img;b.img");
  // The checked drive of a copy is the one it overwrites, not its source.
  EXPECT_EQ(parse.command.CheckedDrive(), "b.img");
}

TEST(CommandOptionsTest, UsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    bool zeb_drives_set;
    // Only the start of the message is compared, so the wording after it may change freely.
    const char* error_start;
  };
  // Most rows break one rule and keep the rest, so that the expected message is the one reported.
  // A fill of 100 is refused although decimal 100 fits in a byte: read as hex it would be 256. A
  // repair run counts as writing and needs --yes, while a plain test does not.
  const Case cases[] = {
      {{"--dry-run"}, false, "unknown option --dry-run"},
      {{"/4K", "--op", "test", "--drive", "d", "--verbose"}, false, "unknown option --verbose"},
      {{"--drive", "d"}, false, "--drive belongs to a run: add --op"},
      {{"--op", "erase", "--drive", "d"}, false, "--op 'erase': test, wipe, overwrite"},
      {{"--op", "wipe", "--drive", "d"}, false, "--op wipe writes to d: add --yes"},
      {{"--op", "wipe", "--drive", "d", "--yes", "--check"}, false, "--check belongs to"},
      {{"--op", "test"}, false, "--op test needs --drive"},
      {{"--op", "test", "--drive"}, false, "--drive needs a value"},
      {{"--op", "test", "--drive", "d"}, true, "--drive names the drives of the run"},
      {{"--op", "copy", "--drive", "d", "--yes"}, false, "--op copy needs --to"},
      {{"--op", "test", "--drive", "d", "--to", "e"}, false, "--to belongs to"},
      {{"--op", "overwrite", "--drive", "d"}, false, "--op overwrite writes to d: add --yes"},
      {{"--op", "copy", "--drive", "d", "--to", "e"}, false, "--op copy writes to e: add --yes"},
      {{"--op", "test", "--drive", "d", "--repair", "yes"},
       false,
       "--op test --repair yes writes to d"},
      {{"--op", "test", "--drive", "d", "--repair", "maybe"}, false, "--repair 'maybe': yes or no"},
      {{"--op", "overwrite", "--drive", "d", "--fill", "100", "--yes"}, false, "--fill '100'"},
      {{"--op", "overwrite", "--drive", "d", "--fill", "zz", "--yes"}, false, "--fill 'zz'"},
      {{"--op", "read", "--drive", "d", "--fill", "00"}, false, "--fill belongs to"},
      {{"--op", "read", "--drive", "d", "--stamps"}, false, "--stamps belongs to"},
      {{"--op", "test", "--drive", "d", "--check"}, false, "--check belongs to --op read"},
      {{"--op", "test", "--drive", "d", "--first", "-1"}, false, "--first '-1': a sector number"},
      {{"--op", "test", "--drive", "d", "--last", "x"}, false, "--last 'x'"},
      {{"--op", "test", "--drive", "d", "--first", "9", "--last", "8"}, false, "--last is below"},
      {{"--op", "test", "--drive", "d", "--sector-size", "8192"}, false, "--sector-size '8192'"},
      {{"--op", "test", "--drive", "d", "--yes=1"}, false, "--yes takes no value"},
      {{"--op", "test", "--drive", "d", "--drive", "e"}, false, "--drive is given twice"},
      {{"--op", "test", "--drive", "a;b"}, false, "a drive path with ';'"},
  };
  for (const Case& c : cases) {
    const CommandParse parse = ParseCommandLine(c.arguments, c.zeb_drives_set);
    // substr cuts the message to the expected length. An empty or shorter error is returned as it
    // is, so it fails the comparison instead of throwing.
    EXPECT_EQ(parse.error.substr(0, std::string(c.error_start).size()), c.error_start)
        << parse.error;
  }
  // --plan writes nothing, so it needs no --yes.
  EXPECT_EQ(ParseCommandLine({"--op", "overwrite", "--drive", "d", "--plan"}, false).error, "");
}

}  // namespace
}  // namespace zeb
