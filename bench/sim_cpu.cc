// sim_cpu: ZEB's own CPU time per block on the simulated PC, where a disk request costs no real
// time.
//
//   sim_cpu [--callgrind] SECTORS REPEATS OPERATION...
//
// OPERATION is one of: test, read, read-check, read-stamps, overwrite, overwrite-stamps, copy,
// compare. For each, ZEB runs the whole range of a sparse simulated drive of SECTORS sectors (two
// drives for copy and compare) through its real dialog, REPEATS times, and once more over a
// single block; the difference, divided by the blocks between them, is the CPU time of one block
// with the start-up and the dialog taken out. The requests of the run are then replayed straight
// on fresh drives of the same kind, which is what the simulated drive itself costs; the rest is
// ZEB's own: the program, the BIOS emulation, the screen model, the clock and the keyboard poll.
//
// One line per operation on standard output, tab-separated:
//   OPERATION  BLOCKS  TOTAL_NS_PER_BLOCK  DRIVE_NS_PER_BLOCK
// The least of the repeats (what else the machine does only ever adds time); thread CPU time,
// user and system.
//
// With --callgrind, under valgrind --tool=callgrind, each of the three measured spans of an
// operation (whole range, one block, replay) is dumped as a profile of its own, in that order,
// with one repeat: instruction counts do not depend on what else the machine does.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZEB_HAVE_CALLGRIND 1
#endif

#include "driver/entry.h"
#include "platform/drives/drive_from_text.h"
#include "platform/key_script.h"
#include "platform/sim/sim_runner.h"
#include "platform/sim/virtual_clock.h"

namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kBlockSectors = 64;
constexpr uint8_t kFillByte = 0x6C;

struct OperationPlan {
  std::string name;
  int drives = 1;
  std::string menu_keys;  // from the operation menu on
  bool prefill = false;   // drive 0 holds the fill byte before the run
  bool prefill_stamps = false;
  bool writes_stamps = false;  // the writes carry stamps (replayed with stamped sectors)
};

bool PlanFor(const std::string& name, OperationPlan& plan) {
  const std::vector<OperationPlan> plans = {
      {"test", 1, "t<Enter>"},
      {"read", 1, "l<Enter>n<Enter>"},
      {"read-check", 1, "l<Enter>j<Enter><Enter>n<Enter>", true},
      {"read-stamps", 1, "l<Enter>j<Enter><Enter>j<Enter>", true, true},
      {"overwrite", 1, "s<Enter><Enter>n<Enter>j<Enter>"},
      {"overwrite-stamps", 1, "s<Enter><Enter>j<Enter>j<Enter>", false, false, true},
      {"copy", 2, "k<Enter><Enter>j<Enter>"},
      {"compare", 2, "v<Enter><Enter>"},
  };
  for (const OperationPlan& p : plans) {
    if (p.name == name) {
      plan = p;
      return true;
    }
  }
  return false;
}

// The start and the end of a measured span: besides the thread CPU time, under callgrind a
// profile of its own.
void BeginSpan(bool callgrind) {
#ifdef ZEB_HAVE_CALLGRIND
  if (callgrind) CALLGRIND_ZERO_STATS;
#else
  (void)callgrind;
#endif
}

void EndSpan(bool callgrind, const char* name) {
#ifdef ZEB_HAVE_CALLGRIND
  if (callgrind) CALLGRIND_DUMP_STATS_AT(name);
#else
  (void)callgrind;
  (void)name;
#endif
}

int64_t ThreadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

std::string DriveSpec(uint64_t sectors) {
  return "sectors=" + std::to_string(sectors);
}

// One block of sectors as Overwrite writes it: the fill byte, with the sector numbers stamped
// from `first` when `stamps` is set.
void FormatBlock(uint64_t first, bool stamps, std::vector<uint8_t>& block) {
  block.assign(size_t{kBlockSectors} * kSectorBytes, kFillByte);
  if (!stamps) return;
  for (uint32_t k = 0; k < kBlockSectors; ++k) {
    const std::string digits = std::to_string(first + k);
    uint8_t* image = block.data() + size_t{k} * kSectorBytes;
    image[16] = ' ';
    std::memcpy(image + 17, digits.data(), digits.size());
    image[17 + digits.size()] = ' ';
  }
}

