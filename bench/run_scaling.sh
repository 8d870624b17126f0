#!/usr/bin/env bash
# The threads' tables, each from runs of bench/scaling/step_time side by side
# in one run of this script (medians of interleaved repetitions; compare only
# the ratios):
#   scaling  one step at 2^16, 2^18, 2^20, 2^22 and 2^23 words on 1, 2, 4, 8
#            and all cores (the process's affinity set to the first C cores,
#            the engine's own thread count), and each against 1 core
#   two      every length from 2^15 to 2^23 words on 2 cores against 1
#   busy     a step on C cores (C = 2, 4, all) with a busy loop on the last
#            of them, against the same run on the other C - 1 cores alone
#   runs     K runs started at once on the same C cores (C = 4: K = 2, 4;
#            all cores: K = 2, 4, C), steps per second in all, against the
#            same K runs each pinned to one core of them
#   fftw     tarvo's step against FFTW's round trip at the same n on as many
#            threads, on 1 core and on all (in the same process, in turns)
#   command  the command itself (tarvo q, its progress lines into a pipe):
#            its steps per second counted from those lines, against
#            step_time's at the same q, on 1 core and on all, at 2^18, 2^20,
#            2^22 and 2^23 words, run by run in turns: medians (of the
#            command's pieces of output, of step_time's batches) against
#            each other, and means over each run's timed part
#   pair     the same on one core, but the command and step_time run at
#            once, each on a core of its own (the fourth and third from the
#            last, which no other section loads alone), then the cores
#            swapped: both meet the same load from other work, so the ratio
#            moves far less from run to run than in turns; at 2^18, 2^20
#            and 2^22 words. A run where either took under 0.9 of its core
#            (another process ran on it too) is left out, with a message
#   order    one thread: the passes against the blocks' depth-first order
#            (step_time --vs-depth-first, in turns in one process) on each
#            vector path the processor has, every length from 2^15 to 2^25
#            words: alone, with a busy loop on another core, and three runs
#            at once on three cores (memory shared; from 2^20 on); each the
#            engine's one-thread cut, and the many threads' cut (the
#            engine's on 2 threads) alone
#   traffic  the bytes a step moves through memory by its own count
#            (bench/traffic), the time they take at the copy bandwidth
#            measured on as many cores, and the step's time, on 1 core and
#            on all, from 2^18 to 2^23 words
#
#   bench/run_scaling.sh [--runs R] [--seconds S] [section ...]
#
# Default: every section, R = 3 repetitions, S = 1.5 seconds a figure. The
# load of the machine (uptime) is printed before and after each section, and
# after each section the share of the machine's CPU time that its host took
# for other guests meanwhile (steal, where it is a virtual machine): a
# section run while that share was high measures the host as much as tarvo.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs=3
budget=1.5
sections=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seconds) budget="$2"; shift 2 ;;
    scaling|two|busy|runs|fftw|command|pair|order|traffic) sections+=("$1"); shift ;;
    *) echo "usage: bench/run_scaling.sh [--runs R] [--seconds S] [scaling|two|busy|runs|fftw|command|pair|order|traffic ...]" >&2; exit 2 ;;
  esac
