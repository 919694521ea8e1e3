// The chain's array kernels for AVX2, compiled with its flags.
#define xsimd xsimd_avx2
#include "processor/ChainMathKernels.h"

namespace nebulor::processor
{
ChainMath::Kernels makeAvx2Kernels() noexcept
{
    return makeKernels<xsimd::avx2> (&tanhFloatRun<xsimd::avx2>);
}
} // namespace nebulor::processor
