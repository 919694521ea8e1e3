// The slice chain's vectorised sines and tangents against the library's scalar
// ones: the double-precision ones over the arguments the chain gives them, the
// shimmer's float tangent bit for bit. Whole renders through every kernel set
// are checked against the exact chain's checksums in RenderIdentityTests.

#include "RenderScenarios.h"
#include "processor/ChainMath.h"
#include "processor/ChainMathVector.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using nebulor::processor::ChainMath;

namespace
{
// Every kernel set this processor can run, the one the chain picked among them.
std::vector<ChainMath::Kernels> getRunnableKernels()
{
    std::vector<ChainMath::Kernels> sets { nebulor::processor::makeSse2Kernels() };

    if (__builtin_cpu_supports ("avx2"))
    {
        sets.push_back (nebulor::processor::makeAvx2Kernels());

        if (__builtin_cpu_supports ("fma"))
            sets.push_back (nebulor::processor::makeFma3Avx2Kernels());
    }

    return sets;
}

template <class T>
std::int64_t ulpsBetween (T a, T b)
{
    using Bits = std::conditional_t<sizeof (T) == 8, std::int64_t, std::int32_t>;
    Bits x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);

    // Onto one line of integers, so that -0 and +0 meet and the sign crosses over smoothly.
    auto ordered = [] (Bits v) { return v < 0 ? (std::int64_t) std::numeric_limits<Bits>::min() - v : (std::int64_t) v; };
    return std::abs (ordered (x) - ordered (y));
}

struct KernelCase
{
    const char* name;
    double low, high; // arguments drawn evenly from here
    bool isTanh, isCos;
    std::int64_t ulps; // largest distance from the library's value in units in the last place
    double absolute;   // or, where the value passes near zero, this far from it
};

// The ranges the chain reaches: the ring carrier's phase runs to a few hundred
// thousand radians at high notes and short rates, the flanger's and shimmer's
// to a few hundred; the merge's tangent sees at most 1.85 times a drive of 3.95.
const KernelCase kernelCases[] {
    { "sin, one turn", -7.0, 7.0, false, false, 2, 1.0e-16 },
    { "sin, shimmer and flanger", -1000.0, 1000.0, false, false, 2, 2.5e-16 },
    { "sin, ring carrier", 0.0, 400000.0, false, false, 2, 2.5e-16 },
    { "cos, one turn", -7.0, 7.0, false, true, 2, 1.0e-16 },
    { "cos, shimmer", -1000.0, 1000.0, false, true, 2, 2.5e-16 },
    { "tanh, merge", -7.5, 7.5, true, false, 4, 0.0 },
    { "tanh, near zero", -0.01, 0.01, true, false, 4, 0.0 },
};

void checkKernel (const ChainMath::Kernels& kernels, const KernelCase& c, const std::vector<double>& arguments)
{
    std::vector<double> got (arguments.size());
    const auto count = (int) arguments.size();

    (c.isTanh ? kernels.tanh : c.isCos ? kernels.cos
                                       : kernels.sin) (arguments.data(), got.data(), count);

    std::int64_t worstUlps = 0;
    double worstAbsolute = 0.0;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto x = arguments[i];
        const auto expected = c.isTanh ? std::tanh (x) : c.isCos ? std::cos (x)
                                                                 : std::sin (x);
        const auto ulps = ulpsBetween (got[i], expected);
        const auto absolute = std::abs ((double) got[i] - (double) expected);

        if (ulps > c.ulps && absolute > c.absolute)
        {
            ADD_FAILURE() << kernels.name << ", " << c.name << ": at " << x << " got " << got[i] << ", expected "
                          << expected << " (" << ulps << " ulps)";
            return;
        }

        worstUlps = std::max (worstUlps, ulps);
        worstAbsolute = std::max (worstAbsolute, absolute);
    }

    std::cout << kernels.name << ", " << c.name << ": worst " << worstUlps << " ulps, " << worstAbsolute << " absolute\n";
}
} // namespace

TEST (ChainMath, KernelsStayWithinAFewUlpsOfTheLibraryOverTheChainsRanges)
{
    std::mt19937_64 random (7);

    for (const auto& kernels : getRunnableKernels())
    {
        for (const auto& c : kernelCases)
        {
            std::uniform_real_distribution<double> draw (c.low, c.high);
            std::vector<double> arguments (40000);

            for (auto& x : arguments)
                x = draw (random);

            // The edges that matter: both zeros, the smallest numbers, the range's ends.
            const auto tiny = std::numeric_limits<double>::denorm_min();
            arguments.insert (arguments.end(), { 0.0, -0.0, tiny, -tiny, 1.0e-300, c.low, c.high });
            checkKernel (kernels, c, arguments);
        }
    }
}

