/*
 * Tests the effect rack's filter stage: the knob-to-filter mapping against a table of expected
 * values, sweeps that must move one way and mirror around the centre, and block processing against
 * a sample-by-sample reference built from the same mapping functions. Helpers make seeded noise,
 * compare buffers bit for bit or by their largest difference, and run a copy of a buffer through a
 * rack so the input stays intact while the rack's state still advances. The processing tests cover
 * neutral pass-through, state carried across blocks and changing settings, mono and extra
 * channels, reset and prepare, invalid prepare arguments, empty buffers and a silent tail that
 * must reach exactly zero.
 */
#include "fx/EffectRack.h"
#include "fx/FilterMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using nebulor::fx::EffectRack;
using nebulor::fx::Settings;
using FilterType = juce::dsp::StateVariableTPTFilterType;

namespace
{
// Deterministic broadband input; each channel gets its own noise so crossed channels show.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed, float level = 0.8f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // A fixed seed gives the same sequence on every run, so two calls with equal arguments give
    // identical buffers and expected outputs can be compared bit for bit.
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, level * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

// memcmp compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Infinity for a shape mismatch makes any tolerance check on the result fail.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    auto result = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            result = std::max (result, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return result;
}

// The buffer is taken by value, so the caller's buffer is left as it was while the rack's filter
// state moves on.
juce::AudioBuffer<float> processed (EffectRack& rack, juce::AudioBuffer<float> buffer, Settings settings)
{
    rack.process (buffer, settings);
    return buffer;
}

// The rack's per-sample formula written out directly, with its own fresh filters.
class ReferenceRack
{
public:
    explicit ReferenceRack (double sampleRate)
    {
        // Each filter in Channel handles one channel only, hence a one-channel spec for every
        // filter.
        const juce::dsp::ProcessSpec spec { sampleRate, 512, 1 };

        for (auto& channel : channels)
        {
            channel.main.prepare (spec);
            channel.peak.prepare (spec);
        }
    }

    juce::AudioBuffer<float> process (juce::AudioBuffer<float> buffer, Settings settings)
    {
        // Descriptor and mix are recomputed on every call from the mapping functions, so the
        // reference checks how the rack processes, not how it maps the knobs.
        const auto descriptor = nebulor::fx::makeBipolarFilterDescriptor (settings.filterAmount);
        const auto mix = nebulor::fx::getSharedPeakMix (settings.filterAmount, settings.filterResonance);

        // Only the first two channels are filtered; any further channel is returned as it came in.
        for (int index = 0; index < 2 && index < buffer.getNumChannels(); ++index)
        {
            auto& [main, peak] = channels[(size_t) index];
            main.setResonance (0.75f);
            main.setType (descriptor.type);
            main.setCutoffFrequency (descriptor.cutoffHz);
            peak.setType (FilterType::bandpass);
            // Resonance is clamped to [0, 1] and mapped to 0.85 to 12.85; for example 0.7 gives
            // 0.7 * 12 + 0.85 = 9.25.
            peak.setResonance (juce::jlimit (0.0f, 1.0f, settings.filterResonance) * 12.0f + 0.85f);
            peak.setCutoffFrequency (nebulor::fx::mapSharedPeakFrequency (settings.filterAmount));

            auto* samples = buffer.getWritePointer (index);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = samples[i];
                // An inactive descriptor skips the main filter entirely, so its state does not
                // advance during that block.
                auto y = descriptor.active ? main.processSample (0, x) : x;

                // The peak filter is always fed the dry input, not the main filter's output, and
                // below a mix of 0.0001 it is not run at all. The main path is ducked by 0.32 *
                // mix: a mix of 0.95 gives y * 0.696 + peak * 0.95.
                if (mix > 0.0001f)
                    y = y * (1.0f - 0.32f * mix) + peak.processSample (0, x) * mix;

                samples[i] = y;
            }
        }

        return buffer;
    }

private:
    struct Channel
    {
        juce::dsp::StateVariableTPTFilter<float> main, peak;
    };

    std::array<Channel, 2> channels;
};

class EffectRackProcessing : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    // Every fixture test starts from a rack prepared at 48 kHz; tests that need other rates build
    // their own.
    void SetUp() override { rack.prepare (sampleRate, blockSize); }

    EffectRack rack;
};
} // namespace

