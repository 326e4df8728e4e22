/*
 * Turns the facts known of a drive into lines of text, wrapped at 80 counted columns. DriveLines
 * takes the lines of DriveNameLines first and appends content, uses, refusals and hints, so both
 * callers name a drive in the same words. Text goes through LineWriter, which appends to a vector
 * shared by the helpers and writes on its last line; one writer must therefore be finished before
 * the next one starts. Strings from the system are escaped before they reach it, since its line
 * breaks rely on a backslash starting an escape.
 */
#include "platform/linux/drives/drive_lines.h"

#include <algorithm>

#include "platform/linux/base/display_text.h"

namespace zeb {

namespace {

constexpr std::string_view kHeadPrefix = "zeb: ";
// Lines after the first stand under the drive number.
constexpr std::string_view kIndent = "     ";

// Items of lines, joined by ", "; what does not fit goes on in an indented continuation line.
// Text comes escaped, so a backslash always starts an escape ("\\" or "\xhh"), kept whole.
class LineWriter {
 public:
  // The vector belongs to the caller and must outlive the writer. Start or StartIndented has to
  // come before Add, because Put appends to the last line and an empty vector has none.
  explicit LineWriter(std::vector<std::string>& lines) : lines_(lines) {}

  void Start(const std::string& head) {
    lines_.emplace_back();
    columns_ = 0;
    // The head is followed by no separator of its own; DriveNameLines sets ": " with Then before
    // the first item.
    next_ = "";
    Put(head);
  }
  void StartIndented() {
    lines_.emplace_back(kIndent);
    columns_ = kIndent.size();
    next_ = "";
  }
  // The separator before the next item (", " otherwise).
  void Then(std::string_view separator) { next_ = separator; }

  // Keeps an item whole where it can. With 70 columns used and ", " pending, an item of 8 columns
  // ends at 80 and stays, while one of 9 moves to a new line. On a line that holds only its indent
  // a move would gain nothing, so Put splits the item there.
  void Add(const std::string& item) {
    // A separator that is one blank, as after "gpt:", leaves nothing behind at a break:
    // find_last_not_of gives npos, and npos + 1 is 0.
    std::string_view separator = next_;
    if (!separator.empty() && columns_ > kIndent.size() &&
        columns_ + separator.size() + DisplayColumns(item) > kDriveLineColumns) {
      // The separator's comma or colon stays at the end of the full line.
      Put(std::string(separator.substr(0, separator.find_last_not_of(' ') + 1)));
      StartIndented();
      separator = "";
    }
    Put(std::string(separator));
    Put(item);
    // A separator set by Then holds for one item; after it the comma is back.
    next_ = ", ";
  }

 private:
  // Writes text, going on in a continuation line where a line is full.
  void Put(const std::string& text) {
    // Advances by units that must not be split: an escape of 2 or 4 bytes, or a UTF-8 character
    // together with its continuation bytes (10xxxxxx). An escape takes one column for each byte, a
    // character counts as one column however many bytes it has.
    size_t at = 0;
    while (at < text.size()) {
      size_t unit = 1;
      if (text[at] == '\\') {
        unit = at + 1 < text.size() && text[at + 1] == 'x' ? 4 : 2;
      } else {
        while (at + unit < text.size() &&
               (static_cast<unsigned char>(text[at + unit]) & 0xC0) == 0x80) {
          ++unit;
        }
      }
      // Text that ends inside an escape has fewer bytes left than the unit asks for; the width
      // must count only those present.
      unit = std::min(unit, text.size() - at);
      const size_t width = text[at] == '\\' ? unit : 1;
      // A continuation line has 75 columns free and a unit needs at most 4, so the unit always
      // fits after one break.
      if (columns_ + width > kDriveLineColumns) {
        lines_.emplace_back(kIndent);
        columns_ = kIndent.size();
      }
      lines_.back().append(text, at, unit);
      columns_ += width;
      at += unit;
    }
  }

