// The fast engine's kernels in 256-bit lanes, on AVX2 and BMI2 (DESIGN.md,
// "Vector paths").
#define TARVO_PATH_TARGET TARVO_AVX2
#include "fast/held/rows.h"
#include "fast/transform/passes.h"

namespace tarvo {
namespace fast {
const transform_passes avx2_transform = transform_passes_of<avx2_path>();
}

namespace fast_scrambled {
const row_passes avx2_rows = rows_of<fast::avx2_path>();
}
}  // namespace tarvo
