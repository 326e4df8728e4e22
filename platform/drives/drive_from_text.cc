/*
 * Turns the SPEC text of a simulated drive into a stack of drive objects. The text is split at
 * commas, each item is checked and recorded in a DriveDescription, and only a description without
 * errors is built: first the store, then the layers around it. Failures travel as an error text
 * beside a null drive, and the first one ends the work. An image is thus not opened until the
 * whole text has been accepted.
 */
#include "platform/drives/drive_from_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <vector>

#include "platform/drives/drive_description.h"
#include "platform/drives/image_drive.h"
#include "platform/drives/profile_layer.h"
#include "platform/drives/sparse_drive.h"

namespace zeb {
namespace {

// Serves as the limit both for the size in sectors= and for sector numbers in fault and slow
// ranges. Those numbers are not compared with the drive's size here, which for an image is not yet
// known.
constexpr uint64_t kMaxSector = SparseDrive::kMaxSectors;

// Returns at least one part and keeps empty ones: "a,,b" gives three, and an empty text gives one
// empty part. The callers rely on this to notice missing values.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // In the last round end is npos; the length is then far too large and substr cuts it to the
    // rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Decimal digits only, no sign, at most `max`.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits fails through ec, a smaller one above the limit through the last test;
  // max itself is allowed.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// One or two hex digits.
std::optional<uint8_t> ParseHexByte(std::string_view text) {
  // Two digits cannot exceed FFh, so the cast below loses nothing. A prefix is refused: in "0x"
  // the conversion stops at the x.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<uint8_t> ParseStatus(std::string_view text) {
  const auto status = ParseHexByte(text);
  if (!status || *status == 0) return std::nullopt;  // status 0 would be a fault that succeeds
  return status;
}

// A finite decimal number >= 0 (digits and one optional point).
std::optional<double> ParseReal(std::string_view text) {
  // from_chars would also take a minus sign, an exponent, "inf" or "nan", so the characters are
  // filtered first. "1.2.3" gets through the filter but leaves a rest, which the test of end
  // refuses.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A or A-B, A <= B.
std::optional<SectorRange> ParseRange(std::string_view text) {
  // Without a dash, substr takes the whole text and the range is one sector: "7" gives 7 to 7.
  // "5-" is refused, because its second number is empty.
  const size_t dash = text.find('-');
  const auto first = ParseDecimal(text.substr(0, dash), kMaxSector);
  if (!first) return std::nullopt;
  if (dash == std::string_view::npos) return SectorRange{*first, *first};
  const auto last = ParseDecimal(text.substr(dash + 1), kMaxSector);
  if (!last || *last < *first) return std::nullopt;
  return SectorRange{*first, *last};
}

// A-B:HH with -B and :HH optional.
std::optional<SectorFault> ParseFault(std::string_view text) {
  const auto parts = Split(text, ':');
  if (parts.size() > 2) return std::nullopt;
  const auto range = ParseRange(parts[0]);
  if (!range) return std::nullopt;
  // Without a status in the text, the default of SectorFault stays. "100-103:10" covers four
  // sectors with status 10h.
  SectorFault fault{*range};
  if (parts.size() == 2) {
    const auto status = ParseStatus(parts[1]);
    if (!status) return std::nullopt;
    fault.status = *status;
  }
  return fault;
}

// A:N:HH with :HH optional.
std::optional<FlakyFault> ParseFlaky(std::string_view text) {
  const auto parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const auto sector = ParseDecimal(parts[0], kMaxSector);
  // The limit makes the narrowing to 32 bits below exact; 0 failures are accepted.
  const auto failures = ParseDecimal(parts[1], UINT32_MAX);
  if (!sector || !failures) return std::nullopt;
  FlakyFault flaky{*sector, static_cast<uint32_t>(*failures)};
  if (parts.size() == 3) {
    const auto status = ParseStatus(parts[2]);
    if (!status) return std::nullopt;
    flaky.status = *status;
  }
  return flaky;
}

// A-B:MS with -B optional.
std::optional<SlowRange> ParseSlow(std::string_view text) {
  // The time is required here, unlike the status of a fault: "0-99:2.5" gives sectors 0 to 99 an
  // extra 2.5 ms.
  const auto parts = Split(text, ':');
  if (parts.size() != 2) return std::nullopt;
  const auto range = ParseRange(parts[0]);
  const auto extra_ms = ParseReal(parts[1]);
  if (!range || !extra_ms) return std::nullopt;
  return SlowRange{*range, *extra_ms};
}

std::string Quoted(std::string_view item) {
  return "'" + std::string(item) + "'";
}

// Applies one key=value item; false when the value is malformed.
bool ApplyItem(std::string_view key, std::string_view value, DriveDescription& d) {
  if (key == "sectors") {
    d.sectors = ParseDecimal(value, kMaxSector);
    return d.sectors.has_value();
  }
  if (key == "image") {
    d.image = std::string(value);
    return !value.empty();
  }
  if (key == "ss") {
    // The limit of 4096 only bounds the number; IsSectorSize then picks out the four permitted
    // sizes.
    const auto size = ParseDecimal(value, 4096);
    if (!size || !IsSectorSize(*size)) return false;
    d.sector_size = static_cast<uint32_t>(*size);
    return true;
  }
  if (key == "ext") {
    using Support = DriveExtensions::Support;
    if (value == "yes")
      d.extensions.support = Support::kPresent;
    else if (value == "no")
      d.extensions.support = Support::kAbsent;
    else if (value == "nopacket")
      d.extensions.support = Support::kNoPacket;
    else
      return false;
    return true;
  }
  if (key == "ver") {
    const auto version = ParseHexByte(value);
    if (!version) return false;
    d.extensions.version = *version;
    return true;
  }
  if (key == "params") {
    // The only value is "fail". The flag is set before that is checked, but any other value makes
    // the whole SPEC an error.
    d.parameters_readable = false;
    return value == "fail";
  }
  if (key == "bad" || key == "wbad") {
    // Both keys share one grammar and differ only in the list they add to: bad fills the read
    // faults, wbad the write faults.
    const auto fault = ParseFault(value);
    if (!fault) return false;
    (key == "bad" ? d.faults.read_faults : d.faults.write_faults).push_back(*fault);
    return true;
  }
  if (key == "flaky") {
    const auto flaky = ParseFlaky(value);
    if (!flaky) return false;
    d.faults.flaky.push_back(*flaky);
    return true;
  }
  if (key == "slow") {
    const auto slow = ParseSlow(value);
    if (!slow) return false;
    d.timing.slow.push_back(*slow);
    return true;
  }
  if (key == "rate") {
    const auto rate = ParseReal(value);
    // A rate must be above 0, whereas a latency of 0 is accepted below.
    if (!rate || *rate <= 0) return false;
    d.timing.rate_mb_s = *rate;
    return true;
  }
  if (key == "latency") {
    const auto latency = ParseReal(value);
    if (!latency) return false;
    d.timing.latency_ms = *latency;
    return true;
  }
  // An unknown key is reported in the same way as a malformed value.
  return false;
}

// These keys append to a list, so each occurrence counts. The others set a single value, and a
// second one would silently replace the first.
bool Repeatable(std::string_view key) {
  return key == "bad" || key == "wbad" || key == "flaky" || key == "slow";
}

}  // namespace

DriveDescriptionResult ParseDriveSpec(std::string_view spec) {
  DriveDescriptionResult result;
  DriveDescription& d = result.description;
  std::set<std::string, std::less<>> seen;
  // Holds the item that named the store, as a view into spec, so that a conflict can quote it.
  std::string_view size_item;
  for (std::string_view item : Split(spec, ',')) {
    if (item.empty()) {
      result.error = "empty item in drive " + Quoted(spec);
      return result;
    }
    const size_t equals = item.find('=');
    // Without '=' the key is the whole item. So "heal" is entered in `seen` under its own name and
    // a second "heal" is refused, while "heal=1" goes to ApplyItem and fails as an unknown key.
    const std::string_view key = item.substr(0, equals);
    if (item == "heal") {
      d.faults.heal = true;
    } else if (equals == std::string_view::npos || !ApplyItem(key, item.substr(equals + 1), d)) {
      result.error = "bad item " + Quoted(item);
      return result;
    }
    // Reached only with a valid value, so a malformed repetition is reported as a bad item.
    if (!Repeatable(key) && !seen.insert(std::string(key)).second) {
      result.error = "repeated item " + Quoted(item);
      return result;
    }
    // Two sectors= items were already stopped as repeated, so only a mixture conflicts here:
    // "sectors=100,image=a.img" blames the image item and quotes 'sectors=100'.
    if (key == "sectors" || key == "image") {
      if (!size_item.empty()) {
        result.error = "bad item " + Quoted(item) + ": " + Quoted(size_item) + " is given too";
        return result;
      }
      size_item = item;
    }
  }
  if (size_item.empty())
    result.error = "drive " + Quoted(spec) + " gives neither sectors= nor image=";
  return result;
}

DriveSpecResult MakeDrive(const DriveDescription& d, DriveClock& clock) {
  std::unique_ptr<Drive> drive;
  // Expects a description that ParseDriveSpec accepted: exactly one of sectors and image is then
  // given, so the other branch may rely on the image path.
  if (d.sectors) {
    drive = std::make_unique<SparseDrive>(*d.sectors, d.sector_size);
  } else {
    ImageDriveResult image = OpenImageDrive(d.image, d.sector_size);
    if (!image.drive) return {nullptr, ImageItemError(d, image.error)};
    drive = std::move(image.drive);
  }
  return StackLayers(std::move(drive), d, clock);
}

std::string ImageItemError(const DriveDescription& d, std::string_view why) {
  return "bad item " + Quoted("image=" + d.image) + ": " + std::string(why);
}

DriveSpecResult StackLayers(std::unique_ptr<Drive> drive, const DriveDescription& d,
                            DriveClock& clock) {
  // Each layer takes ownership of the drive below it. A request therefore passes timing first,
  // then faults if there are any, then the profile and the store, so one that the fault layer
  // fails has still gone through timing.
  drive = std::make_unique<ProfileLayer>(std::move(drive), d.extensions, d.parameters_readable);
  if (!d.faults.Empty()) drive = std::make_unique<FaultLayer>(std::move(drive), d.faults);
  drive = std::make_unique<TimingLayer>(std::move(drive), clock, d.timing);
  return {std::move(drive), ""};
}

DriveSpecResult MakeDriveFromSpec(std::string_view spec, DriveClock& clock) {
  DriveDescriptionResult parsed = ParseDriveSpec(spec);
  // After an error the description is only partly filled and must not be built.
  if (!parsed.error.empty()) return {nullptr, parsed.error};
  return MakeDrive(parsed.description, clock);
}

}  // namespace zeb
