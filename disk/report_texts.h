// The texts and the column of what the program writes about a run's requests, defined once: the
// program writes them, and the Linux host's run record finds delays, mismatches and the end of a
// run in the finished rows by them (platform/linux/record/run_record.h).
#pragma once

#include <string_view>

namespace zeb {

// A request's report (a failure, a delay, a mismatch) and a block's figures start here (1-80).
inline constexpr int kReportColumn = 58;

// The report of a request that took too long.
inline constexpr std::string_view kDelayReport = "INT 13 verzögert!";
// The report of a block whose content differs.
inline constexpr std::string_view kMismatchReport = "Vergleichs-Fehler!";
// The start of the summary's first line, followed by the error count.
inline constexpr std::string_view kErrorCountLabel = "Anzahl fehlerhafte Zugriffe : ";
// The last row of a run ended by the user (Esc, or no at the confirmation).
inline constexpr std::string_view kAbortMessage = "Abbruch!";

}  // namespace zeb
