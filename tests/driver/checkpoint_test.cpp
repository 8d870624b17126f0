// The checkpoint file: what is refused (and left as it was), and saves that
// fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "layout/setup.h"
#include "layout/words.h"
#include "support/command.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::plan;
using tarvo_test::read_file;
using tarvo_test::run_in_child;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;
using tarvo_test::write_file;

// A checkpoint of 2^q - 1 after `step` steps, as the command leaves it when
// stopped there.
std::string checkpoint_after(std::int32_t q, std::int64_t step) {
  scratch_directory dir;
  // Starting from an empty plan drops whatever an earlier caller set, since `plan` is shared by
  // the tests of the program. The two settings after it ask for SIGTERM at the given step.
  plan = {};
  plan.stop_at_step = step;
  plan.stop_signal = SIGTERM;
  const auto result = run_in_child({std::to_string(q), "QUIET", "--checkpoint", dir / "f"},
                                   tarvo_test::install_planned_seams);
  // The child is expected to die of the signal itself, not to exit with a status. The read that
  // follows depends on the file having been saved before that death.
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  return read_file(dir / "f");
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  // Lowest byte first, whatever the byte order of the machine: 512 is 0x200 and goes in as 00 02
  // 00 00. The cast keeps the low eight bits of each shifted value. The four bytes must already
  // exist, since nothing here lengthens the string.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The checksum made right again after a change, so that the change itself
// is what the reading meets.
std::string with_checksum(std::string bytes) {
  // The checksum covers everything before its own last four bytes: 2096 of the 2100 bytes of a
  // 256-word file. A string shorter than four bytes would make this subtraction wrap, so pass only
  // whole checkpoints.
  const std::size_t body = bytes.size() - 4;
  put_u32(bytes, body,
          static_cast<std::uint32_t>(
              crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(body))));
  return bytes;
}

std::string with_word(std::string bytes, std::size_t j, double v) {
  // The word is stored as the bit pattern of its double, so it is copied bitwise; a numeric
  // conversion would lose fractions and NaN, which the refusal cases need. Words follow a 48-byte
  // header, eight bytes each: word 7 starts at 104, and word 255 ends at 2096, where the checksum
  // begins.
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(bytes, 48 + 8 * j, bits);
  return with_checksum(bytes);
}

// Makes the two checkpoints once for the whole suite, because each costs a run of the command.
// Tests change copies of them and leave the shared strings alone.
class CheckpointFile : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    valid = new std::string(checkpoint_after(4423, 1000));
    other_q = new std::string(checkpoint_after(4253, 100));  // the same length, 256 words
    tarvo::set_up_layout(4423);
    // r advances by b modulo n along with j, nm serving as the mask, so that word_base gets the
    // pair (j, r) belonging to each word. The array has 256 places, which is the length for this
    // exponent; another exponent here needs another size.
    for (std::int32_t j = 0, r = 0; j < tarvo::n; ++j, r = (r + tarvo::b) & tarvo::nm) {
      half[j] = tarvo::word_base(j, r) * 0.5;
    }
    // The halves were copied out above, so the tests need no layout in this process; the runs they
    // start are separate processes.
    tarvo::release_layout();
  }
  static void TearDownTestSuite() {
    delete valid;
    delete other_q;
  }
  static std::string* valid;
  static std::string* other_q;
  static double half[256];  // of each word's base
};

double CheckpointFile::half[256];

std::string* CheckpointFile::valid = nullptr;
std::string* CheckpointFile::other_q = nullptr;

TEST_F(CheckpointFile, HoldsTheStateInItsLayout) {
  ASSERT_EQ(valid->size(), 48u + 8 * 256 + 4);
  EXPECT_EQ(valid->substr(0, 8), "TARVOCKP");
  // Recomputing the checksum changes nothing, which shows that the command stores zlib's CRC-32 of
  // the body, lowest byte first. The cases built with with_checksum rest on this.
  EXPECT_EQ(with_checksum(*valid), *valid);
}

// One damaged file: `what` labels a failure, and `reason` is the beginning of the text expected
// after the file name, so it may stop before the end of the message.
struct refused_case {
  const char* what;
  std::string bytes;
  const char* reason;
};

