/*
 * Turns the report of a run into a mark, a list of reasons and two texts on method and
 * verification. DecideVerdict takes the first Overwrite, looks for a content-checking read of the
 * same range, and then gathers reasons in two stages. A reason from the first stage ends the work
 * with the not-erased mark that a Verdict starts with. The second stage adds only warnings, so a
 * new test for failure belongs before the early return and a new warning after it.
 */
#include "platform/linux/certificate/verdict.h"

#include <cstdio>

namespace zeb {
namespace {

// The mask keeps the low eight bits, so a negative int cannot widen the text: 10 gives "0A" and -1
// gives "FF".
std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

std::string Range(uint64_t first, uint64_t last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

// The first match wins. The result points into view.passes, so it is good only while the view
// lives and its passes stay unchanged; null when no pass has that operation.
const ViewPass* FindPass(const ReportView& view, const std::string& operation) {
  for (const ViewPass& pass : view.passes) {
    if (pass.operation == operation) return &pass;
  }
  return nullptr;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

const char* MarkText(Mark mark) {
  switch (mark) {
    case Mark::kErasedVerified:
      return "erased and verified";
    case Mark::kErasedWithWarnings:
      return "erased with warnings";
    case Mark::kNotErased:
      return "not erased";
  }
  // Reached only by a value outside the enumeration, which then reads as the worst mark and claims
  // no erasure.
  return "not erased";
}

Verdict DecideVerdict(const ReportView& view) {
  Verdict verdict;
  const ViewPass* wipe = FindPass(view, "overwrite");
  const ViewPass* check = nullptr;
  for (const ViewPass& pass : view.passes) {
    // Both ends of the range must match: a read of sectors 0-99 is no check of an Overwrite of
    // 0-199. A read without content check does not count either, as it compares nothing.
    if (wipe != nullptr && pass.operation == "read" && pass.content_check &&
        pass.first_sector == wipe->first_sector && pass.last_sector == wipe->last_sector) {
      check = &pass;
    }
  }
  // The code below dereferences wipe, so this return has to come first. In the same way the
  // empty() test guards front().
  if (wipe == nullptr) {
    verdict.method = "none: the run made no Overwrite";
    verdict.verification = "none";
    verdict.reasons.push_back(view.passes.empty()
                                  ? "no operation was run"
                                  : "the run was a " + view.passes.front().operation +
                                        ", which erases nothing");
    return verdict;
  }
  verdict.method = "Clear (NIST SP 800-88 Rev. 1): one overwrite pass of sectors " +
                   Range(wipe->first_sector, wipe->last_sector) + " with fill byte " +
                   Hex(wipe->fill_byte) + "h" +
                   (wipe->stamps ? ", each sector stamped with its own number" : "");
  verdict.verification =
      check != nullptr
          ? std::string("every sector read back and checked") +
                (wipe->stamps ? " (fill byte and its own sector number)" : " (fill byte)")
          : "none: no sector was read back";
  if (check != nullptr && view.content_verdict == "own-stamps") {
    verdict.verification += "; every sector holds its own stamp";
  }

  // A reference, so each push lands in the returned verdict and why.empty() tells whether anything
  // has been found so far.
  std::vector<std::string>& why = verdict.reasons;
  if (!view.run_started) why.push_back("no sector was written");
  if (view.failed_writes > 0) {
    why.push_back(Plural(view.failed_writes, "write request", "write requests") +
                  " failed or were refused");
  }
  if (!view.refusal_reasons.empty()) {
    std::string reasons;
    for (const std::string& r : view.refusal_reasons) reasons += (reasons.empty() ? "" : "; ") + r;
    why.push_back("the system refused writes: " + reasons);
  }
  if (view.content_verdict == "aliased") {
    std::string text = "the disk's addresses wrap or alias (fake capacity)";
    // Both are tested for presence, not for zero, as sector 0 is a valid number on either side of
    // the sentence.
    if (view.alias_sector && view.alias_holds) {
      text += ": sector " + std::to_string(*view.alias_sector) + " holds the stamp of sector " +
              std::to_string(*view.alias_holds);
    }
    if (view.usable_sectors) {
      text += "; the stamps prove " + std::to_string(*view.usable_sectors) + " usable sectors";
    }
    why.push_back(text);
  } else if (view.content_verdict == "no-stamps") {
    why.push_back("sectors read back hold no stamp: they were not written, or lost");
  }
  if (!wipe->finished) {
    why.push_back("the Overwrite did not reach its last sector (the run ended by " +
                  (view.ending.empty() ? std::string("unknown") : view.ending) + ")");
  }
  if (view.mismatches > 0 || view.mismatch_events > 0) {
    // Reports the larger of the two counts, not their sum: 3 and 5 give "5 blocks".
    why.push_back(Plural(std::max(view.mismatches, view.mismatch_events), "block", "blocks") +
                  " read back did not hold what was written");
  }
  if (check != nullptr && view.failed_reads > 0) {
    why.push_back(Plural(view.failed_reads, "read request", "read requests") +
                  " failed: those sectors could not be checked");
  }
  if (check != nullptr && !check->finished) why.push_back("the read back did not finish");
  // The mark is still kNotErased here, so one reason from above is enough to deny the erasure.
  if (!why.empty()) return verdict;

  // Erased: what it does not prove, or does not reach.
  if (check == nullptr) {
    why.push_back(
        "not verified: the drive acknowledged every write, but no sector was read back, so "
        "this does not show that the sectors hold the pattern or that each is addressed as "
        "itself (fake capacity)");
  }
  // The sector size of the pass goes before that of the view; 0 means unknown. When both are 0 the
  // range test is skipped, which also keeps the division from dividing by zero.
  const uint32_t sector = wipe->sector_size != 0 ? wipe->sector_size : view.sector_size;
  if (view.has_drive && sector != 0) {
    const uint64_t sectors = view.size_bytes / sector;
    // With 1048576 bytes and 512-byte sectors there are 2048 sectors. A range of 0-2047 gives 2047
    // + 1 = 2048 and no warning; 0-2046 gives one.
    if (wipe->first_sector != 0 || wipe->last_sector + 1 < sectors) {
      why.push_back("only sectors " + Range(wipe->first_sector, wipe->last_sector) + " of " +
                    std::to_string(sectors) + " were overwritten");
    }
  }
  if (view.hidden_found) {
    why.push_back(view.hidden_advice.empty() ? "a hidden area of the disk was not reached"
                                             : view.hidden_advice);
  }
  if (view.smart_after && view.smart_before.available && view.smart_after->available) {
    // A missing or falling counter yields 0, which the if statements take as nothing to report.
    // Comparing first keeps the unsigned subtraction from wrapping: 5 to 8 gives 3, 8 to 5 gives
    // 0.
    const auto grew = [](const std::optional<uint64_t>& a, const std::optional<uint64_t>& b) {
      return a && b && *b > *a ? *b - *a : uint64_t{0};
    };
    if (const uint64_t n = grew(view.smart_before.reallocated, view.smart_after->reallocated)) {
      why.push_back(Plural(n, "sector was", "sectors were") +
                    " remapped during the run: their old content may remain in the spare area");
    }
    if (const uint64_t n = grew(view.smart_before.pending, view.smart_after->pending)) {
      why.push_back(Plural(n, "more sector is", "more sectors are") + " pending reallocation");
    }
  }
  verdict.mark = why.empty() ? Mark::kErasedVerified : Mark::kErasedWithWarnings;
  return verdict;
}

}  // namespace zeb
