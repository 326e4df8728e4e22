// The record of one run, gathered beside the program from the two streams the host sees (every
// BIOS call, every finished screen row) and, at the end, from the program's RunState: the
// events, the sectors that failed, how far the run came and how it ended. The run log, the JSON
// report and the bad-sector map are written from it (run_log.h, run_report.h, sector_map.h).
//
// Events, in the order they happened:
//   failure   a transfer that failed: drive, first sector, sector count, status, BIOS function;
//             for a refused write (03h), what stands on the drive where that is known.
//             A failed request that starts where the one before it ended, with the same drive,
//             function and status and no other event between, extends that event (`requests`
//             counts them), so a disk that fails from a sector on gives one event, not millions.
//   delay     a transfer reported as "INT 13 verzögert!": the same, and how long the request
//             took in hundredths.
//   mismatch  sectors of a block reported as "Vergleichs-Fehler!" that differ from what was
//             expected, each compared alone (the program's two buffers still hold the block when
//             its row is finished): the run's drive, first sector, count. In a Read with check of
//             stamps, a sector holding another sector's valid stamp names it (`holds`, for the
//             first sector of the event). Mismatching sectors that follow each other, hold no
//             stamp or consecutive stamps, with no other event between, are one event. A block
//             whose read failed is compared against a buffer of an earlier block: its event
//             covers it whole, `read_failed`, and counts in no content tally.
//   repair    a write of Test over one failing sector, with its status.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/run_state.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/record/stamp_check.h"
#include "platform/pc_observer.h"

namespace zeb {

struct RecordEvent {
  enum class Kind { kFailure, kDelay, kMismatch, kRepair };
  Kind kind = Kind::kFailure;
  int drive = 0;
  uint64_t first_sector = 0;
  uint64_t sectors = 0;
  uint8_t function = 0;  // 42h read, 43h write, 44h verify
  uint8_t status = 0;
  uint32_t requests = 1;
  uint32_t hundredths = 0;        // delay only
  std::optional<uint64_t> holds;  // mismatch only: the stamp its first sector holds
  bool read_failed = false;       // mismatch only
  std::string reason;             // a refused write (03h): what stands on the drive, where known
  int pass = 1;                   // the pass of the run it happened in, from 1
};

// One pass of a run as it ended: the settings and counters of its RunState, copied, and how far
// it came. A verified wipe has two (the Overwrite, then the Read with check).
struct RecordPass {
  Operation operation = Operation::kNone;
  uint16_t drive = 0, second_drive = 0;
  uint64_t first_sector = 0, last_sector = 0;
  uint32_t sector_size = 0;
  uint8_t fill_byte = 0;
  bool stamps = false, content_check = false;
  bool wait_on_error = false, wait_on_delay = false, wait_on_mismatch = false;
  uint64_t errors = 0, delays = 0, mismatches = 0;
  std::optional<uint64_t> last_sector_done;
  bool summary_shown = false;
};

// "read", "write", "verify" for 42h, 43h, 44h.
const char* FunctionName(uint8_t function);
// "test", "overwrite", "read", "copy", "compare"; "" for none.
const char* OperationName(Operation operation);

// How the process ended, as the record says it.
struct RecordEnd {
  enum class How { kSummary, kEsc, kCtrlC, kProgram, kSignal, kOutOfMemory, kNoMoreKeys };
  How how = How::kProgram;
  int signal = 0;       // kSignal
  int exit_status = 0;  // the process's status
};
// "summary", "esc", "ctrl-c", "program", "signal", "out-of-memory", "no-more-keys" (the key
// script was used up with no terminal to type on).
const char* EndName(RecordEnd::How how);

// Sectors of one run that failed: half-open ranges [first, end), joined where they touch.
class SectorSet {
 public:
  void Add(uint64_t first, uint64_t end);
  void Remove(uint64_t first, uint64_t end);
  // The ranges in order, each joined with its neighbours.
  const std::map<uint64_t, uint64_t>& Ranges() const { return ranges_; }

 private:
  std::map<uint64_t, uint64_t> ranges_;  // first -> end
};

class RunRecord final : public PcObserver {
 public:
  // Each finished row, UTF-8, as it arrives (the run log writes it at once).
  using RowSink = std::function<void(const std::string& utf8)>;
  explicit RunRecord(RowSink sink = {}) : sink_(std::move(sink)) {}

