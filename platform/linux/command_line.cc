/*
 * Turns the arguments into a Command or a one-line error. ParseCommandLine walks them once: it
 * splits each option, refuses unknown and repeated names, and lets Apply check and store one value
 * at a time. CheckTogether runs after the walk, since its rules span several options that may come
 * in any order. Parsing stops at the first error, and the Command may then be only partly filled.
 * CommandDrivesValue joins the drive paths with semicolons, which is why CheckTogether refuses a
 * path that contains one.
 */
#include "platform/linux/command_line.h"

#include <charconv>
#include <string_view>

namespace zeb {
namespace {

// Decimal digits only, and the whole text must be used: "12x", "-1", "+1" and " 1" all fail, as
// does a number too large for 64 bits, which from_chars reports as an error.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint8_t> ParseFill(std::string_view text) {
  // The prefix goes only when something follows it. "0x1F" becomes "1F" and gives 31, while a bare
  // "0x" stays whole and fails below, because parsing stops at the x.
  if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    text.remove_prefix(2);
  }
  // At most two digits are let through, so the value is at most 255 and the cast at the end loses
  // nothing.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<CommandOp> ParseOp(std::string_view text) {
  if (text == "test") return CommandOp::kTest;
  if (text == "overwrite" || text == "wipe") return CommandOp::kOverwrite;
  if (text == "read") return CommandOp::kRead;
  if (text == "copy") return CommandOp::kCopy;
  if (text == "compare") return CommandOp::kCompare;
  return std::nullopt;
}

// The options that take a value; the others are flags.
bool TakesValue(std::string_view name) {
  for (std::string_view option : {"op", "drive", "to", "first", "last", "fill", "repair",
                                  "sector-size", "expect-serial", "expect-model", "expect-size"}) {
    if (name == option) return true;
  }
  return false;
}

bool IsFlag(std::string_view name) {
  return name == "stamps" || name == "check" || name == "yes" || name == "plan";
}

// One option with its value: an error line, or empty.
std::string Apply(Command& c, std::string_view name, const std::string& value) {
  const std::string option = "--" + std::string(name);
  // Builds the error line from what was typed, so "--fill GG" reports --fill 'GG' and then what
  // was wanted.
  const auto bad = [&option, &value](const char* wanted) {
    return option + " '" + value + "': " + wanted;
  };
  if (name == "op") {
    const std::optional<CommandOp> op = ParseOp(value);
    if (!op) return bad("test, wipe, overwrite, read, copy or compare");
    c.run = true;
    c.op = *op;
    // Both spellings parse to kOverwrite, so the typed word is what sets a wipe apart. From here
    // on c.verify carries that difference.
    if (value == "wipe") {
      c.verify = true;
      c.stamps = true;
    }
  } else if (name == "drive") {
    c.drive = value;
  } else if (name == "to") {
    c.to = value;
  } else if (name == "first") {
    c.first = ParseNumber(value);
    if (!c.first) return bad("a sector number");
  } else if (name == "last") {
    // For "end" c.last stays without a value, the same as when the option is not given.
    if (value != "end") {
      c.last = ParseNumber(value);
      if (!c.last) return bad("a sector number or end");
    }
  } else if (name == "fill") {
    c.fill = ParseFill(value);
    if (!c.fill) return bad("a byte in hexadecimal, 00 to FF");
  } else if (name == "repair") {
    if (value != "yes" && value != "no") return bad("yes or no");
    c.repair = value == "yes";
  } else if (name == "sector-size") {
    const std::optional<uint64_t> size = ParseNumber(value);
    if (!size || (*size != 512 && *size != 1024 && *size != 2048 && *size != 4096)) {
      return bad("512, 1024, 2048 or 4096");
    }
    c.sector_size = static_cast<uint32_t>(*size);
  } else if (name == "expect-serial") {
    c.expect_serial = value;
  } else if (name == "expect-model") {
    c.expect_model = value;
  } else if (name == "expect-size") {
    c.expect_size = ParseNumber(value);
    if (!c.expect_size) return bad("the size in bytes");
  }
  return "";
}

