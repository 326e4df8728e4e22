// zeb-sim's command line.
#include "platform/sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// Checks how ParseSimOptions turns a list of arguments into a SimScenario or an error text.
// Accepted command lines are checked field by field, after an assertion that the error is empty;
// refused ones are compared with the whole message. Each call gets its own argument list and
// returns its own result, so the tests share no state. This first test pins the values that hold
// when an option is absent, which the others rely on being different from what they set.
TEST(SimOptionsTest, DefaultsWithoutOptions) {
  SimOptionsResult r = ParseSimOptions({});
  ASSERT_EQ(r.error, "");
  const SimScenario& s = r.scenario;
  EXPECT_TRUE(s.arguments.empty());
  EXPECT_TRUE(s.environment.empty());
  EXPECT_TRUE(s.keys.empty());
  EXPECT_TRUE(s.drives.empty());
  EXPECT_EQ(s.memory_bytes, ConventionalMemory::kMaxFreeBytes);
  EXPECT_TRUE(s.coprocessor);
  EXPECT_FALSE(s.print_tones);
  EXPECT_FALSE(s.count_fails);
  EXPECT_EQ(
      s.start_time.hours + s.start_time.minutes + s.start_time.seconds + s.start_time.hundredths,
      0);
}

TEST(SimOptionsTest, EveryOptionInBothForms) {
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "--opt=VALUE" : "--opt VALUE");
    // Gives one argument for the joined form and two for the separate form, so both passes of the
    // loop expect the same scenario.
    auto opt = [&](const std::string& name, const std::string& value) {
      return joined ? std::vector<std::string>{name + "=" + value}
                    : std::vector<std::string>{name, value};
    };
    std::vector<std::string> args;
    // Repeated --env, --keys and --drive add up in the order given. Environment names are put in
    // capitals, values keep their case, and the split is at the first equals sign: OS=x=y gives OS
    // and x=y.
    for (auto part : {opt("--env", "comspec=A:\\COMMAND.COM"), opt("--env", "OS=x=y"),
                      opt("--keys", "j<Enter>"), opt("--keys", "<wait 1>x"),
                      opt("--memory", "70000"), opt("--clock", "23:59:58.50"),
                      opt("--drive", "sectors=10"), opt("--drive", "sectors=20,ss=1024")}) {
      args.insert(args.end(), part.begin(), part.end());
    }
    // The first --tones sets the flag; the second stands behind -- and must come out as a plain
    // argument.
    for (const char* flag : {"--no-fpu", "--tones", "--count-fails", "--", "/2K", "--tones"}) {
      args.push_back(flag);
    }
    SimOptionsResult r = ParseSimOptions(args);
    ASSERT_EQ(r.error, "");
    const SimScenario& s = r.scenario;
    EXPECT_EQ(s.environment, (std::vector<std::pair<std::string, std::string>>{
                                 {"COMSPEC", "A:\\COMMAND.COM"}, {"OS", "x=y"}}));
    // j and Enter from the first --keys, then x from the second; the wait is no entry of its own
    // but makes x timed.
    ASSERT_EQ(s.keys.size(), 3u);
    EXPECT_EQ(s.keys[2].code, 'x');
    EXPECT_TRUE(s.keys[2].timed);
    EXPECT_EQ(s.memory_bytes, 70000u);
    EXPECT_EQ(s.start_time.hours, 23);
    EXPECT_EQ(s.start_time.minutes, 59);
    EXPECT_EQ(s.start_time.seconds, 58);
    EXPECT_EQ(s.start_time.hundredths, 50);
    EXPECT_EQ(s.drives, (std::vector<std::string>{"sectors=10", "sectors=20,ss=1024"}));
    EXPECT_FALSE(s.coprocessor);
    EXPECT_TRUE(s.print_tones);
    EXPECT_TRUE(s.count_fails);
    EXPECT_EQ(s.arguments, (std::vector<std::string>{"/2K", "--tones"}))
        << "after -- everything is ZEB's";
  }
}

TEST(SimOptionsTest, ValuesThatLookLikeOptions) {
  // An option that needs a value takes the next argument whatever it looks like, so -- here is two
  // typed hyphens and not the end of the options. The clock accepts single digits, and hundredths
  // may be left out.
  SimOptionsResult r = ParseSimOptions({"--keys", "--", "--clock", "1:2:3"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.scenario.keys.size(), 2u);
  EXPECT_EQ(r.scenario.start_time.hours, 1);
  EXPECT_EQ(r.scenario.start_time.seconds, 3);
  EXPECT_EQ(r.scenario.start_time.hundredths, 0);
}

TEST(SimOptionsTest, MemoryAboveConventionalMemoryIsCapped) {
  // The value fits in 32 unsigned bits but not in 32 signed ones. A number that is merely too big
  // for the PC is cut down, while one too long to be read as a number is an error, as the
  // malformed cases show.
  SimOptionsResult r = ParseSimOptions({"--memory", "4000000000"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.scenario.memory_bytes, ConventionalMemory::kMaxFreeBytes);
}

TEST(SimOptionsTest, MalformedOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The clock cases lie just past each limit: hour 24, minute 60, second 60, hundredth 100. An
  // empty value, as in --memory=, still counts as a value and is refused for its content, unlike
  // --keys with nothing behind it.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"/?"}, "unknown option '/?'"},
      {{"-k"}, "unknown option '-k'"},
      {{"--keys"}, "option --keys needs a value"},
      {{"--drive"}, "option --drive needs a value"},
      {{"--tones=yes"}, "option --tones takes no value"},
      {{"--no-fpu=1"}, "option --no-fpu takes no value"},
      {{"--env", "NOEQUALS"}, "--env needs NAME=VALUE, not 'NOEQUALS'"},
      {{"--env", "=x"}, "--env needs NAME=VALUE, not '=x'"},
      {{"--memory", "lots"}, "--memory needs a number of bytes, not 'lots'"},
      {{"--memory="}, "--memory needs a number of bytes, not ''"},
      {{"--memory", "-5"}, "--memory needs a number of bytes, not '-5'"},
      {{"--memory", "99999999999999999999999"},
       "--memory needs a number of bytes, not '99999999999999999999999'"},
      {{"--clock", "24:00:00.00"}, "--clock needs HH:MM:SS.CC, not '24:00:00.00'"},
      {{"--clock", "12:60:00"}, "--clock needs HH:MM:SS.CC, not '12:60:00'"},
      {{"--clock", "12:00:60"}, "--clock needs HH:MM:SS.CC, not '12:00:60'"},
      {{"--clock", "12:00:00.100"}, "--clock needs HH:MM:SS.CC, not '12:00:00.100'"},
      {{"--clock", "12:00"}, "--clock needs HH:MM:SS.CC, not '12:00'"},
      {{"--clock", "noon"}, "--clock needs HH:MM:SS.CC, not 'noon'"},
      {{"--keys", "<Foo>"}, "--keys: bad key '<Foo>'"},
      {{"--keys=<wait 1>"}, "--keys: '<wait 1>' is not followed by a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(ParseSimOptions(c.args).error, c.error);
  }
}

}  // namespace
}  // namespace zeb
