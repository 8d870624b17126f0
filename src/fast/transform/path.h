// The instruction sets the fast kernels are built for, and the transform's
// passes of each (DESIGN.md, "Vector paths"). Each pass is written once, as a
// template on its path; a path names the vector type its lanes run in. The
// translation unit of each path (src/fast/path_*.cpp) instantiates them under
// its target.
#pragma once

#include <cstdint>

#include "fast/transform/kernels.h"

namespace tarvo {
namespace fast {

// 256-bit lanes, on AVX2 and BMI2.
struct avx2_path {
  using vector = v4d;
};

// 512-bit lanes, on AVX-512 F, DQ, VL and BW, with PREFETCHW.
struct avx512_path {
  using vector = v8d;
};

// What the columns of a transform in parts run (columns.h): the forward
// stages above the blocks up to the top one, the inverse stages from the
// top one down, or both with the Hermitian squaring between them.
enum class column_work { forward, inverse, square };

// The transform's passes of one path.
struct transform_passes {
  // Positions (k, or chunks) a vector holds.
  std::int32_t lanes;
  // Every leaf and every stage below the top one, in depth-first order: the
  // forward transform up to its top stage, the inverse from just below it.
  // A weight array (nullptr for none), in the order of z, multiplies each
  // position as the forward leaves load it and as the inverse leaves store
  // it.
  void (*forward_below_top)(double* z, const double* weight);
  void (*inverse_below_top)(double* z, const double* weight);
  // The stage of the block of length L at `block`.
  void (*forward_stage)(double* block, std::int32_t L);
  void (*inverse_stage)(double* block, std::int32_t L);
  // The squaring in the blocks' depth-first order: forward_below_top, the
  // top forward stage, the Hermitian squaring and the top inverse stage in
  // one sweep, inverse_below_top, the weights as there (on the 512-bit path
  // of a longer transform, the first half's stages in the top's sweep).
  void (*square_depth_first)(double* z, const double* phi, const double* minusphi);
  // to[i] = from[permute[i]], whole cache lines at a time.
  void (*permute_lines)(const double* from, double* to);
  // Where the transform runs in parts (DESIGN.md, "In parts"): the blocks of
  // the block passes, each whole, the weights as in the passes below the top;
  // and the stages above them, in columns.
  void (*forward_blocks)(double* z, const double* weight);
  void (*inverse_blocks)(double* z, const double* weight);
  void (*run_columns)(double* z, column_work work);
  // The point-wise product z <- z w of two Hermitian arrays
  // (multiply_hermitian), in parts or on the calling thread alone.
  void (*multiply_points)(double* z, const double* w, bool in_parts);
  // permute_lines in parts, for the multiplication.
  void (*permute_lines_in_parts)(const double* from, double* to);
};

extern const transform_passes avx2_transform;
extern const transform_passes avx512_transform;

}  // namespace fast
}  // namespace tarvo
