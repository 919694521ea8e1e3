// The slot reads of every instruction set against the scalar chain's own read
// and crusher: the same bits for every position the chain can ask for (before
// the sample, on its frames, between them, past its end), for mono and stereo
// sources as short as one frame, runs of any length, and every rounding case
// of the crusher.

#include "processor/SliceChain.h"
#include "processor/SourceReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace nebulor::processor;

namespace
{
struct ReadKernel
{
    const char* name;
    SourceReadRun run;
};

std::vector<ReadKernel> getRunnableReads()
{
    std::vector<ReadKernel> kernels { { "plain", &readSourceRunPlain }, { "chosen", &readSourceRun } };

    if (__builtin_cpu_supports ("avx2"))
        kernels.push_back ({ "avx2", &readSourceRunAvx2 });

    return kernels;
}

// Equal bits; any NaN matches any NaN (the crusher passes them through).
bool sameBits (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

SampleCrusher crusherFor (const SourceRead& source)
{
    SampleCrusher crusher;
    crusher.active = source.crush;
    crusher.scale = source.scale;
    crusher.inverseScale = source.inverseScale;
    return crusher;
}

// What the chain computed frame by frame before the reads had kernels of their own.
float expectedRead (const SourceRead& source, const float* channel, double position)
{
    return crusherFor (source) (readInterpolatedSample (channel, source.frames, position));
}

// Runs the positions through a kernel, for a run of each length given, and checks every frame.
void checkReads (const ReadKernel& kernel, const SourceRead& source, const std::vector<double>& positions,
                 const char* what)
{
    const auto total = (int) positions.size();

    for (const auto count : { 0, 1, 3, 7, 8, 9, 16, 31, 64, total })
    {
        if (count > total)
            continue;

        // Guards after the run catch a kernel that writes past it.
        constexpr float guard = 12345.0f;
        std::vector<float> left ((size_t) count + 8, guard), right ((size_t) count + 8, guard);
        kernel.run (source, positions.data(), left.data(), right.data(), count);

        for (int k = 0; k < count; ++k)
        {
            const auto at = positions[(size_t) k];
            const auto expectedLeft = expectedRead (source, source.left, at);
            const auto expectedRight = expectedRead (source, source.right != nullptr ? source.right : source.left, at);

            ASSERT_TRUE (sameBits (left[(size_t) k], expectedLeft))
                << kernel.name << ", " << what << ", " << source.frames << " frames, left at " << at << ": got "
                << left[(size_t) k] << ", expected " << expectedLeft;
            ASSERT_TRUE (sameBits (right[(size_t) k], expectedRight))
                << kernel.name << ", " << what << ", " << source.frames << " frames, right at " << at << ": got "
                << right[(size_t) k] << ", expected " << expectedRight;
        }

        for (size_t k = (size_t) count; k < left.size(); ++k)
        {
            ASSERT_EQ (left[k], guard) << kernel.name << " wrote past a run of " << count;
            ASSERT_EQ (right[k], guard) << kernel.name << " wrote past a run of " << count;
        }
    }
}

// A sample whose frames land on the crusher's halves and their neighbours, with
// signed zeros, tiny and huge values among them.
std::vector<float> makeChannel (int frames, float scale, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-1.2f, 1.2f);
    std::uniform_int_distribution<int> steps (-40, 40);

    const float specials[] = { -0.0f, 0.0f, 1.0e-40f, -3.0e38f, 3.0e38f, 0.5f, -0.5f };
    std::vector<float> channel ((size_t) frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto pick = i % 5;
        const auto half = ((float) steps (random) + 0.5f) / scale;

        channel[(size_t) i] = pick == 0                 ? half
                              : pick == 1               ? std::nextafter (half, 2.0f)
                              : pick == 2 && i % 3 == 0 ? specials[(size_t) (i / 3) % std::size (specials)]
                                                        : level (random);
    }

    return channel;
}

// The positions the chain can ask for, and more: before the sample, on and
// between its frames, at its last frame and past its end, whole numbers that
// truncate towards zero either side of it, and fractions that round on their way
// to single precision.
std::vector<double> makePositions (int frames, unsigned seed)
{
    const auto n = (double) frames;
    std::vector<double> positions { -5.25, -1.0, -0.75, -0.0, 0.0, 1.0e-300, 0.1,
                                    0.5, 1.0 / 3.0, 0.9999999999, 1.0, 1.5, n - 1.5, n - 1.0,
                                    n - 0.75, n - 0.5, n - 1.0e-12, n, n + 0.5, n + 100.75, 2.0e9,
                                    -2.0e9, 12345.678901234, std::nextafter (n - 1.0, 0.0), std::nextafter (1.0, 2.0) };

    std::mt19937 random (seed);
    std::uniform_real_distribution<double> anywhere (-2.0, n + 2.0);

    while (positions.size() < 67)
        positions.push_back (anywhere (random));

    return positions;
}
} // namespace