TEST_F(CheckpointFile, IsRefusedWithTheReasonStatusTwoAndLeftAsItWas) {
  std::string other_n = *valid;
  // The length and version are changed without renewing the checksum, yet the expected reasons
  // name the length and version. This pins the order of checks: those fields are judged before the
  // checksum.
  put_u32(other_n, 16, 512);
  std::string version = *valid;
  put_u32(version, 8, 2);
  std::string late_step = *valid;
  // A Lucas-Lehmer test of 2^4423-1 takes 4423 - 2 = 4421 squarings, so 4422 is one step too many.
  // Its case below renews the checksum, or the checksum refusal could hide the one for the step.
  put_u64(late_step, 24, 4422);
  std::string bad_crc = *valid;
  // Flips the lowest bit of word 5 and leaves the stored checksum as it was. A change this small
  // could still give a word in range, so the checksum has to catch it.
  bad_crc[48 + 8 * 5] ^= 1;
  std::string bad_stored_crc = *valid;
  bad_stored_crc.back() ^= 0x40;
  const refused_case cases[] = {
      {"text", "not a checkpoint\n", "is not a tarvo checkpoint"},
      {"empty", "", "is not a tarvo checkpoint"},
      {"cut header", valid->substr(0, 20), "is truncated (20 bytes; one for 2^4423-1 has 2100)"},
      {"cut words", valid->substr(0, 1500), "is truncated (1500 bytes; one for 2^4423-1 has 2100)"},
      {"cut checksum", valid->substr(0, valid->size() - 1), "is truncated"},
      {"longer", *valid + "x", "is longer than a checkpoint (2101 bytes"},
      {"word changed", bad_crc, "fails its checksum: the file is damaged"},
      {"checksum changed", bad_stored_crc, "fails its checksum: the file is damaged"},
      {"other q", *other_q, "holds a test of 2^4253-1, not of 2^4423-1"},
      {"other n", other_n, "was made with a transform of 512 words; this tarvo uses 256"},
      {"version", version, "has format version 2, which this tarvo does not read"},
      {"step", with_checksum(late_step), "holds a step, time or error that no test"},
      {"word too large", with_word(*valid, 7, half[7] + 1),
       "holds word 7 outside its balanced range"},
      {"word too small", with_word(*valid, 255, -half[255] - 1), "holds word 255 outside"},
      {"word not whole", with_word(*valid, 3, 0.5), "holds word 3 outside"},
      {"word 0 too small", with_word(*valid, 0, -half[0] - 3), "holds word 0 outside"},
      {"word not a number", with_word(*valid, 9, std::nan("")), "holds word 9 outside"},
  };
  // Among the word cases, 0.5 lies inside the range and fails for not being whole, and NaN
  // compares false with both bounds, so a check that looks only for values beyond them would let
  // it through. Word 0 is refused at 3 below its half, since 2 below is still accepted.
  for (const auto& c : cases) {
    scratch_directory dir;
    const std::string file = dir / "f";
    write_file(file, c.bytes);
    const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", file});
    EXPECT_EQ(result.status, 2) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    // rfind from position 0 can match only at the start, so this asks for a prefix without
    // searching the rest of the message.
    EXPECT_EQ(result.err.rfind("tarvo: checkpoint file '" + file + "' " + c.reason, 0), 0u)
        << c.what << ": " << result.err;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_EQ(read_file(file), c.bytes) << c.what;
    // The lone name also shows that the refused run left no lock file or half-written file behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f"}) << c.what;
  }
}

TEST_F(CheckpointFile, WordsAtTheEndsOfTheirRangesAreAccepted) {
  // Word 0 as a step may leave it: half its base, less 2. The state is then
  // another one, which the self-check may or may not catch: only the reading
  // is under test here.
  for (const std::string& bytes :
       {with_word(*valid, 0, -half[0] - 2), with_word(*valid, 7, half[7]),
        with_word(*valid, 255, -half[255])}) {
    scratch_directory dir;
    write_file(dir / "f", bytes);
    const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", dir / "f"});
    EXPECT_EQ(result.err.find("checkpoint file"), std::string::npos) << result.err;
  }
}

TEST_F(CheckpointFile, ItsSizeIsCheckedBeforeTheWordsAreRead) {
  // A sparse gigabyte behind a good header, under a 256 MiB address space.
  scratch_directory dir;
  const std::string file = dir / "f";
  write_file(file, *valid);
  // Lengthening by truncate leaves a hole that reads as zeros, so the file takes little disk
  // space. A reader that first loaded the full 2^30 bytes would run out of its 2^28 and never
  // reach the message expected below.
  ASSERT_EQ(truncate(file.c_str(), 1ll << 30), 0);
  tarvo_test::child_setup setup;
  setup.address_space_limit = 256ull << 20;
  const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", file}, setup);
  if (result.status == 126) GTEST_SKIP() << "the address-space limit does not hold here";
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("is longer than a checkpoint (1073741824 bytes; one for 2^4423-1 "
                            "has 2100)"),
            std::string::npos)
      << result.err;
}