done
[ ${#sections[@]} -gt 0 ] || sections=(scaling two busy runs fftw command pair order traffic)

bash "$top/bench/configure.sh" step_time traffic command_rate tarvo >&2
step_time="$top/build-bench/bench/step_time"
traffic="$top/build-bench/bench/traffic"
command_rate="$top/build-bench/bench/command_rate"
tarvo="$top/build-bench/tarvo"
all=$(nproc)
last=$((all - 1))

cores() { echo "0-$(($1 - 1))"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }
# The steal and the whole CPU time of the machine so far, in ticks (user to
# steal: the guest fields are in user already).
cpu_ticks() { awk '/^cpu / { t = 0; for (i = 2; i <= 9; i++) t += $i; print $9, t }' /proc/stat; }
since=""
load() {
  local now steal
  now=$(cpu_ticks)
  if [ -n "$since" ]; then
    steal=$(echo "$since $now" | awk '{ d = $4 - $2; printf "%.1f", (d > 0 ? 100 * ($3 - $1) / d : 0) }')
    echo "load: $(uptime | sed 's/.*load average: //'); steal since the section began: $steal%"
    since=""
  else
    echo "load: $(uptime | sed 's/.*load average: //')"
    since=$now
  fi
}

# The time of one step, in microseconds, on cores $1 at 2^$2 words; further
# arguments go to step_time.
step() {
  local set=$1 l=$2
  shift 2
  taskset -c "$set" "$step_time" "$l" --seconds "$budget" "$@" | awk '{print $3}'
}

busy_pids=()
start_busy() { taskset -c "$1" sh -c 'while :; do :; done' & busy_pids+=($!); }
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
trap stop_busy EXIT

section_scaling() {
  echo "== scaling: microseconds a step (median of $runs), and 1 core / C cores"
  load
  local counts=(1 2 4 8 "$all")
  declare -A t
  for r in $(seq "$runs"); do
    for l in 16 18 20 22 23; do
      for c in "${counts[@]}"; do t[$l,$c]+="$(step "$(cores "$c")" "$l") "; done
    done
  done
  printf "%6s" "n"; for c in "${counts[@]}"; do printf " %10s %6s" "${c} cores" "x"; done; echo
  for l in 16 18 20 22 23; do
    local one; one=$(echo "${t[$l,1]}" | tr ' ' '\n' | grep . | median)
    printf "%6s" "2^$l"
    for c in "${counts[@]}"; do
      local m; m=$(echo "${t[$l,$c]}" | tr ' ' '\n' | grep . | median)
      printf " %10.1f %6.2f" "$m" "$(echo "$one / $m" | bc -l)"
    done
    echo
  done
  load
}

section_two() {
  echo "== two cores against one: microseconds a step (median of $runs)"
  load
  declare -A t
  for r in $(seq "$runs"); do
    for l in 15 16 17 18 19 20 21 22 23; do
      t[$l,1]+="$(step 0 "$l") "
      t[$l,2]+="$(step 0-1 "$l") "
    done
  done
  printf "%6s %10s %10s %8s\n" "n" "1 core" "2 cores" "1/2"
  for l in 15 16 17 18 19 20 21 22 23; do
    local a b
    a=$(echo "${t[$l,1]}" | tr ' ' '\n' | grep . | median)
    b=$(echo "${t[$l,2]}" | tr ' ' '\n' | grep . | median)
    printf "%6s %10.1f %10.1f %8.2f\n" "2^$l" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  done
  load
}

section_busy() {
  echo "== a busy loop on one of C cores: microseconds a step (median of $runs), and busy / alone on C - 1"
  load
  declare -A t
  for r in $(seq "$runs"); do
    for c in 2 4 "$all"; do
      for l in 16 20; do
        t[$l,$c,alone]+="$(step "$(cores $((c - 1)))" "$l") "
        start_busy $((c - 1))
        t[$l,$c,busy]+="$(step "$(cores "$c")" "$l") "
        stop_busy
      done
    done
  done
  printf "%4s %6s %14s %14s %8s\n" "C" "n" "C-1 alone" "C, one busy" "ratio"
  for c in 2 4 "$all"; do
    for l in 16 20; do
      local a b
      a=$(echo "${t[$l,$c,alone]}" | tr ' ' '\n' | grep . | median)
      b=$(echo "${t[$l,$c,busy]}" | tr ' ' '\n' | grep . | median)
      printf "%4s %6s %14.1f %14.1f %8.2f\n" "$c" "2^$l" "$a" "$b" "$(echo "$b / $a" | bc -l)"
    done
  done
  load
}

# Steps per second in all of $2 runs at 2^$3 words on cores 0 .. $1 - 1:
# each pinned to a core of its own, or all of them on all C.
together() {
  local c=$1 k=$2 l=$3 pinned=$4 out
  out=$(mktemp -d)
  for i in $(seq 0 $((k - 1))); do
    local set; set=$(cores "$c")
    [ "$pinned" = yes ] && set=$((i % c))
    taskset -c "$set" "$step_time" "$l" --seconds "$budget" > "$out/$i" &
  done
  wait
  cat "$out"/* | awk '{s += $4} END {print s}'
  rm -rf "$out"
}

section_runs() {
  echo "== K runs at once on C cores: steps per second in all (median of $runs), shared / pinned"
  load
  declare -A t
  local cases=("4 2" "4 4" "$all 2" "$all 4" "$all $all")
  for r in $(seq "$runs"); do
    for ck in "${cases[@]}"; do
      set -- $ck
      for l in 16 20; do
        t[$1,$2,$l,pinned]+="$(together "$1" "$2" "$l" yes) "
        t[$1,$2,$l,shared]+="$(together "$1" "$2" "$l" no) "
      done
    done
  done
  printf "%4s %4s %6s %12s %12s %8s\n" "C" "K" "n" "pinned" "shared" "ratio"
  for ck in "${cases[@]}"; do
    set -- $ck
    for l in 16 20; do
      local a b
      a=$(echo "${t[$1,$2,$l,pinned]}" | tr ' ' '\n' | grep . | median)
      b=$(echo "${t[$1,$2,$l,shared]}" | tr ' ' '\n' | grep . | median)
      printf "%4s %4s %6s %12.1f %12.1f %8.2f\n" "$1" "$2" "2^$l" "$a" "$b" "$(echo "$b / $a" | bc -l)"
    done
  done
  load
}

section_fftw() {
  echo "== tarvo's step against FFTW's round trip on as many threads (median of turns in one process)"
  load
  printf "%6s %8s %12s %12s %11s\n" "n" "threads" "tarvo" "FFTW" "tarvo/FFTW"
  for l in 16 17 18 19 20 21 22 23; do
    taskset -c 0 "$step_time" "$l" --threads 1 --vs-fftw --seconds "$budget" |
      awk '{printf "%6s %8d %12.1f %12.1f %11.3f\n", "2^'"$l"'", $2, $3, $4, $5}'
  done
  for l in 16 18 20 22 23; do
    taskset -c "$(cores "$all")" "$step_time" "$l" --threads "$all" --vs-fftw --seconds "$budget" |
      awk '{printf "%6s %8d %12.1f %12.1f %11.3f\n", "2^'"$l"'", $2, $3, $4, $5}'
  done
  load
}

# The largest exponent of 2^$1 words, the one step_time takes.
largest_exponent() { echo "$(( (1 << $1) * (247 - 3 * $1) / 10 ))"; }

section_command() {
  echo "== the command's steps per second from its progress lines, against step_time's at the same q and cores (median of $runs), and command / step_time run by run: the medians (of pieces of output, of batches) and the means (over each run's timed part)"
  load
  declare -A t
  for r in $(seq "$runs"); do
    for l in 18 20 22 23; do
      for set in 0 "$(cores "$all")"; do
        local bench secs ours
        # step_time: microseconds a step (median), steps per second (mean).
        bench=$(taskset -c "$set" "$step_time" "$l" --seconds "$budget" | awk '{print $3, $4}')
        # Output comes in pieces of about 200 lines: time for the set-up
        # (some seconds at 2^23), a warm-up of 2 s, and some six pieces.
        secs=$(echo "$bench" | awk -v b="$budget" '{s = 8 + 1200 * $1 / 1e6; print (s > 4 * b ? s : 4 * b)}')
        # command_rate: the pieces' median, then the mean.
        if ! ours=$("$command_rate" "$secs" 2 taskset -c "$set" "$tarvo" "$(largest_exponent "$l")" |
          awk '{print $4, $1}') || [ -z "$ours" ]; then
          echo "command_rate gave no figure at 2^$l on cores $set" >&2
          continue
        fi
        set -- $(echo "$bench" | awk '{printf "%.3f %.3f", 1e6 / $1, $2}') $ours
        t[$l,$set,bench]+="$1 "
        t[$l,$set,cmd]+="$3 "
        t[$l,$set,ratio]+="$(echo "$3 / $1" | bc -l) "
        t[$l,$set,mean]+="$(echo "$4 / $2" | bc -l) "
        t[$l,$set,mixed]+="$(echo "$4 / $1" | bc -l) "
      done
    done
  done
  # Beside the median of the runs' ratios of medians, the lowest and the
  # highest (how noisy the machine was), the median of their ratios of
  # means, and of the command's mean against step_time's median, as this
  # section compared them before it took the pieces' median.
  printf "%6s %6s %14s %14s %17s %13s %8s %13s\n" "n" "cores" "step_time /s" "command /s" \
    "command/step_time" "lowest-highest" "(means)" "(mean/median)"
  for l in 18 20 22 23; do
    for set in 0 "$(cores "$all")"; do
      local c=1
      [ "$set" = 0 ] || c=$all
      if [ -z "${t[$l,$set,ratio]:-}" ]; then
        printf "%6s %6s %14s %14s %17s %13s %8s %13s\n" "2^$l" "$c" - - - - - -
        continue
      fi
      local ratios; ratios=$(echo "${t[$l,$set,ratio]}" | tr ' ' '\n' | grep . | sort -g)
      printf "%6s %6s %14.1f %14.1f %17.3f %13s %8.3f %13.3f\n" "2^$l" "$c" \
        "$(echo "${t[$l,$set,bench]}" | tr ' ' '\n' | grep . | median)" \
        "$(echo "${t[$l,$set,cmd]}" | tr ' ' '\n' | grep . | median)" \
        "$(echo "$ratios" | median)" \
        "$(printf "%.2f-%.2f" "$(echo "$ratios" | head -1)" "$(echo "$ratios" | tail -1)")" \
        "$(echo "${t[$l,$set,mean]}" | tr ' ' '\n' | grep . | median)" \
        "$(echo "${t[$l,$set,mixed]}" | tr ' ' '\n' | grep . | median)"
    done
  done
  load
}

section_pair() {
  echo "== one core each, at once (then the cores swapped): the command's steps per second (its pieces' median) against step_time's (its batches' median), and command / step_time run by run (median of $((2 * runs)))"
  load
  declare -A t
  local a=$((all - 4)) b=$((all - 3))
  for r in $(seq "$runs"); do
    for l in 18 20 22; do
      # About six pieces of output after the set-up and the warm-up.
      local secs; secs=$(awk -v l="$l" 'BEGIN { print (l == 22 ? 34 : l == 20 ? 14 : 10) }')
      for cores in "$a $b" "$b $a"; do
        set -- $cores
        local out ours theirs
        out=$(mktemp)
        taskset -c "$1" "$step_time" "$l" --seconds $((secs - 2)) > "$out" &
        ours=$("$command_rate" "$secs" 2 taskset -c "$2" "$tarvo" "$(largest_exponent "$l")") || ours=""
        wait
        # step_time's processor time a step against its time a step.
        local share; share=$(awk '{printf "%.3f", $5 / $3}' "$out")
        theirs=$(awk '{printf "%.3f", 1e6 / $3}' "$out")
        rm -f "$out"
        if [ -z "$ours" ]; then
          echo "command_rate gave no figure at 2^$l on core $2" >&2
          continue
        fi
        set -- "$2" $ours
        if awk -v a="$share" -v b="$6" 'BEGIN { exit !(a < 0.9 || b < 0.9) }'; then
          echo "2^$l left out: a core was shared (step_time took $share of its core, the command $6 of core $1)" >&2
          continue
        fi
        ours=$5
        t[$l,bench]+="$theirs "
        t[$l,cmd]+="$ours "
        t[$l,ratio]+="$(echo "$ours / $theirs" | bc -l) "
      done
    done
  done
  printf "%6s %14s %14s %17s %13s\n" "n" "step_time /s" "command /s" "command/step_time" "lowest-highest"
  for l in 18 20 22; do
    if [ -z "${t[$l,ratio]:-}" ]; then
      printf "%6s %14s %14s %17s %13s\n" "2^$l" - - - -
      continue
    fi
    local ratios; ratios=$(echo "${t[$l,ratio]}" | tr ' ' '\n' | grep . | sort -g)
    printf "%6s %14.1f %14.1f %17.3f %13s\n" "2^$l" \
      "$(echo "${t[$l,bench]}" | tr ' ' '\n' | grep . | median)" \
      "$(echo "${t[$l,cmd]}" | tr ' ' '\n' | grep . | median)" \
      "$(echo "$ratios" | median)" \
      "$(printf "%.2f-%.2f" "$(echo "$ratios" | head -1)" "$(echo "$ratios" | tail -1)")"
  done
  load
}

# passes/depth-first on one thread at 2^$2 words on path $1, the median of
# as many runs at once as cores in $3 (one each); further arguments go to
# step_time.
passes_against_depth_first() {
  local path=$1 l=$2 set=$3 out
  shift 3
  out=$(mktemp -d)
  for core in $set; do
    taskset -c "$core" "$step_time" "$l" --vs-depth-first --path "$path" --seconds "$budget" "$@" \
      > "$out/$core" &
  done
  wait
  cat "$out"/* | awk '{print $5}' | median
  rm -rf "$out"
}

section_order() {
  echo "== one thread: a step in the passes / in the depth-first order (turns in one process; median of $runs)"
  load
  local paths=(avx2) lengths=(15 16 17 18 19 20 21 22 23 24 25)
  grep -q avx512f /proc/cpuinfo && paths+=(avx512)
  # The many threads' cut, as the engine picks it on two threads.
  many_cut() { echo "--block $(( (1 << $1) / 16 < 4096 ? 4096 : ((1 << $1) / 16 > 32768 ? 32768 : (1 << $1) / 16) )) --width $(( (1 << $1) / 16 >= 8192 ? 64 : 32 ))"; }
  declare -A t
  for r in $(seq "$runs"); do
    for l in "${lengths[@]}"; do
      for p in "${paths[@]}"; do
        t[$l,$p,alone]+="$(passes_against_depth_first "$p" "$l" 0) "
        # shellcheck disable=SC2046
        t[$l,$p,many]+="$(passes_against_depth_first "$p" "$l" 0 $(many_cut "$l")) "
        start_busy 1
        t[$l,$p,busy]+="$(passes_against_depth_first "$p" "$l" 0) "
        stop_busy
        [ "$l" -ge 20 ] && t[$l,$p,three]+="$(passes_against_depth_first "$p" "$l" "0 1 2") "
      done
    done
  done
  printf "%6s %7s %8s %8s %8s %12s
" "n" "path" "alone" "busy" "three" "many's cut"
  for l in "${lengths[@]}"; do
    for p in "${paths[@]}"; do
      local cells=()
      for k in alone busy three many; do
        if [ -n "${t[$l,$p,$k]:-}" ]; then
          cells+=("$(echo "${t[$l,$p,$k]}" | tr ' ' '\n' | grep . | median)")
        else
          cells+=(-)
        fi
      done
      printf "%6s %7s %8s %8s %8s %12s\n" "2^$l" "$p" "${cells[@]}"
    done
  done
  load
}

section_traffic() {
  echo "== bytes a step moves through memory, at the copy bandwidth on as many cores, against the step (medians of turns in one process)"
  load
  taskset -c 0 "$traffic" --threads 1 --seconds "$budget"
  taskset -c "$(cores "$all")" "$traffic" --seconds "$budget" | tail -n +2
  load
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $all CPUs; commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
for s in "${sections[@]}"; do "section_$s"; echo; done