TEST (EffectRackMapping, KnobPositionsGiveFilterPeakAndMix)
{
    struct Case
    {
        float amount;
        float resonance;
        bool active;
        FilterType type;
        float cutoffHz;
        float peakHz;
        float mix;
    };

    constexpr auto lp = FilterType::lowpass;
    constexpr auto hp = FilterType::highpass;

    // The rows trace the dead zone and the edges: amounts within 0.001 of centre are inactive at
    // 18 kHz; the peak mix is 0 up to 0.03 and jumps to 0.95 at 0.0301. The expected mix follows
    // resonance below 1 (0.5 gives half of 1.0's 0.694559) and is the same at 2.0 as at 1.0 and
    // zero at -1.0.
    const Case cases[] = {
        { 0.0f, 1.0f, false, lp, 18000.0f, 848.528f, 0.0f },
        { -0.001f, 1.0f, false, lp, 18000.0f, 846.527f, 0.0f },
        { 0.001f, 1.0f, false, lp, 18000.0f, 850.534f, 0.0f },
        { -0.002f, 1.0f, true, lp, 17756.77f, 844.530f, 0.0f },
        { 0.02f, 1.0f, true, hp, 22.9147f, 889.565f, 0.0f },
        { -0.03f, 1.0f, true, lp, 14677.27f, 790.495f, 0.0f },
        { 0.03f, 1.0f, true, hp, 24.5277f, 910.822f, 0.0f },
        { -0.0301f, 1.0f, true, lp, 14667.29f, 790.308f, 0.95f },
        { 0.0301f, 0.4f, true, hp, 24.5444f, 911.037f, 0.399977f },
        { -0.5f, 1.0f, true, lp, 600.0f, 260.542f, 0.694559f },
        { 0.5f, 1.0f, true, hp, 600.0f, 2763.468f, 0.694559f },
        { -0.5f, 0.5f, true, lp, 600.0f, 260.542f, 0.347279f },
        { -0.5f, 2.0f, true, lp, 600.0f, 260.542f, 0.694559f },
        { -0.5f, -1.0f, true, lp, 600.0f, 260.542f, 0.0f },
        { 0.9f, 0.3f, true, hp, 9116.92f, 7106.977f, 0.0859799f },
        { -1.0f, 1.0f, true, lp, 20.0f, 80.0f, 0.0f },
        { 1.0f, 1.0f, true, hp, 18000.0f, 9000.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << ", resonance " << c.resonance);

        const auto descriptor = nebulor::fx::makeBipolarFilterDescriptor (c.amount);
        EXPECT_EQ (descriptor.active, c.active);
        EXPECT_EQ (descriptor.type, c.type);
        // Frequencies are checked to a relative 1e-5, the mix to an absolute 1e-5.
        EXPECT_NEAR (descriptor.cutoffHz, c.cutoffHz, c.cutoffHz * 1.0e-5f);
        EXPECT_NEAR (nebulor::fx::mapSharedPeakFrequency (c.amount), c.peakHz, c.peakHz * 1.0e-5f);
        EXPECT_NEAR (nebulor::fx::getSharedPeakMix (c.amount, c.resonance), c.mix, 1.0e-5f);
    }
}

TEST (EffectRackMapping, SweepsMoveOneWayAndMirrorAroundTheCentre)
{
    auto previousLowPass = std::numeric_limits<float>::infinity();
    auto previousHighPass = 0.0f;
    auto previousMix = 1.0f;

    // Starting at 0.002 skips the dead zone, whose descriptors report 18 kHz on both sides; from
    // 0.001 the high-pass check would fail.
    for (int step = 2; step <= 1000; ++step)
    {
        const auto magnitude = (float) step / 1000.0f;
        SCOPED_TRACE (testing::Message() << "magnitude " << magnitude);

        const auto lowPass = nebulor::fx::makeBipolarFilterDescriptor (-magnitude).cutoffHz;
        const auto highPass = nebulor::fx::makeBipolarFilterDescriptor (magnitude).cutoffHz;
        const auto mix = nebulor::fx::getSharedPeakMix (magnitude, 1.0f);

        // Turning away from the centre closes the low-pass and raises the high-pass.
        EXPECT_LE (lowPass, previousLowPass);
        EXPECT_GE (highPass, previousHighPass);

        // The peak fades out towards the ends once it has come in past the dead zone.
        if (magnitude > 0.031f)
        {
            EXPECT_LE (mix, previousMix);
        }

        // The mix must be exactly symmetric in sign, while the peak centre is lower on the
        // low-pass side (260.5 against 2763.5 Hz at 0.5 in the table).
        EXPECT_EQ (mix, nebulor::fx::getSharedPeakMix (-magnitude, 1.0f));
        EXPECT_LT (nebulor::fx::mapSharedPeakFrequency (-magnitude), nebulor::fx::mapSharedPeakFrequency (magnitude));

        previousLowPass = lowPass;
        previousHighPass = highPass;
        previousMix = mix;
    }
}

