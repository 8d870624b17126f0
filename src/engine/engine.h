// Which implementation of the transforms and the squaring step runs. The
// choice is made once, at set-up, by what the processor supports; every
// engine gives the same bits.
#pragma once

namespace tarvo {

enum class engine_kind { plain, fast };

// Tests and benchmarks may ask for the plain engine; call before init_fft.
void force_plain_engine(bool on);

engine_kind active_engine();

}  // namespace tarvo
