/*
 * Parses "key = value" text into layers of optional values and folds the layers into one set of
 * options. The order of the layer vector is the precedence: ConfigLayers puts the machine's file
 * before the user's, and MergeOptions lets a later layer overwrite an earlier one. Failure travels
 * in the `error` string, which has to be looked at after each step, because a missing file is no
 * error.
 */
#include "platform/linux/certificate/certificate_options.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zeb {
namespace {

std::string Trim(const std::string& text) {
  // With \r in the set, lines ending in CRLF parse like those ending in LF.
  const size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

std::string Lower(std::string text) {
  // ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass unchanged.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// false: the file is not there; `error` is set when it is there and cannot be used.
bool ReadLayer(const std::string& path, std::vector<OptionLayer>& layers, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Reads the errno the failed open left, so no other call may come in between. ENOTDIR, a file
    // where a folder was expected, counts as absent too.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  OptionLayer layer = ParseCertificateConf(text.str(), path, error);
  // The values parsed before the bad line are dropped with the layer.
  if (!error.empty()) return false;
  layers.push_back(std::move(layer));
  return true;
}

}  // namespace

std::optional<Paper> ParsePaper(const std::string& text) {
  const std::string word = Lower(Trim(text));
  if (word == "a4") return Paper::kA4;
  if (word == "letter" || word == "us-letter") return Paper::kLetter;
  return std::nullopt;
}

OptionLayer ParseCertificateConf(const std::string& text, const std::string& name,
                                 std::string& error) {
  OptionLayer layer;
  error.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Split at the first "=", so "customer = A=B" gives the value "A=B".
    const size_t equals = trimmed.find('=');
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (equals == std::string::npos) {
      error = where + "expected \"key = value\"";
      return layer;
    }
    const std::string key = Lower(Trim(trimmed.substr(0, equals)));
    const std::string value = Trim(trimmed.substr(equals + 1));
    if (key == "operator") {
      // An empty value still sets the optional: "operator =" in the user's file blanks the
      // machine's operator. A repeated key keeps its last value.
      layer.operator_name = value;
    } else if (key == "organisation" || key == "organization") {
      layer.organisation = value;
    } else if (key == "customer") {
      layer.customer = value;
    } else if (key == "paper") {
      layer.paper = ParsePaper(value);
      if (!layer.paper) {
        error = where + "paper must be a4 or letter";
        return layer;
      }
    } else {
      error = where + "unknown key \"" + key + "\" (operator, organisation, customer, paper)";
      return layer;
    }
  }
  return layer;
}

CertificateOptions MergeOptions(const std::vector<OptionLayer>& layers) {
  CertificateOptions options;
  for (const OptionLayer& layer : layers) {
    if (layer.operator_name) options.operator_name = *layer.operator_name;
    if (layer.organisation) options.organisation = *layer.organisation;
    if (layer.customer) options.customer = *layer.customer;
    if (layer.paper) options.paper = *layer.paper;
  }
  return options;
}

std::vector<OptionLayer> ConfigLayers(const char* xdg_config_home, const char* home,
                                      std::string& error, const std::string& system_file) {
  std::vector<OptionLayer> layers;
  error.clear();
  ReadLayer(system_file, layers, error);
  if (!error.empty()) return layers;
  std::string user_folder;
  // Only an absolute path counts; an empty or relative one falls back to the home folder, and
  // without that either the user's file is skipped.
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    user_folder = xdg_config_home;
  } else if (home != nullptr && home[0] == '/') {
    user_folder = std::string(home) + "/.config";
  }
  if (!user_folder.empty()) ReadLayer(user_folder + "/zeb/zeb.conf", layers, error);
  return layers;
}

}  // namespace zeb
