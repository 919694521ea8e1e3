/*
 * Provides the slice chain's sine, cosine and tangent kernels as tables of function pointers: one
 * table calls the standard library per frame, the other is picked once at load from the widest
 * instruction set the machine can use. A process-wide atomic flag chooses which table each
 * ChainMath::current() hands out, so a switch takes effect at the caller's next run.
 */
#include "processor/ChainMath.h"
#include "processor/ChainMathVector.h"

#include <xsimd/xsimd.hpp>

#include <atomic>
#include <cmath>

namespace nebulor::processor
{
namespace
{
template <class T, T (*function) (T)>
void exactRun (const T* in, T* out, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        out[k] = function (in[k]);
}

double exactSin (double x) { return std::sin (x); }
double exactCos (double x) { return std::cos (x); }
double exactTanh (double x) { return std::tanh (x); }
float exactTanhFloat (float x) { return std::tanh (x); }

// The same pointer identity identifies this table in isExact, so only a ChainMath built from
// exactKernels reports exact.
const ChainMath::Kernels exactKernels { &exactRun<double, exactSin>, &exactRun<double, exactCos>,
                                        &exactRun<double, exactTanh>, &exactRun<float, exactTanhFloat>, "exact" };

using ChainMathArchitectures = xsimd::arch_list<xsimd::fma3<xsimd::avx2>, xsimd::avx2, xsimd::sse2>;

struct KernelsFor
{
    ChainMath::Kernels operator() (xsimd::fma3<xsimd::avx2>) const noexcept { return makeFma3Avx2Kernels(); }
    ChainMath::Kernels operator() (xsimd::avx2) const noexcept { return makeAvx2Kernels(); }
    ChainMath::Kernels operator() (xsimd::sse2) const noexcept { return makeSse2Kernels(); }
};

// The wide kernels only where the system saves the wide registers too: the
// compiler's own check asks the system, the library's looks at the processor only.
ChainMath::Kernels chooseVectorKernels() noexcept
{
    // Must run before __builtin_cpu_supports when called during static initialisation, as here.
    __builtin_cpu_init();

    if (__builtin_cpu_supports ("avx2"))
        return xsimd::dispatch<ChainMathArchitectures> (KernelsFor {})();

    return makeSse2Kernels();
}

// Chosen when the library loads, so the audio thread never meets a first-use guard.
const ChainMath::Kernels vectorKernels = chooseVectorKernels();

#ifdef TAVROLITH_EXACT_CHAIN_MATH
constexpr bool exactByDefault = true;
#else
constexpr bool exactByDefault = false;
#endif

// Relaxed order is enough: the flag only selects between two tables that are fixed before any run.
std::atomic<bool> exactChainMath { exactByDefault };
} // namespace

ChainMath ChainMath::current() noexcept
{
    // The flag is read once here; a ChainMath already obtained keeps its kernels even if the
    // setting changes.
    return isExactChainMath() ? exact() : vectorised();
}

ChainMath ChainMath::exact() noexcept
{
    return ChainMath (exactKernels);
}

ChainMath ChainMath::vectorised() noexcept
{
    return ChainMath (vectorKernels);
}

bool ChainMath::isExact() const noexcept
{
    return kernels == &exactKernels;
}

const char* ChainMath::getVectorisedName() noexcept
{
    return vectorKernels.name;
}

void setExactChainMath (bool exact) noexcept
{
    exactChainMath.store (exact, std::memory_order_relaxed);
}

bool isExactChainMath() noexcept
{
    return exactChainMath.load (std::memory_order_relaxed);
}
} // namespace nebulor::processor
