// The chain's array kernels for AVX2 with fused multiply-add, compiled with their flags.
#define xsimd xsimd_fma3_avx2
#include "processor/ChainMathKernels.h"

namespace nebulor::processor
{
ChainMath::Kernels makeFma3Avx2Kernels() noexcept
{
    return makeKernels<xsimd::fma3<xsimd::avx2>>();
}
} // namespace nebulor::processor
