#pragma once

// Only the per-instruction-set kernel files include this, each after naming the
// vector library's namespace after its set (#define xsimd xsimd_avx2, say). The
// library's helpers that are not templates of the set (constants, the long
// argument reduction) would otherwise be compiled in every kernel file under one
// name, and the linker would keep one copy for all: the wide one could end up
// called from the plain kernels. The loops here are of this file alone.

#include "processor/ChainMathVector.h"

#include <xsimd/xsimd.hpp>

namespace nebulor::processor
{
namespace
{
// Whole batches straight from the arrays; the tail goes through one more batch
// padded with zeros, so every value meets the same arithmetic wherever it lies
// in the run, and a run split anywhere gives the same bits.
template <class Arch, class T, class Function>
void applyOverRun (const T* in, T* out, int count, Function function) noexcept
{
    using Batch = xsimd::batch<T, Arch>;
    constexpr auto width = (int) Batch::size;

    int k = 0;

    for (; k + width <= count; k += width)
        function (Batch::load_unaligned (in + k)).store_unaligned (out + k);

    if (k < count)
    {
        alignas (Batch) T padded[width] = {};

        for (int i = 0; i < count - k; ++i)
            padded[i] = in[k + i];

        function (Batch::load_aligned (padded)).store_aligned (padded);

        for (int i = 0; i < count - k; ++i)
            out[k + i] = padded[i];
    }
}

template <class Arch>
void sinRun (const double* in, double* out, int count) noexcept
{
    applyOverRun<Arch> (in, out, count, [] (const auto& x) { return xsimd::sin (x); });
}

template <class Arch>
void cosRun (const double* in, double* out, int count) noexcept
{
    applyOverRun<Arch> (in, out, count, [] (const auto& x) { return xsimd::cos (x); });
}

template <class Arch>
void tanhRun (const double* in, double* out, int count) noexcept
{
    applyOverRun<Arch> (in, out, count, [] (const auto& x) { return xsimd::tanh (x); });
}

// Through double precision: the single-precision kernel's errors add up over
// overlapping slices and the filters to more than a millionth of the output; a
// double tangent rounded to float stays within the library's own error.
template <class Arch>
void tanhFloatRun (const float* in, float* out, int count) noexcept
{
    constexpr int chunk = 64;
    double wide[chunk];

    for (int done = 0; done < count; done += chunk)
    {
        const auto n = count - done < chunk ? count - done : chunk;

        for (int i = 0; i < n; ++i)
            wide[i] = (double) in[done + i];

        tanhRun<Arch> (wide, wide, n);

        for (int i = 0; i < n; ++i)
            out[done + i] = (float) wide[i];
    }
}

template <class Arch>
ChainMath::Kernels makeKernels() noexcept
{
    return { &sinRun<Arch>, &cosRun<Arch>, &tanhRun<Arch>, &tanhFloatRun<Arch>, Arch::name() };
}
} // namespace
} // namespace nebulor::processor
