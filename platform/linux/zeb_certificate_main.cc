// zeb-certificate: the erasure certificate of a run of zeb, or the summary of a batch, made
// from JSON reports (ZEB_REPORT) on any machine. Exit status: 0 written, 1 a report or the PDF
// could not be read or written, 2 a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "help/version.h"
#include "platform/linux/base/display_text.h"
#include "platform/linux/certificate/certificate_options.h"
#include "platform/linux/certificate/certificate_pdf.h"
#include "platform/linux/certificate/report_view.h"

namespace {

constexpr std::string_view kUsage =
    R"(Usage: zeb-certificate [OPTIONS] --output FILE.pdf REPORT.json
       zeb-certificate --summary [OPTIONS] --output FILE.pdf REPORT.json...
       zeb-certificate --help | --version

Makes the erasure certificate of one run of zeb from its JSON report (ZEB_REPORT):
page 1 the disk, the machine, the method, the result (erased and verified, erased
with warnings, not erased), the times and the SHA-256 of the report; page 2 the
disk's surface by latency class and SMART before and after. With --summary, one
line per report (serial, model, size, result, report digest) for a whole batch.

Options:
  --output FILE.pdf      the PDF to write (replaced whole)
  --summary              a summary of all REPORTs instead of one certificate
  --letter               US Letter paper (default A4; also paper = letter in zeb.conf)
  --operator NAME        who made the erasure
  --organisation NAME    for which organisation
  --customer NAME        for which customer
Unset names come from $XDG_CONFIG_HOME/zeb/zeb.conf (else ~/.config/zeb/zeb.conf),
then /etc/zeb/zeb.conf: lines "operator = ...", "organisation = ...",
"customer = ...", "paper = a4|letter"; else they stay blank.

Check that a certificate and a report belong together: sha256sum REPORT.json.
)";

// Returns the exit status 2 itself, so that Main can leave with one return statement. The text is
// escaped because it may quote an argument as it was typed.
int UsageError(const std::string& text) {
  std::fprintf(stderr, "zeb-certificate: %s\n(zeb-certificate --help shows how to use it)\n",
               zeb::EscapeForDisplay(text).c_str());
  return 2;
}

// Sets text only on success and error only on failure; Main relies on this when it uses one error
// string for several steps.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  // An empty file inserts nothing, which sets the fail bit of buffer and not of in: it is returned
  // as empty text, and judging it is left to the report parser.
  buffer << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  text = buffer.str();
  return true;
}

// Works in stages: the command line, the settings files, all reports, then the PDF. Status 2 can
// come only from the first stage, before any file is opened.
int Main(int argc, char** argv) {
  std::vector<std::string> reports;
  std::string output;
  bool summary = false;
  // Holds only what the command line names; a field left unset here can still come from a
  // zeb.conf.
  zeb::OptionLayer given;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Takes the next argument whatever it looks like and moves i past it: "--operator --letter"
    // names the operator "--letter" and leaves the paper alone. As the last argument an option has
    // no value, and into stays unset.
    const auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    // Answered where it stands, so an error further left wins: "--bogus --help" ends with 2,
    // "--help --bogus" with 0.
    if (argument == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      // Output to a pipe or file is buffered, so a failed write may show only at the flush.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argument == "--version") {
      std::printf("zeb-certificate %.*s\n", static_cast<int>(zeb::kZebVersion.size()),
                  zeb::kZebVersion.data());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::optional<std::string> text;
    if (argument == "--output") {
      if (!value(text)) return UsageError("--output needs a file");
      output = *text;
    } else if (argument == "--summary") {
      summary = true;
    } else if (argument == "--letter") {
      given.paper = zeb::Paper::kLetter;
    } else if (argument == "--a4") {
      given.paper = zeb::Paper::kA4;
    } else if (argument == "--operator") {
      if (!value(given.operator_name)) return UsageError("--operator needs a name");
    } else if (argument == "--organisation") {
      if (!value(given.organisation)) return UsageError("--organisation needs a name");
    } else if (argument == "--customer") {
      if (!value(given.customer)) return UsageError("--customer needs a name");
    } else if (argument.size() > 1 && argument[0] == '-') {
      // A lone "-" or an empty argument is too short for this branch and counts as a report path.
      // A report whose name begins with a dash has to be given as "./-name".
      return UsageError("unknown option " + argument);
    } else {
      reports.push_back(argument);
    }
  }
  // Also catches an empty value, as in --output "".
  if (output.empty()) return UsageError("no --output FILE.pdf");
  if (reports.empty()) return UsageError("no report given");
  if (!summary && reports.size() > 1) {
    return UsageError("one report for a certificate; --summary for " +
                      std::to_string(reports.size()));
  }
  // Checked before anything is written, since the PDF replaces its target whole.
  for (const std::string& report : reports) {
    if (report == output) return UsageError("the output would replace the report " + report);
  }

  std::string error;
  std::vector<zeb::OptionLayer> layers =
      zeb::ConfigLayers(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), error);
  if (!error.empty()) {
    std::fprintf(stderr, "zeb-certificate: %s\n", zeb::EscapeForDisplay(error).c_str());
    return 1;
  }
  // Added after the layers of the files; the merge has to let this one win, as the usage text
  // promises.
  layers.push_back(given);
  const zeb::CertificateOptions options = zeb::MergeOptions(layers);

  // All reports are read before the PDF is begun: if the third of five fails, the run ends with 1
  // and the output is not touched.
  std::vector<zeb::SummaryLine> lines;
  for (const std::string& path : reports) {
    std::string text;
    if (!ReadFile(path, text, error)) {
      std::fprintf(stderr, "zeb-certificate: %s\n", zeb::EscapeForDisplay(error).c_str());
      return 1;
    }
    zeb::ReportView view = zeb::ReadReportView(text, error);
    // A non-empty error can only be from this report, as every earlier failure has already
    // returned.
    if (!error.empty()) {
      std::fprintf(stderr, "zeb-certificate: %s: %s\n", zeb::EscapeForDisplay(path).c_str(),
                   error.c_str());
      return 1;
    }
    lines.push_back({path, std::move(view)});
  }
  // The checks above leave exactly one line when there is no summary, so front() exists. Both
  // writers return an empty string for success.
  error = summary ? zeb::WriteSummaryPdf(lines, options, output)
                  : zeb::WriteCertificatePdf(lines.front().view, options, output);
  if (!error.empty()) {
    std::fprintf(stderr, "zeb-certificate: %s\n", zeb::EscapeForDisplay(error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Main(argc, argv);
}