// What the options of a run say together: an error line, or empty.
std::string CheckTogether(const Command& c, const std::vector<std::string>& given,
                          bool zeb_drives_set) {
  // Looks at the names that were typed, not at the values stored. "--repair no" leaves c.repair at
  // its default, so only this list shows that the option was there.
  const auto was_given = [&given](std::string_view name) {
    for (const std::string& g : given) {
      if (g == name) return true;
    }
    return false;
  };
  // Without --op the default kTest in c.op means nothing, so this case has to leave before the
  // rules that look at the operation.
  if (!c.run) {
    if (!given.empty()) return "--" + given.front() + " belongs to a run: add --op";
    return "";
  }
  const std::string op = std::string("--op ") + (c.verify ? "wipe" : OperationName(c.op));
  // Catches an empty value such as "--drive=" as well as a missing option.
  if (c.drive.empty()) return op + " needs --drive";
  if (zeb_drives_set) return "--drive names the drives of the run: leave ZEB_DRIVES unset";
  const bool two = c.op == CommandOp::kCopy || c.op == CommandOp::kCompare;
  if (two && c.to.empty()) return op + " needs --to";
  if (!two && was_given("to")) return "--to belongs to --op copy or --op compare";
  for (const std::string* path : {&c.drive, &c.to}) {
    if (path->find(';') != std::string::npos) {
      return "a drive path with ';' cannot be named: '" + *path + "'";
    }
  }
  // Equal numbers pass and name a range of one sector. When either end is open there is nothing to
  // compare.
  if (c.first && c.last && *c.last < *c.first) return "--last is below --first";
  // A wipe passes here and in the --stamps rule because its operation is kOverwrite; for the same
  // reason the --check rule refuses --check beside it.
  if (was_given("fill") &&
      !(c.op == CommandOp::kOverwrite || (c.op == CommandOp::kRead && c.check) ||
        (c.op == CommandOp::kTest && c.repair))) {
    return "--fill belongs to --op overwrite, --op read --check and --op test --repair yes";
  }
  if (c.stamps && !(c.op == CommandOp::kOverwrite || (c.op == CommandOp::kRead && c.check))) {
    return "--stamps belongs to --op overwrite and --op read --check";
  }
  if (c.check && c.op != CommandOp::kRead) return "--check belongs to --op read";
  if (was_given("repair") && c.op != CommandOp::kTest) return "--repair belongs to --op test";
  // Comes last, so a request to add --yes appears only for a command that is otherwise consistent.
  // A plan needs no --yes.
  if (c.Writes() && !c.yes && !c.plan) {
    return op + (c.op == CommandOp::kTest ? " --repair yes" : "") + " writes to " +
           c.CheckedDrive() + ": add --yes to let it";
  }
  return "";
}

}  // namespace

const char* OperationName(CommandOp op) {
  switch (op) {
    case CommandOp::kTest:
      return "test";
    case CommandOp::kOverwrite:
      return "overwrite";
    case CommandOp::kRead:
      return "read";
    case CommandOp::kCopy:
      return "copy";
    case CommandOp::kCompare:
      return "compare";
  }
  return "?";
}

// A Test counts as writing only with repair on. CheckTogether relies on this to ask for --yes, so
// a new operation that writes must be added here.
bool Command::Writes() const {
  return op == CommandOp::kOverwrite || op == CommandOp::kCopy ||
         (op == CommandOp::kTest && repair);
}

std::vector<std::string> Command::Drives() const {
  std::vector<std::string> drives = {drive};
  if (!to.empty()) drives.push_back(to);
  return drives;
}

// Returns a reference into the Command, so it must not outlive it.
const std::string& Command::CheckedDrive() const {
  return op == CommandOp::kCopy ? to : drive;
}

CommandParse ParseCommandLine(const std::vector<std::string>& arguments, bool zeb_drives_set) {
  CommandParse parse;
  Command& c = parse.command;
  std::vector<std::string> given;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An argument without the two dashes, such as "/4K" or "-x", goes to the dialog unchecked and
    // in its given order.
    if (argument.substr(0, 2) != "--") {
      c.dialog_arguments.push_back(argument);
      continue;
    }
    std::string name = argument.substr(2);
    std::optional<std::string> value;
    // Splits at the first '=' only, so "--drive=a=b" gives the value "a=b". "--fill=" gives an
    // empty value, which differs from no value and does not take the next argument.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (!TakesValue(name) && !IsFlag(name)) {
      parse.error = "unknown option " + argument + " (zeb --help lists the options)";
      return parse;
    }
    // Refusing repeats means that no later value can silently replace an earlier one, such as a
    // second --drive.
    for (const std::string& g : given) {
      if (g == name) {
        parse.error = "--" + name + " is given twice";
        return parse;
      }
    }
    given.push_back(name);
    if (IsFlag(name)) {
      if (value) {
        parse.error = "--" + name + " takes no value";
        return parse;
      }
      if (name == "stamps") c.stamps = true;
      if (name == "check") c.check = true;
      if (name == "yes") c.yes = true;
      if (name == "plan") c.plan = true;
      continue;
    }
    if (!value) {
      if (i + 1 == arguments.size()) {
        parse.error = "--" + name + " needs a value";
        return parse;
      }
      // The increment makes the loop step over the value, so it is not read as an argument of its
      // own.
      value = arguments[++i];
    }
    if (std::string error = Apply(c, name, *value); !error.empty()) {
      parse.error = std::move(error);
      return parse;
    }
  }
  if (std::string error = CheckTogether(c, given, zeb_drives_set); !error.empty()) {
    parse.error = std::move(error);
    return parse;
  }
  // 512 is the default and needs no switch; 1024, 2048 and 4096 become "/1K", "/2K" and "/4K".
  // Apply has already refused other sizes.
  if (c.run && c.sector_size != 512) {
    c.dialog_arguments.push_back("/" + std::to_string(c.sector_size / 1024) + "K");
  }
  return parse;
}

std::string CommandDrivesValue(const Command& command) {
  std::string value;
  for (const std::string& path : command.Drives()) {
    if (!value.empty()) value += ';';
    value += path;
    // Paths that start with "sim:" get no size suffix. With 4096, the drives /dev/sda and sim:x
    // give "/dev/sda,ss=4096;sim:x".
    if (command.sector_size != 512 && path.substr(0, 4) != "sim:") {
      value += ",ss=" + std::to_string(command.sector_size);
    }
  }
  return value;
}

}  // namespace zeb
