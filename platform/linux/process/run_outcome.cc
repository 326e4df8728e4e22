#include "platform/linux/process/run_outcome.h"

#include <string_view>

namespace zeb {
namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

void RunOutcome::BiosCallFinished(const BiosCall& call) {
  if (call.IsTransfer() && call.status != 0) ++failed_requests_;
}

void RunOutcome::RowFinished(const ScreenRow& row) {
  std::string text = RowUtf8(row);
  if (text.empty()) return;
  if (text.find("Vergleichs-Fehler!") != std::string::npos) ++mismatches_;
  last_row_ = std::move(text);
}

bool RunOutcome::ReachedSummary() const {
  // The summary ends with the delay count, or after a Compare with the mismatch count.
  return StartsWith(last_row_, "Anzahl INT 13 verzögert") ||
         StartsWith(last_row_, "Anzahl Vergleichs-Fehler");
}

int RunOutcome::ProgramStatus(int code) const {
  if (code == 255) return kStatusEndedEarly;  // Ctrl-C
  if (ReachedSummary()) {
    return (failed_requests_ > 0 ? kStatusFailures : 0) | (mismatches_ > 0 ? kStatusMismatches : 0);
  }
  // Every other end of the program leaves its reason on the last row.
  if (last_row_ == "Abbruch!") return kStatusEndedEarly;
  if (last_row_ == "Abbruch! Ungültiger Parameter.") return kStatusUsage;
  if (StartsWith(last_row_, "Abbruch! ") ||
      StartsWith(last_row_, "Bitte den Rechner extern unter DOS booten")) {
    return kStatusCannotStart;
  }
  return code;  // the end of the help
}

HostExit::Finisher RunOutcome::Finisher() const {
  return [this](ExitReport& report) {
    if (report.End().cause == RunEnd::Cause::kProgram) {
      report.SetProgramStatus(ProgramStatus(report.End().code));
    }
  };
}

}  // namespace zeb
