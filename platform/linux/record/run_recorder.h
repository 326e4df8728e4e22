// The three records a run of zeb leaves: the run log (run_log.h), the JSON report
// (ZEB_REPORT=PATH, run_report.h) and the bad-sector map (ZEB_MAPFILE=PATH, sector_map.h).
//
//   RunRecorder recorder(facts, RecorderSettings::FromEnvironment());
//   recorder.Start();                     // opens the log, writes its head
//   ... lines above the screen: recorder.LinesAbove() ...
//   recorder.Attach(pc, st);              // observes the PC, reads the RunState at the end
//   exit_path.Add(ExitStage::kRecord, recorder.Finisher(show_names));
//
// The program knows nothing of them: the rows and events come from the PC's observer streams,
// the settings and counters from the RunState when the run ends. A log that cannot be written
// never changes the run (a line says so above the screen, or below the final one when it fails
// later); a report or map that was asked for and cannot be written fails the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "platform/linux/guard/record_target.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/record/latency_map.h"
#include "platform/linux/record/run_log.h"
#include "platform/linux/record/run_proof.h"
#include "platform/linux/record/run_record.h"
#include "platform/linux/record/run_report.h"
#include "platform/linux/record/sector_map.h"
#include "platform/pc.h"

namespace zeb {

struct RecorderSettings {
  LogChoice log;
  std::string report_path;   // empty: no report
  std::string mapfile_path;  // empty: no map
  // The files the run's drives are (drives/drive_files.h): no record is ever written to one.
  std::vector<StoragePlace> drive_files;
  // The drives' paths as given (ZEB_DRIVES entries, the machine's disks), unescaped, by number:
  // what stands on one is asked for when a write to it is refused, and SMART and hidden areas
  // are read of them for the report (run_proof.h).
  std::vector<std::string> drive_paths;
  // Without a screen: each distinct reason of a refused write is said once on standard error.
  bool refusals_on_stderr = false;
};

// Lines that stand above the screen: what the log is, or why there is none.
struct LinesAbove {
  std::vector<std::string> info;      // "zeb: log: PATH" (left out with ZEB_SHOW_NAMES=0)
  std::vector<std::string> warnings;  // always shown (stderr)
};

class RunRecorder {
 public:
  RunRecorder(RunFacts facts, RecorderSettings settings);
  const RecorderSettings& Settings() const { return settings_; }

  // Why ZEB_REPORT or ZEB_MAPFILE cannot be used ("" when both can): a path that is a drive of
  // the run or not a regular file (a disk, a directory) would be replaced or refused at the end
  // of the run, so zeb says so before its screen and does not start.
  std::string SettingProblem() const;

  // Puts a record of this run, "in progress, not ended", at the report's and the map's paths
  // (each replaced atomically), so that a run killed before its end never leaves an earlier
  // run's record there. Returns "" or the line that says which cannot be replaced; zeb then
  // does not start. A path where nothing stands and that cannot be written (its folder is
  // missing) is left to the end, which fails the run as before.
  std::string MarkInProgress() const;

  // Opens the log and writes its head; arms the crash note.
  void Start();
  LinesAbove Lines() const;

  void Attach(Pc& pc, const RunState& state);
  // A verified wipe: the pass under way reached its summary and the next runs on `next` (which
  // outlives the record's end); the log says where it begins.
  void BeginPass(const RunState& next, const std::string& title);

  // Stage kRecord of the exit path: the map, the report, then the log's end, fsynced and closed.
  // `show_names`: the log's name is said below the final screen as well.
  HostExit::Finisher Finisher(bool show_names);

  const RunRecord& Record() const { return record_; }
  // The drives a transfer reached (from Attach on): SMART after the run, and the drives named
  // below the final screen.
  const ReachedDrives& Reached() const { return reached_; }
  const std::string& ReportPath() const { return settings_.report_path; }
  // The report of this run reached its file (the certificate is made from it).
  bool ReportWritten() const { return report_written_; }

 private:
  void Finish(ExitReport& report, bool show_names);
  std::string RefusalReason(int drive);
  std::string WriteRecordFile(const std::string& path, const std::string& text) const;
  std::optional<MapRange> RunRange() const;
  // "zeb: sdb: ": the run's drive by its kernel name (else as given), for the record's lines
  // below the screen; unless `always`, only where standard error is no terminal.
  std::string DrivePrefix(bool always) const;
  // The drive of that number as the record's lines name it: the kernel's name (sdb), else its
  // path as given (escaped).
  std::string DriveName(size_t number) const;

  RunFacts facts_;
  RecorderSettings settings_;
  RunLog log_;
  RunRecord record_;
  LatencyMap latency_;
  RunProof proof_;
  ReachedDrives reached_;
  // Each distinct reason of a refused write, with its drive, in the order met.
  std::vector<std::pair<int, std::string>> refusals_;
  bool log_failed_at_start_ = false;
  bool report_written_ = false;
};

}  // namespace zeb
