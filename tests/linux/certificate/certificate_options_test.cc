// Who issues a certificate: zeb.conf read line by line, and the machine's file, the user's and
// the command line over each other.
#include "platform/linux/certificate/certificate_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zeb {
namespace {

// Parses configuration text into layers and merges them, checking that a later layer wins field by
// field and that a message names the file and the line at fault. ParseCertificateConf works on a
// string and uses the file name for its messages, so the first test needs no files. The second
// writes real ones for ConfigLayers, adds a layer by hand as the command line would, and passes
// the list to MergeOptions.
TEST(CertificateOptions, ConfLines) {
  std::string error;
  const OptionLayer layer = ParseCertificateConf(
      "# who we are\n\noperator = Erika Mustermann\n  Organisation=Recycling GmbH  \n"
      "customer = Stadt Musterstadt\npaper = Letter\n",
      "zeb.conf", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(layer.operator_name, "Erika Mustermann");
  EXPECT_EQ(layer.organisation, "Recycling GmbH");
  EXPECT_EQ(layer.customer, "Stadt Musterstadt");
  EXPECT_EQ(layer.paper, Paper::kLetter);

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"operator Erika\n", "zeb.conf:1: expected \"key = value\""},
      {"\npaper = A5\n", "zeb.conf:2: paper must be a4 or letter"},
      {"colour = red\n",
       "zeb.conf:1: unknown key \"colour\" (operator, organisation, customer, paper)"},
  };
  for (const auto& c : bad) {
    ParseCertificateConf(c.text, "zeb.conf", error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(CertificateOptions, LayersOverEachOther) {
  // The process id in the name keeps test runs at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zeb-conf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "user" / "zeb");
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // ConfigLayers reads it.
  std::ofstream(dir / "system.conf") << "operator = Machine Op\norganisation = Org\n";
  std::ofstream(dir / "user" / "zeb" / "zeb.conf") << "operator = User Op\n";
  std::string error;
  // The last argument replaces the machine's own file, so the result does not depend on the
  // computer the test runs on.
  std::vector<OptionLayer> layers =
      ConfigLayers((dir / "user").c_str(), "/nonexistent", error, (dir / "system.conf").string());
  EXPECT_EQ(error, "");
  OptionLayer given;
  given.customer = "Given Customer";
  layers.push_back(given);
  const CertificateOptions options = MergeOptions(layers);
  EXPECT_EQ(options.operator_name, "User Op");
  EXPECT_EQ(options.organisation, "Org");
  EXPECT_EQ(options.customer, "Given Customer");
  // No layer sets the paper, so this is the default.
  EXPECT_EQ(options.paper, Paper::kA4);

  // No files at all: every name blank.
  layers = ConfigLayers(nullptr, "/nonexistent", error, (dir / "missing.conf").string());
  EXPECT_EQ(error, "");
  EXPECT_TRUE(layers.empty());
  // A broken file is an error naming it.
  std::ofstream(dir / "broken.conf") << "what\n";
  ConfigLayers(nullptr, nullptr, error, (dir / "broken.conf").string());
  EXPECT_EQ(error, (dir / "broken.conf").string() + ":1: expected \"key = value\"");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeb
