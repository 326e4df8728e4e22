// The report's parts that measure the run and the disks rather than tell what happened:
// "latency" (latency_map.h) and "proof" (run_proof.h). Used by run_report.cc only; the form of
// both is in report.schema.json.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/linux/record/latency_map.h"
#include "platform/linux/record/run_proof.h"

namespace zeb {

nlohmann::json LatencyJson(const LatencyMap& map);
nlohmann::json ProofJson(const RunProof& proof);

}  // namespace zeb
