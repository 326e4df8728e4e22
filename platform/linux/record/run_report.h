// The JSON report of a run (ZEB_REPORT=PATH) and the facts of a run that the log head, the
// report and the map share. The report's form is fixed by platform/linux/record/report.schema.json;
// every field is described there.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/record/run_record.h"

namespace zeb {

// The version of the report's form (report.schema.json says which fields each brought).
inline constexpr int kReportSchemaVersion = 4;

// One drive of the table, as the record names it; every text escaped for display.
struct RecordDrive {
  std::string path;  // as the user gave it: "/dev/disk/by-id/usb-...", "disk.img", "sim:SPEC"
  std::string kernel_name;  // "sdb", "nvme0n1", "loop3"; empty for image files
  uint64_t size_bytes = 0;
  uint32_t sector_bytes = 0;
  std::string model;  // empty where the kernel does not know it, or it was not read
  std::string serial;
  std::string wwn;  // the world wide name, where the device has one
  // The drive's lines above the screen (transport, model, content, what is on it, why writes
  // will be refused), as shown; the run log keeps them under its drive line.
  std::vector<std::string> lines;
};

// When the run began, by the wall clock and the monotonic one.
struct RunStart {
  std::time_t time = 0;
  int64_t monotonic_ns = 0;
  static RunStart Now();
};

// What is known of the run outside the program: who ran what, where and when.
struct RunFacts {
  std::string host;
  std::vector<std::string> arguments;  // the command line after the program name, UTF-8
  std::vector<RecordDrive> drives;
  std::time_t start = 0;
  int64_t start_ns = 0;  // monotonic, for the duration
};

// The command line as one line a shell would take back: "zeb /4K", arguments quoted as needed.
std::string CommandLine(const std::vector<std::string>& arguments);

// The log head's drive line: "drive 0: PATH, N bytes, 512-byte sectors[, kernel name sdb]
// [, model M][, serial S][, wwn W]".
std::string DriveLine(size_t number, const RecordDrive& drive);

// --- Measures of the run and its disks (latency classes, SMART, hidden areas), for the erasure
// certificate: see latency_map.h and run_proof.h. Null members leave their part out.
class LatencyMap;
class RunProof;
struct ReportMeasures {
  const LatencyMap* latency = nullptr;
  const RunProof* proof = nullptr;
};
// --- end of the measures

// The report that stands at its path while the run goes on: who ran what, where and when, with
// "state": "in progress" and no end. A run killed before its end leaves this one, never an
// earlier run's.
std::string InProgressReportJson(const RunFacts& facts);

// The report as JSON text (one document, a line end behind it), "state": "ended".
std::string ReportJson(const RunFacts& facts, const RunRecord& record, const RecordEnd& end,
                       std::time_t end_time, int64_t end_ns,
                       const ReportMeasures& measures = ReportMeasures());

}  // namespace zeb
