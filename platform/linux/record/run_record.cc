/*
 * Builds the record of a run from two streams, finished disk calls and finished screen rows. A
 * call updates the sector sets and may add a failure or repair event; delays and mismatches are
 * learnt from the report row on the screen, which is matched to the last transfer, so a call must
 * arrive before its row. BeginPass stores the closing pass and resets the marks that belong to it.
 * The queries at the end derive their answers from the gathered events, sets and live state and
 * change nothing.
 */
#include "platform/linux/record/run_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "disk/report_texts.h"
#include "platform/cp437.h"

namespace zeb {
namespace {

// The sectors of every drive and function together.
SectorSet UnionOf(const std::map<std::pair<int, uint8_t>, SectorSet>& sets) {
  // Add merges what overlaps, so a sector that failed in both a read and a write is in the result
  // once.
  SectorSet all;
  for (const auto& [key, set] : sets) {
    for (const auto& [first, end] : set.Ranges()) all.Add(first, end);
  }
  return all;
}

// kReportColumn counts from 1, the row from 0. The comparison reads as many cells as the report is
// long, so the report must fit in the row from that column on.
bool ReportIs(const ScreenRow& row, const std::string& cp437) {
  const size_t at = size_t{kReportColumn - 1};
  const auto same = [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; };
  // A blank or the row's end must follow, so that a longer text with the same beginning does not
  // match.
  return std::equal(cp437.begin(), cp437.end(), row.begin() + at, same) &&
         (at + cp437.size() == row.size() || row[at + cp437.size()] == ' ');
}

const std::string& DelayReport() {
  // Encoded once, on first use, because finished rows are compared with it again and again.
  static const std::string text = EncodeCp437(kDelayReport);
  return text;
}
const std::string& MismatchReport() {
  static const std::string text = EncodeCp437(kMismatchReport);
  return text;
}

RecordEvent MakeEvent(RecordEvent::Kind kind, int drive, uint64_t first, uint64_t sectors,
                      uint8_t function, uint8_t status, uint32_t hundredths = 0) {
  RecordEvent event;
  event.kind = kind;
  event.drive = drive;
  event.first_sector = first;
  event.sectors = sectors;
  event.function = function;
  event.status = status;
  event.hundredths = hundredths;
  return event;
}

}  // namespace

const char* FunctionName(uint8_t function) {
  switch (function) {
    case 0x42:
      return "read";
    case 0x43:
      return "write";
    case 0x44:
      return "verify";
    default:
      return "other";
  }
}

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kTest:
      return "test";
    case Operation::kOverwrite:
      return "overwrite";
    case Operation::kRead:
      return "read";
    case Operation::kCopy:
      return "copy";
    case Operation::kCompare:
      return "compare";
    case Operation::kNone:
      return "";
  }
  return "";
}

const char* EndName(RecordEnd::How how) {
  switch (how) {
    case RecordEnd::How::kSummary:
      return "summary";
    case RecordEnd::How::kEsc:
      return "esc";
    case RecordEnd::How::kCtrlC:
      return "ctrl-c";
    case RecordEnd::How::kProgram:
      return "program";
    case RecordEnd::How::kSignal:
      return "signal";
    case RecordEnd::How::kOutOfMemory:
      return "out-of-memory";
    case RecordEnd::How::kNoMoreKeys:
      return "no-more-keys";
  }
  return "program";
}

