/*
 * Tests the pure helpers behind the slice chain (pan gains, bit crushing, edge fades,
 * interpolation, width and phase, the bipolar filter mapping, position wrapping, the modulator
 * peak, loop layout, shuffling and crossfade length) against worked values. Later tests check the
 * chain's own filter, filter pairs and sample crusher against a reference bit for bit, using
 * memcmp on the float results. Inputs come from seeded juce::Random generators and are fed in runs
 * of varying length, so the results are deterministic and the state carried between calls is
 * exercised.
 */
#include "TestHelpers.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace nebulor::processor;

TEST (SliceFunctions, PanGainsAreEqualPower)
{
    struct Case
    {
        double pan;
        float left, right;
    };

    // The last case, pan -3, gives the same gains as -1, so positions beyond the ends are held at
    // full left.
    const Case cases[] = { { -1.0, 1.0f, 0.0f }, { 0.0, 0.70710677f, 0.70710677f }, { 1.0, 0.0f, 1.0f }, { -3.0, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto [left, right] = NebulorAudioProcessor::getPanGains (c.pan);
        EXPECT_NEAR (left, c.left, 1.0e-7f) << c.pan;
        EXPECT_NEAR (right, c.right, 1.0e-7f) << c.pan;
    }
}

TEST (SliceFunctions, CrusherQuantisesPositionAndLevel)
{
    struct PositionCase
    {
        double position, start, amount, expected;
    };

    // The step in frames is 1 + round (31 × amount), so 32 at amount 1. The result is the range
    // start plus whole steps of the offset: 40 - 3 = 37 holds one step of 32, giving 35, while
    // 34.9 - 3 = 31.9 holds none, giving 3.
    const PositionCase positions[] = {
        { 10.7, 0.3, 0.0, 10.3 }, // step 1: whole frames from the range start
        { 40.0, 3.0, 1.0, 35.0 }, // step 32
        { 34.9, 3.0, 1.0, 3.0 },
        { 7.0, 0.0, 0.5, 0.0 }, // step 1 + round (15.5) = 17
        { 17.0, 0.0, 0.5, 17.0 },
    };

    for (const auto& c : positions)
        EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getBitcrushedPosition (c.position, c.start, c.amount), c.expected) << c.position;

    struct LevelCase
    {
        float sample;
        double amount;
        float expected;
    };

    // The bit depth falls from 16 at amount 0 to 4 at amount 1 (10 at 0.5), with 2^bits levels per
    // unit. At 4 bits, 0.3 × 16 = 4.8 rounds to 5, and 5 / 16 = 0.3125. The amount 0.00005 leaves
    // 0.3 exactly as it is, like amount 0.
    const LevelCase levels[] = {
        { 0.3f, 0.0, 0.3f },
        { 0.3f, 0.00005, 0.3f },
        { 0.3f, 1.0, 0.3125f },              // 4 bits: 16 levels per unit
        { 1.0f / 32.0f, 1.0, 1.0f / 16.0f }, // halves away from zero
        { -1.0f / 32.0f, 1.0, -1.0f / 16.0f },
        { 0.30001f, 0.5, std::round (0.30001f * 1024.0f) / 1024.0f }, // 10 bits
    };

    for (const auto& c : levels)
        EXPECT_FLOAT_EQ (NebulorAudioProcessor::applyBitcrusher (c.sample, c.amount), c.expected) << c.sample << " " << c.amount;
}

// Fades ramp linearly in frames from the range start and toward the range end. For example, 125 is
// 25 frames into a 50-frame fade-in, giving 0.5, and 190 is 10 frames before the end of a 20-frame
// fade-out, giving 0.5.
TEST (SliceFunctions, EdgeFadesFollowTheSourcePosition)
{
    struct Case
    {
        double position, fadeIn, fadeOut;
        float expected;
    };

    // Range 100..200.
    const Case cases[] = {
        { 100.0, 0.0, 0.0, 1.0f },
        { 100.0, 50.0, 0.0, 0.0f },
        { 125.0, 50.0, 0.0, 0.5f },
        { 160.0, 50.0, 0.0, 1.0f },
        { 190.0, 0.0, 20.0, 0.5f },
        { 150.0, 50.0, 50.0, 1.0f },
        { 120.0, 40.0, 100.0, 0.5f },
    };

    // In the last case the fades together (140) exceed the range (100). The expected 0.5 matches
    // the fade-in ramp 20 / 40 alone, since the fade-out ramp 80 / 100 = 0.8 is the larger.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (NebulorAudioProcessor::computeEdgeFadeGain (c.position, 100.0, 200.0, c.fadeIn, c.fadeOut), c.expected) << c.position;
}

TEST (SliceFunctions, InterpolationStaysInsideTheBuffer)
{
    juce::AudioBuffer<float> buffer (1, 4);
    const float values[] = { 0.0f, 1.0f, 2.0f, 10.0f };
    for (int i = 0; i < 4; ++i)
        buffer.setSample (0, i, values[i]);

    // Linear interpolation between neighbouring frames: 1.25 gives 1 + 0.25 × (2 - 1), and 2.5
    // gives 2 + 0.5 × (10 - 2) = 6.
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::readInterpolatedSample (buffer, 0, 1.25), 1.25f);
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::readInterpolatedSample (buffer, 0, 2.5), 6.0f);
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::readInterpolatedSample (buffer, 0, 3.5), 10.0f); // the last frame is its own partner
    // A buffer with no frames yields silence instead of reading outside it.
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::readInterpolatedSample (juce::AudioBuffer<float> (1, 0), 0, 0.0), 0.0f);

    // The mono helper gives the last frame's value for a position past the end.
    EXPECT_FLOAT_EQ (getMonoInterpolatedSample (buffer, 7.0), 10.0f);
    EXPECT_FLOAT_EQ (getMonoInterpolatedSample (buffer, -1.0), 0.0f);
}

// For the input (1, 0.5) the mid is 0.75 and the side is 0.25. Width scales the side, so width 0
// gives mono 0.75/0.75 and width 2 gives 1.25/0.25. Phase blends each channel toward the other's
// value: 0.5 meets in the middle, and 1 swaps them.
TEST (SliceFunctions, WidthAndPhase)
{
    struct Case
    {
        double width, phase;
        float left, right;
    };

    // Input pair (1, 0.5).
    const Case cases[] = {
        { 1.0, 0.0, 1.0f, 0.5f },
        { 0.0, 0.0, 0.75f, 0.75f },
        { 1.0, 0.5, 0.75f, 0.75f },
        { 1.0, 1.0, 0.5f, 1.0f },
        { 2.0, 0.0, 1.25f, 0.25f },
    };

    for (const auto& c : cases)
    {
        const auto [left, right] = NebulorAudioProcessor::applyStereoWidthAndPhase (1.0f, 0.5f, c.width, c.phase);
        EXPECT_FLOAT_EQ (left, c.left) << c.width << " " << c.phase;
        EXPECT_FLOAT_EQ (right, c.right) << c.width << " " << c.phase;
    }
}

TEST (SliceFunctions, BipolarFilterMapping)
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    struct Case
    {
        double amount, resonance;
        bool active;
        Type type;
        float cutoff;
        double peakMix, peakCentre;
    };

    // Negative amounts give a lowpass and positive ones a highpass, from 20 Hz at -1 to 18000 Hz
    // at +1. At 0.0005 the filter is inactive. The peak mix is zero at ±1 and at 0.02, and only
    // the -0.5 case shows its formula, scaled by resonance. At -0.0301 with full resonance the mix
    // reaches 0.95.
    const Case cases[] = {
        { -0.5, 0.2, true, Type::lowpass, 600.0f, 0.2 * std::pow (1.0 - 0.47 / 0.97, 0.55), 260.5 },
        { 0.02, 0.2, true, Type::highpass, 22.9f, 0.0, 889.6 },
        { 0.0005, 1.0, false, Type::lowpass, 18000.0f, 0.0, 848.5 },
        { -1.0, 1.0, true, Type::lowpass, 20.0f, 0.0, 80.0 },
        { 1.0, 1.0, true, Type::highpass, 18000.0f, 0.0, 9000.0 },
        { -0.0301, 1.0, true, Type::lowpass, 14700.0f, 0.95, 790.0 },
    };

    for (const auto& c : cases)
    {
        const auto d = makeBipolarFilterDescriptor (c.amount);
        EXPECT_EQ (d.active, c.active) << c.amount;
        EXPECT_EQ (d.type, c.type) << c.amount;
        // Cutoff and peak centre are checked to within 0.3%, so the mapping need not hit these
        // hertz values exactly.
        EXPECT_NEAR (d.cutoffHz, c.cutoff, c.cutoff * 0.003f) << c.amount;
        EXPECT_NEAR (getSharedPeakMix (c.amount, c.resonance), c.peakMix, 0.001) << c.amount;
        // The peak centre moves geometrically from 80 Hz at -1 to 9000 Hz at +1. At amount 0 it
        // sits at sqrt(80 × 9000) ≈ 848.5, and at -0.5 it is 80 × 112.5^0.25 ≈ 260.5.
        EXPECT_NEAR (mapSharedPeakFrequency (c.amount), c.peakCentre, c.peakCentre * 0.003) << c.amount;
    }

    // Pins the -0.5 case to a number: 0.2 × (1 - 0.47 / 0.97)^0.55 ≈ 0.2 × 0.6946 ≈ 0.139.
    EXPECT_NEAR (getSharedPeakMix (-0.5, 0.2), 0.139, 0.0005);
}

