#include "platform/linux/settings.h"

#include <cstdlib>

#include "platform/linux/disk/queue/read_ahead.h"

namespace zeb {

HostSettings ReadHostSettings(const EnvironmentLookup& lookup) {
  const auto get = [&lookup](const char* name) -> const char* {
    return lookup ? lookup(name) : std::getenv(name);
  };
  HostSettings settings;
  const auto fail = [&settings](std::string line) {
    if (settings.error.empty()) settings.error = std::move(line);
  };
  if (const char* drives = get("ZEB_DRIVES")) settings.drives = drives;

  // Checked before any drive is opened: a script must not reach the machine's disks.
  settings.keys = ReadKeySetting(get("ZEB_KEYS"), get("ZEB_DRIVES"));
  if (!settings.keys.error.empty()) fail(settings.keys.error);

  const QueueDepthSetting depth = ParseQueueDepth(get("ZEB_QUEUE_DEPTH"));
  settings.queue_depth = depth.depth;
  if (!depth.error.empty()) fail(depth.error);

  // ZEB_PIN_CPU=1 keeps the process on one CPU during a run (for comparisons).
  const std::string pin = get("ZEB_PIN_CPU") ? get("ZEB_PIN_CPU") : "";
  if (!pin.empty() && pin != "0" && pin != "1") {
    fail("ZEB_PIN_CPU must be 0 or 1 (kept on one CPU during a run)");
  }
  settings.pin_cpu = pin == "1";
  // ZEB_VERIFY=1: an Overwrite of the dialog that reaches its summary is read back and checked
  // in the same run (a verified wipe).
  const std::string verify = get("ZEB_VERIFY") ? get("ZEB_VERIFY") : "";
  if (!verify.empty() && verify != "0" && verify != "1") {
    fail("ZEB_VERIFY must be 0 or 1 (an Overwrite of the dialog is read back and checked)");
  }
  settings.verify = verify == "1";

  const char* show = get("ZEB_SHOW_NAMES");
  settings.show_names = show == nullptr || std::string(show) != "0";

  settings.record.log = ChooseRunLog(get("ZEB_LOG"), get("XDG_STATE_HOME"), get("HOME"));
  if (const char* report = get("ZEB_REPORT")) settings.record.report_path = report;
  if (const char* map = get("ZEB_MAPFILE")) settings.record.mapfile_path = map;

  const auto optional = [&get](const char* name) -> std::optional<std::string> {
    const char* value = get(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  };
  settings.certificate = {optional("ZEB_CERTIFICATE"),
                          optional("ZEB_OPERATOR"),
                          optional("ZEB_ORGANISATION"),
                          optional("ZEB_CUSTOMER"),
                          optional("ZEB_PAPER"),
                          optional("XDG_CONFIG_HOME"),
                          optional("HOME")};
  return settings;
}

}  // namespace zeb
