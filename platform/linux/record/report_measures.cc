/*
 * Turns the latency map and the proof of machine and disks into the JSON of the report. Small
 * helpers build one nested object each, and LatencyJson and ProofJson join them without changing
 * their input. A missing optional value becomes null, and a SMART or hidden area reading that
 * could not be taken is reduced to a false flag and its reason, so a reader of the report can tell
 * "not known" from a measured value.
 */
#include "platform/linux/record/report_measures.h"

#include "platform/linux/base/display_text.h"

namespace zeb {
namespace {

using nlohmann::json;

// Keeps an unknown value apart from a measured 0: the first becomes null, the second stays 0.
json Optional(const std::optional<uint64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

json CountsJson(const LatencyCounts& counts) {
  json classes = json::array();
  for (uint64_t n : counts.classes) classes.push_back(n);
  return {{"classes", classes}, {"failed", counts.failed}};
}

json SmartJson(const SmartReading& reading) {
  // An unavailable reading carries only its reason; the value keys are left out, not set to null.
  if (!reading.available) return {{"available", false}, {"why", reading.why}};
  const SmartValues& v = reading.values;
  return {{"available", true},
          {"health", v.health.empty() ? json(nullptr) : json(v.health)},
          {"reallocated", Optional(v.reallocated)},
          {"pending", Optional(v.pending)},
          {"uncorrectable", Optional(v.uncorrectable)},
          {"power_on_hours", Optional(v.power_on_hours)}};
}

// After less before, for the values both readings have; null without both.
json SmartChangeJson(const SmartReading& before, const std::optional<SmartReading>& after) {
  if (!after || !before.available || !after->available) return nullptr;
  const auto change = [](const std::optional<uint64_t>& a, const std::optional<uint64_t>& b) {
    // The unsigned difference wraps when a value went down, and the cast to a signed type brings
    // the sign back: 5 before and 3 after give -2. A value that only one reading has gives null.
    return a && b ? json(static_cast<int64_t>(*b - *a)) : json(nullptr);
  };
  const SmartValues& a = before.values;
  const SmartValues& b = after->values;
  return {{"reallocated", change(a.reallocated, b.reallocated)},
          {"pending", change(a.pending, b.pending)},
          {"uncorrectable", change(a.uncorrectable, b.uncorrectable)},
          {"power_on_hours", change(a.power_on_hours, b.power_on_hours)}};
}

json HiddenJson(const HiddenArea& area, const std::string& device) {
  if (!area.checked) return {{"checked", false}, {"why", area.why}};
  json out = {{"checked", true}, {"kind", area.kind}, {"found", area.Found()}};
  // The two branches have different keys and units: bytes for NVMe, sectors for the rest. A reader
  // has to look at "kind" before it picks a key.
  if (area.kind == "nvme") {
    out["nvm_capacity_bytes"] = area.nvm_capacity_bytes;
    out["unallocated_bytes"] = area.unallocated_bytes;
  } else {
    out["visible_sectors"] = area.visible_sectors;
    out["native_sectors"] = area.native_sectors;
    // A size of 0 is written as null, so that it is not read as a disk of no sectors.
    out["dco_sectors"] = area.dco_sectors == 0 ? json(nullptr) : json(area.dco_sectors);
    out["hpa_sectors"] = area.HpaSectors();
    out["dco_hidden_sectors"] = area.DcoSectors();
  }
  // The device path arrives here as the user gave it, so it is escaped before it becomes part of
  // the advice text.
  out["advice"] = area.Advice(EscapeForDisplay(device));
  return out;
}

}  // namespace

json LatencyJson(const LatencyMap& map) {
  json bounds = json::array();
  for (int ms : kLatencyBoundsMs) bounds.push_back(ms);
  json out = {{"class_bounds_ms", bounds},
              {"requests",
               {{"read", CountsJson(map.Counts(0x42))},
                {"write", CountsJson(map.Counts(0x43))},
                {"verify", CountsJson(map.Counts(0x44))}}},
              {"regions", nullptr}};
  // Without regions the object keeps its null "regions", so the key is present either way and the
  // request counts are still reported.
  if (map.Regions().empty()) return out;
  // Milliseconds with two decimals keep the report small; null where no request came.
  json slowest = json::array();
  json failed = json::array();
  for (size_t i = 0; i < map.Regions().size(); ++i) {
    const LatencyRegion& region = map.Regions()[i];
    // The integer division cuts to hundredths of a millisecond and does not round: 12345678 ns /
    // 10000 is 1234, which becomes 12.34. A negative time is the mark of a region without a
    // request.
    slowest.push_back(region.slowest_ns < 0
                          ? json(nullptr)
                          : json(static_cast<double>(region.slowest_ns / 10000) / 100.0));
    // "failed" lists region indexes counted from 0, not sectors; the same index finds the region's
    // entry in "slowest_ms", which has one entry for each region.
    if (region.failed) failed.push_back(i);
  }
  out["regions"] = {{"drive", map.Drive()},
                    {"first_sector", map.FirstSector()},
                    {"last_sector", map.LastSector()},
                    {"count", map.Regions().size()},
                    {"slowest_ms", slowest},
                    {"failed", failed}};
  return out;
}

json ProofJson(const RunProof& proof) {
  const MachineIdentity& m = proof.Machine();
  json drives = json::array();
  for (const DriveProof& d : proof.Drives()) {
    // "drive" is the index in the table of the run, so the numbers may have gaps where a device
    // was no block device. Where After() took no reading, "smart_after" is null, and
    // "smart_change" with it.
    drives.push_back({{"drive", d.drive},
                      {"transport", EscapeForDisplay(d.transport)},
                      {"logical_sector_size", d.logical_sector_bytes},
                      {"physical_sector_size", d.physical_sector_bytes},
                      {"firmware", EscapeForDisplay(d.extras.firmware)},
                      {"wwn", EscapeForDisplay(d.extras.wwn)},
                      {"smart_before", SmartJson(d.before)},
                      {"smart_after", d.after ? SmartJson(*d.after) : json(nullptr)},
                      {"smart_change", SmartChangeJson(d.before, d.after)},
                      {"hidden_area", HiddenJson(d.hidden, d.device)}});
  }
  return {{"machine",
           {{"host", EscapeForDisplay(m.host)},
            {"vendor", EscapeForDisplay(m.vendor)},
            {"product", EscapeForDisplay(m.product)},
            {"serial", EscapeForDisplay(m.serial)}}},
          {"drives", drives}};
}

}  // namespace zeb