TEST (SliceFunctions, PositionsWrapInsideTheirRange)
{
    const juce::Range<double> range (10.0, 20.0);

    struct Case
    {
        double position, expected;
    };

    // The range start is included and the end excluded, so 20 wraps to 10. Wrapping works from
    // either side: -1 lies 11 below 10, which is 9 past a whole 10-frame period, giving 19.
    const Case cases[] = { { 15.0, 15.0 }, { 20.0, 10.0 }, { 23.5, 13.5 }, { 9.0, 19.0 }, { -1.0, 19.0 } };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (wrapPositionIntoRange (range, c.position), c.expected) << c.position;

    // A range of one frame or less clamps instead.
    EXPECT_DOUBLE_EQ (wrapPositionIntoRange ({ 5.0, 5.5 }, 9.0), 5.0);
    // Both the position above (9) and the one below (2) give the range start 5, not the nearer
    // edge.
    EXPECT_DOUBLE_EQ (wrapPositionIntoRange ({ 5.0, 6.0 }, 2.0), 5.0);
}

TEST (SliceFunctions, ModulatorPeakIsBounded)
{
    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();
    // A silent source still reports 0.08, so the peak never drops to zero.
    EXPECT_DOUBLE_EQ (estimateModulatorPeak (silent, { 0.0, 1000.0 }), 0.08);

    juce::AudioBuffer<float> loud (2, 1000);
    loud.clear();
    loud.setSample (0, 400, 0.9f);
    loud.setSample (1, 400, 0.5f);
    // With 0.9 on the left and 0.5 on the right at frame 400, the peak is their average, 0.7. It
    // equals the float 0.7f widened to double, not the double 0.7.
    EXPECT_DOUBLE_EQ (estimateModulatorPeak (loud, { 399.0, 402.0 }), 0.7f);

    // A buffer with no channels or frames reports a peak of 1.0.
    EXPECT_DOUBLE_EQ (estimateModulatorPeak (juce::AudioBuffer<float>(), { 0.0, 1.0 }), 1.0);
}

TEST (LoopLayout, OverlapSetsTheGapsAndTheLoopLength)
{
    // Builds plans with only outputLength set, so layOutPlans sees nothing but the lengths.
    auto plans = [] (std::initializer_list<int> lengths) {
        std::vector<SlotRenderPlan> result;
        for (auto length : lengths)
        {
            SlotRenderPlan plan;
            plan.outputLength = length;
            result.push_back (plan);
        }
        return result;
    };

    auto overlapped = plans ({ 400, 600 });
    // At overlap -0.5 the second slice starts 200 frames into the 400-frame first one. The
    // returned loop length is 600 frames.
    EXPECT_EQ (layOutPlans (overlapped, -0.5), 600);
    EXPECT_EQ (overlapped[0].outputOffset, 0);
    EXPECT_EQ (overlapped[1].outputOffset, 200);

    auto touching = plans ({ 441, 300, 441 });
    // At overlap 0 the offsets are running sums (441 + 300 = 741), and the loop is the total
    // length, 1182.
    EXPECT_EQ (layOutPlans (touching, 0.0), 1182);
    EXPECT_EQ (touching[2].outputOffset, 741);

    auto spaced = plans ({ 100, 100 });
    // At overlap 0.8, each 100-frame slice is followed by an 80-frame gap: 2 × 180 = 360.
    EXPECT_EQ (layOutPlans (spaced, 0.8), 360); // the gap after the last slice is part of the loop

    auto single = plans ({ 250 });
    // A lone slice keeps its own length whatever the overlap. An empty list gives a zero-length
    // loop.
    EXPECT_EQ (layOutPlans (single, -0.8), 250);

    std::vector<SlotRenderPlan> none;
    EXPECT_EQ (layOutPlans (none, 0.0), 0);
}

