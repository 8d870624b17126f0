#!/usr/bin/env bash
# Counts the vector spills of the fast engine's hot kernels in the built code
# (objdump), per kernel and path: its instructions (insns), its vector stores
# to rsp/rbp-relative slots and its vector reads from them (moves, and
# operands folded into arithmetic), split by slot into
#   arr   - the leaves' lane array (lanes[leaf_length], forward.h and
#           inverse.h), meant to be there: leaf_length vectors from the
#           address the code takes (lea, or an indexed access) whose span
#           of that size holds the most accessed slots. (The 256-bit rows'
#           table of word widths, size_widths::mix, is read by indexed
#           loads only, which are not counted.)
#   sp    - every other slot: values the registers could not hold, constants
#           parked there (a negation's sign mask, a splat twiddle), and small
#           arrays of the kernel's vectors that the compiler left in memory;
#           `spill` is their share of the instructions;
# and in.ins and in.sp, the instructions and sp accesses inside innermost
# loops (conditional jumps back whose span holds no shorter one), where a
# spill runs once per iteration. What it cannot tell: the counts are static,
# each instruction once however often it runs, and a kernel's straight-line
# code may hold two branches of which one is hot (the leaves' weighted and
# unweighted forms); accesses through a pointer into an array (the leaf
# stages on the lanes) are not counted at all, and they are not spills.
#
# Usage: bench/spills.sh [binary]   (default: build-bench/bench/step_time,
# from `bash bench/configure.sh step_time`); needs objdump and awk.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$top/build-bench/bench/step_time}"
if [ ! -f "$binary" ]; then
  echo "bench/spills.sh: no $binary; run bash bench/configure.sh step_time" >&2
  exit 1
fi

kernels='(forward|inverse)_leaf_(group|stage)<|(forward|inverse|top)_groups<'
kernels+='|(forward|inverse)_(two_stages|tree)<|two_stage_groups<'
kernels+='|columns::(column_stage|regular_column_stage|stage_run|run_column)<'
kernels+='|multiply_pairs<|permute_tiles<|fast_scrambled::(run_rows|lead_in)<'

