/*
 * Turns the argument list into a SimScenario, left to right. ParseSimOptions settles each option's
 * name and value and passes them to Apply, which checks the value and stores it. The first error
 * ends the parse, with the options before it already applied to the scenario. Repeated --env,
 * --keys and --drive add up, while a repeated --memory or --clock replaces the earlier value.
 */
#include "platform/sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace zeb {
namespace {

// Accepts digits only, so a sign, a space or an empty text gives nothing; a number too large for
// 64 bits fails in from_chars instead of wrapping.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One or two digits, at most `max`.
std::optional<uint8_t> ParseField(std::string_view text, unsigned max) {
  // The length counts as well as the value: "7" and "07" pass, "007" does not.
  if (text.empty() || text.size() > 2) return std::nullopt;
  const auto value = ParseDecimal(text);
  if (!value || *value > max) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// HH:MM:SS.CC; the hundredths may be left out.
std::optional<TimeOfDay> ParseClock(std::string_view text) {
  const size_t colon1 = text.find(':');
  // A missing first colon carries npos over, so the one test below covers both colons.
  const size_t colon2 = colon1 == std::string_view::npos ? colon1 : text.find(':', colon1 + 1);
  if (colon2 == std::string_view::npos) return std::nullopt;
  const size_t point = text.find('.', colon2);
  const auto hours = ParseField(text.substr(0, colon1), 23);
  const auto minutes = ParseField(text.substr(colon1 + 1, colon2 - colon1 - 1), 59);
  // Without a point the length computed from npos is huge, and substr cuts it at the end of the
  // text.
  const auto seconds = ParseField(text.substr(colon2 + 1, point - colon2 - 1), 59);
  // The digits are a plain count of hundredths, not a decimal fraction: ".5" gives 5, not 50.
  const auto hundredths = point == std::string_view::npos ? std::optional<uint8_t>(0)
                                                          : ParseField(text.substr(point + 1), 99);
  if (!hours || !minutes || !seconds || !hundredths) return std::nullopt;
  return TimeOfDay{*hours, *minutes, *seconds, *hundredths};
}

// A name listed here or in IsFlag also needs its branch in Apply, which otherwise returns no error
// and the option does nothing.
bool TakesValue(std::string_view name) {
  return name == "--env" || name == "--keys" || name == "--memory" || name == "--clock" ||
         name == "--drive";
}

bool IsFlag(std::string_view name) {
  return name == "--no-fpu" || name == "--tones" || name == "--count-fails";
}

// Applies one option; the error text when its value is malformed.
std::string Apply(std::string_view name, const std::string& value, SimScenario& s) {
  if (name == "--env") {
    const size_t equals = value.find('=');
    // Refuses an empty name but allows an empty value. The first '=' splits, so "A=B=C" sets A to
    // "B=C".
    if (equals == 0 || equals == std::string::npos)
      return "--env needs NAME=VALUE, not '" + value + "'";
    std::string upper = value.substr(0, equals);
    // Changes ASCII letters only; the bytes of longer UTF-8 characters pass through unchanged.
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    s.environment.emplace_back(upper, value.substr(equals + 1));
  } else if (name == "--keys") {
    KeyScriptResult keys = ParseKeyScript(value);
    if (!keys.error.empty()) return "--keys: " + keys.error;
    s.keys.insert(s.keys.end(), keys.keys.begin(), keys.keys.end());
  } else if (name == "--memory") {
    const auto bytes = ParseDecimal(value);
    if (!bytes) return "--memory needs a number of bytes, not '" + value + "'";
    // The minimum is taken in 64 bits before the cast; cast first, 4294967297 would become 1.
    s.memory_bytes =
        static_cast<uint32_t>(std::min<uint64_t>(*bytes, ConventionalMemory::kMaxFreeBytes));
  } else if (name == "--clock") {
    const auto clock = ParseClock(value);
    if (!clock) return "--clock needs HH:MM:SS.CC, not '" + value + "'";
    s.start_time = *clock;
  } else if (name == "--drive") {
    // Stored unchecked; a malformed description is reported when the PC is built.
    s.drives.push_back(value);
  } else if (name == "--no-fpu") {
    s.coprocessor = false;
  } else if (name == "--tones") {
    s.print_tones = true;
  } else if (name == "--count-fails") {
    s.count_fails = true;
  }
  return "";
}

}  // namespace

SimOptionsResult ParseSimOptions(const std::vector<std::string>& args) {
  SimOptionsResult result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Reached only where an option is expected: in "--keys --" the second word is the value of
    // --keys.
    if (arg == "--") {
      result.scenario.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       args.end());
      return result;
    }
    const size_t equals = arg.find('=');
    // Without '=' the length is npos and the name is the whole argument.
    const std::string name = arg.substr(0, equals);
    std::string value;
    if (TakesValue(name)) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Steps past the value so the loop does not read it as an option; it may itself begin with
        // dashes.
        value = args[++i];
      } else {
        result.error = "option " + name + " needs a value";
        return result;
      }
    } else if (!IsFlag(name) || equals != std::string::npos) {
      result.error =
          IsFlag(name) ? "option " + name + " takes no value" : "unknown option '" + arg + "'";
      return result;
    }
    result.error = Apply(name, value, result.scenario);
    if (!result.error.empty()) return result;
  }
  return result;
}

}  // namespace zeb