TEST (LoopLayout, ShuffleDependsOnlyOnThePassCounter)
{
    std::vector<SlotRenderPlan> plans (4);
    for (int slot = 0; slot < 4; ++slot)
        plans[(size_t) slot].slot = slot;

    // Takes the plans by value so every call shuffles a fresh copy. Each result encodes the slot
    // and its reverse flag as slot × 2 + reverse, so direction counts toward the order.
    auto order = [] (std::vector<SlotRenderPlan> p, std::uint64_t counter) {
        shufflePlans (p, counter);
        std::vector<int> result;
        for (const auto& plan : p)
            result.push_back (plan.slot * 2 + (plan.reverse ? 1 : 0));
        return result;
    };

    // The same counter must give the same order and directions.
    EXPECT_EQ (order (plans, 7), order (plans, 7));

    std::set<std::vector<int>> seen;
    for (std::uint64_t counter = 0; counter < 20; ++counter)
        seen.insert (order (plans, counter));

    // Twenty counters must produce more than ten distinct results, so the counter actually varies
    // the shuffle.
    EXPECT_GT (seen.size(), 10u);
}

TEST (LoopLayout, CrossfadeLasts18Milliseconds)
{
    // The length is 18 ms rounded to whole frames: 44100 × 0.018 = 793.8 gives 794.
    EXPECT_EQ (getCrossfadeLength (44100.0), 794);
    EXPECT_EQ (getCrossfadeLength (48000.0), 864);
    // At 96 kHz, 18 ms would be 1728 frames, but the length is held at 1024.
    EXPECT_EQ (getCrossfadeLength (96000.0), 1024);
    // At 1 kHz, 18 ms would be 18 frames, but the length is raised to 64.
    EXPECT_EQ (getCrossfadeLength (1000.0), 64);
}

// The crusher's rounding replaces the library's: it must agree with std::round
// bit for bit, the sign of zero included, across the whole range of floats.
TEST (SliceFunctions, TheCrusherRoundsEveryFloatLikeTheLibrary)
{
    // Reinterprets a bit pattern as a float so every kind of value, including subnormals,
    // infinities and negative zero, can be visited.
    auto check = [] (std::uint32_t bits) {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        const auto expected = std::round (x);
        const auto actual = roundHalfAwayFromZero (x);

        // Any NaN is accepted for a NaN result, since NaN payload bits are not compared.
        if (std::isnan (expected))
            return std::isnan (actual);

        // Comparing the bytes rather than using == tells -0.0 from +0.0, so a value like -0.3 must
        // round to negative zero.
        return std::memcmp (&expected, &actual, sizeof expected) == 0;
    };

    // A stride of 251 over all 2^32 patterns checks about 17 million floats spread over every
    // exponent.
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 251)
        ASSERT_TRUE (check ((std::uint32_t) bits)) << std::hex << bits;

    // Halves, their neighbours and the edges of the range the truncation covers.
    for (const auto value : { 0.5f, 1.5f, 2.5f, 0.49999997f, 0.50000006f, 8388607.5f, 8388608.0f, 4194303.5f,
                              2147483648.0f, 1.0e30f, std::numeric_limits<float>::infinity(), 0.0f })
    {
        for (const auto sign : { 1.0f, -1.0f })
        {
            std::uint32_t bits;
            const auto x = sign * value;
            std::memcpy (&bits, &x, sizeof bits);

            for (const auto step : { -2, -1, 0, 1, 2 })
                ASSERT_TRUE (check (bits + (std::uint32_t) step)) << x << " " << step;
        }
    }
}

