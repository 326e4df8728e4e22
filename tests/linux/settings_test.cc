// The ZEB_* settings read in one place: values, defaults and the first unusable one.
#include "platform/linux/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/linux/disk/queue/read_ahead.h"

namespace zeb {
namespace {

HostSettings Read(const std::map<std::string, std::string>& env) {
  return ReadHostSettings([&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(SettingsTest, DefaultsWithNothingSet) {
  const HostSettings s = Read({{"HOME", "/root"}});
  EXPECT_EQ(s.error, "");
  EXPECT_FALSE(s.drives.has_value());
  EXPECT_EQ(s.DrivesValue(), nullptr);
  EXPECT_FALSE(s.keys.scripted);
  EXPECT_EQ(s.queue_depth, kQueueDepthByDevice);
  EXPECT_FALSE(s.pin_cpu);
  EXPECT_TRUE(s.show_names);
  EXPECT_EQ(s.record.report_path, "");
}

TEST(SettingsTest, ValuesAsGiven) {
  const HostSettings s = Read({{"ZEB_DRIVES", "a.img"},
                               {"ZEB_KEYS", "<Esc>"},
                               {"ZEB_QUEUE_DEPTH", "1"},
                               {"ZEB_PIN_CPU", "1"},
                               {"ZEB_SHOW_NAMES", "0"},
                               {"ZEB_LOG", "off"},
                               {"ZEB_REPORT", "r.json"},
                               {"ZEB_MAPFILE", "m.map"}});
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(std::string(s.DrivesValue()), "a.img");
  EXPECT_TRUE(s.keys.scripted);
  EXPECT_EQ(s.keys.keys.size(), 1u);
  EXPECT_EQ(s.queue_depth, 1u);
  EXPECT_TRUE(s.pin_cpu);
  EXPECT_FALSE(s.show_names);
  EXPECT_EQ(s.record.log.kind, LogChoice::Kind::kOff);
  EXPECT_EQ(s.record.report_path, "r.json");
  EXPECT_EQ(s.record.mapfile_path, "m.map");
}

TEST(SettingsTest, FirstUnusableSettingIsTheError) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string error_start;
  };
  const Case cases[] = {
      {{{"ZEB_KEYS", "<Esc>"}}, "a key script (ZEB_KEYS) needs"},
      {{{"ZEB_QUEUE_DEPTH", "0"}}, "ZEB_QUEUE_DEPTH"},
      {{{"ZEB_PIN_CPU", "yes"}}, "ZEB_PIN_CPU must be 0 or 1"},
      // Two bad settings: the key script's is named, it is checked first.
      {{{"ZEB_KEYS", "<Nope>"}, {"ZEB_DRIVES", "a.img"}, {"ZEB_PIN_CPU", "2"}}, "ZEB_KEYS: "},
  };
  for (const Case& c : cases) {
    const HostSettings s = Read(c.env);
    EXPECT_EQ(s.error.substr(0, c.error_start.size()), c.error_start) << s.error;
  }
}

}  // namespace
}  // namespace zeb
