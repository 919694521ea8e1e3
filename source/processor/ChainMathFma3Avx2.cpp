// The chain's array kernels for AVX2 with fused multiply-add, compiled with their flags.
#define xsimd xsimd_fma3_avx2
#include "processor/ChainMathKernels.h"

namespace nebulor::processor
{
ChainMath::Kernels makeFma3Avx2Kernels() noexcept
{
    // The library's float tangent has no fused multiply-adds: the plain AVX2 one gives its bits.
    return makeKernels<xsimd::fma3<xsimd::avx2>> (makeAvx2Kernels().tanhFloat);
}
} // namespace nebulor::processor