// The slice chain's own filter stands in for the framework's: every output
// sample must be the same float, for each response, at low and high cutoffs,
// low and high resonance, and the rates the instrument runs at, whether the
// samples come one at a time or in runs, in place or not.
TEST (SliceFunctions, TheSliceFilterMatchesTheFrameworkFilterBitForBit)
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    struct Case
    {
        Type type;
        float cutoffHz, resonance;
        double sampleRate;
    };

    const Case cases[] = {
        { Type::lowpass, 20.0f, 0.75f, 44100.0 },
        { Type::lowpass, 18000.0f, 0.75f, 48000.0 },
        { Type::highpass, 35.0f, 0.75f, 96000.0 },
        { Type::highpass, 21000.0f, 0.75f, 44100.0 },
        { Type::bandpass, 80.0f, 12.85f, 192000.0 },
        { Type::bandpass, 9000.0f, 0.85f, 22050.0 },
        { Type::bandpass, 1234.5f, 4.2f, 48000.0 },
    };

    constexpr int length = 4096;

    for (const auto& c : cases)
    {
        juce::dsp::StateVariableTPTFilter<float> reference;
        // The reference is prepared for one channel with a 512-sample block, and it processes
        // sample by sample to give the expected output.
        reference.prepare ({ c.sampleRate, 512, 1 });
        reference.setType (c.type);
        reference.setResonance (c.resonance);
        reference.setCutoffFrequency (c.cutoffHz);

        std::vector<float> input (length), expected (length);
        juce::Random random (7);

        for (int i = 0; i < length; ++i)
        {
            // Loud impulses among the noise drive the states far from zero.
            input[(size_t) i] = (i % 997 == 0 ? 8.0f : 1.0f) * (random.nextFloat() * 2.0f - 1.0f);
            // The expected signal is the reference's per-sample output on the same seeded input.
            expected[(size_t) i] = reference.processSample (0, input[(size_t) i]);
        }

        for (const auto inPlace : { false, true })
        {
            SliceFilter filter;
            filter.setUp (c.type, c.cutoffHz, c.resonance, c.sampleRate);
            // For the in-place pass, the output starts as a copy of the input and also serves as
            // the source, so each run overwrites what it reads.
            auto output = inPlace ? input : std::vector<float> (length);

            // Runs of one sample, of a few and of many.
            for (int at = 0, run = 1; at < length; at += run, run = run % 97 + 1)
            {
                // Run lengths cycle 1, 2, … 97, 1, …, and the last run is cut to what remains.
                // This makes the filter carry its state across calls of every size.
                const auto count = std::min (run, length - at);
                filter.process ((inPlace ? output : input).data() + at, output.data() + at, count);
            }

            ASSERT_EQ (std::memcmp (expected.data(), output.data(), sizeof (float) * length), 0)
                << "type " << (int) c.type << " cutoff " << c.cutoffHz << (inPlace ? " in place" : "");
        }
    }
}

