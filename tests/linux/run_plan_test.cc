// The plan of a command line run: the range, the drive written, and the refusals that stop it
// before the dialog (simulated drives: nothing of the system is asked).
#include "platform/linux/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/base/host_clock.h"

namespace zeb {
namespace {

struct Planned {
  RunPlan plan;
  std::string json;
};

Planned Plan(const std::vector<std::string>& arguments) {
  const CommandParse parse = ParseCommandLine(arguments, false);
  EXPECT_EQ(parse.error, "");
  RealTimeDriveClock clock;
  const HostDriveTable table = OpenHostDrives(CommandDrivesValue(parse.command).c_str(), clock);
  EXPECT_EQ(table.error, "");
  Planned planned;
  planned.plan = MakeRunPlan(parse.command, table);
  planned.json = PlanJson(parse.command, planned.plan, table);
  return planned;
}

TEST(RunPlanTest, RangeAndTheDriveWritten) {
  const Planned copy = Plan({"--op", "copy", "--drive", "sim:sectors=1000", "--to",
                             "sim:sectors=2000", "--first", "10", "--yes"});
  EXPECT_EQ(copy.plan.first, 10u);
  EXPECT_EQ(copy.plan.last, 999u);
  ASSERT_EQ(copy.plan.drives.size(), 2u);
  EXPECT_FALSE(copy.plan.drives[0].written);
  EXPECT_TRUE(copy.plan.drives[1].written);
  EXPECT_TRUE(copy.plan.refusals.empty());
  EXPECT_NE(copy.json.find("\"would_run\": true"), std::string::npos) << copy.json;
  EXPECT_NE(copy.json.find("\"sectors\": 990"), std::string::npos) << copy.json;
}

TEST(RunPlanTest, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string refusal;  // the start of the only refusal; empty: none
  };
  const Case cases[] = {
      {{"--op", "copy", "--drive", "sim:sectors=1000", "--to", "sim:sectors=999", "--yes"},
       "sim:sectors=999 is too small for the range: it has 999 sectors, the range ends at 999"},
      // The range of a smaller target is enough.
      {{"--op", "copy", "--drive", "sim:sectors=1000", "--to", "sim:sectors=500", "--last", "499",
        "--yes"},
       ""},
      // A Compare writes nothing: a smaller second drive is its business (failed reads).
      {{"--op", "compare", "--drive", "sim:sectors=1000", "--to", "sim:sectors=10"}, ""},
      {{"--op", "test", "--drive", "sim:sectors=1000", "--last", "1000"},
       "the range 0-1000 lies beyond the last sector of sim:sectors=1000"},
      {{"--op", "test", "--drive", "sim:sectors=1000", "--first", "1000"},
       "the range 1000-999 lies beyond"},
      {{"--op", "overwrite", "--drive", "sim:sectors=1000", "--expect-size", "512000", "--yes"},
       ""},
      {{"--op", "overwrite", "--drive", "sim:sectors=1000", "--expect-size", "512", "--yes"},
       "sim:sectors=1000 is not the expected drive: its size is '512000', --expect-size says "
       "'512'"},
      // --expect-* check the target of a Copy, not its source.
      {{"--op", "copy", "--drive", "sim:sectors=100", "--to", "sim:sectors=200", "--yes",
        "--expect-size", "102400"},
       ""},
      {{"--op", "copy", "--drive", "sim:sectors=100", "--to", "sim:sectors=200", "--yes",
        "--expect-size", "51200"},
       "sim:sectors=200 is not the expected drive"},
  };
  for (const Case& c : cases) {
    const Planned planned = Plan(c.arguments);
    if (c.refusal.empty()) {
      EXPECT_TRUE(planned.plan.refusals.empty()) << planned.plan.refusals.front();
      continue;
    }
    ASSERT_EQ(planned.plan.refusals.size(), 1u) << c.refusal;
    EXPECT_EQ(planned.plan.refusals[0].substr(0, c.refusal.size()), c.refusal);
    EXPECT_NE(planned.json.find("\"would_run\": false"), std::string::npos);
  }
}

}  // namespace
}  // namespace zeb
