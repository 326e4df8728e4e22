/*
 * Turns what is known of a run into text: two JSON documents and single lines that name the
 * command and the drives. The in-progress report is built from the run's facts alone, while the
 * final one also reads the record, the way the run ended and the optional measures. Both carry the
 * same base keys, with null where a value does not exist yet, so a reader can parse either and
 * tell them apart by "state". Small helpers turn events, settings, drives and passes into JSON
 * values that the final report assembles. Drive numbers in events and settings refer to the
 * "number" of an entry in "drives".
 */
#include "platform/linux/record/run_report.h"

#include <string.h>

#include <nlohmann/json.hpp>

#include "disk/access_result.h"
#include "help/version.h"
#include "platform/linux/base/display_text.h"
#include "platform/linux/base/host_clock.h"
#include "platform/linux/process/host_signals.h"
#include "platform/linux/record/report_measures.h"
#include "platform/linux/record/run_log.h"

namespace zeb {
namespace {

using nlohmann::json;

// True when a word can stand in the command line without quotes. An empty word needs them, or it
// would vanish between two spaces. Bytes from 0x80 up pass, so UTF-8 letters do not force quotes;
// a space, a quote or a dollar sign does. The unsigned char keeps std::isalnum within the range it
// is defined for.
bool ShellSafe(const std::string& word) {
  if (word.empty()) return false;
  for (unsigned char c : word) {
    if (!(std::isalnum(c) || std::strchr("/._-+=:,@%^", c) != nullptr || c >= 0x80)) return false;
  }
  return true;
}

// These words are values in the report, so changing one changes what its readers must match. The
// switch has no default; the return after it serves a value outside the enum.
const char* EventKind(RecordEvent::Kind kind) {
  switch (kind) {
    case RecordEvent::Kind::kFailure:
      return "failure";
    case RecordEvent::Kind::kDelay:
      return "delay";
    case RecordEvent::Kind::kMismatch:
      return "mismatch";
    case RecordEvent::Kind::kRepair:
      return "repair";
  }
  return "failure";
}

// An empty text means the detail is not known, which the report says as null instead of "".
json Nullable(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

// Writes the keys that apply to the event's kind and leaves the others out, so a missing key means
// "not applicable", not zero. A delay, for example, has "request" and "hundredths" but no
// "status".
json EventJson(const RecordEvent& e, bool several_passes) {
  json event = {{"kind", EventKind(e.kind)},
                {"drive", e.drive},
                {"first_sector", e.first_sector},
                {"sectors", e.sectors}};
  if (e.kind != RecordEvent::Kind::kMismatch) event["request"] = FunctionName(e.function);
  if (e.kind == RecordEvent::Kind::kFailure || e.kind == RecordEvent::Kind::kRepair) {
    event["status"] = e.status;
    // A repair is recorded whether or not its write succeeded, so status 0 can occur here and
    // reads "ok".
    event["status_text"] = e.status == 0 ? "ok" : StatusText(e.status);
  }
  if (e.kind == RecordEvent::Kind::kFailure) event["requests"] = e.requests;
  if (e.kind == RecordEvent::Kind::kMismatch) {
    if (e.holds) event["holds_sector"] = *e.holds;
    if (e.read_failed) event["read_failed"] = true;
  }
  if (!e.reason.empty()) event["reason"] = e.reason;
  // Matches the "pass" numbers in "passes"; a run of one pass has neither.
  if (several_passes) event["pass"] = e.pass;
  if (e.kind == RecordEvent::Kind::kDelay) event["hundredths"] = e.hundredths;
  return event;
}

// Gives null while no operation has been chosen.
json SettingsJson(const std::optional<RecordPass>& pass) {
  if (!pass) return nullptr;
  const RecordPass& p = *pass;
  // The second drive's field holds 0 when unused, and 0 is also a valid drive number, so other
  // operations must show null.
  const bool two = p.operation == Operation::kCopy || p.operation == Operation::kCompare;
  return {{"operation", OperationName(p.operation)},
          {"drive", p.drive},
          {"second_drive", two ? json(p.second_drive) : json(nullptr)},
          {"first_sector", p.first_sector},
          {"last_sector", p.last_sector},
          {"sector_size", p.sector_size},
          {"fill_byte", p.fill_byte},
          {"stamps", p.stamps},
          {"content_check", p.content_check},
          {"wait_on_error", p.wait_on_error},
          {"wait_on_delay", p.wait_on_delay},
          {"wait_on_mismatch", p.wait_on_mismatch}};
}

// Sector 0 is a real result: a run that finished it gives 0, one that finished no block gives
// null.
json LastDone(const std::optional<uint64_t>& done) {
  return done ? json(*done) : json(nullptr);
}

// The passes of a run of more than one (a verified wipe), in the order they ran; null for one.
json PassesJson(const RunRecord& record) {
  if (record.EndedPasses().empty()) return nullptr;
  // A copy, so that the pass under way can be appended without touching the record.
  std::vector<RecordPass> all = record.EndedPasses();
  if (std::optional<RecordPass> current = record.CurrentPass()) all.push_back(*current);
  json passes = json::array();
  for (size_t i = 0; i < all.size(); ++i) {
    const RecordPass& p = all[i];
    // Counted from 1 as in the events: with one ended pass, that one is 1 and the current one 2.
    passes.push_back(
        {{"pass", i + 1},
         {"settings", SettingsJson(p)},
         {"counters", {{"errors", p.errors}, {"delays", p.delays}, {"mismatches", p.mismatches}}},
         {"progress",
          {{"last_sector_done", LastDone(p.last_sector_done)}, {"summary", p.summary_shown}}}});
  }
  return passes;
}

}  // namespace

// Reads both clocks together: the wall time is for display, the monotonic one for durations, which
// a clock set during the run must not distort.
RunStart RunStart::Now() {
  return {std::time(nullptr), MonotonicNs()};
}

// Builds one line that starts with "zeb" and adds each argument after a space, quoted where
// ShellSafe refuses it. Escaping comes first, so the quoting is decided on the text that is shown.
std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line = "zeb";
  for (const std::string& argument : arguments) {
    // An argument may hold anything: a log shown with cat must not move the reader's cursor.
    const std::string word = EscapeForDisplay(argument);
    line += ' ';
    if (ShellSafe(word)) {
      line += word;
      continue;
    }
    line += '\'';
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// Path, size and sector size are always given; a name, model, serial or wwn that is empty is left
// out with its label.
std::string DriveLine(size_t number, const RecordDrive& drive) {
  std::string line = "drive " + std::to_string(number) + ": " + drive.path + ", " +
                     std::to_string(drive.size_bytes) + " bytes, " +
                     std::to_string(drive.sector_bytes) + "-byte sectors";
  if (!drive.kernel_name.empty()) line += ", kernel name " + drive.kernel_name;
  if (!drive.model.empty()) line += ", model " + drive.model;
  if (!drive.serial.empty()) line += ", serial " + drive.serial;
  if (!drive.wwn.empty()) line += ", wwn " + drive.wwn;
  return line;
}

namespace {

// The index is written as "number" and must stay the program's drive number, since events and
// settings refer to it.
json DrivesJson(const RunFacts& facts) {
  json drives = json::array();
  for (size_t i = 0; i < facts.drives.size(); ++i) {
    const RecordDrive& d = facts.drives[i];
    drives.push_back({{"number", i},
                      {"path", d.path},
                      {"kernel_name", Nullable(d.kernel_name)},
                      {"size_bytes", d.size_bytes},
                      {"sector_size", d.sector_bytes},
                      {"model", Nullable(d.model)},
                      {"serial", Nullable(d.serial)},
                      {"wwn", Nullable(d.wwn)}});
  }
  return drives;
}

}  // namespace

// Needs nothing but the facts, so it can be written before the first transfer. "events" is an
// empty array, not null, so a reader can loop over it in either report.
std::string InProgressReportJson(const RunFacts& facts) {
  const json report = {
      {"schema_version", kReportSchemaVersion},
      {"tool", "zeb"},
      {"state", "in progress"},
      {"version", std::string(kZebVersion)},
      {"host", facts.host},
      {"command_line", facts.arguments},
      {"start", IsoTime(facts.start)},
      {"end", nullptr},
      {"duration_seconds", nullptr},
      {"run", {{"start", nullptr}, {"end", nullptr}, {"duration_seconds", nullptr}}},
      {"drives", DrivesJson(facts)},
      {"settings", nullptr},
      {"progress", {{"run_started", false}, {"last_sector_done", nullptr}}},
      {"counters", nullptr},
      {"content", nullptr},
      {"events", json::array()},
      {"ending", nullptr},
  };
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string ReportJson(const RunFacts& facts, const RunRecord& record, const RecordEnd& end,
                       std::time_t end_time, int64_t end_ns, const ReportMeasures& measures) {
  const json drives = DrivesJson(facts);
  json events = json::array();
  const bool several = !record.EndedPasses().empty();
  for (const RecordEvent& e : record.Events()) events.push_back(EventJson(e, several));

  const std::optional<RecordPass> current = record.CurrentPass();
  const std::optional<uint64_t> last_done = record.LastSectorDone();
  json counters = nullptr;
  // Without a transfer the counters stay null, so a run left in the dialog is not mistaken for one
  // that found no errors.
  if ((current || several) && record.RunStarted()) {
    // Over all passes; each pass has its own in "passes".
    RecordPass sum = current.value_or(RecordPass());
    if (!current) sum.errors = sum.delays = sum.mismatches = 0;
    // The sum already holds the current pass, so only ended ones are added: 2 errors in the first
    // pass and 1 in the current give 3.
    for (const RecordPass& p : record.EndedPasses()) {
      sum.errors += p.errors;
      sum.delays += p.delays;
      sum.mismatches += p.mismatches;
    }
    // The record gathers these over the whole run, so they are not summed by pass.
    const RunRecord::Tallies tallies = record.Counts();
    counters = {{"errors", sum.errors},
                {"delays", sum.delays},
                {"mismatches", sum.mismatches},
                {"failed_sectors", tallies.failed_sectors},
                {"mismatching_sectors", tallies.mismatching_sectors},
                {"refused_writes", tallies.refused_writes}};
  }
  // The run itself: from its first transfer to the end of its last, without the dialog.
  json run = {{"start", nullptr}, {"end", nullptr}, {"duration_seconds", nullptr}};
  if (record.RunStartNs() && record.RunEndNs()) {
    // Places a monotonic time on the wall clock by its distance from the program's start, in whole
    // seconds: a start_ns of 5'000'000'000 and an ns of 7'900'000'000 give the start time plus 2
    // seconds. The duration below keeps the fraction.
    const auto wall = [&](int64_t ns) {
      return IsoTime(facts.start + static_cast<std::time_t>((ns - facts.start_ns) / 1'000'000'000));
    };
    run = {
        {"start", wall(*record.RunStartNs())},
        {"end", wall(*record.RunEndNs())},
        {"duration_seconds", static_cast<double>(*record.RunEndNs() - *record.RunStartNs()) / 1e9}};
  }
  json content = nullptr;
  if (const std::optional<ContentVerdict> v = record.Content()) {
    // Turns usable sectors into bytes: 1000 sectors of 512 bytes give 512000. Where no usable
    // count is known, both values are null, which differs from a known count of 0.
    const uint64_t ss = v->sector_bytes;
    content = {{"verdict", VerdictName(v->kind)},
               {"checked_sectors", v->checked},
               {"aliased_sectors", v->aliased},
               {"unstamped_sectors", v->unstamped},
               {"usable_sectors", v->usable_sectors ? json(*v->usable_sectors) : json(nullptr)},
               {"usable_bytes", v->usable_sectors ? json(*v->usable_sectors * ss) : json(nullptr)},
               {"example", v->example ? json({{"sector", v->example->first},
                                              {"holds_sector", v->example->holds}})
                                      : json(nullptr)}};
  }
  json how = {{"how", EndName(end.how)}, {"exit_status", end.exit_status}};
  // The "signal" key exists only for this ending.
  if (end.how == RecordEnd::How::kSignal) {
    how["signal"] = SignalName(end.signal);
  }
  const json report = {
      {"schema_version", kReportSchemaVersion},
      {"tool", "zeb"},
      {"state", "ended"},
      {"version", std::string(kZebVersion)},
      {"host", facts.host},
      {"command_line", facts.arguments},
      {"start", IsoTime(facts.start)},
      {"end", IsoTime(end_time)},
      {"duration_seconds", static_cast<double>(end_ns - facts.start_ns) / 1e9},
      {"run", run},
      {"drives", drives},
      // A run of several passes names its first (the Overwrite of a verified wipe) here.
      {"settings",
       SettingsJson(several ? std::optional<RecordPass>(record.EndedPasses().front()) : current)},
      {"progress",
       {{"run_started", record.RunStarted()},
        {"last_sector_done", last_done ? json(*last_done) : json(nullptr)}}},
      {"counters", counters},
      {"content", content},
      {"events", events},
      {"ending", how},
  };
  // --- Measures (latency classes, SMART, hidden areas): report_measures.h.
  json measured = report;
  // Unlike the base keys, the keys added from here on are absent, not null, when there is nothing
  // to report.
  if (several) measured["passes"] = PassesJson(record);
  if (measures.latency != nullptr) measured["latency"] = LatencyJson(*measures.latency);
  if (measures.proof != nullptr && measures.proof->Read()) {
    measured["proof"] = ProofJson(*measures.proof);
  }
  // --- end of the measures
  // Replacement characters for any invalid UTF-8 in paths or arguments, instead of an exception.
  return measured.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace zeb
