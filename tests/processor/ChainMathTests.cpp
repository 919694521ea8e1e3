// The slice chain's vectorised sines and tangents against the library's scalar
// ones, over the arguments the chain gives them, and whole renders through
// both: the vectorised chain stays within a millionth of the exact one.

#include "RenderScenarios.h"
#include "processor/ChainMath.h"
#include "processor/ChainMathVector.h"

#include <cmath>
#include <cstdint>
#include <limits>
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
    bool isTanh, isCos, isFloat;
    std::int64_t ulps; // largest distance from the library's value in units in the last place
    double absolute;   // or, where the value passes near zero, this far from it
};

// The ranges the chain reaches: the ring carrier's phase runs to a few hundred
// thousand radians at high notes and short rates, the flanger's and shimmer's
// to a few hundred; the merge's tangent sees at most 1.85 times a drive of 3.95,
// the shimmer's any sample level.
const KernelCase kernelCases[] {
    { "sin, one turn", -7.0, 7.0, false, false, false, 2, 1.0e-16 },
    { "sin, shimmer and flanger", -1000.0, 1000.0, false, false, false, 2, 2.5e-16 },
    { "sin, ring carrier", 0.0, 400000.0, false, false, false, 2, 2.5e-16 },
    { "cos, one turn", -7.0, 7.0, false, true, false, 2, 1.0e-16 },
    { "cos, shimmer", -1000.0, 1000.0, false, true, false, 2, 2.5e-16 },
    { "tanh, merge", -7.5, 7.5, true, false, false, 4, 0.0 },
    { "tanh, near zero", -0.01, 0.01, true, false, false, 4, 0.0 },
    { "tanhf, shimmer", -12.0, 12.0, true, false, true, 2, 0.0 },
    { "tanhf, near zero", -0.01, 0.01, true, false, true, 2, 0.0 },
};

template <class T>
void checkKernel (const ChainMath::Kernels& kernels, const KernelCase& c, const std::vector<T>& arguments)
{
    std::vector<T> got (arguments.size());
    const auto count = (int) arguments.size();

    if constexpr (std::is_same_v<T, float>)
        kernels.tanhFloat (arguments.data(), got.data(), count);
    else
        (c.isTanh ? kernels.tanh : c.isCos ? kernels.cos
                                           : kernels.sin) (arguments.data(), got.data(), count);

    std::int64_t worstUlps = 0;
    double worstAbsolute = 0.0;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto x = arguments[i];
        const T expected = c.isTanh ? std::tanh (x) : c.isCos ? std::cos (x)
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

            if (c.isFloat)
            {
                std::vector<float> narrow (arguments.begin(), arguments.end());
                const auto tinyFloat = std::numeric_limits<float>::denorm_min();
                narrow.insert (narrow.end(), { tinyFloat, -tinyFloat, 1.0e-38f });
                checkKernel (kernels, c, narrow);
            }
            else
            {
                checkKernel (kernels, c, arguments);
            }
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

// The scenarios whose checksums the exact chain keeps, through the vectorised
// kernels: no output sample further than a millionth from the exact one. A flip
// of the bit crusher's rounding or of the crushed read position would show here
// as a jump of a whole crusher step or a whole frame.
TEST (ChainMath, VectorisedRendersStayWithinAMillionthOfTheExactOnes)
{
    using namespace tavrolith::test::renders;
    int differing = 0;

    for (const auto& c : getRenderCases())
    {
        Render exact, vectorised;

        {
            const tavrolith::test::ScopedChainMath mode (true);
            exact = render (c, true);
        }

        {
            const tavrolith::test::ScopedChainMath mode (false);
            vectorised = render (c, true);
        }

        ASSERT_EQ (exact.channels.size(), vectorised.channels.size());
        float peakDifference = 0.0f;

        for (size_t channel = 0; channel < exact.channels.size(); ++channel)
        {
            ASSERT_EQ (exact.channels[channel].size(), vectorised.channels[channel].size());

            for (size_t i = 0; i < exact.channels[channel].size(); ++i)
                peakDifference = std::max (peakDifference, std::abs (exact.channels[channel][i] - vectorised.channels[channel][i]));
        }

        EXPECT_LE (peakDifference, 1.0e-6f) << c.name;
        std::cout << c.name << ": peak difference " << peakDifference << " (output peak " << exact.peak << ")\n";
        differing += exact.checksum != vectorised.checksum ? 1 : 0;
    }

    // Otherwise the vectorised kernels were never reached.
    EXPECT_GT (differing, 0);
}
