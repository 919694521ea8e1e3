// The chain's array kernels for SSE2, which every x86-64 processor has.
#define xsimd xsimd_sse2
#include "processor/ChainMathKernels.h"

namespace nebulor::processor
{
ChainMath::Kernels makeSse2Kernels() noexcept
{
    return makeKernels<xsimd::sse2> (&tanhFloatRun<xsimd::sse2>);
}
} // namespace nebulor::processor
