// The erasure certificate as PDF, laid out with pango and written with cairo:
//   page 1  the disk, the machine, the method, the verification, the result mark with its
//           reasons, counts and first failing sectors, the times, who made it and for whom,
//           and the SHA-256 of the report it was made from;
//   page 2  the disk's surface (the run's range in rows of cells, each coloured by the slowest
//           request in it, or as failed) and SMART before and after the run.
// And the summary of a batch: one line per report (serial, model, size, result, digest).
#pragma once

#include <string>
#include <vector>

#include "platform/linux/certificate/certificate_options.h"
#include "platform/linux/certificate/report_view.h"

namespace zeb {

// The colours of the surface picture, as 0xRRGGBB: the latency classes in order (< 5 ms first,
// >= 500 ms last), then failed, then not reached.
inline constexpr unsigned kSurfaceColours[] = {0xD9D9D9, 0xA6A6A6, 0x6E6E6E, 0x2CA02C,
                                               0xFF8C00, 0xD62728, 0x1F3FBF, 0xFFFFFF};
inline constexpr size_t kSurfaceFailed = 6;
inline constexpr size_t kSurfaceNotReached = 7;

// The colour index of one region of the picture.
size_t SurfaceClass(const ReportView& view, size_t region);

// Each writes `path`; the result is "" or why it could not be written.
std::string WriteCertificatePdf(const ReportView& view, const CertificateOptions& options,
                                const std::string& path);

struct SummaryLine {
  std::string report_name;
  ReportView view;
};
std::string WriteSummaryPdf(const std::vector<SummaryLine>& lines,
                            const CertificateOptions& options, const std::string& path);

}  // namespace zeb
