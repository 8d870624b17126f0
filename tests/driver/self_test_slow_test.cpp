// The whole --self-test as the command runs it: every case agrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/command.h"

namespace {

TEST(SelfTestCommand, EveryCaseAgreesOnEveryPathUpTo2To22Words) {
  const auto result = tarvo_test::run_tarvo({"--self-test"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = tarvo_test::lines_of(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("self-test: all ", 0), 0u) << lines.back();
  // The last line is the summary checked above, so the loop stops before it. A length left out for
  // memory ends its line otherwise and fails here too.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(lines[i].size() - 4), "  ok") << lines[i];
  }
  // Agreement alone would also hold if a path had been skipped, so each path that runs here must
  // show a single-thread line at 2^22 words.
  for (const tarvo::run_path path : tarvo::every_run_path) {
    if (!tarvo::path_runs_here(path)) continue;
    const std::string name = std::string("2^22 words, ") + tarvo::run_path_name(path) + ", 1 thread ";
    bool found = false;
    for (const std::string& line : lines) found = found || line.rfind(name, 0) == 0;
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