TEST_F (EffectRackProcessing, NeutralKnobPassesTheBlockBitForBit)
{
    // Give the filters some state first, so a neutral block that ran them would ring.
    processed (rack, makeNoise (2, blockSize, 1), { -0.5f, 1.0f });

    // All three amounts lie in the dead zone, where the table gives zero mix at any resonance, so
    // neither filter should touch the samples.
    for (const auto amount : { 0.0f, -0.001f, 0.001f })
    {
        for (const auto resonance : { 0.0f, 0.2f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "amount " << amount << ", resonance " << resonance);

            const auto input = makeNoise (2, blockSize, 2, 1.0f);
            EXPECT_TRUE (identical (processed (rack, input, { amount, resonance }), input));
        }
    }
}

TEST_F (EffectRackProcessing, NeutralBlockLeavesTheFilterStateAlone)
{
    const Settings active { -0.5f, 1.0f };
    EffectRack twin;
    twin.prepare (sampleRate, blockSize);

    const auto first = makeNoise (2, blockSize, 3);
    processed (rack, first, active);
    processed (twin, first, active);

    const auto neutral = makeNoise (2, blockSize, 4);
    // 0.001 is inside the dead zone, so this block must come out unchanged.
    EXPECT_TRUE (identical (processed (rack, neutral, { 0.001f, 1.0f }), neutral));

    // The rack carries on as if the neutral block never happened.
    const auto next = makeNoise (2, blockSize, 5);
    // The twin never saw the neutral block, so the outputs match only if that block neither ran
    // nor reset any filter.
    EXPECT_TRUE (identical (processed (rack, next, active), processed (twin, next, active)));
}

TEST_F (EffectRackProcessing, MatchesThePerSampleFormulaWithFreshFilters)
{
    const Settings cases[] = {
        { -0.9f, 1.0f },    // low-pass near 40 Hz: the peak must still hear the input
        { -0.5f, 0.7f },    // both paths, mix below the cap
        { 0.5f, 1.0f },     // high-pass with the peak above it
        { 0.9f, 0.3f },     // high peak centre
        { -0.02f, 1.0f },   // main filter alone
        { -0.0301f, 1.0f }, // mix at its cap
        { 1.0f, 1.0f },     // 18 kHz must reach the filter unchanged from 44.1 kHz up
        { -1.0f, 1.0f },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& settings : cases)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", amount " << settings.filterAmount << ", resonance " << settings.filterResonance);

            EffectRack fresh;
            fresh.prepare (rate, blockSize);
            ReferenceRack reference (rate);

            // Uneven block sizes check that state carries across blocks.
            for (const auto& [numSamples, seed] : { std::pair { 512, 10 }, { 37, 11 }, { 256, 12 } })
            {
                const auto input = makeNoise (2, numSamples, seed);
                EXPECT_LE (maxDifference (processed (fresh, input, settings), reference.process (input, settings)), 1.0e-5f);
            }
        }
    }
}

TEST_F (EffectRackProcessing, FollowsMovingSettingsAcrossBlocks)
{
    ReferenceRack reference (sampleRate);

    // The sequence passes through the neutral {0, 1} and the mix cap, so skipping and resuming the
    // filters is checked against the reference as well.
    const Settings sequence[] = { { -0.9f, 1.0f }, { 0.5f, 0.2f }, { 0.0f, 1.0f }, { 0.02f, 1.0f }, { -0.0301f, 1.0f }, { 1.0f, 0.5f }, { -0.3f, 0.8f } };

    auto seed = 20;

    for (const auto& settings : sequence)
    {
        SCOPED_TRACE (testing::Message() << "amount " << settings.filterAmount << ", resonance " << settings.filterResonance);

        const auto input = makeNoise (2, 128, seed++);
        EXPECT_LE (maxDifference (processed (rack, input, settings), reference.process (input, settings)), 1.0e-5f);
    }
}

