/*
 * Writes measured rows as a fixed-width table or as one JSON object, and works out the ratios only
 * when printing. A missing figure arrives as NaN, which the table shows as a word or a dash and
 * JSON as null; the reasons follow in notes or in the row's "refused" object. The table is written
 * in pieces, header first and then row by row, while print_json needs all rows at once.
 */
#include "compare/report.h"

#include <cmath>
#include <string>

namespace tarvo_bench {

namespace {

// Each name gives numerator, then denominator: 2 microseconds for tarvo and 5 for GMP make
// tarvo_over_gmp 0.40. In plain_over_tarvo tarvo is below the line, so there a value above 1 means
// that tarvo is faster.
struct ratios {
  double tarvo_over_gmp, tarvo_over_fftw, plain_over_tarvo, tarvo_over_avx2;
};

// NaN in either figure gives NaN: no ratio from a refused figure.
ratios ratios_of(const exponent_row& row) {
  return {row.tarvo_seconds / row.gmp_seconds, row.tarvo_seconds / row.fftw_seconds,
          row.plain_seconds / row.tarvo_seconds, row.tarvo_seconds / row.avx2_seconds};
}

// The width comes in as an argument, and the word for a refused figure is padded to it like a
// number, so the columns stay aligned.
void print_cell(std::FILE* out, int width, int decimals, double value) {
  if (std::isnan(value)) {
    std::fprintf(out, " %*s", width, "refused");
  } else {
    std::fprintf(out, " %*.*f", width, decimals, value);
  }
}

// A figure that may be absent without a refusal: "-" where it was not timed.
void print_ratio_free_cell(std::FILE* out, int width, double value, const std::string& note) {
  // NaN has two meanings here, and the note tells them apart: without one the figure was not
  // timed, with one it was refused and print_cell says so.
  if (std::isnan(value) && note.empty()) {
    std::fprintf(out, " %*s", width, "-");
  } else {
    print_cell(out, width, 2, value);
  }
}

// A ratio has no note of its own. The dash only says that one of its two figures is missing; that
// figure's own column shows why.
void print_ratio_cell(std::FILE* out, int width, double value) {
  if (std::isnan(value)) {
    std::fprintf(out, " %*s", width, "-");
  } else {
    std::fprintf(out, " %*.2f", width, value);
  }
}

// Repeats q, since the line stands below the row, outside its columns.
void print_note(std::FILE* out, const exponent_row& row, const char* figure, const std::string& note) {
  if (!note.empty()) std::fprintf(out, "    q = %d, %s refused: %s\n", row.q, figure, note.c_str());
}

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      // Holds the six characters of one escape and the terminator.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(ch));
      quoted += escaped;
    } else {
      quoted += ch;
    }
  }
  return quoted + "\"";
}

std::string json_number(double value) {
  // JSON has no NaN.
  if (std::isnan(value)) return "null";
  char text[32];
  // Six significant digits, with an exponent for small values: 0.00001234567 prints as
  // 1.23457e-05, which JSON accepts.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void print_json_refusals(const exponent_row& row, std::FILE* out) {
  const std::pair<const char*, const std::string*> notes[] = {
      {"tarvo", &row.tarvo_note}, {"avx2", &row.avx2_note}, {"plain", &row.plain_note},
      {"gmp", &row.gmp_note},     {"fftw", &row.fftw_note}};
  std::fprintf(out, "\"refused\": {");
  // Empty until the first note is printed, so commas fall only between entries; a row without
  // notes gives an empty object.
  const char* separator = "";
  for (const auto& [figure, note] : notes) {
    if (note->empty()) continue;
    std::fprintf(out, "%s\"%s\": %s", separator, figure, json_string(*note).c_str());
    separator = ", ";
  }
  std::fprintf(out, "}");
}

// An avx2 figure of null without an "avx2" entry under "refused" was not timed, as against one
// that was refused.
void print_json_row(const exponent_row& row, std::FILE* out) {
  const ratios r = ratios_of(row);
  // The arguments must keep the order of the keys in the format. The strings behind the c_str()
  // pointers are temporaries that live until this call has returned.
  std::fprintf(out,
               "    {\"q\": %d, \"n\": %d, \"bits_per_word\": %.4f, \"engine\": %s, "
               "\"tarvo\": %s, \"avx2\": %s, \"plain\": %s, \"gmp\": %s, \"fftw\": %s, "
               "\"tarvo_over_gmp\": %s, \"tarvo_over_fftw\": %s, \"plain_over_tarvo\": %s, "
               "\"tarvo_over_avx2\": %s, ",
               row.q, row.n, row.bits_per_word, json_string(row.engine).c_str(), json_number(row.tarvo_seconds).c_str(),
               json_number(row.avx2_seconds).c_str(), json_number(row.plain_seconds).c_str(),
               json_number(row.gmp_seconds).c_str(), json_number(row.fftw_seconds).c_str(),
               json_number(r.tarvo_over_gmp).c_str(), json_number(r.tarvo_over_fftw).c_str(),
               json_number(r.plain_over_tarvo).c_str(), json_number(r.tarvo_over_avx2).c_str());
  // The format above ends in a comma, so this object has to follow as the row's last member.
  print_json_refusals(row, out);
  std::fprintf(out, "}");
}

}  // namespace

