/*
 * Flattens a JSON report into a ReportView. The small readers at the top turn a missing or wrongly
 * typed member into an empty, zero, false or absent value, so ReadReportView refuses a report only
 * when it is not a JSON object or does not name zeb as its tool. It first settles which drive the
 * run was on, and that number then filters the drives, the events and the proof. Reports of
 * several forms are accepted, with fallbacks where a form lacks a member.
 */
#include "platform/linux/certificate/report_view.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zeb {
namespace {

using nlohmann::json;

// Caps the list only: with 25 failing events the view lists 10 sectors while failing_ranges still
// says 25.
constexpr size_t kFailingSectorsShown = 10;

std::string Text(const json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The parser stores integers without a minus sign as unsigned, so 5 gives 5, while -5, 5.0 and "5"
// all give 0. Use MaybeNumber where a missing value must not look like a zero.
uint64_t Number(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<uint64_t>();
  return 0;
}

std::optional<uint64_t> MaybeNumber(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer() || it->get<int64_t>() < 0) {
    return std::nullopt;
  }
  return it->get<uint64_t>();
}

// Only a JSON true counts; 1 or "true" gives false.
bool Flag(const json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Returns a reference into `object`, which must outlive it, or to one shared null value. Lookups
// can therefore be chained without checks: a member of null is null again, and a loop over null
// runs zero times.
const json& Member(const json& object, const char* key) {
  static const json none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// A counter the report lacks stays absent instead of becoming 0, which would read as a healthy
// value.
ViewSmart SmartOf(const json& s) {
  ViewSmart smart;
  smart.available = Flag(s, "available");
  smart.why = Text(s, "why");
  smart.health = Text(s, "health");
  smart.reallocated = MaybeNumber(s, "reallocated");
  smart.pending = MaybeNumber(s, "pending");
  smart.uncorrectable = MaybeNumber(s, "uncorrectable");
  smart.power_on_hours = MaybeNumber(s, "power_on_hours");
  // Set after the reads above, which would otherwise replace it with an empty text.
  if (!s.is_object()) smart.why = "the report has no SMART values";
  return smart;
}

// `last_done` is the fallback progress and means something only with `has_last_done`: without the
// flag, its placeholder 0 would match a pass whose last sector is 0 and make it look finished.
ViewPass PassOf(const json& settings, uint64_t last_done, bool has_last_done) {
  ViewPass pass;
  pass.operation = Text(settings, "operation");
  pass.first_sector = Number(settings, "first_sector");
  pass.last_sector = Number(settings, "last_sector");
  pass.sector_size = static_cast<uint32_t>(Number(settings, "sector_size"));
  pass.fill_byte = static_cast<int>(Number(settings, "fill_byte"));
  pass.stamps = Flag(settings, "stamps");
  pass.content_check = Flag(settings, "content_check");
  // A pass may say how far it came; else the run's progress tells it.
  const json& done = Member(settings, "last_sector_done");
  // The pass's own position outranks its "finished" flag, which outranks the fallback. With
  // last_sector 999, a position of 999 is finished and 998 is not.
  if (done.is_number_integer()) {
    pass.finished = done.get<uint64_t>() == pass.last_sector;
  } else if (settings.contains("finished") && Member(settings, "finished").is_boolean()) {
    pass.finished = Member(settings, "finished").get<bool>();
  } else {
    pass.finished = has_last_done && last_done == pass.last_sector;
  }
  return pass;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  // GLib allocates the string, so it is copied before g_free, which accepts null too.
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string digest = hex != nullptr ? hex : "";
  g_free(hex);
  return digest;
}

ReportView ReadReportView(const std::string& text, std::string& error) {
  ReportView view;
  error.clear();
  // The last argument turns exceptions off; bad input comes back as a discarded value, tested
  // next.
  const json report = json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    error = "not a JSON document";
    return view;
  }
  if (Text(report, "tool") != "zeb") {
    error = "not a report of zeb (no \"tool\": \"zeb\")";
    return view;
  }
  // Hashed from the raw text, not from the parsed document: writing the JSON out again could
  // change spacing or key order, and the digest would no longer match the file.
  view.digest = Sha256Hex(text);
  view.tool = "zeb";
  view.version = Text(report, "version");
  view.host = Text(report, "host");
  view.start = Text(report, "start");
  view.end = Text(report, "end");
  const json& duration = Member(report, "duration_seconds");
  if (duration.is_number()) view.duration_seconds = duration.get<double>();
  // The run's own times, where the report has them apart from the whole invocation's.
  const json& run = Member(report, "run");
  // Start and end are replaced only as a pair, so the view never mixes a time of the run with one
  // of the invocation.
  if (!Text(run, "start").empty() && !Text(run, "end").empty()) {
    view.start = Text(run, "start");
    view.end = Text(run, "end");
    if (Member(run, "duration_seconds").is_number()) {
      view.duration_seconds = Member(run, "duration_seconds").get<double>();
    }
  }

  const json& settings = Member(report, "settings");
  const json& progress = Member(report, "progress");
  view.run_started = Flag(progress, "run_started");
  const json& last_done = Member(progress, "last_sector_done");
  const bool has_last_done = last_done.is_number_integer();
  const uint64_t last_done_value = has_last_done ? last_done.get<uint64_t>() : 0;
  // A run of several passes (a verified wipe) lists them; a run of one has its settings.
  const json& passes = Member(report, "passes");
  if (passes.is_array() && !passes.empty()) {
    for (const json& pass : passes) {
      const json& own_settings =
          Member(pass, "settings").is_object() ? Member(pass, "settings") : pass;
      // Each pass of a report of form 4 says how far it came itself.
      const json& own_progress = Member(pass, "progress");
      // A pass with its own progress object never borrows the run's position, even if that object
      // has no last sector; the pass then counts as unfinished unless its settings say otherwise.
      if (own_progress.is_object()) {
        const json& done = Member(own_progress, "last_sector_done");
        const bool has = done.is_number_integer();
        view.passes.push_back(PassOf(own_settings, has ? done.get<uint64_t>() : 0, has));
      } else {
        view.passes.push_back(PassOf(own_settings, last_done_value, has_last_done));
      }
    }
  } else if (settings.is_object()) {
    view.passes.push_back(PassOf(settings, last_done_value, has_last_done));
  }

  // A report that names no drive means drive 0, and an entry without a number also reads as 0.
  const int run_drive = settings.is_object() ? static_cast<int>(Number(settings, "drive")) : 0;
  for (const json& drive : Member(report, "drives")) {
    if (static_cast<int>(Number(drive, "number")) != run_drive) continue;
    view.has_drive = true;
    view.path = Text(drive, "path");
    view.model = Text(drive, "model");
    view.serial = Text(drive, "serial");
    view.wwn = Text(drive, "wwn");
    view.firmware = Text(drive, "firmware");
    view.transport = Text(drive, "transport");
    view.size_bytes = Number(drive, "size_bytes");
    view.sector_size = static_cast<uint32_t>(Number(drive, "sector_size"));
  }

  const json& counters = Member(report, "counters");
  view.errors = Number(counters, "errors");
  view.delays = Number(counters, "delays");
  view.mismatches = Number(counters, "mismatches");
  for (const json& event : Member(report, "events")) {
    const std::string kind = Text(event, "kind");
    if (static_cast<int>(Number(event, "drive")) != run_drive) continue;
    if (kind != "failure" && kind != "mismatch") continue;
    const std::string request = Text(event, "request");
    // An event without a count still stands for one request: a write failure with 3 requests and
    // one with no count make failed_writes 4.
    const uint64_t requests = std::max<uint64_t>(1, Number(event, "requests"));
    if (kind == "mismatch") {
      ++view.mismatch_events;
    } else if (request == "write") {
      // Any failure that is not a write, including one that names no request, is counted as a
      // read.
      view.failed_writes += requests;
    } else {
      view.failed_reads += requests;
    }
    ++view.failing_ranges;
    const std::string reason = Text(event, "reason");
    // Keeps the first three different reasons in the order of the events; repeats do not use up a
    // place.
    if (!reason.empty() && view.refusal_reasons.size() < 3 &&
        std::find(view.refusal_reasons.begin(), view.refusal_reasons.end(), reason) ==
            view.refusal_reasons.end()) {
      view.refusal_reasons.push_back(reason);
    }
    if (view.failing_sectors.size() < kFailingSectorsShown) {
      view.failing_sectors.push_back(Number(event, "first_sector"));
    }
  }
  // These stay absent when the report does not count them, so that "not counted" and "none" remain
  // distinct.
  view.failed_sectors = MaybeNumber(counters, "failed_sectors");
  view.mismatching_sectors = MaybeNumber(counters, "mismatching_sectors");
  view.refused_writes = MaybeNumber(counters, "refused_writes");
  const json& content = Member(report, "content");
  view.content_verdict = Text(content, "verdict");
  view.usable_sectors = MaybeNumber(content, "usable_sectors");
  view.alias_sector = MaybeNumber(Member(content, "example"), "sector");
  view.alias_holds = MaybeNumber(Member(content, "example"), "holds_sector");

  const json& ending = Member(report, "ending");
  view.ending = Text(ending, "how");
  view.exit_status = static_cast<int>(Number(ending, "exit_status"));

  const json& latency = Member(report, "latency");
  for (const json& bound : Member(latency, "class_bounds_ms")) {
    if (bound.is_number_integer()) view.class_bounds_ms.push_back(bound.get<int>());
  }
  const json& regions = Member(latency, "regions");
  if (regions.is_object()) {
    view.map_first = Number(regions, "first_sector");
    view.map_last = Number(regions, "last_sector");
    for (const json& ms : Member(regions, "slowest_ms")) {
      // A null entry still takes its place, because the "failed" list refers to regions by index:
      // [3.5, null, 700] gives three regions, the middle one not reached.
      view.region_ms.push_back(ms.is_number() ? std::optional<double>(ms.get<double>())
                                              : std::nullopt);
    }
    // Must follow the loop above, which fixes the number of regions. With three regions, a failed
    // index of 3 is ignored below.
    view.region_failed.assign(view.region_ms.size(), false);
    for (const json& index : Member(regions, "failed")) {
      if (index.is_number_unsigned() && index.get<uint64_t>() < view.region_failed.size()) {
        view.region_failed[index.get<size_t>()] = true;
      }
    }
  }

  const json& proof = Member(report, "proof");
  if (proof.is_object()) {
    view.proof_read = true;
    const json& machine = Member(proof, "machine");
    view.machine_vendor = Text(machine, "vendor");
    view.machine_product = Text(machine, "product");
    view.machine_serial = Text(machine, "serial");
    // These two reasons stand only if no entry of the proof matches the run's drive; a match
    // overwrites both.
    view.smart_before.why = "the drive is no block device";
    view.hidden_why = "the drive is no block device";
    for (const json& drive : Member(proof, "drives")) {
      if (static_cast<int>(Number(drive, "drive")) != run_drive) continue;
      // The proof only fills what the report's drive list left empty.
      if (view.wwn.empty()) view.wwn = Text(drive, "wwn");
      if (view.firmware.empty()) view.firmware = Text(drive, "firmware");
      if (view.transport.empty()) view.transport = Text(drive, "transport");
      view.logical_sector_size = static_cast<uint32_t>(Number(drive, "logical_sector_size"));
      view.physical_sector_size = static_cast<uint32_t>(Number(drive, "physical_sector_size"));
      view.smart_before = SmartOf(Member(drive, "smart_before"));
      // Left unset when there was no second reading, whereas smart_before takes a value with a
      // reason in it.
      if (Member(drive, "smart_after").is_object()) {
        view.smart_after = SmartOf(Member(drive, "smart_after"));
      }
      const json& hidden = Member(drive, "hidden_area");
      view.hidden_checked = Flag(hidden, "checked");
      view.hidden_why = Text(hidden, "why");
      view.hidden_found = Flag(hidden, "found");
      view.hidden_advice = Text(hidden, "advice");
    }
  } else {
    view.smart_before.why = "the report was made without SMART (an older zeb)";
    view.hidden_why = "the report was made without the hidden-area check (an older zeb)";
  }
  return view;
}

}  // namespace zeb