// Every source shape and crusher setting: a one- and two-frame sample clamp
// almost every read, a longer one interpolates; a mono sample feeds both sides.
TEST (SourceReads, EveryKernelReadsAndCrushesLikeTheScalarChain)
{
    struct CrushCase
    {
        const char* name;
        double amount; // the bit crusher's parameter; none for the plain rounding below
    };

    const CrushCase crushes[] = { { "uncrushed", 0.0 }, { "sixteen bits", 0.01 }, { "ten bits", 0.5 }, { "four bits", 1.0 } };

    for (const auto& kernel : getRunnableReads())
    {
        for (const auto frames : { 1, 2, 3, 17, 100 })
        {
            for (const auto& crush : crushes)
            {
                const auto crusher = makeSampleCrusher (crush.amount);
                const auto scale = crusher.active ? crusher.scale : 1024.0f;
                const auto left = makeChannel (frames, scale, (unsigned) frames);
                const auto right = makeChannel (frames, scale, (unsigned) frames + 1000);
                const auto positions = makePositions (frames, (unsigned) frames * 7);

                SourceRead source;
                source.frames = frames;
                source.left = left.data();
                source.crush = crusher.active;
                source.scale = crusher.scale;
                source.inverseScale = crusher.inverseScale;

                checkReads (kernel, source, positions, crush.name);

                source.right = right.data();
                checkReads (kernel, source, positions, crush.name);
            }
        }
    }
}

// An empty sample reads as silence.
TEST (SourceReads, AnEmptySampleReadsAsSilence)
{
    for (const auto& kernel : getRunnableReads())
    {
        SourceRead source;
        source.crush = true;
        source.scale = 1024.0f;
        source.inverseScale = 1.0f / 1024.0f;
        const std::vector<double> positions { -1.0, 0.0, 0.5, 3.0, 9.0, 1.0, 2.0, 4.0, 5.0 };
        checkReads (kernel, source, positions, "empty");
    }
}

// The crusher's rounding in the wide kernels, through reads that land exactly on
// a frame whose neighbour holds the same value: with a scale of one the crusher
// rounds the frame's value itself, so a sweep over the float bit patterns checks
// it everywhere, halves, negatives, signed zeros and 2^23 and above included.
TEST (SourceReads, TheWideRoundingMatchesTheScalarOneOverEveryKindOfFloat)
{
    std::vector<std::uint32_t> patterns;

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 4093)
        patterns.push_back ((std::uint32_t) bits);

    for (const auto value : { 0.5f, 1.5f, 2.5f, 0.49999997f, 0.50000006f, 4194303.5f, 8388607.5f, 8388608.0f,
                              16777217.0f, 2147483648.0f, 1.0e30f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(), 0.0f })
    {
        for (const auto sign : { 1.0f, -1.0f })
        {
            std::uint32_t bits;
            const auto x = sign * value;
            std::memcpy (&bits, &x, sizeof bits);

            for (const auto step : { -2, -1, 0, 1, 2 })
                patterns.push_back (bits + (std::uint32_t) step);
        }
    }

    for (const auto& kernel : getRunnableReads())
    {
        constexpr int chunk = 4096;

        for (size_t done = 0; done < patterns.size(); done += chunk)
        {
            const auto n = (int) std::min ((size_t) chunk, patterns.size() - done);
            std::vector<float> frames ((size_t) (2 * n));
            std::vector<double> positions ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                float x;
                std::memcpy (&x, &patterns[done + (size_t) i], sizeof x);
                frames[(size_t) (2 * i)] = frames[(size_t) (2 * i + 1)] = x;
                positions[(size_t) i] = 2.0 * i;
            }

            SourceRead source;
            source.left = frames.data();
            source.frames = 2 * n;
            source.crush = true;

            std::vector<float> left ((size_t) n), right ((size_t) n);
            kernel.run (source, positions.data(), left.data(), right.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const auto expected = expectedRead (source, source.left, positions[(size_t) i]);
                ASSERT_TRUE (sameBits (left[(size_t) i], expected))
                    << kernel.name << ": 0x" << std::hex << patterns[done + (size_t) i] << " gave " << left[(size_t) i]
                    << ", expected " << expected;
                ASSERT_TRUE (sameBits (right[(size_t) i], expected)) << kernel.name << ", mono right";
            }
        }
    }
}
