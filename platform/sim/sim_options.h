// zeb-sim's command line, parsed into a scenario. Also the way tests describe a run in code.
//
//   zeb-sim [OPTION]... [-- ARGUMENT...]
//   --env NAME=VALUE   a DOS environment variable (repeatable; none is set otherwise)
//   --keys TEXT        appends keys to the keyboard script (repeatable; key_script.h)
//   --memory BYTES     the largest free block of conventional memory
//   --no-fpu           no numeric coprocessor
//   --clock HH:MM:SS.CC  the time of day at the start (default 00:00:00.00)
//   --tones            the record also lists the tones played
//   --drive SPEC       adds a hard disk, 80h first (repeatable; drive_from_text.h)
//   --count-fails      BIOS function 08h fails
// An option takes its value as the next argument or after '=' (--keys=TEXT).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/key_script.h"
#include "platform/memory.h"
#include "platform/pc.h"

namespace zeb {

struct SimScenario {
  std::vector<std::string> arguments;                            // ZEB's own, UTF-8
  std::vector<std::pair<std::string, std::string>> environment;  // UTF-8; a later one wins
  std::vector<ScriptKey> keys;
  uint32_t memory_bytes = ConventionalMemory::kMaxFreeBytes;
  bool coprocessor = true;
  TimeOfDay start_time;
  bool print_tones = false;
  std::vector<std::string> drives;  // --drive texts (drive_from_text.h), unit 80h first
  bool count_fails = false;
  // Not an option: told of every transfer before it reaches its drive (BiosDisk's observer).
  std::function<void(const DiskRequest&)> on_request;
};

struct SimOptionsResult {
  SimScenario scenario;
  std::string error;  // one line; empty when the command line is good
};

SimOptionsResult ParseSimOptions(const std::vector<std::string>& args);

}  // namespace zeb
