// The result mark of a certificate, decided from reports: a table of runs (an Overwrite alone,
// with its Read with check, aborted, with failed or refused writes, mismatches, a short range,
// a hidden area, remapped sectors, no Overwrite at all), and the report's digest.
#include "platform/linux/certificate/verdict.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/linux/certificate/report_view.h"

namespace zeb {
namespace {

using nlohmann::json;

// Builds reports as JSON in memory, passes them through ReadReportView and DecideVerdict, and
// checks the mark and its reasons. Settings makes the settings of one operation on sectors 0-4095;
// GoodWipe puts them into a whole report, and the other builders extend a copy of that. The tests
// then spoil single fields, so that a changed mark can be traced to a known cause. The last two
// tests look at the reader itself: the digest, the fields, and input that is no proper report.
json Settings(const char* operation, bool check = false) {
  return {{"operation", operation},  {"drive", 0},
          {"second_drive", nullptr}, {"first_sector", 0},
          {"last_sector", 4095},     {"sector_size", 512},
          {"fill_byte", 0x6C},       {"stamps", true},
          {"content_check", check},  {"wait_on_error", false},
          {"wait_on_delay", false},  {"wait_on_mismatch", false}};
}

// A finished Overwrite with stamps of a whole 4096-sector disk, nothing wrong.
json GoodWipe() {
  return {{"tool", "zeb"},
          {"version", "1.40"},
          {"host", "bench"},
          {"command_line", json::array()},
          {"start", "2026-12-31T01:00:00+00:00"},
          {"end", "2026-12-31T01:00:05+00:00"},
          {"duration_seconds", 5.0},
          {"drives",
           {{{"number", 0},
             {"path", "/dev/sdb"},
             {"size_bytes", 4096 * 512},
             {"sector_size", 512},
             {"model", "ZEB DISK"},
             {"serial", "S1"}}}},
          {"settings", Settings("overwrite")},
          {"progress", {{"run_started", true}, {"last_sector_done", 4095}}},
          {"counters", {{"errors", 0}, {"delays", 0}, {"mismatches", 0}}},
          {"events", json::array()},
          {"ending", {{"how", "summary"}, {"exit_status", 0}}}};
}

// Here each pass is its settings with last_sector_done added among them, whereas VerifiedWipe
// nests settings and progress. Both shapes must lead to the same mark.
json Verified() {
  json r = GoodWipe();
  json overwrite = Settings("overwrite");
  overwrite["last_sector_done"] = 4095;
  json read = Settings("read", true);
  read["last_sector_done"] = 4095;
  r["passes"] = {overwrite, read};
  return r;
}

// A verified wipe as zeb reports it (form 4): each pass with its settings and progress.
json VerifiedWipe(uint64_t read_back_done) {
  json r = GoodWipe();
  // The settings come by value, so they can be moved into the pass. The pairs with a string in
  // front make nlohmann::json build an object rather than an array.
  const auto pass = [](int number, json settings, uint64_t done) {
    return json{{"pass", number},
                {"settings", std::move(settings)},
                {"counters", {{"errors", 0}, {"delays", 0}, {"mismatches", 0}}},
                {"progress", {{"last_sector_done", done}, {"summary", true}}}};
  };
  r["passes"] = {pass(1, Settings("overwrite"), 4095),
                 pass(2, Settings("read", true), read_back_done)};
  return r;
}

// All values but the reallocated count are fixed and harmless, so in these tests only a difference
// between two counts can matter.
json Smart(uint64_t reallocated) {
  return {{"available", true}, {"health", "passed"}, {"reallocated", reallocated},
          {"pending", 0},      {"uncorrectable", 0}, {"power_on_hours", 100}};
}

// Adds the proof section to a copy of the report. The two numbers are the reallocated sectors
// before and after the run: 8 and 11 must be reported as 3 remapped sectors, 8 and 8 as nothing.
json WithProof(json r, json hidden, uint64_t before, uint64_t after) {
  r["proof"] = {
      {"machine", {{"host", "bench"}, {"vendor", "V"}, {"product", "P"}, {"serial", "M"}}},
      {"drives",
       {{{"drive", 0},
         {"transport", "sata"},
         {"logical_sector_size", 512},
         {"physical_sector_size", 4096},
         {"firmware", "FW1"},
         {"wwn", "naa.5000"},
         {"smart_before", Smart(before)},
         {"smart_after", Smart(after)},
         {"hidden_area", hidden}}}}};
  return r;
}

Verdict Decide(const json& report) {
  std::string error;
  const ReportView view = ReadReportView(report.dump(), error);
  // EXPECT and not ASSERT, because gtest's fatal checks need a function returning void. After a
  // failure the verdict is still computed, from whatever was read.
  EXPECT_EQ(error, "");
  return DecideVerdict(view);
}

// Looks for the text inside any reason, so a case can quote the telling part without fixing the
// order or the rest of the wording.
bool Says(const Verdict& v, const std::string& text) {
  for (const std::string& reason : v.reasons) {
    if (reason.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Verdict, MarksOfRuns) {
  // The run stopped at sector 1023 of 4095, yet its exit status is 0, so the mark has to come from
  // the progress.
  json aborted = GoodWipe();
  aborted["progress"]["last_sector_done"] = 1023;
  aborted["ending"] = {{"how", "esc"}, {"exit_status", 0}};
  // The progress still says 4095: reaching the last sector is no proof of erasure when the writes
  // failed. The one event stands for 64 requests over 4096 sectors, 64 sectors each, and agrees
  // with the error counter.
  json refused = GoodWipe();
  refused["counters"]["errors"] = 64;
  refused["events"] = {{{"kind", "failure"},
                        {"drive", 0},
                        {"first_sector", 0},
                        {"sectors", 4096},
                        {"request", "write"},
                        {"status", 3},
                        {"status_text", "unbekann. Fehler ($03)"},
                        {"requests", 64}}};
  json mismatch = Verified();
  mismatch["counters"]["mismatches"] = 2;
  mismatch["events"] = {
      {{"kind", "mismatch"}, {"drive", 0}, {"first_sector", 128}, {"sectors", 64}}};
  // The error counter is raised as for refused writes, but the event's request is a read. The
  // reason must therefore speak of sectors that could not be checked, not of failed writes.
  json unreadable = Verified();
  unreadable["counters"]["errors"] = 1;
  unreadable["events"] = {{{"kind", "failure"},
                           {"drive", 0},
                           {"first_sector", 64},
                           {"sectors", 64},
                           {"request", "read"},
                           {"status", 16},
                           {"status_text", "x"},
                           {"requests", 1}}};
  json partial = Verified();
  // The reference is needed to change the passes in place. The settings at the top of the report
  // keep 4095, so the expected "0-2047 of 4096" can only come from the passes.
  for (json& pass : partial["passes"]) {
    pass["last_sector"] = 2047;
    pass["last_sector_done"] = 2047;
  }
  json read_only = GoodWipe();
  read_only["settings"] = Settings("read", true);
  json nothing = GoodWipe();
  nothing["settings"] = nullptr;
  // With null settings there is no operation to judge, and the null last sector must not be taken
  // for sector 0.
  nothing["progress"] = {{"run_started", false}, {"last_sector_done", nullptr}};
  const json no_hidden = {{"checked", true}, {"kind", "ata"}, {"found", false}};
  // The expected reason quotes part of this advice, so the report's own sentence has to reach the
  // verdict.
  const json hpa = {{"checked", true},
                    {"kind", "ata"},
                    {"found", true},
                    {"advice", "A Host Protected Area hides sectors 4096-8191 (4096 sectors)"}};

  // The counters and verdicts of reports that count sectors and check stamps.
  json refused_reason = refused;
  // Only the event gains a reason; the counters stay. The verdict must then give this cause.
  refused_reason["events"][0]["reason"] = "/dev/loop3p1 mounted on /mnt";
  // The numbers fit together: 1024 usable and 3072 aliased sectors make the 4096 checked. The
  // expected text takes its sectors from the example and its size from usable_sectors.
  json aliased = Verified();
  aliased["counters"]["mismatches"] = 48;
  aliased["content"] = {{"verdict", "aliased"},
                        {"checked_sectors", 4096},
                        {"aliased_sectors", 3072},
                        {"unstamped_sectors", 0},
                        {"usable_sectors", 1024},
                        {"usable_bytes", 1024 * 512},
                        {"example", {{"sector", 1024}, {"holds_sector", 0}}}};
  // The mismatch counter stays 0 here, so the content verdict alone has to bring the mark down.
  // The usable size is null, as sectors without stamps prove none.
  json unstamped = Verified();
  unstamped["content"] = {{"verdict", "no-stamps"},    {"checked_sectors", 4096},
                          {"aliased_sectors", 0},      {"unstamped_sectors", 64},
                          {"usable_sectors", nullptr}, {"usable_bytes", nullptr},
                          {"example", nullptr}};

  // An empty text in the last field demands that the verdict gives no reason at all; any other
  // text must occur in one of the reasons.
  const struct {
    const char* name;
    json report;
    Mark mark;
    const char* says;
  } cases[] = {
      {"overwrite and read with check", Verified(), Mark::kErasedVerified, ""},
      {"verified wipe, both passes", VerifiedWipe(4095), Mark::kErasedVerified, ""},
      {"verified wipe, read back short", VerifiedWipe(2000), Mark::kNotErased,
       "the read back did not finish"},
      {"overwrite alone", GoodWipe(), Mark::kErasedWithWarnings, "not verified"},
      {"aborted", aborted, Mark::kNotErased,
       "did not reach its last sector (the run ended by esc)"},
      {"refused writes", refused, Mark::kNotErased, "64 write requests failed or were refused"},
      {"mismatch in the read back", mismatch, Mark::kNotErased, "did not hold what was written"},
      {"unreadable in the read back", unreadable, Mark::kNotErased, "could not be checked"},
      {"a range short of the disk", partial, Mark::kErasedWithWarnings,
       "only sectors 0-2047 of 4096"},
      {"a read is no erasure", read_only, Mark::kNotErased, "the run was a read"},
      {"no operation", nothing, Mark::kNotErased, "no operation was run"},
      {"verified, no hidden area", WithProof(Verified(), no_hidden, 8, 8), Mark::kErasedVerified,
       ""},
      {"verified, a hidden area", WithProof(Verified(), hpa, 8, 8), Mark::kErasedWithWarnings,
       "Host Protected Area hides sectors 4096-8191"},
      {"verified, sectors remapped", WithProof(Verified(), no_hidden, 8, 11),
       Mark::kErasedWithWarnings, "3 sectors were remapped during the run"},
      {"refused, and why", refused_reason, Mark::kNotErased,
       "the system refused writes: /dev/loop3p1 mounted on /mnt"},
      {"fake capacity", aliased, Mark::kNotErased,
       "addresses wrap or alias (fake capacity): sector 1024 holds the stamp of sector 0; the "
       "stamps prove 1024 usable sectors"},
      {"no stamps", unstamped, Mark::kNotErased, "hold no stamp"},
  };
  for (const auto& c : cases) {
    const Verdict v = Decide(c.report);
    EXPECT_EQ(v.mark, c.mark) << c.name << ": " << MarkText(v.mark);
    if (*c.says != '\0') {
      // The list may be empty when this fails, so the message checks before it reads the first
      // reason. In the branch below a failure itself means that there is one.
      EXPECT_TRUE(Says(v, c.says)) << c.name << ": " << (v.reasons.empty() ? "" : v.reasons[0]);
    } else {
      EXPECT_TRUE(v.reasons.empty()) << c.name << ": " << v.reasons[0];
    }
  }
}

TEST(Verdict, MethodAndVerificationText) {
  const Verdict v = Decide(Verified());
  // Compared as a whole, unlike the reasons. The range, the fill byte 0x6C written as "6Ch" and
  // the clause about stamps all reflect values from Settings.
  EXPECT_EQ(v.method,
            "Clear (NIST SP 800-88 Rev. 1): one overwrite pass of sectors 0-4095 with fill byte "
            "6Ch, each sector stamped with its own number");
  EXPECT_EQ(v.verification,
            "every sector read back and checked (fill byte and its own sector number)");
  // GoodWipe has no passes, so nothing shows a read back and the text must say so.
  EXPECT_EQ(Decide(GoodWipe()).verification, "none: no sector was read back");
}

TEST(ReportView, DigestAndFields) {
  // Indented and ended by a newline, so the text differs from a plain dump of the same JSON. The
  // digest must be taken over the bytes as given, not over a document written out again.
  const std::string text =
      WithProof(Verified(), {{"checked", false}, {"why", "a loop disk"}}, 1, 2).dump(2) + "\n";
  std::string error;
  const ReportView view = ReadReportView(text, error);
  // Fatal, as the field checks below would mean nothing for a report that was not read.
  ASSERT_EQ(error, "");
  EXPECT_EQ(view.digest, Sha256Hex(text));
  EXPECT_EQ(view.digest.size(), 64u);
  // The digest of a known text (sha256sum of "abc").
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(view.model, "ZEB DISK");
  EXPECT_EQ(view.wwn, "naa.5000");
  EXPECT_EQ(view.firmware, "FW1");
  EXPECT_EQ(view.transport, "sata");
  EXPECT_EQ(view.physical_sector_size, 4096u);
  EXPECT_EQ(view.machine_serial, "M");
  // An area that was not checked is a case of its own, with the reason why, and must not read as
  // "none found".
  EXPECT_FALSE(view.hidden_checked);
  EXPECT_EQ(view.hidden_why, "a loop disk");
  // Fatal, because the next check dereferences it. The 2 expected there is the count passed to
  // WithProof for after the run.
  ASSERT_TRUE(view.smart_after);
  EXPECT_EQ(view.smart_after->reallocated, 2u);
  EXPECT_EQ(view.passes.size(), 2u);
  EXPECT_EQ(view.start, "2026-12-31T01:00:00+00:00");

  // A report that gives the run's own times apart from the invocation's: the run's are shown.
  json timed = Verified();
  // These times lie inside the invocation's, 2 seconds against 5, so each field shows which of the
  // two was taken.
  timed["run"] = {{"start", "2026-12-31T01:00:02+00:00"},
                  {"end", "2026-12-31T01:00:04+00:00"},
                  {"duration_seconds", 2.0}};
  const ReportView run = ReadReportView(timed.dump(), error);
  EXPECT_EQ(run.start, "2026-12-31T01:00:02+00:00");
  EXPECT_EQ(run.end, "2026-12-31T01:00:04+00:00");
  EXPECT_EQ(run.duration_seconds, 2.0);
}

TEST(ReportView, WhatIsNoReport) {
  std::string error;
  ReadReportView("{\"tool\": \"other\"}", error);
  EXPECT_EQ(error, "not a report of zeb (no \"tool\": \"zeb\")");
  ReadReportView("{\"tool\": \"zeb\", ", error);
  EXPECT_EQ(error, "not a JSON document");
  // A report of zeb with fields of the wrong kinds is read as far as it goes, never thrown on.
  ReadReportView(R"({"tool": "zeb", "drives": 3, "events": [1, "x"], "latency": {"regions":
                 {"slowest_ms": [1, null, "x"], "failed": [-1, 99]}}})",
                 error);
  // error still held the message of the call before, so an empty string also shows that the reader
  // clears it.
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace zeb