void Prefill(zeb::Drive& drive, uint64_t sectors, bool stamps) {
  std::vector<uint8_t> block;
  for (uint64_t lba = 0; lba < sectors; lba += kBlockSectors) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kBlockSectors, sectors - lba));
    FormatBlock(lba, stamps, block);
    drive.Write(lba, count, block.data());
  }
}

zeb::SimScenario ScenarioFor(const OperationPlan& plan, uint64_t sectors, uint64_t last_sector) {
  zeb::SimScenario scenario;
  scenario.environment.push_back({"COMSPEC", "A:\\COMMAND.COM"});
  for (int d = 0; d < plan.drives; ++d) scenario.drives.push_back(DriveSpec(sectors));
  std::string keys;
  if (plan.drives > 1) keys += "<Enter>";  // drive 0 from the list
  // Whole range or one block; no waits, so nothing can stop the run at a prompt.
  keys += "<Enter>" + std::to_string(last_sector) + "<Enter>n<Enter>n<Enter>";
  keys += plan.menu_keys;
  zeb::KeyScriptResult script = zeb::ParseKeyScript(keys);
  if (!script.error.empty()) {
    std::fprintf(stderr, "sim_cpu: bad key script: %s\n", script.error.c_str());
    std::exit(2);
  }
  scenario.keys = script.keys;
  return scenario;
}

std::unique_ptr<zeb::SimPc> BuildPc(const OperationPlan& plan, const zeb::SimScenario& scenario,
                                    uint64_t sectors) {
  zeb::SimBuild build = zeb::BuildSimPc(scenario);
  if (!build.pc) {
    std::fprintf(stderr, "sim_cpu: %s\n", build.error.c_str());
    std::exit(2);
  }
  if (plan.prefill) Prefill(build.pc->Disk().DriveAt(0), sectors, plan.prefill_stamps);
  return std::move(build.pc);
}

// Checks that the run ended as a clean run ends: exit code 0 and the summary with no failure.
void CheckClean(const zeb::SimRun& run, const std::string& name) {
  const std::vector<std::string> rows = run.RecordRows();
  auto shows = [&](const std::string& text) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
  };
  if (run.end != zeb::SimEnd::kExit || run.exit_code != 0 ||
      !shows("Anzahl fehlerhafte Zugriffe : 0") || shows("Vergleichs-Fehler!")) {
    std::fprintf(stderr, "sim_cpu: the %s run did not end cleanly:\n%s", name.c_str(),
                 run.Record().c_str());
    std::exit(1);
  }
}

// CPU time of one whole run of ZEB (drive building and prefilling excluded).
int64_t TimedRun(const OperationPlan& plan, uint64_t sectors, uint64_t last_sector,
                 bool callgrind) {
  const zeb::SimScenario scenario = ScenarioFor(plan, sectors, last_sector);
  std::unique_ptr<zeb::SimPc> pc = BuildPc(plan, scenario, sectors);
  BeginSpan(callgrind);
  const int64_t start = ThreadCpuNanos();
  zeb::SimRun run = zeb::RunOnSimPc(std::move(pc), zeb::RunZeb);
  const int64_t spent = ThreadCpuNanos() - start;
  EndSpan(callgrind, last_sector + 1 == sectors ? "whole" : "single");
  CheckClean(run, plan.name);
  return spent;
}

std::vector<zeb::DiskRequest> CaptureRequests(const OperationPlan& plan, uint64_t sectors) {
  zeb::SimScenario scenario = ScenarioFor(plan, sectors, sectors - 1);
  std::vector<zeb::DiskRequest> requests;
  scenario.on_request = [&](const zeb::DiskRequest& r) { requests.push_back(r); };
  zeb::SimRun run = zeb::RunOnSimPc(BuildPc(plan, scenario, sectors), zeb::RunZeb);
  CheckClean(run, plan.name);
  return requests;
}