  // The program's record, read at the end for the settings and how far the run came, and during
  // the run to know whether a write is Test's repair write and, at a mismatch's row, what its
  // two buffers hold (only read, never changed).
  void SetState(const RunState* state) { state_ = state; }
  // Why writes to a drive are refused (its number from 0; "" where nothing is known), asked
  // once for each failure event of a write with status 03h.
  using RefusalReason = std::function<std::string(int drive)>;
  void SetRefusalReason(RefusalReason reason) { refusal_reason_ = std::move(reason); }
  const RunState* State() const { return state_; }

  // The pass under way ends (reached its summary) and the next runs on `next`, a fresh RunState:
  // what the first pass's RunState says is kept, and the record goes on with both streams.
  void BeginPass(const RunState* next);
  // The passes that ended before the one under way; empty for a run of one pass.
  const std::vector<RecordPass>& EndedPasses() const { return ended_passes_; }
  // The pass under way, as its RunState says it now; no value before the dialog chose one.
  std::optional<RecordPass> CurrentPass() const;
  int PassNumber() const { return pass_; }

  void BiosCallFinished(const BiosCall& call) override;
  void RowFinished(const ScreenRow& row) override;

  const std::vector<RecordEvent>& Events() const { return events_; }
  // The sectors whose last request of each drive and function failed, over every drive: the
  // failed sectors of the run. A request that succeeds clears what an earlier one of the same
  // drive and function left there (Test's retest of a failed block, a repeat at the wait prompt);
  // one that failed on either drive of a Copy or Compare leaves its sectors failed.
  SectorSet FailedSectors() const;
  // Of those, the sectors whose last failed request was of that sector alone: in ddrescue's
  // terms tried alone and bad, where the rest failed only as part of a block.
  SectorSet FailedAloneSectors() const;
  // The sectors whose last request of each drive and function was of that sector alone and
  // succeeded: what Test's retest found good of a failing block, also past where it stopped.
  SectorSet PassedAloneSectors() const;
  // The sectors of the mismatch events whose block was read.
  SectorSet MismatchedSectors() const;

  // The run's tallies beside the summary's request counts.
  struct Tallies {
    uint64_t failed_sectors = 0;
    uint64_t mismatching_sectors = 0;
    uint64_t refused_writes = 0;  // write requests the host refused (status 03h)
  };
  Tallies Counts() const;
  // The verdict of a Read with content check of stamps that compared a sector; nullopt for other
  // runs.
  std::optional<ContentVerdict> Content() const;
  // The host's monotonic clock at the start of the run's first transfer and the end of its last.
  std::optional<int64_t> RunStartNs() const;
  std::optional<int64_t> RunEndNs() const;

  bool RunStarted() const { return last_transfer_.has_value(); }
  bool SummaryShown() const { return summary_shown_; }
  // The last sector of the last block the run finished, if it finished one.
  std::optional<uint64_t> LastSectorDone() const;
  // How the end of the host's exit path reads in the record; `status` is the process's.
  RecordEnd EndOf(const RunEnd& end, int status) const;

 private:
  void RecordMismatch(const BiosCall& call);
  void AddMismatch(int drive, uint64_t sector, std::optional<uint64_t> holds);
  bool StampedCheck() const;  // a Read with content check of stamps
  void Push(RecordEvent event);

  RowSink sink_;
  RefusalReason refusal_reason_;
  const RunState* state_ = nullptr;
  std::vector<RecordEvent> events_;
  std::vector<RecordPass> ended_passes_;
  int pass_ = 1;

  std::map<std::pair<int, uint8_t>, SectorSet> failed_;
  std::map<std::pair<int, uint8_t>, SectorSet> failed_alone_;
  std::map<std::pair<int, uint8_t>, SectorSet> passed_alone_;
  // The last failed transfer not yet repeated with success on its drive: drive, first, count.
  std::optional<std::tuple<int, uint64_t, uint32_t>> failed_block_;
  std::optional<int64_t> first_transfer_ns_;
  uint64_t refused_writes_ = 0;
  uint64_t checked_sectors_ = 0;  // compared in a Read with check of stamps
  uint64_t unstamped_sectors_ = 0;
  std::optional<BiosCall> last_transfer_;  // set from the run's first transfer on
  bool summary_shown_ = false;
  bool last_row_is_abort_ = false;  // the last row with text reads "Abbruch!"
};

}  // namespace zeb
