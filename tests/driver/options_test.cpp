// Options on the command line, --help and --version, and how messages show
// the arguments they echo.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/shown_argument.h"
#include "support/command.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::run_tarvo;

// After a refused argument; a bare `tarvo` shows the first two lines alone.
const std::string usage =
    "Usage:  tarvo q [QUIET]\n"
    "       q=Mersenne exponent (>4)\n"
    "Try 'tarvo --help' for the options and exit statuses.\n";

// The parsed line points into the arguments, which are kept for the test.
tarvo::command_line parsed(std::vector<std::string> args) {
  // Static, because a test may still read one line after parsing another. When the outer vector
  // grows, the inner ones are moved with their buffers, so the strings stay where they are and the
  // pointers into them hold.
  static std::vector<std::vector<std::string>> kept;
  kept.push_back(std::move(args));
  // This array is gone once the function returns, so the parsed line may point to the strings but
  // not into the array. It has no null pointer at its end; the count passed along marks where it
  // stops.
  std::vector<char*> argv{const_cast<char*>("tarvo")};
  for (std::string& arg : kept.back()) argv.push_back(arg.data());
  tarvo::command_line line;
  const auto result = tarvo::parse_command_line(static_cast<int>(argv.size()), argv.data(), &line);
  // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
  EXPECT_TRUE(result.ok) << result.message;
  return line;
}

TEST(Options, StandAnywhereAndLeaveTheOtherArgumentsTheirPlaces) {
  // The 30 is taken as the option's value, which leaves 89 and QUIET as the first and second plain
  // arguments.
  auto line = parsed({"--res64", "89", "--checkpoint-every", "30", "QUIET"});
  EXPECT_STREQ(line.exponent, "89");
  EXPECT_TRUE(line.quiet);
  EXPECT_TRUE(line.res64);
  EXPECT_EQ(line.checkpoint_every, 30);

  // Only the first "=" separates name from value, so the file here is "a=b".
  line = parsed({"89", "--checkpoint-every=7", "--checkpoint=a=b"});
  EXPECT_FALSE(line.quiet);
  EXPECT_FALSE(line.res64);
  EXPECT_EQ(line.checkpoint_every, 7);
  EXPECT_STREQ(line.checkpoint, "a=b");
  // The first 89 is the file's name and the second the exponent.
  EXPECT_STREQ(parsed({"--checkpoint", "89", "89"}).checkpoint, "89");
  EXPECT_EQ(parsed({"89", "--progress", "5"}).progress_every, 5);
  // 0 stands for an option that was not given. It can't be confused with a value from the user,
  // since "--progress 0" is refused.
  EXPECT_EQ(parsed({"89"}).progress_every, 0);
  EXPECT_EQ(parsed({"89"}).checkpoint_every, 600);
  EXPECT_EQ(parsed({"89", "--threads", "3"}).threads, 3);
  EXPECT_EQ(parsed({"--threads=64", "89"}).threads, 64);
  // The largest count accepted; 1025 is among the refused cases below.
  EXPECT_EQ(parsed({"89", "--threads", "1024"}).threads, 1024);
  EXPECT_EQ(parsed({"89"}).threads, 0);
  // "-7" is no option: it stays the exponent, which is then refused as such.
  EXPECT_STREQ(parsed({"-7", "--res64"}).exponent, "-7");
  // Nor is a "-" and a digit in the second place: it silences the lines.
  line = parsed({"89", "-5"});
  EXPECT_STREQ(line.exponent, "89");
  EXPECT_TRUE(line.quiet);
  // A lone "-" is a plain argument too, and in the second place any text makes the run quiet.
  EXPECT_TRUE(parsed({"89", "-"}).quiet);
}

