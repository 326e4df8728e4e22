#include "platform/linux/record/run_recorder.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "help/version.h"
#include "platform/linux/base/atomic_file.h"
#include "platform/linux/base/display_text.h"
#include "platform/linux/base/host_clock.h"
#include "platform/linux/guard/in_use_guard.h"
#include "platform/linux/process/host_signals.h"
#include "platform/linux/record/sector_map.h"

namespace zeb {
namespace {

std::string EndText(const RecordEnd& end) {
  if (end.how != RecordEnd::How::kSignal) return EndName(end.how);
  // Named as on the line below the screen ("zeb: ended by SIGRTMIN+2.").
  return "signal " + SignalName(end.signal);
}

std::string MapComments(const RunFacts& facts, std::time_t now) {
  auto plain = [](std::time_t t) { return LocalTimeText(t, "%Y-%m-%d %H:%M:%S"); };
  return "# Mapfile. Created by zeb " + std::string(kZebVersion) +
         "\n# Command line: " + CommandLine(facts.arguments) +
         "\n# Start time:   " + plain(facts.start) + "\n# Current time: " + plain(now) + "\n";
}

}  // namespace

RunRecorder::RunRecorder(RunFacts facts, RecorderSettings settings)
    : facts_(std::move(facts)),
      settings_(std::move(settings)),
      record_([this](const std::string& row) {
        log_.WriteLine(row);
        // A log closed by a failed write gives its descriptor back; no crash note goes there.
        if (!log_.IsOpen()) SetCrashNoteFd(-1);
      }) {
  record_.SetRefusalReason([this](int drive) { return RefusalReason(drive); });
}

std::string RunRecorder::RefusalReason(int drive) {
  if (drive < 0 || static_cast<size_t>(drive) >= settings_.drive_paths.size()) return "";
  std::string reason;
  for (const std::string& line : InUseRefusals(settings_.drive_paths[drive])) {
    reason += (reason.empty() ? "" : "; ") + line;
  }
  if (reason.empty()) return "";
  const std::pair<int, std::string> refusal{drive, reason};
  if (std::find(refusals_.begin(), refusals_.end(), refusal) == refusals_.end()) {
    refusals_.push_back(refusal);
    if (settings_.refusals_on_stderr) {
      // Named by the refused drive, as the lines of runs side by side are.
      std::fprintf(stderr, "zeb: %s: writes refused: %s\n", DriveName(drive).c_str(),
                   EscapeForDisplay(reason).c_str());
    }
  }
  return reason;
}

std::string RunRecorder::SettingProblem() const {
  const std::pair<const char*, const std::string*> files[] = {
      {"ZEB_REPORT", &settings_.report_path}, {"ZEB_MAPFILE", &settings_.mapfile_path}};
  // Each record its own file: a rename at the end would put one in place of the other.
  const auto same = [](const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  };
  if (!settings_.report_path.empty() && !settings_.mapfile_path.empty() &&
      same(settings_.report_path, settings_.mapfile_path)) {
    return "ZEB_REPORT and ZEB_MAPFILE name the same file, " + settings_.mapfile_path;
  }
  for (const auto& [name, path] : files) {
    if (path->empty()) continue;
    if (settings_.log.kind == LogChoice::Kind::kAppend && same(*path, settings_.log.path)) {
      return std::string(name) + " and ZEB_LOG name the same file, " + *path;
    }
    if (const std::string problem =
            RecordPathProblem(*path, settings_.drive_files, RecordTarget::kRegularFile);
        !problem.empty()) {
      return std::string(name) + "=" + *path + ": " + problem + ", no record is written there";
    }
  }
  return "";
}

std::string RunRecorder::MarkInProgress() const {
  // Where nothing stands at a path (its folder is missing, say), no earlier record can be left
  // there: the end tries again and fails the run as before. Where something stands that cannot
  // be replaced, the run does not start.
  const auto written = [this](const std::string& path, const std::string& text) {
    const std::string error = WriteRecordFile(path, text);
    struct stat st;
    return error.empty() || lstat(path.c_str(), &st) != 0 ? std::string() : error;
  };
  if (!settings_.mapfile_path.empty()) {
    // No range yet (the dialog chooses it): no data lines, current_status "?".
    const std::string error = written(
        settings_.mapfile_path,
        SectorMapText(std::nullopt, MapAreas(), std::nullopt, false,
                      MapComments(facts_, facts_.start) + "# zeb: run in progress, not ended\n"));
    if (!error.empty()) return "the bad-sector map cannot be written: " + error;
  }
  if (!settings_.report_path.empty()) {
    const std::string error = written(settings_.report_path, InProgressReportJson(facts_));
    if (!error.empty()) return "the report cannot be written: " + error;
  }
  return "";
}

void RunRecorder::Start() {
  // SMART and hidden areas before the dialog, so before the first write: only for a report.
  if (!settings_.report_path.empty()) proof_.Before(settings_.drive_paths);
  if (!log_.Open(settings_.log, facts_.start, settings_.drive_files)) {
    log_failed_at_start_ = !log_.Error().empty();
    return;
  }
  std::vector<std::string> head = {
      "zeb run log", "start:   " + IsoTime(facts_.start), "host:    " + facts_.host,
      "version: zeb " + std::string(kZebVersion), "command: " + CommandLine(facts_.arguments)};
  for (size_t i = 0; i < facts_.drives.size(); ++i) {
    head.push_back(DriveLine(i, facts_.drives[i]));
    // The lines above the screen, where the decision to refuse its writes was made.
    for (const std::string& line : facts_.drives[i].lines) head.push_back("  " + line);
  }
  head.push_back("--- screen");
  log_.WriteLines(head);
  // A log that takes not even its head (a full file system) is said above the screen.
  if (!log_.IsOpen()) {
    log_failed_at_start_ = true;
    return;
  }
  SetCrashNoteFd(log_.Fd());
}

// The paths come from settings and may hold anything: shown escaped, as the drive names are.
LinesAbove RunRecorder::Lines() const {
  LinesAbove lines;
  if (log_.IsOpen()) lines.info.push_back("zeb: log: " + EscapeForDisplay(log_.Path()));
  if (log_failed_at_start_) {
    lines.warnings.push_back("zeb: no run log: " + EscapeForDisplay(log_.Error()));
  }
  return lines;
}

void RunRecorder::Attach(Pc& pc, const RunState& state) {
  record_.SetState(&state);
  pc.AddObserver(record_);
  latency_ = LatencyMap(&state);
  pc.AddObserver(latency_);
  pc.AddObserver(reached_);
}

void RunRecorder::BeginPass(const RunState& next, const std::string& title) {
  record_.BeginPass(&next);
  log_.WriteLine("--- pass " + std::to_string(record_.PassNumber()) + ": " + title);
}

HostExit::Finisher RunRecorder::Finisher(bool show_names) {
  return [this, show_names](ExitReport& report) { Finish(report, show_names); };
}

std::optional<MapRange> RunRecorder::RunRange() const {
  const RunState* st = record_.State();
  if (st == nullptr || st->operation == Operation::kNone || st->lastSector < st->firstSector) {
    return std::nullopt;
  }
  MapRange range;
  range.first_sector = static_cast<uint64_t>(st->firstSector);
  range.last_sector = static_cast<uint64_t>(st->lastSector);
  if (st->drive < facts_.drives.size() && facts_.drives[st->drive].sector_bytes != 0) {
    range.sector_bytes = facts_.drives[st->drive].sector_bytes;
  } else if (st->sectorSize != 0) {
    range.sector_bytes = st->sectorSize;
  }
  return range;
}

std::string RunRecorder::DrivePrefix(bool always) const {
  // Lines that go to a file or pipe may be mixed with those of parallel runs on other disks.
  if (!always && ::isatty(STDERR_FILENO) == 1) return "zeb: ";
  const RunState* st = record_.State();
  if (st == nullptr || st->drive >= facts_.drives.size()) return "zeb: ";
  return "zeb: " + DriveName(st->drive) + ": ";
}

std::string RunRecorder::DriveName(size_t number) const {
  if (number >= facts_.drives.size()) return "drive " + std::to_string(number);
  const RecordDrive& drive = facts_.drives[number];
  return drive.kernel_name.empty() ? drive.path : drive.kernel_name;
}

std::string RunRecorder::WriteRecordFile(const std::string& path, const std::string& text) const {
  // Looked at once more: the rename must not replace what became a disk's node or a drive.
  if (const std::string problem =
          RecordPathProblem(path, settings_.drive_files, RecordTarget::kRegularFile);
      !problem.empty()) {
    return path + ": " + problem;
  }
  return WriteFileAtomically(path, text);
}

void RunRecorder::Finish(ExitReport& report, bool show_names) {
  const RunStart end_at = RunStart::Now();
  const std::time_t end_time = end_at.time;
  const int64_t end_ns = end_at.monotonic_ns;
  if (!settings_.mapfile_path.empty()) {
    const std::string text = SectorMapText(
        RunRange(),
        {record_.FailedSectors(), record_.FailedAloneSectors(), record_.PassedAloneSectors(),
         record_.MismatchedSectors()},
        record_.LastSectorDone(), record_.SummaryShown(), MapComments(facts_, end_time));
    const std::string error = WriteRecordFile(settings_.mapfile_path, text);
    if (!error.empty()) {
      report.Fail(DrivePrefix(false) +
                  "the bad-sector map cannot be written: " + EscapeForDisplay(error));
    }
  }
  if (!settings_.report_path.empty()) {
    // The status the process will end with, as far as it is known here.
    const RecordEnd end = record_.EndOf(report.End(), report.Status());
    // SMART after the drives were flushed (the stage before this one).
    if (proof_.Read()) proof_.After(reached_);
    const std::string error =
        WriteRecordFile(settings_.report_path,
                        ReportJson(facts_, record_, end, end_time, end_ns, {&latency_, &proof_}));
    if (!error.empty()) {
      report.Fail(DrivePrefix(false) + "the report cannot be written: " + EscapeForDisplay(error));
    }
    report_written_ = error.empty();
  }
  // The content verdict ends the record: below the screen, and in the log.
  std::string content;
  if (const std::optional<ContentVerdict> verdict = record_.Content()) {
    content = VerdictText(*verdict);
    report.Say(DrivePrefix(true) + "content: " + content);
  }
  if (log_.IsOpen()) {
    const RecordEnd end = record_.EndOf(report.End(), report.Status());
    SetCrashNoteFd(-1);
    std::vector<std::string> lines = {"--- end"};
    for (const auto& [drive, reason] : refusals_) {
      lines.push_back("writes refused: drive " + std::to_string(drive) + ": " +
                      EscapeForDisplay(reason));
    }
    lines.insert(lines.end(),
                 {"end:     " + EndText(end), "exit status: " + std::to_string(end.exit_status),
                  "end time: " + IsoTime(end_time)});
    if (!content.empty()) lines.push_back("content: " + content);
    log_.WriteLines(lines);
    if (log_.Close()) {
      if (show_names) report.Say("zeb: log: " + EscapeForDisplay(log_.Path()));
    }
  }
  if (!log_.Error().empty() && !log_failed_at_start_) {
    report.Say(DrivePrefix(false) + "the run log stopped: " + EscapeForDisplay(log_.Error()));
  }
}

}  // namespace zeb
