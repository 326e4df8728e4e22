// libFuzzer target for the texts a scenario is written in: zeb-sim's command line (arguments
// separated by NUL bytes), its drive descriptions and key scripts. Nothing is run; every text
// must be parsed or refused with a message, never crash.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives/drive_description.h"
#include "platform/key_script.h"
#include "platform/sim/sim_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args(1);
  for (char c : text) {
    if (c == '\0') {
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  const zeb::SimOptionsResult options = zeb::ParseSimOptions(args);
  if (options.error.empty()) {
    for (const std::string& drive : options.scenario.drives) {
      const zeb::DriveDescriptionResult parsed = zeb::ParseDriveSpec(drive);
      if (parsed.error.empty() && !parsed.description.sectors && parsed.description.image.empty())
        std::abort();  // accepted a drive with neither a size nor an image
    }
  }
  const zeb::KeyScriptResult keys = zeb::ParseKeyScript(text);
  for (const zeb::ScriptKey& key : keys.keys) {
    if (key.wait_nanos < 0) std::abort();  // time never runs backwards
  }
  const zeb::DriveDescriptionResult drive = zeb::ParseDriveSpec(text);
  if (drive.error.empty() && drive.description.timing.rate_mb_s <= 0) std::abort();
  return 0;
}
