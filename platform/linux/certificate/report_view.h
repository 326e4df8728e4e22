// What an erasure certificate says, read from a finished JSON report of zeb (the form of
// platform/linux/record/report.schema.json). The report is the one source: a certificate can be
// made for any report, on any machine, and its SHA-256 ties the two together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb {

struct ViewSmart {
  bool available = false;
  std::string why;
  std::string health;
  std::optional<uint64_t> reallocated, pending, uncorrectable, power_on_hours;
};

struct ViewPass {
  std::string operation;  // "overwrite", "read", ...
  uint64_t first_sector = 0;
  uint64_t last_sector = 0;
  uint32_t sector_size = 0;
  int fill_byte = 0;
  bool stamps = false;
  bool content_check = false;
  bool finished = false;  // reached its last sector
};

struct ReportView {
  std::string digest;  // SHA-256 of the report's bytes, lower-case hex
  std::string tool, version, host, start, end;
  double duration_seconds = 0;
  std::string machine_vendor, machine_product, machine_serial;

  // The run's drive.
  bool has_drive = false;
  std::string path, model, serial, wwn, firmware, transport;
  uint64_t size_bytes = 0;
  uint32_t sector_size = 0, logical_sector_size = 0, physical_sector_size = 0;

  std::vector<ViewPass> passes;  // in the order they ran
  std::string ending;            // "summary", "esc", "signal", ...
  int exit_status = 0;
  bool run_started = false;
  uint64_t errors = 0, delays = 0, mismatches = 0;
  uint64_t failed_writes = 0, failed_reads = 0, mismatch_events = 0;  // requests / blocks
  std::vector<uint64_t> failing_sectors;  // the first sectors of the first failures
  uint64_t failing_ranges = 0;            // how many failure and mismatch events there were
  // In sectors, where the report counts them (none from an older zeb).
  std::optional<uint64_t> failed_sectors, mismatching_sectors, refused_writes;
  std::vector<std::string> refusal_reasons;  // distinct reasons the host gave for refused writes

  // The verdict of a Read with check of stamps, where the report has one: "own-stamps",
  // "aliased" (addresses wrap: fake capacity) or "no-stamps".
  std::string content_verdict;
  std::optional<uint64_t> usable_sectors;
  std::optional<uint64_t> alias_sector, alias_holds;  // the first sector holding another's stamp

  // The surface: per region of [map_first, map_last], its slowest request in ms (none: not
  // reached) and whether one failed.
  std::vector<std::optional<double>> region_ms;
  std::vector<bool> region_failed;
  uint64_t map_first = 0, map_last = 0;
  std::vector<int> class_bounds_ms;

  bool proof_read = false;  // the report carries SMART and the hidden area
  ViewSmart smart_before;
  std::optional<ViewSmart> smart_after;
  bool hidden_checked = false;
  std::string hidden_why;
  bool hidden_found = false;
  std::string hidden_advice;
};

// Parses `text` (the report's bytes); "" in `error` when it is a report of zeb.
ReportView ReadReportView(const std::string& text, std::string& error);

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace zeb
