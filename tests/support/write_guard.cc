/*
 * Checks disk transfers against the RunState as it stands when the observer is called, and records
 * those that do not fit. Watch installs the observer, which passes each request to Observe; that
 * applies the budget, lets Judge compare the request with the state and the one before it, and
 * then stores it. Judge itself keeps no state, so a test can call it directly. Guarded ties the
 * watching to a program, so the observer is in place before the program starts.
 */
#include "tests/support/write_guard.h"

#include <utility>

#include "driver/entry.h"

namespace zeb {
namespace {

constexpr uint8_t kRead = 0x42, kWrite = 0x43, kVerify = 0x44;

const char* OperationName(Operation op) {
  switch (op) {
    case Operation::kNone:
      return "none";
    case Operation::kTest:
      return "Test";
    case Operation::kOverwrite:
      return "Overwrite";
    case Operation::kRead:
      return "Read";
    case Operation::kCopy:
      return "Copy";
    case Operation::kCompare:
      return "Compare";
  }
  return "?";
}

const char* FunctionName(uint8_t function) {
  switch (function) {
    case kRead:
      return "read";
    case kWrite:
      return "write";
    case kVerify:
      return "verify";
  }
  return "transfer";
}

// Whether the operation issues this function on this drive at all.
bool PlannedTransfer(const RunState& st, const DiskRequest& r) {
  const bool first = r.drive == st.drive;
  const bool second = r.drive == st.secondDrive;
  switch (st.operation) {
    case Operation::kTest:
      return first && (r.function == kVerify || (r.function == kWrite && r.count == 1));
    case Operation::kOverwrite:
      return first && r.function == kWrite;
    case Operation::kRead:
      return first && r.function == kRead;
    case Operation::kCopy:
      return (first && r.function == kRead) || (second && r.function == kWrite);
    case Operation::kCompare:
      return (first || second) && r.function == kRead;
    case Operation::kNone:
      return false;
  }
  return false;
}

// [lba, lba + count) within [first, first + length), without overflow; count >= 1.
bool Inside(uint64_t lba, uint64_t count, int64_t first, int64_t length) {
  // A negative start must be refused before the cast below, which would turn it into a huge sector
  // number.
  if (first < 0 || length < 1 || count < 1) return false;
  const uint64_t start = static_cast<uint64_t>(first);
  // Compares with the room left instead of adding `lba` and `count`, which could wrap. For 10
  // sectors from 90, a transfer at 98 has 10 - 8 = 2 sectors of room, so a count of 2 passes and 3
  // fails.
  return lba >= start && lba - start < static_cast<uint64_t>(length) &&
         count <= static_cast<uint64_t>(length) - (lba - start);
}

// Copy: the write of a block follows the successful read of the same sectors from `drive`, or
// repeats its own failed attempt (the buffer is unchanged by a failed write).
bool WritesWhatWasRead(const RunState& st, const DiskRequest& r, const DiskRequest* previous) {
  if (st.operation != Operation::kCopy || r.function != kWrite) return true;
  if (previous == nullptr || previous->lba != r.lba || previous->count != r.count) return false;
  // The new transfer has not been carried out yet, so `lastAccessOk` still tells how the previous
  // one ended.
  if (previous->function == kRead) return previous->drive == st.drive && st.lastAccessOk;
  return previous->function == kWrite && previous->drive == r.drive && !st.lastAccessOk;
}

}  // namespace

std::string WriteGuard::Judge(const RunState& st, const DiskRequest& r,
                              const DiskRequest* previous) {
  std::string wrong;
  // The first rule broken names the violation, so the order goes from general to specific. Testing
  // `lastSector` before the subtraction keeps an inverted range from being used as a length.
  if (st.operation == Operation::kNone) {
    wrong = "transfer before an operation was settled";
  } else if (!PlannedTransfer(st, r)) {
    wrong = std::string("not a transfer of ") + OperationName(st.operation);
  } else if (st.lastSector < st.firstSector ||
             !Inside(r.lba, r.count, st.firstSector, st.lastSector - st.firstSector + 1)) {
    wrong = "outside the chosen range";
  } else if (!Inside(r.lba, r.count, st.currentSector, st.blockSectors)) {
    wrong = "outside the block in progress";
  } else if (!WritesWhatWasRead(st, r, previous)) {
    wrong = "not the sectors just read";
  }
  if (wrong.empty()) return wrong;
  return std::string(FunctionName(r.function)) + " of drive " + std::to_string(r.drive) + ", " +
         std::to_string(r.count) + " sectors from " + std::to_string(r.lba) + ": " + wrong +
         " (operation " + OperationName(st.operation) + ", drive " + std::to_string(st.drive) +
         ", second drive " + std::to_string(st.secondDrive) + ", range " +
         std::to_string(st.firstSector) + "-" + std::to_string(st.lastSector) + ", block " +
         std::to_string(st.currentSector) + "+" + std::to_string(st.blockSectors) + ")";
}

void WriteGuard::Observe(const RunState& st, const DiskRequest& request) {
  // Tested before the request is stored: with a budget of 2000, exactly 2000 are kept and the next
  // one throws.
  if (budget_ != 0 && requests_.size() >= budget_) {
    budget_spent_ = true;
    throw WriteGuardBudgetStop{};
  }
  // The previous transfer is the last one stored, so judging must come before the push_back, which
  // would make the request its own predecessor.
  std::string wrong = Judge(st, request, requests_.empty() ? nullptr : &requests_.back());
  if (!wrong.empty()) violations_.push_back(std::move(wrong));
  requests_.push_back(request);
}

void WriteGuard::Watch(RunState& st) {
  // Captures the guard and the state by address; neither may move or be destroyed while the
  // observer is installed.
  st.pc.Disk().SetRequestObserver(
      [this, &st](const DiskRequest& request) { Observe(st, request); });
}

SimProgram Guarded(WriteGuard& guard, SimProgram program) {
  // The program is moved into the closure, but the guard is held by reference so the caller can
  // read its findings afterwards.
  return [&guard, program = std::move(program)](RunState& st) {
    guard.Watch(st);
    program(st);
  };
}

SimOutcome RunGuardedScenario(const std::vector<std::string>& args, WriteGuard& guard) {
  SimOutcome outcome = RunScenarioWith(Guarded(guard, [](RunState& st) { RunZeb(st); }), args);
  // A copy of the guard's list, so the outcome does not depend on the guard's lifetime.
  outcome.requests = guard.Requests();
  return outcome;
}

}  // namespace zeb