// A left and right filter stepped together must give each channel the bits it
// gets alone: each response, two different settings side by side (and two
// different responses, which go one after the other), runs of every length from
// one frame up, in place or not, the state carried from run to run.
TEST (SliceFunctions, AFilterPairMatchesItsTwoFiltersAloneBitForBit)
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    struct Side
    {
        Type type;
        float cutoffHz, resonance;
    };

    struct Case
    {
        Side first, second;
        double sampleRate;
    };

    const Case cases[] = {
        { { Type::lowpass, 20.0f, 0.75f }, { Type::lowpass, 18000.0f, 0.75f }, 44100.0 },
        { { Type::highpass, 35.0f, 0.75f }, { Type::highpass, 21000.0f, 0.75f }, 48000.0 },
        { { Type::bandpass, 80.0f, 12.85f }, { Type::bandpass, 9000.0f, 0.85f }, 192000.0 },
        { { Type::bandpass, 1234.5f, 4.2f }, { Type::bandpass, 1234.5f, 4.2f }, 48000.0 },
        { { Type::lowpass, 500.0f, 0.75f }, { Type::highpass, 500.0f, 0.75f }, 44100.0 },
    };

    constexpr int length = 2048;
    std::vector<float> inFirst (length), inSecond (length);
    juce::Random random (11);

    for (int i = 0; i < length; ++i)
    {
        inFirst[(size_t) i] = (i % 499 == 0 ? 8.0f : 1.0f) * (random.nextFloat() * 2.0f - 1.0f);
        inSecond[(size_t) i] = (i % 313 == 0 ? -6.0f : 0.5f) * (random.nextFloat() * 2.0f - 1.0f);
    }

    for (const auto& c : cases)
    {
        auto setUp = [&c] (SliceFilter& filter, const Side& side) {
            filter.setUp (side.type, side.cutoffHz, side.resonance, c.sampleRate);
        };

        // The expected outputs come from each filter processing its whole channel in one call.
        SliceFilter aloneFirst, aloneSecond;
        setUp (aloneFirst, c.first);
        setUp (aloneSecond, c.second);
        std::vector<float> expectedFirst (length), expectedSecond (length);
        aloneFirst.process (inFirst.data(), expectedFirst.data(), length);
        aloneSecond.process (inSecond.data(), expectedSecond.data(), length);

        for (const auto inPlace : { false, true })
        {
            SliceFilter first, second;
            setUp (first, c.first);
            setUp (second, c.second);
            // The in-place pass starts each output as a copy of its channel's input and reads from
            // it.
            auto outFirst = inPlace ? inFirst : std::vector<float> (length);
            auto outSecond = inPlace ? inSecond : std::vector<float> (length);

            // Run lengths cycle from 1 to 70, so the pair's state must survive calls of every
            // length.
            for (int at = 0, run = 1; at < length; at += run, run = run % 70 + 1)
            {
                const auto count = std::min (run, length - at);
                SliceFilter::processPair (first, second, (inPlace ? outFirst : inFirst).data() + at,
                                          (inPlace ? outSecond : inSecond).data() + at, outFirst.data() + at,
                                          outSecond.data() + at, count);
            }

            ASSERT_EQ (std::memcmp (expectedFirst.data(), outFirst.data(), sizeof (float) * length), 0)
                << "first, type " << (int) c.first.type << " cutoff " << c.first.cutoffHz << (inPlace ? " in place" : "");
            ASSERT_EQ (std::memcmp (expectedSecond.data(), outSecond.data(), sizeof (float) * length), 0)
                << "second, type " << (int) c.second.type << " cutoff " << c.second.cutoffHz << (inPlace ? " in place" : "");
        }
    }
}

