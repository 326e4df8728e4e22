/*
 * Turns the ZEB_KEYS and ZEB_DRIVES values into a key setting or an error line, decides whether a
 * screen is drawn, and writes finished rows to a descriptor.
 */
#include "platform/linux/unattended.h"

#include "platform/linux/base/write_all.h"

namespace zeb {

KeySetting ReadKeySetting(const char* zeb_keys, const char* zeb_drives) {
  KeySetting setting;
  if (zeb_keys == nullptr || *zeb_keys == '\0') return setting;
  // Set before parsing, so a setting with an error still counts as scripted.
  setting.scripted = true;
  KeyScriptResult parsed = ParseKeyScript(zeb_keys);
  if (!parsed.error.empty()) {
    setting.error = "ZEB_KEYS: " + parsed.error;
    return setting;
  }
  setting.keys = std::move(parsed.keys);
  // Only an unset ZEB_DRIVES is refused here; an empty one passes.
  if (zeb_drives == nullptr) {
    setting.error =
        "a key script (ZEB_KEYS) needs the drives it may use named in ZEB_DRIVES; "
        "the machine's list of disks is used only with a person at the terminal.";
  }
  return setting;
}

bool DrawsScreen(bool scripted, bool input_is_terminal, bool output_is_terminal) {
  return !scripted || (input_is_terminal && output_is_terminal);
}

void RowPrinter::RowFinished(const ScreenRow& row) {
  if (failed_) return;
  failed_ = WriteAll(fd_, RowUtf8(row) + '\n') != 0;
}

}  // namespace zeb
