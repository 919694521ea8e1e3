/*
 * Checks how the processor limits each slot's start and length against the sample loaded into it,
 * using a fixture that writes test sounds of exact durations and loads them. With no sample, and
 * for slot indices -1 and 4, the limits are the parameters' own ranges. With a sample, the start
 * may go no further than leaves 0.002 s, the length is at most what remains after the start, and
 * no effective length falls below 0.002 s. Raw parameter values beyond the limits stay as written,
 * while the getters and the smoothed effective values read them clamped.
 */
#include "TestHelpers.h"
#include "TestSounds.h"

using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
class TrimLimits : public PreparedProcessor
{
protected:
    // At 10 kHz every duration below is a whole number of frames.
    void loadDuration (int slot, double seconds, double rate = 10000.0)
    {
        // Rounded, not truncated, so a product that lands just under a whole number still gives
        // the intended frame count, e.g. 0.001 s at 10 kHz gives 10 frames.
        const auto frames = (int) std::lround (seconds * rate);
        // The name carries the frame count and rate, so different durations write different files.
        const auto file = sounds.write ("d" + juce::String (frames) + "_" + juce::String (rate) + ".wav", rate, 1, frames);
        // An ASSERT inside a void helper ends only the helper, so after a failed load the calling
        // test runs on and reports its own expectations.
        ASSERT_TRUE (processor.loadSampleForSlot (slot, file).wasOk());
    }

    TestSoundFolder sounds;
};
} // namespace

TEST_F (TrimLimits, EmptySlotsUseTheParameterRanges)
{
    setPlainValue (processor, "slot1Start", 0.9f);
    setPlainValue (processor, "slot1Length", 0.05f);

    // 0.98 and 0.07 are the parameters' maxima; the 0.9 start set above reads back unchanged
    // because an empty slot clamps nothing.
    EXPECT_DOUBLE_EQ (processor.getMaximumStartNormalisedForSlot (0), 0.98);
    EXPECT_DOUBLE_EQ (processor.getMaximumLengthSecondsForSlot (0), 0.07);
    EXPECT_NEAR (processor.getStartNormalised (0), 0.9, 1.0e-6);
    EXPECT_NEAR (processor.getLengthSeconds (0), 0.05, 1.0e-6);
    EXPECT_EQ (processor.getTrimmedSampleRange (0), juce::Range<double>());

    // Indices either side of the four slots get the same answers as an empty slot instead of
    // failing.
    for (const int slot : { -1, 4 })
    {
        EXPECT_DOUBLE_EQ (processor.getMaximumStartNormalisedForSlot (slot), 0.98);
        EXPECT_DOUBLE_EQ (processor.getMaximumLengthSecondsForSlot (slot), 0.07);
        EXPECT_EQ (processor.getTrimmedSampleRange (slot), juce::Range<double>());
    }
}

TEST_F (TrimLimits, MaximumStartLeavesOneShortestSlice)
{
    struct Case
    {
        double duration;
        double maximumStart;
    };

    // Each maximum keeps 0.002 s after the start: for 0.05 s, 1 − 0.002 / 0.05 = 0.96, and for
    // 0.004 s it gives 0.5. For 1.0 s it would allow 0.998 but is held at the parameter's 0.98. At
    // 0.002 s and shorter no later start fits, so the maximum is 0.
    const Case cases[] = { { 1.0, 0.98 }, { 0.1, 0.98 }, { 0.05, 0.96 }, { 0.004, 0.5 }, { 0.002, 0.0 }, { 0.001, 0.0 } };

    for (const auto& c : cases)
    {
        loadDuration (0, c.duration);
        EXPECT_NEAR (processor.getMaximumStartNormalisedForSlot (0), c.maximumStart, 1.0e-12) << "duration " << c.duration;
    }
}

TEST_F (TrimLimits, MaximumLengthIsTheAudioLeftAfterTheStart)
{
    struct Case
    {
        double duration;
        float start;
        double maximumLength;
    };

    // 1.0 s from 0.98 leaves 0.02 s; 10 s would leave 0.2 s but is capped at 0.07; 0.05 s from 0.5
    // leaves 0.025 s; a 0.001 s sample still allows the 0.002 s shortest slice.
    const Case cases[] = {
        { 1.0, 0.98f, 0.02 },
        { 10.0, 0.98f, 0.07 },
        { 0.001, 0.0f, 0.002 },
        { 0.05, 0.5f, 0.025 },
    };

    for (const auto& c : cases)
    {
        loadDuration (0, c.duration);
        setPlainValue (processor, "slot1Start", c.start);
        EXPECT_NEAR (processor.getMaximumLengthSecondsForSlot (0), c.maximumLength, 1.0e-6) << "duration " << c.duration;
    }
}

