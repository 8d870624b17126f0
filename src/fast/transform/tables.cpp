#include "fast/transform/tables.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/memory.h"
#include "fast/plan.h"
#include "layout/words.h"

namespace tarvo {
namespace fast {

engine_tables tables;

namespace {

std::int32_t log2_of(std::int32_t length) {
  std::int32_t bits = 0;
  while ((1 << bits) < length) ++bits;
  return bits;
}

// The four values the plain stage of length L fetches for k.
twiddles<double> plain_twiddle(std::int32_t k, std::int32_t L) {
  const std::int32_t a = k * (n / L);
  const std::int32_t a3 = (3 * a) & nm;
  return {cn[a], sn[a], cn[a3], sn[a3]};
}

double* aligned_to_line(double* memory) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(memory);
  return reinterpret_cast<double*>((address + 63) & ~std::uintptr_t{63});
}

// Four arrays for k = 0 .. L/8 + 8, each of L/8 + 16 doubles starting on a
// cache line, with k at index k + 7: the groups of a stage run from k = 1 in
// steps of a vector's lanes, so each of their loads lies in one line (at
// index k every 512-bit load of a group's twiddles straddled two lines, and
// a step took 1.02 to 1.04 times as long from 2^14 to 2^18 words on one
// core, in one process); and a vector of lanes from any k <= L/8 stays
// inside.
constexpr std::int32_t stage_lead = 7;
std::int32_t stage_stride(std::int32_t L) { return L / 8 + 16; }

stage_twiddles fill_stage(double* out, std::int32_t L) {
  const std::int32_t stride = stage_stride(L);
  double* c1 = out + stage_lead;
  double* s1 = c1 + stride;
  double* c3 = c1 + 2 * stride;
  double* s3 = c1 + 3 * stride;
  for (std::int32_t k = 0; k < stride - stage_lead; ++k) {
    const twiddles<double> w = k >= 1 && k <= L / 8 ? plain_twiddle(k, L) : twiddles<double>{};
    c1[k] = w.c1;
    s1[k] = w.s1;
    c3[k] = w.c3;
    s3[k] = w.s3;
  }
  return {c1, s1, c3, s3};
}

// All stages' tables: 4 stage_stride(L) doubles for each L = 2 leaf_length
// .. n.
std::size_t stage_table_length(std::int32_t length) {
  std::size_t total = 0;
  for (std::int32_t L = 2 * leaf_length; L <= length; L *= 2) {
    total += 4 * static_cast<std::size_t>(stage_stride(L));
  }
  return total;
}

void fill_leaf_twiddles() {
  for (std::int32_t L = 16; L <= leaf_length; L *= 2) {
    for (std::int32_t k = 1; k < L / 8; ++k) tables.leaf[leaf_twiddle_index(L, k)] = plain_twiddle(k, L);
  }
}

// Walks the block tree of the transform (a block of length L rests on its
// first half and its two last quarters) down to the leaf chunks.
void collect_leaves(std::int32_t origin, std::int32_t L) {
  const std::int32_t half = L / 2, quarter = L / 4;
  if (half == leaf_length) {
    tables.whole_leaves[tables.whole_count++] = origin;
  } else {
    collect_leaves(origin, half);
  }
  if (quarter == leaf_length) {
    tables.whole_leaves[tables.whole_count++] = origin + half;
    tables.whole_leaves[tables.whole_count++] = origin + half + quarter;
  } else if (quarter == leaf_length / 2) {
    tables.paired_leaves[tables.paired_count++] = origin + half;
  } else {
    collect_leaves(origin + half, quarter);
    collect_leaves(origin + half + quarter, quarter);
  }
}

// The blocks of the block passes: every block of the tree of at most
// block_length words whose parent is longer (so of block_length words or of
// half that).
void collect_blocks(std::int32_t origin, std::int32_t L) {
  if (L <= plan.block_length) {
    tables.block_origins[tables.block_count] = origin;
    tables.block_lengths[tables.block_count] = L;
    ++tables.block_count;
    return;
  }
  collect_blocks(origin, L / 2);
  collect_blocks(origin + L / 2, L / 4);
  collect_blocks(origin + 3 * L / 4, L / 4);
}

// The longest blocks first, for the runner to hand out first.
void build_parts_tables() {
  const std::int32_t most_blocks = 2 * (n / plan.block_length);
  tables.block_origins = allocate_array<std::int32_t>(most_blocks);
  tables.block_lengths = allocate_array<std::int32_t>(most_blocks);
  collect_blocks(0, n);
  std::vector<std::int32_t> order(static_cast<std::size_t>(tables.block_count));
  for (std::int32_t i = 0; i < tables.block_count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [](std::int32_t a, std::int32_t b) {
    return tables.block_lengths[a] > tables.block_lengths[b];
  });
  const std::vector<std::int32_t> origins(tables.block_origins, tables.block_origins + tables.block_count);
  const std::vector<std::int32_t> lengths(tables.block_lengths, tables.block_lengths + tables.block_count);
  for (std::int32_t i = 0; i < tables.block_count; ++i) {
    tables.block_origins[i] = origins[order[i]];
    tables.block_lengths[i] = lengths[order[i]];
  }
  tables.column_room_length = 2 * plan.column_width * (n / (plan.block_length / 2));
  tables.column_rooms =
      allocate_array<double>(static_cast<std::size_t>(plan.threads) * tables.column_room_length);
}

// The leaf passes multiply by the weights in the transform's order.
void prepare_weights() {
  tables.phi_scrambled = allocate_array<double>(n);
  tables.minusphi_scrambled = allocate_array<double>(n);
  for (std::int32_t i = 0; i < n; ++i) {
    tables.phi_scrambled[i] = two_to_phi[permute[i]];
    tables.minusphi_scrambled[i] = two_to_minusphi[permute[i]];
  }
}

}  // namespace

void build_fast_tables() {
  tables = engine_tables{};
  tables.storage = allocate_array<double>(stage_table_length(n) + 8);
  tables.work_storage = allocate_array<double>(static_cast<std::size_t>(n) + 8);
  tables.work = aligned_to_line(tables.work_storage);
  tables.factor_work_storage = allocate_array<double>(static_cast<std::size_t>(n) + 8);
  tables.factor_work = aligned_to_line(tables.factor_work_storage);
  double* next = aligned_to_line(tables.storage);
  for (std::int32_t L = 2 * leaf_length; L <= n; L *= 2) {
    tables.stage[log2_of(L)] = fill_stage(next, L);
    next += 4 * stage_stride(L);
  }
  fill_leaf_twiddles();
  tables.whole_leaves = allocate_array<std::int32_t>(n / leaf_length);
  tables.paired_leaves = allocate_array<std::int32_t>(n / leaf_length);
  collect_leaves(0, n);
  // Ascending origins make the leaf pass one sweep through the array.
  std::sort(tables.whole_leaves, tables.whole_leaves + tables.whole_count);
  std::sort(tables.paired_leaves, tables.paired_leaves + tables.paired_count);
  prepare_weights();
  if (plan.transform_in_passes()) build_parts_tables();
}

leaf_range leaves_within(std::int32_t begin, std::int32_t end) {
  const std::int32_t* whole = tables.whole_leaves;
  const std::int32_t* paired = tables.paired_leaves;
  const std::int32_t* whole_end = whole + tables.whole_count;
  const std::int32_t* paired_end = paired + tables.paired_count;
  const std::int32_t* w0 = std::lower_bound(whole, whole_end, begin);
  const std::int32_t* w1 = std::lower_bound(w0, whole_end, end);
  const std::int32_t* p0 = std::lower_bound(paired, paired_end, begin);
  const std::int32_t* p1 = std::lower_bound(p0, paired_end, end);
  return {w0, static_cast<std::int32_t>(w1 - w0), p0, static_cast<std::int32_t>(p1 - p0)};
}

void release_fast_tables() {
  std::free(tables.phi_scrambled);
  std::free(tables.minusphi_scrambled);
  std::free(tables.storage);
  std::free(tables.work_storage);
  std::free(tables.factor_work_storage);
  std::free(tables.whole_leaves);
  std::free(tables.paired_leaves);
  std::free(tables.block_origins);
  std::free(tables.block_lengths);
  std::free(tables.column_rooms);
  tables = engine_tables{};
}

unsigned long long fast_table_bytes(std::int32_t length, const length_plan& p) {
  const unsigned long long words = static_cast<unsigned long long>(length);
  // Twiddles, the two work arrays, the weights in the transform's order,
  // leaf lists.
  unsigned long long bytes = (stage_table_length(length) + 8 + 2 * (words + 8)) * sizeof(double) +
                             2 * words * sizeof(double) +
                             2 * (words / leaf_length) * sizeof(std::int32_t);
  if (p.transform_in_passes()) {
    // The blocks, and a column's room for each thread.
    const unsigned long long rows = words / (static_cast<unsigned long long>(p.block_length) / 2);
    bytes += 2 * 2 * (words / p.block_length) * sizeof(std::int32_t) +
             static_cast<unsigned long long>(p.threads) * 2 * p.column_width * rows * sizeof(double);
  }
  return bytes;
}

}  // namespace fast
}  // namespace tarvo
