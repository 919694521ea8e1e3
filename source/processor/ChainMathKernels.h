#pragma once

// Only the per-instruction-set kernel files include this, each after naming the
// vector library's namespace after its set (#define xsimd xsimd_avx2, say). The
// library's helpers that are not templates of the set (constants, the long
// argument reduction) would otherwise be compiled in every kernel file under one
// name, and the linker would keep one copy for all: the wide one could end up
// called from the plain kernels. The loops here are of this file alone.

#include "processor/ChainMathVector.h"

#include <xsimd/xsimd.hpp>

#include <cstdint>
#include <limits>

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

// The C library's single-precision tangent (glibc's, with the part of its expm1f
// that the tangent reaches), operation for operation in each lane, so every input
// gets the library's bits: neither is correctly rounded, and a more exact tangent
// rounded to float misses the library's by an ulp or two on about half of the
// inputs between 0.4 and 1, which resonant filters after the shimmer then amplify.
// Only the plain files compile this: a fused multiply-add would change the bits.
template <class Arch>
xsimd::batch<float, Arch> libraryTanh (const xsimd::batch<float, Arch>& x) noexcept
{
    using Floats = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;

    const Floats one (1.0f), two (2.0f), half (0.5f);
    const auto ax = xsimd::abs (x);

    // tanh |x| = 1 - 2 / (m + 2) with m = expm1 (2|x|) from 1 up, below it -m / (m + 2)
    // with m = expm1 (-2|x|); so expm1 sees -2 < a < 0 or 2 <= a < 44.
    const auto fromOne = ax >= one;
    const auto a = xsimd::select (fromOne, two * ax, Floats (-2.0f) * ax);
    const auto absA = xsimd::abs (a);

    // a = k ln 2 + r + c from 0.5 ln 2 up: k = -1 below 1.5 ln 2 (where a is
    // negative), else a / ln 2 rounded half away from zero by truncation.
    const Floats ln2High (0x1.62e3p-1f), ln2Low (0x1.2fefa2p-17f), inverseLn2 (0x1.715476p+0f);
    const Floats halfLn2 (0x1.62e43p-2f), threeHalvesLn2 (0x1.0a2b24p+0f);
    const auto reduced = absA > halfLn2;
    const auto nearLn2 = absA < threeHalvesLn2;
    const auto awayFromZero = xsimd::select (fromOne, half, -half);
    const auto rounded = xsimd::to_float (xsimd::to_int (inverseLn2 * a + awayFromZero));
    const auto k = xsimd::select (nearLn2, Floats (-1.0f), rounded);
    const auto high = xsimd::select (nearLn2, a + ln2High, a - k * ln2High);
    const auto low = xsimd::select (nearLn2, -ln2Low, k * ln2Low);
    const auto reducedR = high - low;
    const auto c = (high - reducedR) - low;
    const auto r = xsimd::select (reduced, reducedR, a);

    const Floats q1 (-0x1.111112p-5f), q2 (0x1.a01a02p-10f), q3 (-0x1.4ce19ap-14f), q4 (0x1.0cfca8p-18f),
        q5 (-0x1.afdb76p-23f);
    const auto hfx = half * r;
    const auto hxs = r * hfx;
    const auto r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const auto t = Floats (3.0f) - r1 * hfx;
    const auto e = hxs * ((r1 - t) / (Floats (6.0f) - r * t));
    const auto e1 = (r * (e - c) - c) - hxs;

    // 2^k times y, by adding k to y's exponent; and 2^-k.
    const auto kBits = xsimd::to_int (k) << 23;
    auto scale = [&kBits] (const Floats& y) {
        return xsimd::bitwise_cast<Floats> (xsimd::bitwise_cast<Ints> (y) + kBits);
    };
    const auto inverse = xsimd::bitwise_cast<Floats> ((Ints (0x7f) << 23) - kBits);

    // The branches of expm1 by k; below 2^-25 it returns its argument.
    const auto farK = scale (one - (e1 - r)) - one;
    const auto midK = scale ((one - inverse) - (e1 - r));
    const auto highK = scale ((r - (e1 + inverse)) + one);
    auto m = xsimd::select ((k <= Floats (-2.0f)) || (k > Floats (56.0f)), farK,
                            xsimd::select (k < Floats (23.0f), midK, highK));
    m = xsimd::select (k == Floats (-1.0f), half * (r - e1) - half, m);
    m = xsimd::select (reduced, m, xsimd::select (absA < Floats (0x1p-25f), a, r - (r * e - hxs)));

    // One division for the three quotients: 2 / (m + 2), -m / (m + 2), and 1 / x
    // for infinities and NaN, which give 1 / x plus or minus 1.
    const auto nonFinite = ! (ax <= Floats (std::numeric_limits<float>::max()));
    const auto numerator = xsimd::select (nonFinite, one, xsimd::select (fromOne, two, -m));
    const auto quotient = numerator / xsimd::select (nonFinite, x, m + two);
    const auto sign = xsimd::bitofsign (x);

    auto z = xsimd::select (fromOne, one - quotient, quotient);
    z = xsimd::select (ax < Floats (22.0f), z, one - Floats (1.0e-30f));
    z = xsimd::bitwise_xor (z, sign);

    // Below 2^-55: x (1 + x).
    z = xsimd::select (ax < Floats (0x1p-55f), x * (one + x), z);
    return xsimd::select (nonFinite, quotient + xsimd::bitwise_xor (one, sign), z);
}

template <class Arch>
void tanhFloatRun (const float* in, float* out, int count) noexcept
{
    applyOverRun<Arch> (in, out, count, [] (const auto& x) { return libraryTanh (x); });
}

// The float tangent comes from a plain file (see above).
template <class Arch>
ChainMath::Kernels makeKernels (ChainMath::FloatRun tanhFloat) noexcept
{
    return { &sinRun<Arch>, &cosRun<Arch>, &tanhRun<Arch>, tanhFloat, Arch::name() };
}
} // namespace
} // namespace nebulor::processor
