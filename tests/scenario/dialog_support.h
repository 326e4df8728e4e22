// Small helpers shared by the scenario tests of start-up, the confirmations, the signals, the
// line editor and the prompts.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_command.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace dialog {

inline constexpr std::string_view kBanner =
    "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****";
inline constexpr std::string_view kUsage = "Hilfe : zeb /?, /help oder /hilfe";
inline constexpr std::string_view kPausePrompt = "Bitte Taste drücken.. (Abbruch mit <ESC>)";
inline constexpr std::string_view kEscHint = "Abbruch mit <ESC>.";
// The environment of a PC booted from drive A:: no boot warning.
inline constexpr std::string_view kBootedFromA = "COMSPEC=A:\\COMMAND.COM";

// Signal kind 2.
inline const std::vector<SimTone> kShortTone = {{1000, 100}};
// Signal kind 3: 70 Hz falling by 3 Hz to 40 Hz, each 30 ms, then 37 Hz for 300 ms.
inline const std::vector<SimTone> kErrorSweep = {{70, 30}, {67, 30}, {64, 30}, {61, 30},
                                                 {58, 30}, {55, 30}, {52, 30}, {49, 30},
                                                 {46, 30}, {43, 30}, {40, 30}, {37, 300}};

// The tone sequences one after another.
inline std::vector<SimTone> Tones(const std::vector<std::vector<SimTone>>& parts) {
  std::vector<SimTone> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Tones as zeb-sim prints them ("1000/100 70/30"), for readable comparisons.
inline std::string ToneText(const std::vector<SimTone>& tones) {
  std::string text;
  for (const SimTone& tone : tones) {
    if (!text.empty()) text += ' ';
    text += std::to_string(tone.hz) + "/" + std::to_string(tone.ms);
  }
  return text;
}

// The record (scrolled-off rows and the screen) without the empty rows at its end.
inline std::vector<std::string> Record(const SimOutcome& outcome) {
  std::vector<std::string> rows = outcome.run->RecordRows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// What start-up writes before it looks at the switches.
inline std::vector<std::string> BannerRows() {
  return {"", std::string(kBanner), ""};
}

// What start-up writes when it returns: banner and usage line.
inline std::vector<std::string> StartUpRows() {
  std::vector<std::string> rows = BannerRows();
  rows.insert(rows.end(), {std::string(kUsage), ""});
  return rows;
}

inline std::vector<std::string> Concat(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Runs `program` on the simulated PC with the given key script and further zeb-sim options.
inline SimOutcome RunKeys(const SimProgram& program, const std::string& keys,
                          std::vector<std::string> options = {}) {
  if (!keys.empty()) options.insert(options.end(), {"--keys", keys});
  return RunScenarioWith(program, options);
}

// Cursor position at the end of the run, counting from 1.
struct Cursor {
  int row = 0;
  int column = 0;
  bool operator==(const Cursor&) const = default;
};
inline Cursor CursorOf(const SimOutcome& outcome) {
  const ScreenModel& screen = outcome.run->pc->Screen();
  return {screen.CursorRow(), screen.CursorColumn()};
}
inline std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << "(" << c.row << ", " << c.column << ")";
}

}  // namespace dialog
}  // namespace zeb
