// The transform's passes of one path, for its translation unit
// (src/fast/path_*.cpp): every function they define carries
// TARVO_PATH_TARGET, which that unit sets (DESIGN.md, "Vector paths").
#pragma once

#ifndef TARVO_PATH_TARGET
#error "the passes are included by a path's translation unit, which sets TARVO_PATH_TARGET"
#endif

#include "fast/transform/columns.h"
#include "fast/transform/forward.h"
#include "fast/transform/inverse.h"
#include "fast/transform/path.h"
#include "fast/transform/product.h"
#include "fast/transform/squaring.h"

namespace tarvo {
namespace fast {

template <class P>
constexpr transform_passes transform_passes_of() {
  return {group_lanes<P>,       forward_below_top<P>, inverse_below_top<P>,
          forward_stage<P>,     inverse_stage<P>,     square_depth_first<P>,
          permute_lines<P>,     forward_blocks<P>,    inverse_blocks<P>,
          run_columns<P>,       multiply_points<P>,   permute_lines_in_parts<P>};
}

}  // namespace fast
}  // namespace tarvo
