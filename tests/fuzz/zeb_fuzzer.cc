// libFuzzer target: each input is one run of ZEB on the simulated PC (fuzz_scenario.h). A run that
// breaks a promise prints its zeb-sim command line and aborts, so that libFuzzer keeps the input.
// With ZEB_FUZZ_SHOW set in the environment every input's command line is printed, for replaying
// a finding or a seed:   ZEB_FUZZ_SHOW=1 zeb_fuzzer FILE
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool show = std::getenv("ZEB_FUZZ_SHOW") != nullptr;
  if (show) {
    std::fprintf(stderr, "run: %s\n", zeb::ZebSimCommand(zeb::DecodeFuzzInput(data, size)).c_str());
  }
  const zeb::FuzzVerdict verdict = zeb::RunFuzzInput(data, size);
  if (show) {
    std::fprintf(stderr, "requests: %zu%s\n", verdict.requests.size(),
                 verdict.budget_spent ? " (budget spent)" : "");
  }
  if (!verdict.problem.empty()) {
    std::fprintf(stderr, "zeb fuzz: %s\nreproduce: %s\n", verdict.problem.c_str(),
                 zeb::ZebSimCommand(zeb::DecodeFuzzInput(data, size)).c_str());
    std::abort();
  }
  return 0;
}
