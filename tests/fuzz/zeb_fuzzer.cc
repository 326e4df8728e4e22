// libFuzzer target: each input is one run of ZEB on the simulated PC (fuzz_scenario.h). A run that
// breaks a promise prints its zeb-sim command line and aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zeb::FuzzVerdict verdict = zeb::RunFuzzInput(data, size);
  if (!verdict.problem.empty()) {
    std::fprintf(stderr, "zeb fuzz: %s\nreproduce: %s\n", verdict.problem.c_str(),
                 zeb::ZebSimCommand(zeb::DecodeFuzzInput(data, size)).c_str());
    std::abort();
  }
  return 0;
}
