#!/usr/bin/env bash
# Whole-run figure: the wall time of `tarvo q QUIET` against gmp_whole_run q
# (the same test with GMP alone), run in turn, tarvo then GMP, RUNS times per
# exponent. Both must print the same verdict, or no figure is printed for q.
#
# usage: bench/whole_run.sh [--runs N] [q ...]
#   default exponents 1279 11213 44497 86243 132049, default N 3
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

runs=3
exponents=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "whole_run.sh: --runs needs a positive whole number" >&2; exit 2; }
      runs="$2"
      shift 2
      ;;
    *)
      [[ "$1" =~ ^[1-9][0-9]*$ ]] || { echo "whole_run.sh: not an exponent: '$1'" >&2; exit 2; }
      exponents+=("$1")
      shift
      ;;
  esac
done
[ ${#exponents[@]} -gt 0 ] || exponents=(1279 11213 44497 86243 132049)

bash "$top/bench/configure.sh" tarvo gmp_whole_run >&2
tarvo="$top/build-bench/tarvo"
gmp="$top/build-bench/bench/gmp_whole_run"

# Runs a command; prints "SECONDS VERDICT" (the line that starts with 2^).
timed_verdict() {
  local start end output
  start=$(date +%s%N)
  output=$("$@")
  end=$(date +%s%N)
  printf '%s %s\n' "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')" \
    "$(printf '%s\n' "$output" | grep -m1 '^2^' | cut -d' ' -f2-)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }

cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n1)
echo "machine: ${cpu:-unknown}, $(nproc) logical CPUs"
echo "whole-process wall time in seconds, median of $runs runs each; tarvo and GMP run in turn"
echo
printf '%9s %-10s %10s %10s %10s\n' q verdict tarvo GMP tarvo/GMP
status=0
for q in "${exponents[@]}"; do
  tarvo_times=() gmp_times=() ratios=() verdicts_agree=1 verdict=""
  for ((r = 0; r < runs; r++)); do
    read -r t_time t_verdict < <(timed_verdict "$tarvo" "$q" QUIET)
    read -r g_time g_verdict < <(timed_verdict "$gmp" "$q")
    [ "$t_verdict" = "$g_verdict" ] && [ -n "$t_verdict" ] || verdicts_agree=0
    verdict="$t_verdict"
    tarvo_times+=("$t_time") gmp_times+=("$g_time")
    ratios+=("$(awk -v a="$t_time" -v b="$g_time" 'BEGIN { printf "%.4f", a / b }')")
  done
  if [ "$verdicts_agree" -eq 0 ]; then
    printf '%9s verdicts differ (tarvo: %s, GMP: %s): no figure\n' "$q" "${t_verdict:-none}" "${g_verdict:-none}"
    status=3
    continue
  fi
  printf '%9s %-10s %10.3f %10.3f %10.2f\n' "$q" "$verdict" \
    "$(printf '%s\n' "${tarvo_times[@]}" | median)" "$(printf '%s\n' "${gmp_times[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
done
echo
echo "tarvo/GMP is the median of the run-by-run ratios."
exit $status
