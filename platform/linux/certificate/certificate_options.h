// Who made a certificate and for whom, and its paper: operator, organisation, customer and
// paper size from the command line or the environment, else from the configuration file of the
// user ($XDG_CONFIG_HOME/zeb/zeb.conf, else ~/.config/zeb/zeb.conf), else from the machine's
// (/etc/zeb/zeb.conf). What none of them gives is left blank on the certificate.
//
// zeb.conf holds lines "key = value"; "#" starts a comment line. Keys: operator, organisation,
// customer, paper (a4 or letter).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zeb {

enum class Paper { kA4, kLetter };

struct CertificateOptions {
  std::string operator_name;
  std::string organisation;
  std::string customer;
  Paper paper = Paper::kA4;
};

// The values one source gives; unset ones leave what is below them.
struct OptionLayer {
  std::optional<std::string> operator_name, organisation, customer;
  std::optional<Paper> paper;
};

// Reads a zeb.conf text; `error` names the line of anything it does not understand.
OptionLayer ParseCertificateConf(const std::string& text, const std::string& name,
                                 std::string& error);
// "a4", "letter" (any case); nothing for anything else.
std::optional<Paper> ParsePaper(const std::string& text);

// The layers in order, the lowest first.
CertificateOptions MergeOptions(const std::vector<OptionLayer>& layers);

// The files of the machine and the user as far as they exist, each parsed; a file that exists
// and cannot be read or parsed is an error.
std::vector<OptionLayer> ConfigLayers(const char* xdg_config_home, const char* home,
                                      std::string& error,
                                      const std::string& system_file = "/etc/zeb/zeb.conf");

}  // namespace zeb