TEST_F (TrimLimits, RawValuesAboveTheLimitsReadAsTheLimits)
{
    loadDuration (0, 0.05);
    setPlainValue (processor, "slot1Start", 0.98f);
    setPlainValue (processor, "slot1Length", 0.07f);

    // A start of 0.98 on a 0.05 s sample reads as its 0.96 limit, and a length of 0.07 s reads as
    // the 0.002 s left after that start.
    EXPECT_NEAR (processor.getStartNormalised (0), 0.96, 1.0e-12);
    EXPECT_NEAR (processor.getLengthSeconds (0), 0.002, 1.0e-9);

    // The parameters keep what the host wrote.
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("slot1Start")->load(), 0.98f, 1.0e-6f);
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("slot1Length")->load(), 0.07f, 1.0e-6f);
}

TEST_F (TrimLimits, SliceInSourceFramesKeepsFractionalEnds)
{
    struct Case
    {
        double rate;
        int frames;
        float start;
        float length;
        double expectedStart;
        double expectedEnd;
    };

    // 44100 frames from 0.5 for 0.01 s end at 22050 + 441. The 44-frame sample's 0.002 s would
    // reach 88.2 frames but stops at 44. The 48 kHz case ends at 1200 + about 484.8, a fractional
    // frame that is kept.
    const Case cases[] = {
        { 44100.0, 44100, 0.5f, 0.01f, 22050.0, 22491.0 },
        { 44100.0, 44, 0.0f, 0.002f, 0.0, 44.0 },
        { 48000.0, 4800, 0.25f, 0.0101f, 1200.0, 1200.0 + 0.0101f * 48000.0 },
    };

    for (const auto& c : cases)
    {
        const auto file = sounds.write ("range" + juce::String (c.frames) + ".wav", c.rate, 1, c.frames);
        ASSERT_TRUE (processor.loadSampleForSlot (3, file).wasOk());
        setPlainValue (processor, "slot4Start", c.start);
        setPlainValue (processor, "slot4Length", c.length);

        const auto range = processor.getTrimmedSampleRange (3);
        EXPECT_NEAR (range.getStart(), c.expectedStart, 0.01) << c.frames;
        EXPECT_NEAR (range.getEnd(), c.expectedEnd, 0.01) << c.frames;
    }
}

TEST_F (TrimLimits, EffectiveLengthNeverDropsBelowTheShortestSlice)
{
    // 0.05 s started at its 0.96 limit leaves 0.002 s; a 0.001 s sample leaves less than that.
    loadDuration (0, 0.05);
    loadDuration (1, 0.001);
    setPlainValue (processor, "slot1Start", 0.98f);
    setPlainValue (processor, "slot1Length", 0.07f);
    setPlainValue (processor, "slot2Length", 0.07f);
    // The smoothing is reset so that a single block already reports the clamped targets.
    processor.resetStructuralParameterSmoothing();
    processBlocks (1);

    EXPECT_NEAR (processor.getEffectiveStartNormalised (0), 0.96, 1.0e-12);
    EXPECT_NEAR (processor.getEffectiveLengthSeconds (0), 0.002, 1.0e-9);
    // Slot 2's 0.001 s sample holds only 0.001 s of audio, yet its effective length is still 0.002
    // s.
    EXPECT_NEAR (processor.getEffectiveLengthSeconds (1), 0.002, 1.0e-9);
}

TEST_F (TrimLimits, ASuccessfulLoadMakesTheSmoothedValuesJump)
{
    setPlainValue (processor, "slot1Start", 0.5f);
    loadDuration (0, 1.0);
    processBlocks (1);

    // No smoothing reset is called here, so reading 0.5 after one block shows that the load itself
    // made the smoothed start jump to its target.
    EXPECT_NEAR (processor.getEffectiveStartNormalised (0), 0.5, 1.0e-6);
}