TEST_F(CheckpointFile, TheTimeLineCountsTheStepsOfEveryRun) {
  // 100000 s so far, more than this machine may have been up: the clock of
  // the run that goes on starts before its own zero.
  std::string bytes = *valid;
  // The time field sits at byte 32 and counts microseconds.
  put_u64(bytes, 32, 100000ull * 1000000);
  scratch_directory dir;
  write_file(dir / "f", with_checksum(bytes));
  const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", dir / "f"});
  ASSERT_EQ(result.status, 0);
  // 100000 s is 1666 * 60 + 40. The expected line therefore also relies on the steps after 1000
  // being too quick to change the seconds.
  EXPECT_EQ(lines_of(result.out).at(1), "time  : 1666 mn 40 s");
}

TEST(CheckpointPath, MustNameARegularFileInAPlaceThatCanHoldIt) {
  scratch_directory dir;
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  write_file(dir / "target", "x");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {dir / "directory", "is not a regular file"},
      {dir / "fifo", "is not a regular file"},
      {dir / "link", "is a symbolic link, not a regular file"},
      {dir / "none/f", "cannot be saved: cannot create a file beside it: No such file"},
  };
  // The first three paths exist but are of the wrong kind; the last lies in a directory that does
  // not exist, so the failure comes from creating the file beside it.
  for (const auto& c : cases) {
    const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", c.file});
    EXPECT_EQ(result.status, 2) << c.file;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("tarvo: checkpoint file '" + c.file + "' " + c.reason, 0), 0u)
        << result.err;
  }
  // The link's target keeps its content, so the link was not followed for writing.
  EXPECT_EQ(read_file(dir / "target"), "x");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"directory", "fifo", "link", "target"}));
}

TEST(CheckpointSave, AFailedSaveIsReportedTheFileKeptAndTheRunGoesOn) {
  // Saves every second of a run at 2^14 words, none of which fits under the
  // file-size limit; the file holds step 100 from before.
  const std::string before = checkpoint_after(216091, 100);
  scratch_directory dir;
  const std::string file = dir / "f";
  write_file(file, before);
  tarvo_test::child_setup setup;
  // A checkpoint of 2^14 words takes 48 + 8 * 16384 + 4 = 131124 bytes, twice this limit. The
  // limit applies to the child, so the starting file above could be written in full.
  setup.file_size_limit = 65536;
  auto running = tarvo_test::start_tarvo(
      {"216091", "QUIET", "--checkpoint", file, "--checkpoint-every", "1"}, setup);
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  const auto result = tarvo_test::finish_tarvo(running, SIGTERM);
  EXPECT_EQ(result.signal, SIGTERM);
  const auto lines = lines_of(result.err);
  // In 2.6 s the one-second saves should fall due twice, which with the closing line gives three.
  // The loop leaves that last line out, as it has a text of its own.
  ASSERT_GE(lines.size(), 3u) << result.err;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("not saved in checkpoint file '" + file +
                            "': cannot write: File too large; the file keeps what it held, "
                            "and the next save tries again"),
              std::string::npos)
        << lines[i];
  }
  EXPECT_NE(lines.back().find("stopped by SIGTERM at step"), std::string::npos);
  EXPECT_NE(lines.back().find("holds step 100: the same command goes on from there"),
            std::string::npos)
      << lines.back();
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
}

TEST(CheckpointSave, UnderAFileSizeLimitEverySaveFailsAndTheRunEndsWithItsVerdict) {
  // A whole run of about three seconds at 4096 words (a file of 32820 bytes)
  // under a cap of 16 KiB, as `ulimit -f 16` sets it: the saves every second
  // and the last one before the verdict fail, and each unfinished file goes.
  scratch_directory dir;
  const std::string file = dir / "f";
  tarvo_test::child_setup setup;
  setup.file_size_limit = 16384;
  const auto result = run_tarvo(
      {"86243", "QUIET", "--checkpoint", file, "--checkpoint-every", "1"}, setup);
  // Passing a file-size limit raises SIGXFSZ, which by default kills the process. No signal here
  // means the run outlived it and saw the failed write as an error instead.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto out = lines_of(result.out);
  ASSERT_EQ(out.size(), 2u) << result.out;
  EXPECT_EQ(out[0], "2^86243-1 Prime");
  const auto lines = lines_of(result.err);
  EXPECT_GE(lines.size(), 2u) << result.err;  // every second and at the end
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("not saved in checkpoint file '" + file + "': cannot write: File too large"),
              std::string::npos)
        << line;
  }
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
