/*
 * Turns the environment and the paths of the run's records into a checked certificate setting, and
 * a finished JSON report into a PDF. CertificateFor comes first and stops at the first problem,
 * which it leaves in the setting's error. CertificateFinisher binds the setting to the run's
 * recorder and, when it is called after the report was written, passes the report's path to
 * MakeCertificate. Problems travel as strings, where empty means success.
 */
#include "platform/linux/certificate/certificate_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/linux/base/display_text.h"
#include "platform/linux/certificate/certificate_pdf.h"
#include "platform/linux/certificate/report_view.h"
#include "platform/linux/guard/record_target.h"

namespace zeb {

// With no path it returns before any other check, so a bad ZEB_PAPER or zeb.conf matters only when
// a certificate is wanted. The options are merged last and keep their defaults whenever an error
// is set.
CertificateSetting CertificateFor(const CertificateEnvironment& environment_of,
                                  const RecorderSettings& records) {
  const char* source = "ZEB_CERTIFICATE";
  const std::string& report_path = records.report_path;
  const std::vector<StoragePlace>& drive_files = records.drive_files;
  CertificateSetting setting;
  setting.path = environment_of.path.value_or("");
  setting.drive_files = drive_files;
  if (setting.path.empty()) return setting;
  if (report_path.empty()) {
    setting.error = std::string(source) +
                    " needs ZEB_REPORT: the certificate is made from the run's report and "
                    "carries its SHA-256";
    return setting;
  }
  // Each record its own file: the certificate's rename would put it in place of another one.
  const auto same = [](const std::string& a, const std::string& b) {
    // Equal names are caught before stat, which fails for a file that does not exist yet.
    // Otherwise device and inode decide, so a symlink or hard link to the report counts as the
    // report itself.
    if (a == b) return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  };
  // Any other kind of log leaves this empty, and the loop below skips empty names.
  const std::string log =
      records.log.kind == LogChoice::Kind::kAppend ? records.log.path : std::string();
  const std::pair<const char*, std::string> others[] = {
      {"ZEB_REPORT", report_path}, {"ZEB_MAPFILE", records.mapfile_path}, {"ZEB_LOG", log}};
  for (const auto& [name, other] : others) {
    if (!other.empty() && same(setting.path, other)) {
      setting.error = std::string(source) + " and " + name + " name the same file, " + other;
      return setting;
    }
  }
  if (const std::string problem =
          RecordPathProblem(setting.path, drive_files, RecordTarget::kRegularFile);
      !problem.empty()) {
    setting.error = std::string(source) + "=" + setting.path + ": " + problem +
                    ", no certificate is written there";
    return setting;
  }
  std::string error;
  // The pointers lead into the strings of environment_of and hold only while it lives; null stands
  // for a variable that is not set.
  const auto value = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  std::vector<OptionLayer> layers =
      ConfigLayers(value(environment_of.config_home), value(environment_of.home), error);
  if (!error.empty()) {
    setting.error = error;
    return setting;
  }
  OptionLayer environment;
  environment.operator_name = environment_of.operator_name;
  environment.organisation = environment_of.organisation;
  environment.customer = environment_of.customer;
  if (const std::optional<std::string>& paper = environment_of.paper) {
    environment.paper = ParsePaper(*paper);
    if (!environment.paper) {
      setting.error = "ZEB_PAPER must be a4 or letter";
      return setting;
    }
  }
  // Added after the layers of zeb.conf, because the environment's names take precedence over the
  // file's.
  layers.push_back(environment);
  setting.options = MergeOptions(layers);
  return setting;
}

std::string MakeCertificate(const std::string& report_path, const CertificateOptions& options,
                            const std::string& path) {
  std::ifstream in(report_path, std::ios::binary);
  if (!in) return report_path + ": " + std::strerror(errno);
  std::ostringstream text;
  // An empty report leaves the text empty, which ReadReportView then refuses as not a JSON
  // document.
  text << in.rdbuf();
  if (in.bad()) return report_path + ": cannot be read";
  std::string error;
  const ReportView view = ReadReportView(text.str(), error);
  if (!error.empty()) return report_path + ": " + error;
  return WriteCertificatePdf(view, options, path);
}

// The recorder is held by reference, so it must outlive the finisher. ReportWritten is asked when
// the finisher runs, not when it is made, hence the need to run after the recorder's own.
HostExit::Finisher CertificateFinisher(CertificateSetting setting, const RunRecorder& recorder) {
  return [setting = std::move(setting), &recorder](ExitReport& report) {
    if (setting.path.empty()) return;
    // Without this run's report the file there may be an older run's: no certificate from it.
    if (!recorder.ReportWritten()) {
      report.Fail("zeb: no certificate: the report of this run was not written");
      return;
    }
    // Looked at once more: the rename must not replace what became a disk's node or a drive.
    std::string error =
        RecordPathProblem(setting.path, setting.drive_files, RecordTarget::kRegularFile);
    if (!error.empty()) error = setting.path + ": " + error;
    if (error.empty())
      error = MakeCertificate(recorder.ReportPath(), setting.options, setting.path);
    if (!error.empty()) {
      report.Fail("zeb: the certificate cannot be written: " + EscapeForDisplay(error));
    }
  };
}

}  // namespace zeb
