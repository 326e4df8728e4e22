#include "platform/linux/record/run_record.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace zeb {
namespace {

constexpr size_t kReportColumn = 58;  // where the program writes a request's report

bool ReportIs(const ScreenRow& row, const std::string& cp437) {
  const size_t at = kReportColumn - 1;
  const auto same = [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; };
  return std::equal(cp437.begin(), cp437.end(), row.begin() + at, same) &&
         (at + cp437.size() == row.size() || row[at + cp437.size()] == ' ');
}

const std::string& DelayReport() {
  static const std::string text = EncodeCp437("INT 13 verzögert!");
  return text;
}
const std::string& MismatchReport() {
  static const std::string text = EncodeCp437("Vergleichs-Fehler!");
  return text;
}

}  // namespace

const char* FunctionName(uint8_t function) {
  switch (function) {
    case 0x42: return "read";
    case 0x43: return "write";
    case 0x44: return "verify";
    default: return "other";
  }
}

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kTest: return "test";
    case Operation::kOverwrite: return "overwrite";
    case Operation::kRead: return "read";
    case Operation::kCopy: return "copy";
    case Operation::kCompare: return "compare";
    case Operation::kNone: return "";
  }
  return "";
}

const char* EndName(RecordEnd::How how) {
  switch (how) {
    case RecordEnd::How::kSummary: return "summary";
    case RecordEnd::How::kEsc: return "esc";
    case RecordEnd::How::kCtrlC: return "ctrl-c";
    case RecordEnd::How::kProgram: return "program";
    case RecordEnd::How::kSignal: return "signal";
    case RecordEnd::How::kOutOfMemory: return "out-of-memory";
    case RecordEnd::How::kNoMoreKeys: return "no-more-keys";
  }
  return "program";
}

void SectorSet::Add(uint64_t first, uint64_t end) {
  if (first >= end) return;
  // Swallow every range that overlaps or touches [first, end).
  auto it = ranges_.upper_bound(first);
  if (it != ranges_.begin() && std::prev(it)->second >= first) --it;
  while (it != ranges_.end() && it->first <= end) {
    first = std::min(first, it->first);
    end = std::max(end, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(first, end);
}

void SectorSet::Remove(uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = ranges_.upper_bound(first);
  if (it != ranges_.begin() && std::prev(it)->second > first) --it;
  while (it != ranges_.end() && it->first < end) {
    const uint64_t a = it->first, b = it->second;
    it = ranges_.erase(it);
    if (a < first) ranges_.emplace(a, first);
    if (b > end) {
      ranges_.emplace(end, b);
      break;
    }
  }
}

void RunRecord::BiosCallFinished(const BiosCall& call) {
  if (!call.IsTransfer() || call.Drive() < 0) return;
  last_transfer_ = call;
  const uint64_t end = call.lba + call.count;
  SectorSet& failed = failed_[{call.Drive(), call.function}];
  if (call.status == 0) {
    failed.Remove(call.lba, end);
  } else {
    failed.Add(call.lba, end);
  }

  const bool repair =
      state_ != nullptr && state_->operation == Operation::kTest && call.function == 0x43;
  if (repair) {
    events_.push_back({RecordEvent::Kind::kRepair, call.Drive(), call.lba, call.count,
                       call.function, call.status, 1, 0, ""});
    return;
  }
  if (call.status == 0) return;
  // A failure right after a failure may continue it.
  if (!events_.empty() && events_.back().kind == RecordEvent::Kind::kFailure) {
    RecordEvent& last = events_.back();
    if (last.drive == call.Drive() && last.function == call.function &&
        last.status == call.status && last.first_sector + last.sectors == call.lba) {
      last.sectors += call.count;
      ++last.requests;
      return;
    }
  }
  RecordEvent event{RecordEvent::Kind::kFailure, call.Drive(), call.lba, call.count,
                    call.function, call.status, 1, 0, ""};
  if (call.function == 0x43 && call.status == 0x03 && refusal_reason_) {
    event.reason = refusal_reason_(call.Drive());
  }
  events_.push_back(event);
}

void RunRecord::RowFinished(const ScreenRow& row) {
  const std::string text = RowUtf8(row);
  if (sink_) sink_(text);
  if (!text.empty()) last_row_is_abort_ = text == "Abbruch!";
  if (text.rfind("Anzahl fehlerhafte Zugriffe : ", 0) == 0) summary_shown_ = true;
  if (!last_transfer_) return;
  const BiosCall& call = *last_transfer_;
  if (ReportIs(row, DelayReport())) {
    const int64_t hundredths = (call.end_ns - call.start_ns + 5'000'000) / 10'000'000;
    events_.push_back({RecordEvent::Kind::kDelay, call.Drive(), call.lba, call.count,
                       call.function, call.status, 1,
                       static_cast<uint32_t>(std::clamp<int64_t>(hundredths, 0, UINT32_MAX)),
                       ""});
  } else if (ReportIs(row, MismatchReport())) {
    const int drive = state_ != nullptr ? state_->drive : call.Drive();
    events_.push_back({RecordEvent::Kind::kMismatch, drive, call.lba, call.count, call.function,
                       0, 1, 0, ""});
  }
}

SectorSet RunRecord::FailedSectors() const {
  SectorSet all;
  for (const auto& [key, set] : failed_) {
    for (const auto& [first, end] : set.Ranges()) all.Add(first, end);
  }
  return all;
}

std::optional<uint64_t> RunRecord::LastSectorDone() const {
  if (!RunStarted() || state_ == nullptr || state_->operation == Operation::kNone) {
    return std::nullopt;
  }
  if (state_->currentSector <= state_->firstSector) return std::nullopt;
  return static_cast<uint64_t>(state_->currentSector - 1);
}

RecordEnd RunRecord::EndOf(const RunEnd& end, int status) const {
  RecordEnd result;
  result.exit_status = status;
  switch (end.cause) {
    case RunEnd::Cause::kSignal:
      result.how = RecordEnd::How::kSignal;
      result.signal = end.signal;
      break;
    case RunEnd::Cause::kOutOfMemory:
      result.how = RecordEnd::How::kOutOfMemory;
      break;
    case RunEnd::Cause::kNoMoreKeys:
      result.how = RecordEnd::How::kNoMoreKeys;
      break;
    case RunEnd::Cause::kProgram:
      if (end.code == 255) {
        result.how = RecordEnd::How::kCtrlC;
      } else if (summary_shown_) {
        result.how = RecordEnd::How::kSummary;
      } else if (last_row_is_abort_) {
        result.how = RecordEnd::How::kEsc;
      } else {
        result.how = RecordEnd::How::kProgram;
      }
      break;
  }
  return result;
}

}  // namespace zeb