void SectorSet::Add(uint64_t first, uint64_t end) {
  if (first >= end) return;
  // Swallow every range that overlaps or touches [first, end).
  auto it = ranges_.upper_bound(first);
  // upper_bound goes past a range that starts at or before first, so the one before it is looked
  // at too. The >= lets ranges that only touch join: [0, 5) and a new [5, 8) become [0, 8), which
  // keeps the ranges apart from each other.
  if (it != ranges_.begin() && std::prev(it)->second >= first) --it;
  while (it != ranges_.end() && it->first <= end) {
    first = std::min(first, it->first);
    end = std::max(end, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(first, end);
}

// Cuts [first, end) out and puts back what sticks out on either side: [0, 10) without [3, 5)
// leaves [0, 3) and [5, 10).
void SectorSet::Remove(uint64_t first, uint64_t end) {
  if (first >= end) return;
  auto it = ranges_.upper_bound(first);
  // A strict > here, unlike in Add: a range that ends at first shares no sector with the part to
  // remove.
  if (it != ranges_.begin() && std::prev(it)->second > first) --it;
  while (it != ranges_.end() && it->first < end) {
    const uint64_t a = it->first, b = it->second;
    it = ranges_.erase(it);
    if (a < first) ranges_.emplace(a, first);
    // A range that reaches past end is the last one that can overlap, as the ranges are sorted and
    // disjoint.
    if (b > end) {
      ranges_.emplace(end, b);
      break;
    }
  }
}

void RunRecord::BiosCallFinished(const BiosCall& call) {
  if (!call.IsTransfer() || call.Drive() < 0) return;
  if (!first_transfer_ns_) first_transfer_ns_ = call.start_ns;
  last_transfer_ = call;
  const uint64_t end = call.lba + call.count;
  // The function is part of the key, so a good read does not clear the failed write of the same
  // sector.
  const std::pair<int, uint8_t> key{call.Drive(), call.function};
  SectorSet& failed = failed_[key];
  SectorSet& alone = failed_alone_[key];
  SectorSet& passed = passed_alone_[key];
  // The sets tell the latest outcome: a success takes its sectors out of the failed sets, and a
  // failure takes them out of the passed one. Only requests of a single sector are added to the
  // "alone" sets, since the failure of a larger block does not tell which of its sectors is bad.
  if (call.status == 0) {
    failed.Remove(call.lba, end);
    alone.Remove(call.lba, end);
    if (call.count == 1) passed.Add(call.lba, end);
    // The same drive, start and count have to succeed to lift the mark; after that RecordMismatch
    // compares the buffers again.
    if (failed_block_ == std::tuple<int, uint64_t, uint32_t>{call.Drive(), call.lba, call.count}) {
      failed_block_.reset();
    }
    // Only good reads on the drive of the pass count as checked; this is the total that Content
    // judges by.
    if (StampedCheck() && call.function == 0x42 && call.Drive() == state_->drive) {
      checked_sectors_ += call.count;
    }
  } else {
    failed.Add(call.lba, end);
    passed.Remove(call.lba, end);
    if (call.count == 1) alone.Add(call.lba, end);
    failed_block_ = {call.Drive(), call.lba, call.count};
    if (call.function == 0x43 && call.status == 0x03) ++refused_writes_;
  }

  // A write during a test is recorded as a repair whether it succeeded or not, with its status as
  // the outcome. It gets an event of its own and is not merged with a failure.
  const bool repair =
      state_ != nullptr && state_->operation == Operation::kTest && call.function == 0x43;
  if (repair) {
    Push(MakeEvent(RecordEvent::Kind::kRepair, call.Drive(), call.lba, call.count, call.function,
                   call.status));
    return;
  }
  if (call.status == 0) return;
  // A failure right after a failure may continue it.
  if (!events_.empty() && events_.back().kind == RecordEvent::Kind::kFailure) {
    RecordEvent& last = events_.back();
    // The request must start where the last event ends, with the same drive, function and status:
    // a failure of sectors 100 to 107 followed by one of 108 to 115 becomes one event of 16
    // sectors.
    if (last.drive == call.Drive() && last.function == call.function &&
        last.status == call.status && last.first_sector + last.sectors == call.lba) {
      last.sectors += call.count;
      ++last.requests;
      return;
    }
  }
  RecordEvent event = MakeEvent(RecordEvent::Kind::kFailure, call.Drive(), call.lba, call.count,
                                call.function, call.status);
  // The reason is asked for when the event is opened; requests merged into it later keep that
  // answer.
  if (call.function == 0x43 && call.status == 0x03 && refusal_reason_) {
    event.reason = refusal_reason_(call.Drive());
  }
  Push(event);
}

void RunRecord::Push(RecordEvent event) {
  event.pass = pass_;
  events_.push_back(std::move(event));
}

// A snapshot of the live state: counts and progress are those of the moment of the call. There is
// none while no operation is set.
std::optional<RecordPass> RunRecord::CurrentPass() const {
  if (state_ == nullptr || state_->operation == Operation::kNone) return std::nullopt;
  const RunState& st = *state_;
  RecordPass pass;
  pass.operation = st.operation;
  pass.drive = static_cast<uint16_t>(st.drive);
  pass.second_drive = static_cast<uint16_t>(st.secondDrive);
  pass.first_sector = static_cast<uint64_t>(st.firstSector);
  pass.last_sector = static_cast<uint64_t>(st.lastSector);
  pass.sector_size = st.sectorSize;
  pass.fill_byte = st.fillByte;
  pass.stamps = st.stampNumbers;
  pass.content_check = st.checkContent;
  pass.wait_on_error = st.waitOnError;
  pass.wait_on_delay = st.waitOnDelay;
  pass.wait_on_mismatch = st.waitOnMismatch;
  pass.errors = static_cast<uint64_t>(st.errorCount);
  pass.delays = static_cast<uint64_t>(st.delayCount);
  pass.mismatches = static_cast<uint64_t>(st.mismatchCount);
  pass.last_sector_done = LastSectorDone();
  pass.summary_shown = summary_shown_;
  return pass;
}

void RunRecord::BeginPass(const RunState* next) {
  // The snapshot comes first, as CurrentPass reads state_ and summary_shown_, which are both
  // replaced below. A state without an operation leaves no ended pass, yet pass_ still goes up.
  if (std::optional<RecordPass> pass = CurrentPass()) ended_passes_.push_back(*pass);
  state_ = next;
  ++pass_;
  // The end of the run is the end of its last pass.
  summary_shown_ = false;
  last_row_is_abort_ = false;
  // A failed block of the old pass says nothing about the buffers of the next one.
  failed_block_.reset();
}

// True also means that state_ is set; BiosCallFinished and Content rely on this when they use it
// right after.
bool RunRecord::StampedCheck() const {
  return state_ != nullptr && state_->operation == Operation::kRead && state_->checkContent &&
         state_->stampNumbers;
}

void RunRecord::AddMismatch(int drive, uint64_t sector, std::optional<uint64_t> holds) {
  if (!events_.empty() && events_.back().kind == RecordEvent::Kind::kMismatch) {
    RecordEvent& last = events_.back();
    // An event with read_failed is not extended, because its sectors were not compared one by one.
    const bool next =
        last.drive == drive && !last.read_failed && last.first_sector + last.sectors == sector;
    // The numbers held must run on as well: sectors 10 and 11 that hold 50 and 51 join, while 50
    // and 60 stay two events. Neighbours that both hold no number join too.
    const bool same_holds = holds.has_value() == last.holds.has_value() &&
                            (!holds || *last.holds + last.sectors == *holds);
    if (next && same_holds) {
      ++last.sectors;
      return;
    }
  }
  RecordEvent event = MakeEvent(RecordEvent::Kind::kMismatch, drive, sector, 1, 0x42, 0);
  event.holds = holds;
  Push(event);
}

// Breaks a reported mismatch down to sectors by comparing the program's two buffers, so it has to
// run while they still hold the block of this call.
void RunRecord::RecordMismatch(const BiosCall& call) {
  const int drive = state_ != nullptr ? state_->drive : call.Drive();
  // The last failure covers this very block, so the read buffer does not hold its content and the
  // mismatch is no finding about the disk's data.
  const bool unread = failed_block_.has_value() && std::get<1>(*failed_block_) == call.lba &&
                      std::get<2>(*failed_block_) == call.count;
  const size_t ss = state_ != nullptr ? state_->sectorSize : 0;
  // Where the buffers cannot be compared, the whole request becomes one event. The size test keeps
  // the loop below within BlockSize bytes, and the sector size must not be 0, or memcmp would find
  // each sector equal.
  if (state_ == nullptr || unread || ss == 0 || state_->ReadBuffer.data == nullptr ||
      state_->PatternBuffer.data == nullptr || ss * call.count > BlockSize) {
    RecordEvent event =
        MakeEvent(RecordEvent::Kind::kMismatch, drive, call.lba, call.count, call.function, 0);
    event.read_failed = unread;
    Push(event);
    return;
  }
  const bool stamps = StampedCheck();
  for (uint32_t k = 0; k < call.count; ++k) {
    const uint8_t* got = state_->ReadBuffer.data + k * ss;
    if (std::memcmp(got, state_->PatternBuffer.data + k * ss, ss) == 0) continue;
    const std::optional<uint64_t> holds =
        stamps ? StampHeld(got, ss, state_->fillByte) : std::nullopt;
    // A wrong sector without a stamp has no number to place it by, so Content gets it only through
    // this count.
    if (stamps && !holds) ++unstamped_sectors_;
    AddMismatch(drive, call.lba + k, holds);
  }
}

void RunRecord::RowFinished(const ScreenRow& row) {
  const std::string text = RowUtf8(row);
  if (sink_) sink_(text);
  // Empty rows leave the mark alone, so an abort message followed by blank rows still counts as
  // the last row.
  if (!text.empty()) last_row_is_abort_ = text == kAbortMessage;
  if (text.rfind(kErrorCountLabel, 0) == 0) summary_shown_ = true;
  if (!last_transfer_) return;
  const BiosCall& call = *last_transfer_;
  if (ReportIs(row, DelayReport())) {
    // Half a hundredth is added before the division to round: 1234000000 ns give 123 and
    // 1235000000 ns give 124. The clamp keeps a negative or huge time within the 32-bit field.
    const int64_t hundredths = (call.end_ns - call.start_ns + 5'000'000) / 10'000'000;
    const auto clamped = static_cast<uint32_t>(std::clamp<int64_t>(hundredths, 0, UINT32_MAX));
    Push(MakeEvent(RecordEvent::Kind::kDelay, call.Drive(), call.lba, call.count, call.function,
                   call.status, clamped));
  } else if (ReportIs(row, MismatchReport())) {
    RecordMismatch(call);
  }
}

SectorSet RunRecord::FailedSectors() const {
  return UnionOf(failed_);
}

SectorSet RunRecord::FailedAloneSectors() const {
  return UnionOf(failed_alone_);
}

SectorSet RunRecord::PassedAloneSectors() const {
  return UnionOf(passed_alone_);
}

SectorSet RunRecord::MismatchedSectors() const {
  SectorSet all;
  for (const RecordEvent& e : events_) {
    // Events with read_failed are left out, as nothing was compared. The set joins repeats, while
    // Counts adds up events: a sector reported in two events is here once and counts twice there.
    if (e.kind == RecordEvent::Kind::kMismatch && !e.read_failed) {
      all.Add(e.first_sector, e.first_sector + e.sectors);
    }
  }
  return all;
}

RunRecord::Tallies RunRecord::Counts() const {
  Tallies tallies;
  const SectorSet failed = FailedSectors();
  // The ranges are merged and disjoint, so their lengths can be summed. A sector that passed on a
  // later try of the same function is no longer among them.
  for (const auto& [first, end] : failed.Ranges()) tallies.failed_sectors += end - first;
  for (const RecordEvent& e : events_) {
    if (e.kind == RecordEvent::Kind::kMismatch && !e.read_failed) {
      tallies.mismatching_sectors += e.sectors;
    }
  }
  tallies.refused_writes = refused_writes_;
  return tallies;
}

std::optional<ContentVerdict> RunRecord::Content() const {
  if (!StampedCheck() || checked_sectors_ == 0) return std::nullopt;
  std::vector<AliasRun> runs;
  for (const RecordEvent& e : events_) {
    // Only runs with a known number are handed over one by one; sectors without a stamp go in as a
    // plain count.
    if (e.kind == RecordEvent::Kind::kMismatch && e.holds) {
      runs.push_back({e.first_sector, e.sectors, *e.holds});
    }
  }
  return JudgeContent(checked_sectors_, runs, unstamped_sectors_,
                      state_->sectorSize != 0 ? state_->sectorSize : 512);
}

// The run is timed by its transfers, from the start of the first to the end of the last, so time
// spent in the dialog or at the summary is not part of it.
std::optional<int64_t> RunRecord::RunStartNs() const {
  return first_transfer_ns_;
}

std::optional<int64_t> RunRecord::RunEndNs() const {
  if (!last_transfer_) return std::nullopt;
  return last_transfer_->end_ns;
}

std::optional<uint64_t> RunRecord::LastSectorDone() const {
  if (!RunStarted() || state_ == nullptr || state_->operation == Operation::kNone) {
    return std::nullopt;
  }
  // currentSector is taken as the next sector to do: at 100 the last one done is 99. While it has
  // not moved past firstSector, none is done.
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
      // The order decides: exit code 255 means Ctrl-C even after a summary was shown, and a
      // summary wins over an abort message in the last row.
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