TEST_F (EffectRackProcessing, MonoBufferProcessesItsOnlyChannelAsLeft)
{
    const Settings settings { -0.5f, 1.0f };
    EffectRack twin;
    twin.prepare (sampleRate, blockSize);

    const auto stereo = makeNoise (2, blockSize, 30);
    juce::AudioBuffer<float> mono (1, blockSize);
    // The mono buffer holds exactly the stereo input's left channel.
    mono.copyFrom (0, 0, stereo, 0, 0, blockSize);

    const auto monoOut = processed (rack, mono, settings);
    const auto stereoOut = processed (twin, stereo, settings);

    // The mono output must equal the stereo left output byte for byte, and the check below shows
    // the filter really ran.
    EXPECT_EQ (std::memcmp (monoOut.getReadPointer (0), stereoOut.getReadPointer (0), sizeof (float) * blockSize), 0);
    EXPECT_FALSE (identical (monoOut, mono));
}

TEST_F (EffectRackProcessing, ChannelsBeyondTheSecondAreUntouched)
{
    const Settings settings { -0.5f, 1.0f };
    EffectRack twin;
    twin.prepare (sampleRate, blockSize);

    const auto input = makeNoise (3, blockSize, 31);
    juce::AudioBuffer<float> firstTwo (2, blockSize);
    firstTwo.copyFrom (0, 0, input, 0, 0, blockSize);
    firstTwo.copyFrom (1, 0, input, 1, 0, blockSize);

    const auto output = processed (rack, input, settings);
    const auto expected = processed (twin, firstTwo, settings);

    // The first two channels must come out exactly as a two-channel rack would give them.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (output.getReadPointer (channel), expected.getReadPointer (channel), sizeof (float) * blockSize), 0) << channel;

    // The third channel must keep its input bytes unchanged.
    EXPECT_EQ (std::memcmp (output.getReadPointer (2), input.getReadPointer (2), sizeof (float) * blockSize), 0);
}

TEST_F (EffectRackProcessing, LowSampleRatesStayBelowNyquistAndFinite)
{
    // These reach or pass half of the lower rates: 18 kHz high-pass, 7-9 kHz peak centres.
    const Settings settings[] = { { 1.0f, 1.0f }, { 1.0f, 0.0f }, { 0.9f, 1.0f }, { 0.6f, 1.0f }, { -0.0301f, 1.0f }, { -1.0f, 1.0f } };

    for (const auto rate : { 22050.0, 8000.0 })
    {
        for (const auto& s : settings)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", amount " << s.filterAmount << ", resonance " << s.filterResonance);

            EffectRack lowRateRack;
            lowRateRack.prepare (rate, blockSize);

            for (int block = 0; block < 8; ++block)
            {
                const auto input = makeNoise (2, blockSize, 40 + block);
                const auto output = processed (lowRateRack, input, s);

                // Output that equals its input would mean the filters were switched off at this
                // rate.
                EXPECT_FALSE (identical (output, input));

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (output.getSample (channel, i)) && std::abs (output.getSample (channel, i)) < 50.0f)
                            << "block " << block << ", channel " << channel << ", sample " << i;
            }
        }
    }
}

TEST_F (EffectRackProcessing, ResetAndPrepareClearEveryFilter)
{
    const Settings settings { -0.5f, 1.0f };

    // Each entry pairs a name for the trace with an action that must leave the rack in the same
    // state as a newly prepared one.
    const std::pair<const char*, std::function<void (EffectRack&)>> clears[] = {
        { "reset", [] (EffectRack& r) { r.reset(); } },
        { "prepare", [] (EffectRack& r) { r.prepare (sampleRate, blockSize); } },
    };

    for (const auto& [name, clear] : clears)
    {
        SCOPED_TRACE (name);

        processed (rack, makeNoise (2, blockSize, 50, 1.0f), settings);
        clear (rack);

        EffectRack fresh;
        fresh.prepare (sampleRate, blockSize);

        const auto input = makeNoise (2, blockSize, 51);
        // After the clearing action the used rack must match a fresh one bit for bit.
        EXPECT_TRUE (identical (processed (rack, input, settings), processed (fresh, input, settings)));
    }
}