void print_table_header(const run_description& run, std::FILE* out) {
  std::fprintf(out, "machine: %s, %u logical CPUs\n", run.machine.cpu_model.c_str(), run.machine.logical_cpus);
  std::fprintf(out,
               "median time of one step in microseconds; every figure timed for at least %.2f s,\n"
               "all of them interleaved in one run; each step checked against exact modular arithmetic\n(GMP) for %d steps first.\n"
               "tarvo: a step and the subtraction of 2 as the command runs them (the residue held from step\n"
               "to step as the engine keeps it), on the engine tarvo picks (engine column: plain, or the\n"
               "fast engine's vector path); AVX2: the same on the fast engine's AVX2 path, where tarvo picks\n"
               "another; plain: the same with the plain engine forced; GMP: mpz square, shift-and-add\n"
               "reduction, subtraction of 2; FFTW: r2c, point-wise square, c2r at the same n. A ratio a/b below 1\n"
               "means a is the faster: tarvo/GMP < 1 means tarvo beats GMP.\n\n",
               run.min_seconds, run.check_steps);
  // These widths are repeated in print_table_row; a change to one needs the same change in the
  // other.
  std::fprintf(out, "%9s %8s %9s %6s %10s %10s %10s %10s %10s %9s %10s %11s %10s\n", "q", "n", "bits/word",
               "engine", "tarvo", "AVX2", "plain", "GMP", "FFTW", "tarvo/GMP", "tarvo/FFTW", "plain/tarvo",
               "tarvo/AVX2");
  // Shows the header before the first exponent is measured, even when the output is buffered.
  std::fflush(out);
}

void print_table_row(const exponent_row& row, std::FILE* out) {
  const ratios r = ratios_of(row);
  std::fprintf(out, "%9d %8d %9.2f %6s", row.q, row.n, row.bits_per_word, row.engine.c_str());
  // Seconds become microseconds: 0.00025 prints as 250.00. NaN stays NaN when multiplied, so a
  // refused figure is still recognised.
  print_cell(out, 10, 2, row.tarvo_seconds * 1e6);
  print_ratio_free_cell(out, 10, row.avx2_seconds * 1e6, row.avx2_note);
  print_cell(out, 10, 2, row.plain_seconds * 1e6);
  print_cell(out, 10, 2, row.gmp_seconds * 1e6);
  print_cell(out, 10, 2, row.fftw_seconds * 1e6);
  print_ratio_cell(out, 9, r.tarvo_over_gmp);
  print_ratio_cell(out, 10, r.tarvo_over_fftw);
  print_ratio_cell(out, 11, r.plain_over_tarvo);
  print_ratio_cell(out, 10, r.tarvo_over_avx2);
  std::fprintf(out, "\n");
  print_note(out, row, "tarvo", row.tarvo_note);
  print_note(out, row, "AVX2", row.avx2_note);
  print_note(out, row, "plain", row.plain_note);
  print_note(out, row, "GMP", row.gmp_note);
  print_note(out, row, "FFTW", row.fftw_note);
  // Each row appears as soon as its exponent is done, while the next one is still being measured.
  std::fflush(out);
}

void print_json(const run_description& run, const std::vector<exponent_row>& rows, std::FILE* out) {
  std::fprintf(out, "{\n  \"machine\": {\"cpu_model\": %s, \"logical_cpus\": %u},\n",
               json_string(run.machine.cpu_model).c_str(), run.machine.logical_cpus);
  std::fprintf(out, "  \"unit\": \"median seconds per step\",\n  \"min_seconds_per_figure\": %s,\n",
               json_number(run.min_seconds).c_str());
  std::fprintf(out, "  \"check_steps\": %d,\n  \"rows\": [\n", run.check_steps);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    print_json_row(rows[i], out);
    // JSON allows no comma after the last element, so the last row ends in a bare line break.
    std::fprintf(out, i + 1 < rows.size() ? ",\n" : "\n");
  }
  std::fprintf(out, "  ]\n}\n");
}

}  // namespace tarvo_bench
