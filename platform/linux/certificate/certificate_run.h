// The erasure certificate of a run of zeb: ZEB_CERTIFICATE=FILE.pdf makes it at the end of the
// run from the report the run has just written (ZEB_REPORT), after the drives were flushed and
// SMART was read again. Who issues it: ZEB_OPERATOR, ZEB_ORGANISATION, ZEB_CUSTOMER, else
// zeb.conf (certificate_options.h); ZEB_PAPER=letter for US Letter.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/certificate/certificate_options.h"
#include "platform/linux/process/host_exit.h"
#include "platform/linux/record/run_recorder.h"

namespace zeb {

struct CertificateSetting {
  std::string path;  // empty: no certificate
  CertificateOptions options;
  std::vector<StoragePlace> drive_files;
  std::string error;  // why the settings cannot be used; zeb does not start then
};

// A certificate to `path` (empty: none) of the run whose report goes to `report_path`:
// checked against the run's records and `drive_files`, the files of its drives (no certificate
// replaces one), with the names of ZEB_OPERATOR, ZEB_ORGANISATION, ZEB_CUSTOMER, ZEB_PAPER and
// zeb.conf. `source` names the setting in messages: ZEB_CERTIFICATE, or a command-line option.
CertificateSetting CertificateFor(const std::string& path, const char* source,
                                  const std::string& report_path,
                                  const std::vector<StoragePlace>& drive_files);
// The same for ZEB_CERTIFICATE.
CertificateSetting CertificateFromEnvironment(const std::string& report_path,
                                              const std::vector<StoragePlace>& drive_files);

// Reads the report at `report_path` and writes the certificate to `path`; "" or why not.
std::string MakeCertificate(const std::string& report_path, const CertificateOptions& options,
                            const std::string& path);

// The finisher of stage kRecord, added after the recorder's: a certificate that cannot be made
// fails the exit status as a report would.
HostExit::Finisher CertificateFinisher(CertificateSetting setting, const RunRecorder& recorder);

}  // namespace zeb
