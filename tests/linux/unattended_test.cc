// Starting zeb from a key script: what ZEB_KEYS and ZEB_DRIVES allow.
#include "platform/linux/unattended.h"

#include <gtest/gtest.h>

#include <string>

namespace zeb {
namespace {

TEST(UnattendedTest, KeySettings) {
  struct Case {
    const char* keys;    // ZEB_KEYS, nullptr: unset
    const char* drives;  // ZEB_DRIVES, nullptr: unset
    bool scripted;
    size_t key_count;
    std::string error;  // the start of the error, empty: none
  };
  const Case cases[] = {
      {nullptr, nullptr, false, 0, ""},
      {nullptr, "/dev/loop7", false, 0, ""},
      {"", nullptr, false, 0, ""},
      {"j<Enter><F1><Break>", "a.img", true, 4, ""},
      // Any script needs the drives named: it chooses the operation and the drive itself.
      {"<Esc>", nullptr, true, 1, "a key script (ZEB_KEYS) needs the drives it may use"},
      {"j<wait 2>", nullptr, true, 0, "ZEB_KEYS: '<wait 2>' is not followed by a key"},
      // A malformed script is reported as such, named by its variable.
      {"<Enter><Nope>", "a.img", true, 0, "ZEB_KEYS: bad key '<Nope>'"},
      {"<Enter", "a.img", true, 0, "ZEB_KEYS: unclosed '<'"},
      // An empty ZEB_DRIVES is set: its own check reports it when the drives are opened.
      {"<Esc>", "", true, 1, ""},
  };
  for (const Case& c : cases) {
    const KeySetting setting = ReadKeySetting(c.keys, c.drives);
    const std::string name =
        std::string(c.keys ? c.keys : "(unset)") + " / " + (c.drives ? c.drives : "(unset)");
    EXPECT_EQ(setting.scripted, c.scripted) << name;
    EXPECT_EQ(setting.error.substr(0, c.error.size()), c.error) << name << ": " << setting.error;
    EXPECT_EQ(setting.error.empty(), c.error.empty()) << name;
    if (c.error.empty()) {
      EXPECT_EQ(setting.keys.size(), c.key_count) << name;
    }
  }
}

}  // namespace
}  // namespace zeb
