/*
 * Maps the text of a prompt to the keystrokes that the parsed command implies for it. Answer tries
 * its patterns from top to bottom and returns at the first that fits, mostly comparing only the
 * fixed text around the bracketed default. Some patterns also require a certain operation. A
 * prompt that fits none, or needs a consent the command lacks, yields a reason instead of keys.
 * Nothing is remembered between calls, so a repeated prompt gets the same answer.
 */
#include "platform/linux/answer_book.h"

#include <charconv>
#include <cstdio>
#include <regex>

namespace zeb {
namespace {

constexpr char kEnter[] = "\r";

// Needs no length check: substr shortens itself to a text smaller than `start`, which then
// compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The size test must come first, as the subtraction would wrap for a shorter text and substr would
// throw.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string YesNo(bool yes) {
  return std::string(yes ? "j" : "n") + kEnter;
}

char MenuLetter(CommandOp op) {
  switch (op) {
    case CommandOp::kTest:
      return 'T';
    case CommandOp::kOverwrite:
      return 'S';
    case CommandOp::kRead:
      return 'L';
    case CommandOp::kCopy:
      return 'K';
    case CommandOp::kCompare:
      return 'V';
  }
  return 'T';
}

// A number beyond 64 bits leaves the value at 0, because from_chars does not store on overflow.
uint64_t Number(const std::string& digits) {
  uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

BookAnswer Keys(std::string keys) {
  return BookAnswer{std::move(keys), ""};
}

BookAnswer NoAnswer(std::string why) {
  return BookAnswer{std::nullopt, std::move(why)};
}

}  // namespace

BookAnswer AnswerBook::Answer(std::string_view prompt) const {
  const Command& c = command_;
  // The start-up questions: the command line is the order to run, in the sector size it names.
  if (StartsWith(prompt, "Soll ZEB dennoch ausgeführt werden [") ||
      StartsWith(prompt, "Soll ZEB dennoch mit dieser Sektorgrösse ausgeführt werden [")) {
    return Keys(YesNo(true));
  }
  // The number prompts: "LABEL (MIN-MAX) [DEFAULT] ?"; the answer must lie within the bounds,
  // or the prompt would be asked again for ever.
  static const std::regex number(
      R"(^(Festplatte|Ziel-Festplatte|Vergleichs-Festplatte|erster Sektor|letzter Sektor) \((\d+)-(\d+)\) \[(\d+)\] \?$)");
  std::match_results<std::string_view::const_iterator> m;
  if (std::regex_match(prompt.begin(), prompt.end(), m, number)) {
    const std::string label = m[1].str();
    const uint64_t min = Number(m[2].str());
    const uint64_t max = Number(m[3].str());
    uint64_t value = 0;
    if (label == "Festplatte") {
      value = c.drive_number;
    } else if (label == "Ziel-Festplatte" || label == "Vergleichs-Festplatte") {
      // The second drive is number 1 whatever drive_number says; the bounds check below refuses it
      // where the prompt does not offer 1.
      value = 1;
    } else if (label == "erster Sektor") {
      value = c.first.value_or(0);
    } else if (!c.last) {
      return Keys(kEnter);  // the default is the drive's last sector
    } else {
      value = *c.last;
    }
    // With drive_number 2, "Festplatte (0-1) [0] ?" gives no keys but "Festplatte 2 lies outside
    // 0-1".
    if (value < min || value > max) {
      return NoAnswer(label + " " + std::to_string(value) + " lies outside " + std::to_string(min) +
                      "-" + std::to_string(max));
    }
    return Keys(std::to_string(value) + kEnter);
  }
  // No pauses: each failure and delay is reported and counted, and the run goes on.
  if (StartsWith(prompt, "Bei Auftreten eines fehlerhaften Zugriffs auf Tastendruck warten [") ||
      StartsWith(prompt, "Bei Auftreten eines 'INT 13 verzögert!' auf Tastendruck warten [")) {
    return Keys(YesNo(false));
  }
  if (prompt == "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?") {
    return Keys(std::string(1, MenuLetter(c.op)) + kEnter);
  }
  if (StartsWith(prompt, "Füllbyte ($00-$FF) [$") && EndsWith(prompt, "] ? $")) {
    if (!c.fill) return Keys(kEnter);
    // Two digits and the terminating zero. The prompt already ends in $, so a fill of 10 is typed
    // as 0A alone.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", *c.fill);
    return Keys(std::string(hex) + kEnter);
  }
  // This question and the next differ in wording and operation: an overwrite is asked whether to
  // write the numbers, a read whether they are present. Under another operation both fall through
  // to the refusal at the end.
  if (StartsWith(prompt,
                 "Sektornummer (Ascii-Klartext ab Offset $10) in die Sektoren schreiben [") &&
      c.op == CommandOp::kOverwrite) {
    return Keys(YesNo(c.stamps));
  }
  if (StartsWith(prompt,
                 "Sektornummer (Ascii-Klartext ab Offset $10) in den Sektoren vorhanden [") &&
      c.op == CommandOp::kRead) {
    return Keys(YesNo(c.stamps));
  }
  if (StartsWith(prompt, "Inhalt der Sektoren auf Füllbyte testen [") && c.op == CommandOp::kRead) {
    return Keys(YesNo(c.check));
  }
  if (StartsWith(prompt, "Wirklich ausführen [")) {
    if (!c.yes) return NoAnswer("the run writes, and --yes was not given");
    return Keys(YesNo(true));
  }
  static const std::regex repair(R"(^Soll Sektor \d+ überschrieben werden \[N\] \?$)");
  if (c.op == CommandOp::kTest && std::regex_match(prompt.begin(), prompt.end(), repair)) {
    // Only a wanted repair needs --yes; without one the answer is n, and nothing is refused.
    if (c.repair && !c.yes) return NoAnswer("--repair yes writes, and --yes was not given");
    return Keys(YesNo(c.repair));
  }
  // The wait after a failure, a delay or a mismatch: go on, and wait no more.
  if (EndsWith(prompt, "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten.") ||
      EndsWith(prompt, "<Ret> fortsetzen, <N>icht auf Taste warten.")) {
    // A bare n without Enter, unlike the answers above.
    return Keys("n");
  }
  return NoAnswer("the command line has no answer for it");
}

}  // namespace zeb