namespace
{
float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

std::uint32_t toBits (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Every float from the stretch, 'stride' bit patterns apart.
void addFloats (std::vector<float>& to, float from, float upTo, std::uint32_t stride)
{
    for (auto bits = toBits (from); bits <= toBits (upTo); bits += stride)
        to.push_back (fromBits (bits));
}

// The float tangent's arguments: a sample of every kind of float, the stretch where
// the library is least often correctly rounded, and every float next to a point
// where its code changes branch (as |x| crosses 2^-55, 2^-26, 0.25 ln 2, 0.75 ln 2,
// 1.25 ln 2, 1, 11.25 ln 2, 28.25 ln 2 and 22, or the largest float).
std::vector<float> getTangentArguments()
{
    std::vector<float> positive;

    for (std::uint64_t bits = 0; bits < 0x80000000ull; bits += 4099)
        positive.push_back (fromBits ((std::uint32_t) bits));

    addFloats (positive, 0.4f, 1.0f, 37);

    const auto ln2 = std::log (2.0f);
    const float branchPoints[] { 0x1p-55f, 0x1p-26f, 0.25f * ln2, 0.75f * ln2, 1.25f * ln2, 1.0f, 11.25f * ln2, 28.25f * ln2,
                                 22.0f, std::numeric_limits<float>::max() };

    for (auto point : branchPoints)
        addFloats (positive, fromBits (toBits (point) - 300), fromBits (toBits (point) + 300), 1);

    const float specials[] { 0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::signaling_NaN(), fromBits (0x7fc12345) };
    positive.insert (positive.end(), std::begin (specials), std::end (specials));

    auto arguments = positive;

    for (auto x : positive)
        arguments.push_back (-x);

    return arguments;
}
} // namespace

// The shimmer's tangent gives the bits of the library's tanhf, which the exact
// chain calls, for every argument: NaN payloads included, and with denormals
// flushed as well as without (the chain renders with them flushed).
TEST (ChainMath, TheFloatTangentGivesTheLibrarysBits)
{
    const auto arguments = getTangentArguments();
    const auto count = (int) arguments.size();

    for (const bool flushed : { false, true })
    {
        std::optional<juce::ScopedNoDenormals> noDenormals;

        if (flushed)
            noDenormals.emplace();

        std::vector<float> expected (arguments.size());

        for (size_t i = 0; i < arguments.size(); ++i)
            expected[i] = std::tanh (arguments[i]);

        for (const auto& kernels : getRunnableKernels())
        {
            std::vector<float> got (arguments.size());
            kernels.tanhFloat (arguments.data(), got.data(), count);

            int differing = 0;

            for (size_t i = 0; i < arguments.size(); ++i)
            {
                if (toBits (got[i]) != toBits (expected[i]) && ++differing <= 5)
                    ADD_FAILURE() << kernels.name << (flushed ? ", denormals flushed" : "") << ": tanh ("
                                  << std::hexfloat << arguments[i] << ") gave " << got[i] << ", the library "
                                  << expected[i] << std::defaultfloat;
            }

            EXPECT_EQ (differing, 0) << kernels.name << " of " << count << " arguments";
        }
    }
}

// Runs of every length up to a few batches, in place: each value gets the same
// result wherever it lies in a run, so a slice rendered in pieces changes no bit.
TEST (ChainMath, EveryValueGetsTheSameResultWhereverItLiesInARun)
{
    for (const auto& kernels : getRunnableKernels())
    {
        for (int count = 1; count <= 19; ++count)
        {
            std::vector<double> values ((size_t) count);
            std::vector<float> floats ((size_t) count);

            for (int i = 0; i < count; ++i)
            {
                values[(size_t) i] = 0.37 * i - 2.0;
                floats[(size_t) i] = 0.37f * (float) i - 2.0f;
            }

            auto sines = values, tangents = values;
            auto floatTangents = floats;
            kernels.sin (sines.data(), sines.data(), count);
            kernels.tanh (tangents.data(), tangents.data(), count);
            kernels.tanhFloat (floatTangents.data(), floatTangents.data(), count);

            for (int i = 0; i < count; ++i)
            {
                double single = 0.0;
                kernels.sin (&values[(size_t) i], &single, 1);
                EXPECT_EQ (sines[(size_t) i], single) << kernels.name << ", sin, run of " << count << ", at " << i;
                kernels.tanh (&values[(size_t) i], &single, 1);
                EXPECT_EQ (tangents[(size_t) i], single) << kernels.name << ", tanh, run of " << count << ", at " << i;

                float singleFloat = 0.0f;
                kernels.tanhFloat (&floats[(size_t) i], &singleFloat, 1);
                EXPECT_EQ (floatTangents[(size_t) i], singleFloat) << kernels.name << ", tanhf, run of " << count;
            }
        }
    }
}

TEST (ChainMath, TheProcessWideSettingChoosesTheKernels)
{
    {
        const tavrolith::test::ScopedChainMath exact (true);
        EXPECT_TRUE (ChainMath::current().isExact());
    }

    const tavrolith::test::ScopedChainMath vectorised (false);
    EXPECT_FALSE (ChainMath::current().isExact());
    EXPECT_STREQ (ChainMath::getVectorisedName(), getRunnableKernels().back().name);
}
