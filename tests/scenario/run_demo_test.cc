// The demonstration of a run in the README: the zeb-sim call printed there gives exactly
// the output printed below it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_run.h"

namespace zeb {
namespace {

// The call, as the documentation shows it, without the shell's quoting.
const std::vector<std::string> kDemoCall = {
    "--env",   "COMSPEC=A:\\COMMAND.COM",
    "--drive", "sectors=300000,rate=10,bad=50000-50001,slow=80000:300,bad=120000:04",
    "--keys",  "<Enter><Enter>n<Enter><Enter>t<Enter>",
    "--keys",  "<Enter><Enter><Enter>",
    "--tones"};
constexpr char kCallLine[] = "build/zeb-sim --env 'COMSPEC=A:\\COMMAND.COM' \\";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first ```text block behind the call in the file; empty when the file shows no call.
std::string PrintedOutput(const std::string& text) {
  const size_t call = text.find(kCallLine);
  if (call == std::string::npos) return "";
  const std::string open = "```text\n";
  const size_t start = text.find(open, call);
  if (start == std::string::npos) return "";
  const size_t end = text.find("\n```", start + open.size());
  if (end == std::string::npos) return "";
  return text.substr(start + open.size(), end - start - open.size() + 1);
}

TEST(RunDemoTest, TheDocumentedCallPrintsTheDocumentedOutput) {
  const std::string printed = PrintedOutput(ReadText(std::string(ZEB_SOURCE_DIR) + "/README.md"));
  ASSERT_FALSE(printed.empty()) << "README.md no longer shows the demonstration call";
  const SimOutcome run = RunScenario(kDemoCall);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, printed);
}

}  // namespace
}  // namespace zeb
