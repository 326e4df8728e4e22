// The erasure certificate of a run of zeb: ZEB_CERTIFICATE=FILE.pdf makes it at the end of the
// run from the report the run has just written (ZEB_REPORT), after the drives were flushed and
// SMART was read again. Who issues it: ZEB_OPERATOR, ZEB_ORGANISATION, ZEB_CUSTOMER, else
// zeb.conf (certificate_options.h); ZEB_PAPER=letter for US Letter.
#pragma once

#include <optional>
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

// What the environment says of the certificate, read with the host's other settings
// (settings.h); each null where the variable is not set.
struct CertificateEnvironment {
  std::optional<std::string> path;           // ZEB_CERTIFICATE; empty or null: none
  std::optional<std::string> operator_name;  // ZEB_OPERATOR
  std::optional<std::string> organisation;   // ZEB_ORGANISATION
  std::optional<std::string> customer;       // ZEB_CUSTOMER
  std::optional<std::string> paper;          // ZEB_PAPER: a4 or letter
  std::optional<std::string> config_home;    // XDG_CONFIG_HOME, for the user's zeb.conf
  std::optional<std::string> home;           // HOME
};

// A certificate of the run whose records `records` says (its report, map and log): checked
// against them and against `records.drive_files`, the files of its drives (no certificate
// replaces one), with the names of the environment and zeb.conf.
CertificateSetting CertificateFor(const CertificateEnvironment& environment,
                                  const RecorderSettings& records);

// Reads the report at `report_path` and writes the certificate to `path`; "" or why not.
std::string MakeCertificate(const std::string& report_path, const CertificateOptions& options,
                            const std::string& path);

// The finisher of stage kRecord, added after the recorder's: a certificate that cannot be made
// fails the exit status as a report would.
HostExit::Finisher CertificateFinisher(CertificateSetting setting, const RunRecorder& recorder);

}  // namespace zeb