  std::vector<std::string>& lines_;
  size_t columns_ = 0;
  // A view, not a copy: text given to Then must live until the next Add, which the literals passed
  // here do.
  std::string_view next_;
};

std::string Head(size_t number, const DriveFacts& facts) {
  return std::string(kHeadPrefix) + "Festplatte " + std::to_string(number) + " = " +
         EscapeForDisplay(facts.path);
}

// A label in quotes; a quote inside it is escaped, so that a label cannot end its quotes and
// pass for further partitions ("EFI\x22, sda2 ext4 \x22root").
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  // Quotes are replaced after the escaping; the other way round, the backslash of \x22 would be
  // escaped itself.
  for (char c : EscapeForDisplay(text)) {
    if (c == '"') {
      quoted += "\\x22";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// A drive with 512-byte sectors on a 4096-byte medium gives "512-byte sectors, 4096 physical". If
// it stands for 4096 over a logical size of 512, the items are "4096-byte sectors, 512 logical",
// and the equal physical size is left out.
void SizeItems(const DriveFacts& facts, LineWriter& out) {
  // A block device of size 0 gets no size item; a drive of another kind shows "0 bytes (0B)".
  if (facts.size_bytes != 0 || facts.kind != DriveKind::kBlockDevice) {
    out.Add(std::to_string(facts.size_bytes) + " bytes (" + BinarySize(facts.size_bytes) + ")");
  }
  // The sector size the drive stands for; a device's own sizes where they differ from it.
  const uint32_t sector = facts.sector_bytes != 0 ? facts.sector_bytes : facts.logical_sector_bytes;
  if (sector != 0) out.Add(std::to_string(sector) + "-byte sectors");
  if (facts.kind == DriveKind::kBlockDevice && facts.logical_sector_bytes != 0 &&
      facts.logical_sector_bytes != sector) {
    out.Add(std::to_string(facts.logical_sector_bytes) + " logical");
  }
  if (facts.physical_sector_bytes != 0 && facts.physical_sector_bytes != sector) {
    out.Add(std::to_string(facts.physical_sector_bytes) + " physical");
  }
}

void IdentityLine(const DriveFacts& facts, std::vector<std::string>& lines) {
  // The items are gathered first because StartIndented adds its line at once; a drive with none of
  // these facts would otherwise leave a blank line.
  std::vector<std::string> items;
  if (!facts.model.empty()) items.push_back(EscapeForDisplay(facts.model));
  if (!facts.serial.empty()) items.push_back("serial " + EscapeForDisplay(facts.serial));
  if (!facts.transport.empty()) items.push_back(facts.transport);
  if (!facts.backing_file.empty()) {
    items.push_back("backing file " + EscapeForDisplay(facts.backing_file));
  }
  if (facts.rotational.has_value()) {
    items.push_back(*facts.rotational ? "rotational" : "not rotational");
  }
  if (items.empty()) return;
  LineWriter out(lines);
  out.StartIndented();
  for (const std::string& item : items) out.Add(item);
}

void WordsLine(const std::string& text, std::vector<std::string>& lines);

// Writes nothing when the content was neither read nor timed out, so "no partition table or file
// system found" is said only of content that was read. A partition table takes precedence over a
// file system found on the whole drive.
void ContentLine(const DriveFacts& facts, std::vector<std::string>& lines) {
  if (facts.content_unanswered && !facts.content_read) {
    WordsLine("content not read: the drive did not answer within " +
                  std::to_string(kContentProbeSeconds) + " s",
              lines);
    return;
  }
  if (!facts.content_read) return;
  LineWriter out(lines);
  out.StartIndented();
  if (!facts.table_type.empty()) {
    out.Add(EscapeForDisplay(facts.table_type) + ":");
    out.Then(" ");
    if (facts.partitions.empty()) out.Add("no partitions");
    for (const PartitionFacts& partition : facts.partitions) {
      std::string item = partition.name.empty() ? "part " + std::to_string(partition.number)
                                                : EscapeForDisplay(partition.name);
      if (!partition.fs_type.empty()) item += " " + EscapeForDisplay(partition.fs_type);
      if (!partition.label.empty()) item += " " + Quoted(partition.label);
      out.Add(item);
    }
  } else if (!facts.fs_type.empty()) {
    out.Add(EscapeForDisplay(facts.fs_type) +
            (facts.fs_label.empty() ? "" : " " + Quoted(facts.fs_label)));
  } else {
    out.Add("no partition table or file system found");
  }
}

// The text is a single item on a fresh line, so Add never moves it and Put breaks it at the column
// limit, even inside a word.
void WordsLine(const std::string& text, std::vector<std::string>& lines) {
  LineWriter out(lines);
  out.StartIndented();
  out.Add(text);
}

}  // namespace

// For 500107862016 the exponent stops at 30: whole is 465, the remainder is 780 of 1024, and (780
// + 50) / 100 gives 8, hence "465.8G". The limit of 60 keeps the shift below 64 bits and the index
// within the units.
std::string BinarySize(uint64_t bytes) {
  static constexpr char kUnits[] = "BKMGTPE";
  int exponent = 0;
  while (exponent < 60 && bytes >= (uint64_t{1} << (exponent + 10))) exponent += 10;
  if (exponent == 0) return std::to_string(bytes) + "B";
  uint64_t whole = bytes >> exponent;
  uint64_t fraction = bytes & ((uint64_t{1} << exponent) - 1);
  // One decimal, rounded from the remainder in 1024ths.
  fraction = ((fraction >> (exponent - 10)) + 50) / 100;
  // Remainders from 950 of 1024 upwards round to ten tenths and carry. The unit is not chosen
  // again, so 1048575 bytes read "1024K".
  if (fraction == 10) {
    ++whole;
    fraction = 0;
  }
  std::string text = std::to_string(whole);
  if (fraction != 0) text += "." + std::to_string(fraction);
  return text + kUnits[exponent / 10];
}

// Only arguments of exactly three characters count, with either case of the K. "/4K" followed by
// "/1k" gives 1024; "/8K" changes nothing.
uint32_t SwitchSectorBytes(const std::vector<std::string>& arguments) {
  uint32_t bytes = 512;
  for (const std::string& argument : arguments) {
    if (argument.size() != 3 || argument[0] != '/' || (argument[2] != 'k' && argument[2] != 'K')) {
      continue;
    }
    if (argument[1] == '1') bytes = 1024;
    if (argument[1] == '2') bytes = 2048;
    if (argument[1] == '4') bytes = 4096;
  }
  return bytes;
}

std::vector<std::string> DriveNameLines(size_t number, const DriveFacts& facts) {
  std::vector<std::string> lines;
  LineWriter out(lines);
  out.Start(Head(number, facts));
  out.Then(": ");
  if (!facts.accessible) {
    // The reason takes the place of the sizes behind the path, and whatever sizes are known start
    // a line of their own.
    out.Add(EscapeForDisplay(facts.no_access));
    out.StartIndented();
  }
  SizeItems(facts, out);
  IdentityLine(facts, lines);
  return lines;
}

std::vector<std::string> DriveLines(size_t number, const DriveFacts& facts,
                                    uint32_t switch_sector_bytes) {
  std::vector<std::string> lines = DriveNameLines(number, facts);
  ContentLine(facts, lines);
  for (const DriveFacts::Mount& mount : facts.mounts) {
    WordsLine("in use: " + EscapeForDisplay(mount.device) + " mounted on " +
                  EscapeForDisplay(mount.mount_point) + "; writes will be refused",
              lines);
  }
  for (const std::string& swap : facts.swaps) {
    WordsLine("in use: " + EscapeForDisplay(swap) + " used as swap; writes will be refused", lines);
  }
  for (const std::string& holder : facts.holders) {
    WordsLine("in use: held by " + EscapeForDisplay(holder) + "; writes will be refused", lines);
  }
  // zeb does not write an image file that a loop device stands on: the loop device may be
  // mounted or written by others.
  const std::string backs_refused =
      facts.kind == DriveKind::kImageFile ? "; writes will be refused" : "";
  for (const std::string& loop : facts.backs) {
    WordsLine("backs " + EscapeForDisplay(loop) + backs_refused, lines);
  }
  // What stands deeper on the drive (through loop devices, overlays, a mount of the image
  // file), where the lines above have not said it already.
  std::vector<std::string> said;
  // These strings stay unescaped and must match the wording of write_refusals character for
  // character, or a use is reported twice. A mount of /dev/sdb2 on / becomes "/dev/sdb2 mounted on
  // /", and an equal refusal is skipped below.
  for (const DriveFacts::Mount& mount : facts.mounts) {
    said.push_back(mount.device + " mounted on " + mount.mount_point);
  }
  for (const std::string& swap : facts.swaps) said.push_back(swap + " used as swap");
  for (const std::string& holder : facts.holders) said.push_back("held by " + holder);
  // Only for an image file did the "backs" line already say that writes will be refused; for other
  // drives such a refusal still has to be printed.
  if (facts.kind == DriveKind::kImageFile) {
    for (const std::string& loop : facts.backs) said.push_back(loop + " stands on this drive");
  }
  for (const std::string& refusal : facts.write_refusals) {
    if (std::find(said.begin(), said.end(), refusal) != said.end()) continue;
    WordsLine("in use: " + EscapeForDisplay(refusal) + "; writes will be refused", lines);
  }
  if (facts.flock_only) {
    WordsLine("no byte-range locks on this file system: writes hold the flock alone", lines);
  }
  // 512 is what SwitchSectorBytes gives without a switch, so only larger sizes need the hint: 4096
  // / 1024 makes "/4K".
  if (facts.accessible && facts.sector_bytes > 512 && facts.sector_bytes != switch_sector_bytes) {
    const std::string option = "/" + std::to_string(facts.sector_bytes / 1024) + "K";
    WordsLine(std::to_string(facts.sector_bytes) + "-byte sectors: start zeb with " + option +
                  ", or every request fails",
              lines);
  }
  return lines;
}

}  // namespace zeb
