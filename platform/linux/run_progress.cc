/*
 * Turns the BIOS calls of a run into progress lines. A finished call may move the furthest sector
 * reached, and once the run's first transfer has started the clock, a call may also find a line
 * due or asked for. Show then takes the range from the run state, and ProgressLine words the
 * figures for standard error or the terminal title. The watched state is held by pointer, so it
 * must outlive its use here; Follow moves to another one and starts the count again.
 */
#include "platform/linux/run_progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/linux/base/write_all.h"
#include "platform/linux/process/host_signals.h"

namespace zeb {
namespace {

// Hours are not wrapped into days: 3725 seconds give 1:02:05 and 90000 give 25:00:00.
std::string Duration(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

std::string Decimal(double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

// Bytes in the unit that keeps the figure readable (powers of 1000, as disks are sold).
std::string Bytes(double bytes) {
  if (bytes >= 1e12) return Decimal(bytes / 1e12, "TB");
  if (bytes >= 1e9) return Decimal(bytes / 1e9, "GB");
  if (bytes >= 1e6) return Decimal(bytes / 1e6, "MB");
  if (bytes >= 1e3) return Decimal(bytes / 1e3, "kB");
  char text[32];
  std::snprintf(text, sizeof text, "%.0f B", bytes);
  return text;
}

}  // namespace

std::string ProgressLine(const ProgressFigures& f, const std::string& drive) {
  const double percent = f.total_bytes == 0 ? 0.0
                                            : 100.0 * static_cast<double>(f.done_bytes) /
                                                  static_cast<double>(f.total_bytes);
  const double seconds = static_cast<double>(f.elapsed_ns) / 1e9;
  const double rate = seconds > 0 ? static_cast<double>(f.done_bytes) / seconds : 0.0;
  char head[32];
  std::snprintf(head, sizeof head, "%.1f%%", percent);
  std::string line = "zeb: " + (drive.empty() ? "" : drive + ": ") + std::string(head) + " done, " +
                     Bytes(static_cast<double>(f.done_bytes)) + " of " +
                     Bytes(static_cast<double>(f.total_bytes)) + ", " + Bytes(rate) +
                     "/s, elapsed " + Duration(f.elapsed_ns / 1'000'000'000) + ", remaining ";
  if (rate > 0 && f.done_bytes > 0) {
    // The min keeps the unsigned subtraction from wrapping when more is done than the total.
    const double left = static_cast<double>(f.total_bytes - std::min(f.done_bytes, f.total_bytes));
    // Adding 0.5 before the cast rounds to the nearest second: 1100 bytes left at 300 B/s is 3.67,
    // shown as 4.
    line += Duration(static_cast<int64_t>(left / rate + 0.5));
  } else {
    line += "unknown";
  }
  return line;
}

RunProgress::RunProgress(const RunState& state, int fd, bool to_title,
                         std::vector<std::string> drive_names)
    : state_(&state), fd_(fd), to_title_(to_title), drive_names_(std::move(drive_names)) {}

void RunProgress::BiosCallFinished(const BiosCall& call) {
  const bool asked = TakeProgressSignal();
  const bool in_run = state_->operation != Operation::kNone && call.IsTransfer() &&
                      call.Drive() == static_cast<int>(state_->drive);
  if (in_run) {
    const uint64_t first = state_->firstSector;
    const uint64_t end = call.lba + call.count;
    if (call.lba >= first && end > first) {
      // The max keeps a reread of earlier sectors from moving progress back, and the min cuts off
      // what lies past the range. With a range of 100 to 199, a call of 20 sectors at 190 ends at
      // 210; 110 is cut to 100.
      done_sectors_ = std::max<uint64_t>(
          done_sectors_, std::min<uint64_t>(end - first, state_->lastSector - first + 1));
    }
  }
  // The call's own end: no second reading of the clock per block.
  const int64_t now = call.end_ns;
  if (in_run && start_ns_ < 0) {
    // The clock begins at the start of the first transfer, so that the transfer's own time counts
    // in the rate.
    start_ns_ = call.start_ns;
    next_ns_ = start_ns_ + (to_title_ ? kTitleIntervalNs : kLineIntervalNs);
  }
  if (start_ns_ < 0) return;
  if (!asked && now < next_ns_) return;
  // Every interval of the run, whatever SIGUSR1 asked in between.
  const int64_t interval = to_title_ ? kTitleIntervalNs : kLineIntervalNs;
  while (next_ns_ <= now) next_ns_ += interval;
  Show(now);
}

void RunProgress::Follow(const RunState& state) {
  state_ = &state;
  // A negative start means no transfer yet; the next one in the run sets both times. The pushed
  // title is not forgotten here, so several passes still push once and restore once.
  start_ns_ = -1;
  next_ns_ = 0;
  done_sectors_ = 0;
}

void RunProgress::Show(int64_t now_ns) {
  ProgressFigures figures;
  const uint64_t sector = state_->sectorSize;
  figures.done_bytes = done_sectors_ * sector;
  // The last sector belongs to the range, hence the 1: first 5 and last 5 are one sector.
  figures.total_bytes = (state_->lastSector - state_->firstSector + 1) * sector;
  figures.elapsed_ns = now_ns - start_ns_;
  if (!to_title_) {
    const size_t drive = static_cast<size_t>(state_->drive);
    const std::string name = drive < drive_names_.size() ? drive_names_[drive] : "";
    WriteAll(fd_, ProgressLine(figures, name) + "\n");
    return;
  }
  const std::string line = ProgressLine(figures);
  // xterm's title stack: the title before the run comes back at the end.
  std::string out = title_pushed_ ? "" : "\x1b[22;0t";
  title_pushed_ = true;
  out += "\x1b]0;" + line + "\x07";
  WriteAll(fd_, out);
}

HostExit::Finisher RunProgress::Finisher() {
  // The finisher captures this object, which must still exist when the exit path runs it.
  return [this](ExitReport&) {
    if (title_pushed_) WriteAll(fd_, "\x1b[23;0t");
  };
}

}  // namespace zeb