TEST_F (EffectRackProcessing, InvalidPrepareArgumentsFallBackTo44100)
{
    // 18 kHz is only a valid cutoff if the rate really fell back.
    const Settings settings { 1.0f, 1.0f };

    EffectRack expected;
    expected.prepare (44100.0, blockSize);
    const auto input = makeNoise (2, blockSize, 60);
    const auto expectedOutput = processed (expected, input, settings);

    // A zero and a negative rate, each with an invalid block size, must behave exactly like a rack
    // prepared at 44100.
    for (const auto& [rate, size] : { std::pair { 0.0, 0 }, { -48000.0, -1 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate << ", block size " << size);

        EffectRack fallback;
        fallback.prepare (rate, size);
        EXPECT_TRUE (identical (processed (fallback, input, settings), expectedOutput));
    }
}

TEST_F (EffectRackProcessing, BuffersWithoutSamplesOrChannelsAreLeftAlone)
{
    const Settings settings { -0.5f, 1.0f };
    EffectRack twin;
    twin.prepare (sampleRate, blockSize);

    // A zero-length buffer must keep its shape, and neither this nor the zero-channel buffer may
    // advance the filters, which the twin comparison below checks.
    juce::AudioBuffer<float> noSamples (2, 0);
    rack.process (noSamples, settings);
    EXPECT_EQ (noSamples.getNumChannels(), 2);
    EXPECT_EQ (noSamples.getNumSamples(), 0);

    juce::AudioBuffer<float> noChannels (0, blockSize);
    rack.process (noChannels, settings);

    const auto input = makeNoise (2, blockSize, 70);
    EXPECT_TRUE (identical (processed (rack, input, settings), processed (twin, input, settings)));
}

namespace
{
float getPeak (const juce::AudioBuffer<float>& buffer)
{
    // Reads channels 0 and 1 only, so callers must pass buffers with at least two channels.
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}
} // namespace

TEST (EffectRackSilence, ATailAfterLoudInputDecaysToExactlyZero)
{
    // Low cutoffs at high rates are where a flushed state stalls just above the
    // smallest normal float instead of reaching 0.
    const struct
    {
        double rate;
        Settings settings;
    } cases[] = {
        { 48000.0, { -1.0f, 1.0f } },
        { 48000.0, { 1.0f, 0.0f } },
        { 48000.0, { -0.5f, 1.0f } },
        { 192000.0, { -1.0f, 1.0f } },
        { 192000.0, { 0.04f, 1.0f } },
        { 44100.0, { 0.5f, 0.3f } },
    };

    // Denormal flushing stays on for the whole test, which is the condition the cases are about.
    const juce::ScopedNoDenormals noDenormals;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, amount " << c.settings.filterAmount);
        constexpr int block = 512;
        EffectRack rack;
        rack.prepare (c.rate, block);
        processed (rack, makeNoise (2, block, 7, 1.0f), c.settings);

        juce::AudioBuffer<float> silence (2, block);
        auto blocksUntilZero = -1;

        // The limit is 60 seconds of audio: 5625 blocks at 48 kHz, 22500 at 192 kHz; the loop ends
        // at the first all-zero block.
        for (int i = 0; i < (int) (60.0 * c.rate) / block && blocksUntilZero < 0; ++i)
        {
            // process works in place, so the buffer must be cleared again to feed true silence
            // each time.
            silence.clear();
            rack.process (silence, c.settings);

            if (juce::exactlyEqual (getPeak (silence), 0.0f))
                blocksUntilZero = i;
        }

        ASSERT_GE (blocksUntilZero, 0) << "the tail never reached 0";

        // And stays there.
        for (int i = 0; i < 100; ++i)
        {
            silence.clear();
            rack.process (silence, c.settings);
            // Exact zero for 100 further blocks, 51200 samples, so the state cannot creep back
            // above zero.
            ASSERT_EQ (getPeak (silence), 0.0f);
        }
    }
}
