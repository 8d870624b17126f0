#include "fast/transform/tables.h"

#include <algorithm>
#include <cstdlib>

#include "base/memory.h"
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

// For each group of `lanes` consecutive k: their c1, then their s1, c3 and
// s3, four vectors a group.
void fill_stage(double* out, std::int32_t L, std::int32_t lanes) {
  const std::int32_t q8 = L / 8;
  for (std::int32_t k = 1; k <= q8; ++k) {
    const twiddles<double> w = plain_twiddle(k, L);
    double* group = out + 4 * lanes * ((k - 1) / lanes);
    const std::int32_t lane = (k - 1) % lanes;
    group[lane] = w.c1;
    group[lanes + lane] = w.s1;
    group[2 * lanes + lane] = w.c3;
    group[3 * lanes + lane] = w.s3;
  }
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

void build_fast_tables(std::int32_t lanes) {
  tables = engine_tables{};
  tables.storage = allocate_array<double>(static_cast<std::size_t>(n) + 8);
  tables.work_storage = allocate_array<double>(static_cast<std::size_t>(n) + 8);
  tables.work = aligned_to_line(tables.work_storage);
  double* next = aligned_to_line(tables.storage);
  for (std::int32_t L = 2 * leaf_length; L <= n; L *= 2) {
    fill_stage(next, L, lanes);
    tables.stage[log2_of(L)] = next;
    next += L / 2;
  }
  fill_leaf_twiddles();
  tables.whole_leaves = allocate_array<std::int32_t>(n / leaf_length);
  tables.paired_leaves = allocate_array<std::int32_t>(n / leaf_length);
  collect_leaves(0, n);
  // Ascending origins make the leaf pass one sweep through the array.
  std::sort(tables.whole_leaves, tables.whole_leaves + tables.whole_count);
  std::sort(tables.paired_leaves, tables.paired_leaves + tables.paired_count);
  prepare_weights();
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
  std::free(tables.whole_leaves);
  std::free(tables.paired_leaves);
  tables = engine_tables{};
}

unsigned long long fast_table_bytes(std::int32_t length) {
  const unsigned long long words = static_cast<unsigned long long>(length);
  // Twiddles, work array, the weights in the transform's order, leaf lists.
  return 2 * (words + 8) * sizeof(double) + 2 * words * sizeof(double) +
         2 * (words / leaf_length) * sizeof(std::int32_t);
}

}  // namespace fast
}  // namespace tarvo