// The slice's filter pair and its peak pair stepped together, the peaks a frame
// behind, against the two pairs one after the other: the same bits for the
// filtered and the peak signal, for each response of the pair, runs of every
// length from one frame up, the state of all four carried from run to run.
TEST (SliceFunctions, AFilterPairThenItsPeaksMatchTheTwoPairsInTurn)
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    struct Case
    {
        Type type, peakType;
        float cutoffHz, peakHz, peakResonance;
        double sampleRate;
    };

    const Case cases[] = {
        { Type::lowpass, Type::bandpass, 300.0f, 2500.0f, 12.85f, 44100.0 },
        { Type::highpass, Type::bandpass, 6000.0f, 400.0f, 0.85f, 192000.0 },
        { Type::bandpass, Type::bandpass, 1234.5f, 9000.0f, 4.2f, 48000.0 },
        { Type::lowpass, Type::lowpass, 700.0f, 900.0f, 2.0f, 48000.0 }, // not the slice's peaks: the pairs in turn
    };

    constexpr int length = 2048;
    std::vector<float> inLeft (length), inRight (length);
    juce::Random random (5);

    for (int i = 0; i < length; ++i)
    {
        inLeft[(size_t) i] = (i % 499 == 0 ? 8.0f : 1.0f) * (random.nextFloat() * 2.0f - 1.0f);
        inRight[(size_t) i] = (i % 313 == 0 ? -6.0f : 0.5f) * (random.nextFloat() * 2.0f - 1.0f);
    }

    for (const auto& c : cases)
    {
        struct Four
        {
            SliceFilter left, right, peakLeft, peakRight;
        };

        auto setUp = [&c] (Four& f) {
            f.left.setUp (c.type, c.cutoffHz, 0.75f, c.sampleRate);
            // The right filter runs at 1.5× the cutoff and the right peak at 0.8× the peak
            // frequency, so the two channels differ. Only the peak filters use the case's
            // resonance.
            f.right.setUp (c.type, c.cutoffHz * 1.5f, 0.75f, c.sampleRate);
            f.peakLeft.setUp (c.peakType, c.peakHz, c.peakResonance, c.sampleRate);
            f.peakRight.setUp (c.peakType, c.peakHz * 0.8f, c.peakResonance, c.sampleRate);
        };

        Four inTurn, together;
        setUp (inTurn);
        setUp (together);

        auto expectedLeft = inLeft, expectedRight = inRight;
        std::vector<float> expectedPeakLeft (length), expectedPeakRight (length);
        auto left = inLeft, right = inRight;
        std::vector<float> peakLeft (length), peakRight (length);

        for (int at = 0, run = 1; at < length; at += run, run = run % 70 + 1)
        {
            const auto count = std::min (run, length - at);
            const auto i = (size_t) at;
            // The reference path filters the pair in place, then feeds that filtered signal to the
            // peak pair in a second call over the same run.
            SliceFilter::processPair (inTurn.left, inTurn.right, expectedLeft.data() + i, expectedRight.data() + i,
                                      expectedLeft.data() + i, expectedRight.data() + i, count);
            SliceFilter::processPair (inTurn.peakLeft, inTurn.peakRight, expectedLeft.data() + i,
                                      expectedRight.data() + i, expectedPeakLeft.data() + i,
                                      expectedPeakRight.data() + i, count);
            // The combined call filters left and right in place and writes the peaks to their own
            // buffers. Its four outputs must match the two-step path bit for bit.
            SliceFilter::processPairThenPeaks (together.left, together.right, together.peakLeft, together.peakRight,
                                               left.data() + i, right.data() + i, peakLeft.data() + i,
                                               peakRight.data() + i, count);
        }

        EXPECT_EQ (std::memcmp (expectedLeft.data(), left.data(), sizeof (float) * length), 0) << (int) c.type;
        EXPECT_EQ (std::memcmp (expectedRight.data(), right.data(), sizeof (float) * length), 0) << (int) c.type;
        EXPECT_EQ (std::memcmp (expectedPeakLeft.data(), peakLeft.data(), sizeof (float) * length), 0) << (int) c.type;
        EXPECT_EQ (std::memcmp (expectedPeakRight.data(), peakRight.data(), sizeof (float) * length), 0) << (int) c.type;
    }
}

// The crusher scales back by multiplying with the inverse of its power-of-two
// scale: for every crusher setting that must give the bits dividing gives,
// tiny, huge and non-finite samples included, one at a time or in runs.
TEST (SliceFunctions, TheCrusherMultipliesExactlyAsItWouldDivide)
{
    for (int step = 0; step <= 12; ++step)
    {
        // From sixteen bits down to four.
        const auto crusher = makeSampleCrusher (std::max (0.001, step / 12.0));
        ASSERT_TRUE (crusher.active);

        std::vector<float> run;
        std::vector<float> expected;

        // A stride of 65521 samples about 65,537 bit patterns, covering tiny, huge and non-finite
        // samples.
        for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 65521)
        {
            float x;
            const auto b = (std::uint32_t) bits;
            std::memcpy (&x, &b, sizeof x);
            run.push_back (x);
            // The expected value divides by the scale. The crusher instead multiplies by the
            // inverse, which is exact here because the scale is a power of two.
            expected.push_back (roundHalfAwayFromZero (x * crusher.scale) / crusher.scale);
        }

        for (size_t i = 0; i < run.size(); ++i)
        {
            const auto single = crusher (run[i]);

            // Samples whose expected result is NaN are not compared.
            if (! std::isnan (expected[i]))
            {
                ASSERT_EQ (std::memcmp (&single, &expected[i], sizeof single), 0) << run[i] << " at setting " << step;
            }
        }

        // The block path rewrites the samples in place, so the run is compared against the same
        // expected values afterwards.
        crusher.process (run.data(), (int) run.size());

        for (size_t i = 0; i < run.size(); ++i)
        {
            if (! std::isnan (expected[i]))
            {
                ASSERT_EQ (std::memcmp (&run[i], &expected[i], sizeof (float)), 0) << "run, at setting " << step;
            }
        }
    }
}
