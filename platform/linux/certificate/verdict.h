// The result mark of an erasure certificate, decided from the report alone:
//   erased and verified   an Overwrite of the whole disk that finished with every write done,
//                         and a Read with content check of the same range in the same report
//                         that found every sector holding what was written;
//   erased with warnings  the same, or an Overwrite without that read, where something was not
//                         reached or not proved: a hidden area, sectors remapped during the run,
//                         a range short of the whole disk, no read back;
//   not erased            no Overwrite, an aborted one, failed or refused writes, mismatches or
//                         sectors that could not be read back.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/certificate/report_view.h"

namespace zeb {

enum class Mark { kErasedVerified, kErasedWithWarnings, kNotErased };

struct Verdict {
  Mark mark = Mark::kNotErased;
  std::vector<std::string> reasons;  // why not erased, or the warnings
  std::string method;                // in the terms of NIST SP 800-88 Rev. 1
  std::string verification;
};

// "erased and verified", "erased with warnings", "not erased".
const char* MarkText(Mark mark);

Verdict DecideVerdict(const ReportView& view);

}  // namespace zeb