objdump -d --no-show-raw-insn -C "$binary" | awk -v kernels="$kernels" '
function hex(text,   i, v) {
  v = 0
  for (i = 3; i <= length(text); ++i) v = 16 * v + index("0123456789abcdef", substr(text, i, 1)) - 1
  return v
}
# A frame slot as one number: its offset, rbp-relative ones 1e6 above.
function slot_of(operand,   offset, negative, value) {
  offset = operand
  sub(/\(.*/, "", offset)
  negative = offset ~ /^-/
  sub(/^-/, "", offset)
  value = offset == "" ? 0 : hex(offset)
  if (negative) value = -value
  return (operand ~ /rbp/ ? 1e6 : 0) + value
}
function flush(   i, j, k, best, most, within, a_st, a_ld, key, innermost) {
  if (name == "") return
  # The named array, where the kernel has one: of the addresses the code
  # takes, the one whose array_bytes hold the most accessed slots.
  most = 0
  if (array_bytes > 0) for (i = 1; i <= nbases; ++i) {
    within = 0
    for (key in seen) if (key + 0 >= bases[i] && key + 0 < bases[i] + array_bytes) ++within
    if (within > most) { most = within; best = bases[i] }
  }
  if (most > 0) for (key in seen)
    if (key + 0 >= best && key + 0 < best + array_bytes) in_array[key] = 1
  # The innermost loops: conditional jumps back (a cold block jumps back to
  # the body unconditionally) whose span holds no shorter one. Each
  # instruction counts once, whichever of them holds it.
  split("", inner)
  for (i = 1; i <= nloops; ++i) {
    innermost = 1
    for (j = 1; j <= nloops; ++j)
      if (loop_from[j] >= loop_from[i] && loop_to[j] <= loop_to[i] &&
          loop_to[j] - loop_from[j] < loop_to[i] - loop_from[i]) innermost = 0
    if (innermost) for (k = 1; k <= count; ++k)
      if (at[k] >= loop_from[i] && at[k] <= loop_to[i]) inner[k] = 1
  }
  inner_ins = inner_spills = 0
  for (k in inner) {
    ++inner_ins
    if (stack_slot[k] != "" && !(stack_slot[k] in in_array)) ++inner_spills
  }
  a_st = a_ld = 0
  for (key in stores) if (key in in_array) a_st += stores[key]
  for (key in loads) if (key in in_array) a_ld += loads[key]
  printf "%-32s %-6s %6d %6d %6d %6.1f%% %6d %6d %7d %7d\n", name, path, count,
         st - a_st, ld - a_ld, 100 * (st - a_st + ld - a_ld) / count, a_st, a_ld,
         inner_ins, inner_spills
  name = ""
}
BEGIN {
  printf "%-32s %-6s %6s %6s %6s %7s %6s %6s %7s %7s\n", "kernel", "path", "insns",
         "sp.st", "sp.ld", "spill", "arr.st", "arr.ld", "in.ins", "in.sp"
}
/^[0-9a-f]+ <.*>:$/ {
  flush()
  header = $0
  if (header !~ kernels || header !~ /avx(2|512)_path/) next
  path = header ~ /avx512_path/ ? "avx512" : "avx2"
  # The name without namespaces, arguments and the path: kernel<rest>.
  s = header
  sub(/^[0-9a-f]+ <(void |[a-z_:]+ )?/, "", s)
  sub(/\(.*$/, "", s)
  gsub(/std::integral_constant<int, /, "", s)
  gsub(/tarvo::fast(_scrambled)?::|columns::|avx(2|512)_path|<>/, "", s)
  gsub(/^, |<, /, "<", s)
  gsub(/_trip, /, " ", s)
  gsub(/_trip/, "", s)
  gsub(/_kernels<>/, "", s)
  gsub(/<>/, "", s)
  gsub(/ >/, ">", s)
  gsub(/>>/, ">", s)
  name = s
  # The lane array of a leaf group: leaf_length (128) vectors.
  array_bytes = name ~ /leaf_group/ ? 128 * (path == "avx512" ? 64 : 32) : 0
  count = st = ld = nbases = nloops = 0
  split("", seen); split("", at); split("", stack_slot); split("", bases)
  split("", stores); split("", loads); split("", in_array)
  next
}
name != "" && /^ +[0-9a-f]+:\t/ {
  ++count
  line = $0
  address = $0
  sub(/^ +/, "", address); sub(/:.*/, "", address)
  at[count] = hex("0x" address)
  stack_slot[count] = ""
  sub(/^ +[0-9a-f]+:\t/, "", line)
  # A jump back closes a loop.
  if (line ~ /^j[a-z]+ +[0-9a-f]+ </ && line !~ /^jmp/) {
    target = line; sub(/^j[a-z]+ +/, "", target); sub(/ .*/, "", target)
    target = hex("0x" target)
    if (target < at[count] && target >= at[1]) { ++nloops; loop_from[nloops] = target; loop_to[nloops] = at[count] }
  }
  # Addresses taken (lea) or indexed: where the arrays begin.
  if (line ~ /^lea .*\(%r[sb]p\),/ || line ~ /\(%r[sb]p,%/) {
    match(line, /-?(0x[0-9a-f]+)?\(%r[sb]p/)
    bases[++nbases] = slot_of(substr(line, RSTART, RLENGTH))
  }
  if (line !~ /%[xyz]mm/ || line !~ /\(%r[sb]p\)/) next
  match(line, /-?(0x[0-9a-f]+)?\(%r[sb]p\)/)
  slot = slot_of(substr(line, RSTART, RLENGTH))
  seen[slot] = 1
  stack_slot[count] = slot
  # AT&T order: the stack operand last is a store, anywhere else a read.
  if (line ~ /^vmov/ && line ~ /\(%r[sb]p\)$/) ++st; else ++ld
  if (line ~ /^vmov/ && line ~ /\(%r[sb]p\)$/) ++stores[slot]; else ++loads[slot]
}
END { flush() }
'
