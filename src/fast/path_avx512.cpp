// The fast engine's kernels in 512-bit lanes, on AVX-512 F, DQ, VL and BW,
// with PREFETCHW (DESIGN.md, "Vector paths").
#define TARVO_PATH_TARGET TARVO_AVX512
#include "fast/held/rows.h"
#include "fast/transform/passes.h"

namespace tarvo {
namespace fast {
const transform_passes avx512_transform = transform_passes_of<avx512_path>();
}

namespace fast_scrambled {
const row_passes avx512_rows = rows_of<fast::avx512_path>();
}
}  // namespace tarvo