// The same requests straight on fresh drives: what the simulated drives themselves cost.
int64_t TimedReplay(const OperationPlan& plan, uint64_t sectors,
                    const std::vector<zeb::DiskRequest>& requests, bool callgrind) {
  zeb::VirtualClock clock;
  std::vector<std::unique_ptr<zeb::Drive>> drives;
  for (int d = 0; d < plan.drives; ++d) {
    drives.push_back(std::move(zeb::MakeDriveFromSpec(DriveSpec(sectors), clock).drive));
  }
  if (plan.prefill) Prefill(*drives[0], sectors, plan.prefill_stamps);
  std::vector<uint8_t> buffer;
  // What the writes carry: stamped sectors stay sectors of their own in the sparse store, a run
  // of one byte becomes one run, as in the real run; the digits themselves cost nothing extra.
  FormatBlock(0, plan.writes_stamps, buffer);
  if (plan.name == "copy") std::fill(buffer.begin(), buffer.end(), 0);  // the empty source
  BeginSpan(callgrind);
  const int64_t start = ThreadCpuNanos();
  for (const zeb::DiskRequest& r : requests) {
    zeb::Drive& drive = *drives[r.drive];
    if (r.function == 0x42) {
      drive.Read(r.lba, r.count, buffer.data());
    } else if (r.function == 0x43) {
      drive.Write(r.lba, r.count, buffer.data());
    } else {
      drive.Verify(r.lba, r.count);
    }
  }
  const int64_t spent = ThreadCpuNanos() - start;
  EndSpan(callgrind, "replay");
  return spent;
}

int64_t Least(const std::vector<int64_t>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool callgrind = false;
  if (arg < argc && std::strcmp(argv[arg], "--callgrind") == 0) {
#ifndef ZEB_HAVE_CALLGRIND
    std::fprintf(stderr, "sim_cpu: built without valgrind/callgrind.h\n");
    return 2;
#endif
    callgrind = true;
    ++arg;
  }
  if (argc - arg < 3) {
    std::fprintf(stderr, "usage: sim_cpu [--callgrind] SECTORS REPEATS OPERATION...\n");
    return 2;
  }
  const uint64_t sectors = std::strtoull(argv[arg], nullptr, 10);
  const int repeats = callgrind ? 1 : std::atoi(argv[arg + 1]);
  if (sectors < 2 * kBlockSectors || sectors % kBlockSectors != 0 || repeats < 1) {
    std::fprintf(stderr, "sim_cpu: SECTORS must be a multiple of 64 of at least 128\n");
    return 2;
  }
  const uint64_t blocks = sectors / kBlockSectors;
  for (int i = arg + 2; i < argc; ++i) {
    OperationPlan plan;
    if (!PlanFor(argv[i], plan)) {
      std::fprintf(stderr, "sim_cpu: unknown operation %s\n", argv[i]);
      return 2;
    }
    const std::vector<zeb::DiskRequest> requests = CaptureRequests(plan, sectors);
    if (requests.size() != blocks * static_cast<uint64_t>(plan.drives)) {
      std::fprintf(stderr, "sim_cpu: the %s run made %zu requests, expected %llu\n",
                   plan.name.c_str(), requests.size(),
                   static_cast<unsigned long long>(blocks * plan.drives));
      return 1;
    }
    std::vector<int64_t> whole, single, replay;
    for (int r = 0; r < repeats; ++r) {
      whole.push_back(TimedRun(plan, sectors, sectors - 1, callgrind));
      single.push_back(TimedRun(plan, sectors, kBlockSectors - 1, callgrind));
      replay.push_back(TimedReplay(plan, sectors, requests, callgrind));
    }
    const double per_block =
        static_cast<double>(Least(whole) - Least(single)) / static_cast<double>(blocks - 1);
    const double drive_per_block = static_cast<double>(Least(replay)) / static_cast<double>(blocks);
    std::printf("%s\t%llu\t%.1f\t%.1f\n", plan.name.c_str(),
                static_cast<unsigned long long>(blocks), per_block, drive_per_block);
    std::fflush(stdout);
  }
  return 0;
}
