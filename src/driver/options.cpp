/*
 * Turns the argument vector into a command_line in one pass from left to right, and prints the
 * help text. An argument is either positional or is looked up in option_table, whose entry says
 * what value it takes and holds the function that stores it. The first argument that is refused
 * ends the pass with a message, and the command_line then keeps what was stored before it. The
 * exponent and checkpoint fields point into argv itself, so argv must outlive them.
 */
#include "driver/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/shown_argument.h"

namespace tarvo {

namespace {

// Decides what apply receives: none gives a null text and 0, text a non-empty string and 0,
// positive_whole the text and the number read from it.
enum class value_kind { none, text, positive_whole };

// One entry per option; the help text is made from the same table.
struct option_entry {
  const char* name;  // without its leading "--"
  value_kind kind;
  // Shown in the help whatever the kind, so self-test can carry "[long]" with kind none. An entry
  // that takes a value must set it, as the refusal messages append it to a string.
  const char* value_name;  // for the help text, when it takes a value
  // Printed after six spaces; later lines of a longer text must bring their own indent.
  const char* help;
  // Called only once the value has passed its checks, so it can store without testing.
  void (*apply)(command_line& line, const char* text, std::int32_t number);
  // The largest whole value taken.
  std::int32_t most = INT32_MAX;
};

// More threads than this would only wait: the cores a process may use are
// read through a cpu_set_t, which holds 1024. Each thread also takes one of
// the machine's process slots, and a mistyped K must not take its last ones:
// asked for 100000, a run took 32352 threads, every slot there was, and no
// other program on the machine could start.
constexpr std::int32_t most_threads = 1024;

// The order here is the order of the help text.
const option_entry option_table[] = {
    {"help", value_kind::none, nullptr, "show this text and exit",
     [](command_line& line, const char*, std::int32_t) { line.help = true; }},
    {"version", value_kind::none, nullptr, "show the version and exit",
     [](command_line& line, const char*, std::int32_t) { line.version = true; }},
    {"checkpoint", value_kind::text, "FILE",
     "keep the state of the test in FILE; go on from it when it holds this test",
     [](command_line& line, const char* text, std::int32_t) { line.checkpoint = text; }},
    {"checkpoint-every", value_kind::positive_whole, "SECONDS",
     "save the state (and check it) every SECONDS, default 600",
     [](command_line& line, const char*, std::int32_t seconds) {
       line.checkpoint_every = seconds;
     }},
    {"res64", value_kind::none, nullptr,
     "after the verdict, print the low 64 bits of the final residue",
     [](command_line& line, const char*, std::int32_t) { line.res64 = true; }},
    {"progress", value_kind::positive_whole, "SECONDS",
     "print a status line on the error stream every SECONDS",
     [](command_line& line, const char*, std::int32_t seconds) { line.progress_every = seconds; }},
    {"threads", value_kind::positive_whole, "K",
     "run the steps on K threads (up to 1024), more than the cores too (1: the\n"
     "      main one alone); by default on the cores the process may use, from 2^16\n"
     "      words on. Below 2^15 words (q up to 335872) the steps run on one\n"
     "      thread whatever K is; more than 4 threads per core gets a warning, as\n"
     "      far more than the cores can make the steps many times slower",
     [](command_line& line, const char*, std::int32_t threads) { line.threads = threads; },
     most_threads},
    // Its one word, long, stands where q would: no value of its own.
    {"self-test", value_kind::none, "[long]",
     "check every path and thread count this processor runs against the\n"
     "      figures shipped with the program, at every length from 2 to 2^22\n"
     "      words (long: to 2^23, with more steps); no q and no other option;\n"
     "      status 4 where a case differs",
     [](command_line& line, const char*, std::int32_t) { line.self_test = true; }},
};

// The name need not end at `length`: "--threads=8" comes in as "threads=8" with length 7.
// Comparing the lengths first keeps "checkpoint" from matching checkpoint-every, and means that no
// abbreviation is accepted.
const option_entry* find_option(const char* name, std::size_t length) {
  for (const option_entry& entry : option_table) {
    if (std::strlen(entry.name) == length && std::strncmp(entry.name, name, length) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

bool is_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// "--name", "--", or "-" and a letter ("-h"); "-5" is no option, so that the
// exponent is still read as atol reads it.
bool is_option(const char* arg) {
  // arg[1] is read only after a '-', so at worst it is the terminating zero; a lone "-" is thus
  // positional.
  return arg[0] == '-' && (arg[1] == '-' || is_letter(arg[1]));
}

bool ends_options(const char* arg) { return std::strcmp(arg, "--") == 0; }

// Digits only, from 1 to 2^31 - 1.
bool read_positive_whole(const char* text, std::int32_t* value) {
  if (*text == '\0') return false;
  std::int64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v is at most 2^31 - 1 before the next one and v * 10 + 9 stays
    // far inside 64 bits, however long the text is.
    if (v > INT32_MAX) return false;
  }
  // Refuses "0" and "000"; leading zeros before another digit are accepted, so "007" gives 7.
  if (v < 1) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

parse_result refuse(const std::string& message) { return {false, "tarvo: " + message}; }

}  // namespace

// Fields are set but not reset, so `line` should come in with its defaults. --help and --version
// do not end the pass: a bad argument after them is still refused.
parse_result parse_command_line(int argc, char** argv, command_line* line) {
  int positional = 0;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options_ended || !is_option(arg)) {
      // A third or later positional argument is accepted too and just sets quiet again.
      if (positional++ == 0) {
        line->exponent = arg;
      } else {
        line->quiet = true;
      }
      continue;
    }
    // Set before the test for "--", so `tarvo --` alone is refused for want of an exponent.
    line->any_option = true;
    if (ends_options(arg)) {
      options_ended = true;
      continue;
    }
    if (std::strcmp(arg, "-h") == 0) {
      line->help = true;
      continue;
    }
    if (arg[1] != '-') return refuse("unknown option " + shown_argument(arg));
    const char* name = arg + 2;
    // Split at the first '=', so a value may hold more of them: --checkpoint=a=b names the file
    // a=b.
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    const option_entry* entry = find_option(name, length);
    if (entry == nullptr) return refuse("unknown option " + shown_argument(arg));
    const std::string option = std::string("--") + entry->name;
    const char* value = nullptr;
    if (entry->kind == value_kind::none) {
      if (equals) return refuse("option " + option + " takes no value");
    } else if (equals) {
      // The form for a value that itself looks like an option, as in --checkpoint=-x; as a
      // separate argument "-x" would be refused as a missing value.
      value = equals + 1;
    } else if (i + 1 < argc && !is_option(argv[i + 1])) {
      // Moving i on keeps the value from being read again as a positional: in `--threads 4 9941`,
      // 4 is the thread count and 9941 the exponent.
      value = argv[++i];
    } else {
      return refuse("option " + option + " needs a value (" + entry->value_name + ")");
    }
    std::int32_t number = 0;
    // `number` is compared only after a successful read. For --threads, 1024 passes and 1025 is
    // refused with the range 1 to 1024 in the message.
    if (entry->kind == value_kind::positive_whole &&
        (!read_positive_whole(value, &number) || number > entry->most)) {
      const std::string range = entry->most == INT32_MAX
                                    ? " as a positive whole number"
                                    : " as a whole number from 1 to " + std::to_string(entry->most);
      return refuse("bad value " + shown_argument(value) + " for " + option + ": expected " +
                    entry->value_name + range);
    }
    // Reached by `--checkpoint=` or by an empty next argument.
    if (entry->kind == value_kind::text && *value == '\0') {
      return refuse("option " + option + " needs a value (" + entry->value_name + ")");
    }
    // A repeated option comes here again and overwrites the earlier value, so the last one counts.
    entry->apply(*line, value, number);
  }
  // Help, version and the self-test need no exponent. With no arguments at all the result is ok
  // and the exponent stays null, which the caller must rule out before reading it.
  if (line->exponent == nullptr && line->any_option && !line->help && !line->version &&
      !line->self_test) {
    return refuse("options need an exponent q");
  }
  return {true, ""};
}

void show_help() {
  std::printf(
      "Usage: tarvo q [QUIET] [options]\n"
      "Decides whether the Mersenne number 2^q - 1 is prime: runs s <- s^2 - 2 modulo\n"
      "2^q - 1 from s = 4 for q - 2 steps and prints one line per step with its\n"
      "rounding error, the verdict and the time the steps took.\n"
      "\n"
      "  q        the exponent, a positive integer\n"
      "  QUIET    any second argument that is no option: no line per step\n"
      "\n"
      "Options stand anywhere on the line up to a '--', which ends them; an\n"
      "argument that begins with '-' and a letter is one ('-5' is not). A value\n"
      "follows as the next argument or after '=':\n");
  for (const option_entry& entry : option_table) {
    std::string left = std::string("--") + entry.name;
    if (entry.value_name) left += std::string(" ") + entry.value_name;
    // The short form is handled in parse_command_line and has no table entry, so it is added here
    // by hand.
    if (std::strcmp(entry.name, "help") == 0) left = "-h, --help";
    std::printf("  %s\n      %s\n", left.c_str(), entry.help);
  }
  std::printf(
      "\n"
      "The state is checked with the Jacobi symbol at every save and before the\n"
      "verdict; a fault found sends the run back to the last state that passed.\n"
      "\n"
      "Exit status:\n"
      "  0    test completed (or usage, --help, --version, a --self-test passed)\n"
      "  1    not enough memory\n"
      "  2    bad arguments, or a checkpoint file that is refused\n"
      "  3    standard output could not be written\n"
      "  4    --self-test: a case differs from the shipped figures\n"
      "  20   an internal check failed\n"
      "  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP: after the lines\n"
      "       finished so far, and saving the state when --checkpoint is given)\n");
}

}  // namespace tarvo