TEST(Options, EndAtADoubleDash) {
  // Without the dashes "-5" would be the exponent as well; here it shows that "--" itself takes no
  // place among the arguments.
  auto line = parsed({"--", "-5"});
  EXPECT_STREQ(line.exponent, "-5");
  EXPECT_FALSE(line.quiet);

  line = parsed({"--res64", "--", "89", "--threads"});
  EXPECT_TRUE(line.res64);
  EXPECT_STREQ(line.exponent, "89");
  EXPECT_TRUE(line.quiet);
  // After the dashes "--threads" is just the second argument, so it sets quiet, asks for no value
  // and leaves the count at its default.
  EXPECT_EQ(line.threads, 0);

  line = parsed({"89", "--", "-h"});
  EXPECT_FALSE(line.help);
  EXPECT_TRUE(line.quiet);
  // Only the first "--" ends them; a second one is the QUIET argument.
  line = parsed({"--", "--", "--"});
  EXPECT_STREQ(line.exponent, "--");
  EXPECT_TRUE(line.quiet);
  // Joined by "=", even "--" is a value. As a separate argument after --checkpoint it is refused,
  // as the cases below show.
  EXPECT_STREQ(parsed({"--checkpoint=--", "89"}).checkpoint, "--");

  // Through the command: what follows "--" is read as the exponent and QUIET.
  const auto quiet = run_tarvo({"--res64", "--", "89", "--progress"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const auto out = lines_of(quiet.out);
  // Quiet leaves the verdict, the res64 line and the time. The time differs from run to run, so
  // the third line is counted but not compared.
  ASSERT_EQ(out.size(), 3u) << quiet.out;
  EXPECT_EQ(out[0], "2^89-1 Prime");
  EXPECT_EQ(out[1], "res64: 0000000000000000");
}

struct refused_case {
  std::vector<std::string> args;
  // The start of the first error line, which may go on after it; several cases stop before the
  // explanation of what was expected.
  const char* message;
};

TEST(Options, RefusedWithOneLineTheUsageAndStatusTwo) {
  // A missing value and a bad one are told apart by what follows the option. "-f", "-h" and
  // "--res64" look like options, so the value is missing; "-5" is a dash and a digit, so it is
  // taken as the value and then refused. Values are read more strictly than the exponent: " 5" and
  // "1.5" are refused here, though an exponent may have leading spaces or text after its digits.
  const refused_case cases[] = {
      {{"89", "--bogus"}, "tarvo: unknown option '--bogus'"},
      {{"7", "-t", "4"}, "tarvo: unknown option '-t'"},
      {{"-x"}, "tarvo: unknown option '-x'"},
      {{"89", "-QUIET"}, "tarvo: unknown option '-QUIET'"},
      {{"89", "-h5"}, "tarvo: unknown option '-h5'"},
      {{"89", "-threads", "2"}, "tarvo: unknown option '-threads'"},
      {{"---", "89"}, "tarvo: unknown option '---'"},
      {{"--", "-5"}, "tarvo: bad exponent '-5'"},
      {{"--", "--res64"}, "tarvo: bad exponent '--res64'"},
      {{"--"}, "tarvo: options need an exponent q"},
      {{"89", "--checkpoint", "-f"}, "tarvo: option --checkpoint needs a value (FILE)"},
      {{"89", "--checkpoint", "--"}, "tarvo: option --checkpoint needs a value (FILE)"},
      {{"89", "--progress", "-h"}, "tarvo: option --progress needs a value (SECONDS)"},
      {{"89", "--checkpoint"}, "tarvo: option --checkpoint needs a value (FILE)"},
      {{"89", "--checkpoint="}, "tarvo: option --checkpoint needs a value (FILE)"},
      {{"89", "--checkpoint", "--res64"}, "tarvo: option --checkpoint needs a value (FILE)"},
      {{"--checkpoint", "f"}, "tarvo: options need an exponent q"},
      {{"89", "--progress"}, "tarvo: option --progress needs a value (SECONDS)"},
      {{"89", "--progress", "0"}, "tarvo: bad value '0' for --progress"},
      {{"89", "--checkpoint-every"}, "tarvo: option --checkpoint-every needs a value (SECONDS)"},
      {{"89", "--checkpoint-every", "--res64"},
       "tarvo: option --checkpoint-every needs a value (SECONDS)"},
      {{"89", "--res64=yes"}, "tarvo: option --res64 takes no value"},
      {{"89", "--checkpoint-every=0"}, "tarvo: bad value '0' for --checkpoint-every"},
      {{"89", "--checkpoint-every", "-5"}, "tarvo: bad value '-5' for --checkpoint-every"},
      {{"89", "--checkpoint-every", "1.5"}, "tarvo: bad value '1.5' for --checkpoint-every"},
      {{"89", "--checkpoint-every", " 5"}, "tarvo: bad value ' 5' for --checkpoint-every"},
      {{"89", "--checkpoint-every", "2147483648"}, "tarvo: bad value '2147483648'"},
      {{"--res64"}, "tarvo: options need an exponent q"},
      {{"--checkpoint-every", "5", "QUIET"}, "tarvo: bad exponent 'QUIET'"},
      {{"89", "--threads"}, "tarvo: option --threads needs a value (K)"},
      {{"89", "--threads", "0"}, "tarvo: bad value '0' for --threads: expected K as a whole number"},
      {{"89", "--threads", "-2"}, "tarvo: bad value '-2' for --threads"},
      {{"89", "--threads", "two"}, "tarvo: bad value 'two' for --threads"},
      {{"89", "--threads", "1025"},
       "tarvo: bad value '1025' for --threads: expected K as a whole number from 1 to 1024"},
      {{"--threads", "4"}, "tarvo: options need an exponent q"},
      {{"--self-test", "7"}, "tarvo: --self-test takes no exponent; its one word is long, not '7'"},
      {{"--self-test", "long", "QUIET"}, "tarvo: --self-test takes one word at most (long)"},
      {{"--self-test", "--threads", "2"}, "tarvo: --self-test takes no other option"},
      {{"--res64", "--self-test"}, "tarvo: --self-test takes no other option"},
      {{"--self-test=long"}, "tarvo: option --self-test takes no value"},
  };
  for (const auto& c : cases) {
    const auto result = run_tarvo(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    const auto lines = lines_of(result.err);
    // ASSERT leaves the test, so the cases after a wrong line count are not run.
    ASSERT_EQ(lines.size(), 4u) << result.err;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
    // The 1 skips the newline that lines_of removed; everything after it must be the usage and
    // nothing more.
    EXPECT_EQ(result.err.substr(lines[0].size() + 1), usage);
  }
}

TEST(Options, HelpDescribesTheCommandOnStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    const auto result = run_tarvo({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The help has one space after "Usage:" where the short usage has two, so this check also
    // tells the two texts apart.
    EXPECT_EQ(result.out.rfind("Usage: tarvo q [QUIET] [options]\n", 0), 0u) << result.out;
    // These are fragments, so the help may be reworded around them. The last begins with a newline
    // to pin status 4 to the start of its own line in the list of statuses.
    for (const char* word : {"--checkpoint FILE", "--checkpoint-every SECONDS", "--res64",
                             "--progress SECONDS", "--threads K", "--version", "Exit status",
                             "128+N", "Jacobi", "'--', which ends them", "--self-test [long]",
                             "\n  4    --self-test"}) {
      EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
    // Keeps each line within a terminal of 80 columns.
    for (const auto& line : lines_of(result.out)) EXPECT_LE(line.size(), 79u) << line;
  }
  // Help wins over a run: nothing is tested.
  EXPECT_EQ(run_tarvo({"89", "--help"}).out.rfind("Usage: tarvo", 0), 0u);
}

TEST(Options, VersionPrintsTheVersion) {
  const auto result = run_tarvo({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The macro is joined to its neighbours as a string literal, so the test must be compiled with
  // the same version text as the command.
  EXPECT_EQ(result.out, "tarvo " TARVO_VERSION "\n");
}

// A backslash is escaped as \x5c, so typed text that looks like an escape can't be mistaken for a
// real control byte. Bytes above ASCII are escaped one by one, which turns a two-byte UTF-8 letter
// into two escapes. Forty bytes are shown whole; with 41 the last is dropped and dots follow the
// closing quote.
TEST(ShownArgument, QuotesTheFirstFortyBytesWithControlsEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"a\nb\tc\x7f", "'a\\x0ab\\x09c\\x7f'"},
      {"back\\slash", "'back\\x5cslash'"},
      {"\xc3\xa9", "'\\xc3\\xa9'"},
      {std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
      {std::string(41, 'x'), "'" + std::string(40, 'x') + "'..."},
  };
  for (const auto& c : cases) EXPECT_EQ(tarvo::shown_argument(c.text.c_str()), c.shown);
}

TEST(ShownArgument, AHugeArgumentGivesAShortMessage) {
  // Linux with 4 KiB pages takes at most 131072 bytes in one argument, its final zero included.
  // The longest here is the path, 13 + 4 + 131000 = 131017 bytes, so the command can still be
  // started.
  const std::string huge = "\x1b]0;" + std::string(131000, 'a');
  for (const auto& args :
       std::vector<std::vector<std::string>>{{huge},
                                             {"89", "--" + huge},
                                             {"89", "--checkpoint-every", huge},
                                             {"89", "--progress", huge},
                                             {"89", "--checkpoint", "/nonexistent/" + huge}}) {
    const auto result = run_tarvo(args);
    EXPECT_EQ(result.status, 2);
    // The limit is on the whole error stream, not just the echoed argument. The failure message is
    // cut too, or it could print the huge text itself.
    EXPECT_LT(result.err.size(), 400u) << result.err.substr(0, 400);
    // A raw escape byte could make the terminal act on the argument, here by changing its title.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
    // The argument must still be recognisable. In the path case the 13 bytes of "/nonexistent/"
    // come first, which leaves room for this part within the forty shown.
    EXPECT_NE(result.err.find("\\x1b]0;aaaa"), std::string::npos) << result.err;
  }
}

}  // namespace
