/*
 * Checks the processor's typed getters against the parameters behind them. It covers the defaults
 * of a fresh instance, neutral results for out-of-range slot and step indexes, and plain values
 * read back after setPlainValue. It also checks that boolean switches follow their parameters.
 * Each test builds a bare processor of its own instead of the prepared fixture.
 */
#include "TestHelpers.h"

using tavrolith::test::setPlainValue;

TEST (ParameterAccess, FreshInstanceReadsTheDefaults)
{
    NebulorAudioProcessor processor;

    EXPECT_EQ (processor.getPlayMatrixLength(), 8);
    EXPECT_EQ (processor.getGlobalRootMidiNote(), 60);
    EXPECT_FLOAT_EQ (processor.getMasterGain(), 0.8f);
    EXPECT_FALSE (processor.isShimmerEnabled());
    EXPECT_FALSE (processor.isRandomOrderEnabled());

    // The 16 steps repeat the pattern 1, 3, 5, 7, so step 5 reads expectedSteps[1], which is 3.
    const int expectedSteps[] = { 1, 3, 5, 7 };
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (processor.getPlayMatrixStepState (step), expectedSteps[step % 4]) << "step " << step;

    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_TRUE (processor.isSlotEnabled (slot));
        EXPECT_FALSE (processor.isReverseEnabled (slot));
        EXPECT_DOUBLE_EQ (processor.getWidth (slot), 1.0);
        // Level and resonance defaults are stored as floats, so they are compared with a tolerance
        // rather than exactly.
        EXPECT_NEAR (processor.getLevel (slot), 0.85, 1.0e-6);
        EXPECT_NEAR (processor.getSlotFilterResonance (slot), 0.2, 1.0e-6);
    }

    EXPECT_NEAR (processor.getAmpAttackSeconds(), 0.004, 1.0e-6);
    EXPECT_NEAR (processor.getAmpDecaySeconds(), 0.22, 1.0e-6);
    EXPECT_NEAR (processor.getAmpSustainLevel(), 0.68, 1.0e-6);
    EXPECT_NEAR (processor.getAmpReleaseSeconds(), 0.18, 1.0e-6);
    EXPECT_NEAR (processor.getPitchAttackSeconds(), 0.002, 1.0e-6);
    EXPECT_NEAR (processor.getPitchDecaySeconds(), 0.16, 1.0e-6);
    EXPECT_DOUBLE_EQ (processor.getPitchSustainLevel(), 0.0);
    EXPECT_NEAR (processor.getPitchReleaseSeconds(), 0.12, 1.0e-6);
}

TEST (ParameterAccess, IndexesOutsideTheirRangeGiveNeutralValues)
{
    NebulorAudioProcessor processor;

    // Slot index 4 and -1 report disabled instead of reading past the four slots.
    EXPECT_FALSE (processor.isSlotEnabled (4));
    EXPECT_FALSE (processor.isSlotEnabled (-1));
    EXPECT_FALSE (processor.isReverseEnabled (-1));
    // Step states outside 0..15 read 0, for both the live getter and the stored one.
    EXPECT_EQ (processor.getPlayMatrixStepState (16), 0);
    EXPECT_EQ (processor.getPlayMatrixStepState (-1), 0);
    EXPECT_EQ (processor.getStoredPlayMatrixStepState (16), 0);
    // Pan outside the slots reads the centre value, 0.0.
    EXPECT_DOUBLE_EQ (processor.getPan (4), 0.0);
}

TEST (ParameterAccess, TypedGettersFollowTheParameters)
{
    NebulorAudioProcessor processor;

    struct Case
    {
        juce::String id;
        float plain;
        // The lambdas capture the processor by reference, so the cases are only usable while this
        // processor lives.
        std::function<double()> read;
        double expected;
    };

    // Several values sit on range ends, such as globalOverlap -1.4, slot3Pan -1 and slot4Width 2.
    // Ids number steps and slots from 1 while getters index from 0, so playMatrixStep3 is read
    // with index 2 and slot2Pitch with index 1.
    const Case cases[] = {
        { "masterGain", 1.25f, [&] { return (double) processor.getMasterGain(); }, 1.25 },
        { "globalOverlap", -1.4f, [&] { return processor.getGlobalOverlapSeconds(); }, -1.4 },
        { "filterCutoff", -0.5f, [&] { return processor.getFilterAmount(); }, -0.5 },
        { "filterResonance", 0.9f, [&] { return processor.getFilterResonance(); }, 0.9 },
        { "pitchEnvAmount", 12.0f, [&] { return processor.getPitchEnvelopeAmountSemitones(); }, 12.0 },
        { "globalPitch", -7.0f, [&] { return processor.getGlobalPitchSemitones(); }, -7.0 },
        { "fmMergeAmount", 0.3f, [&] { return processor.getFmMergeAmount(); }, 0.3 },
        { "ampRelease", 2.0f, [&] { return processor.getAmpReleaseSeconds(); }, 2.0 },
        { "globalRootNote", 84.0f, [&] { return (double) processor.getGlobalRootMidiNote(); }, 84.0 },
        { "playMatrixLength", 16.0f, [&] { return (double) processor.getPlayMatrixLength(); }, 16.0 },
        { "playMatrixStep3", 8.0f, [&] { return (double) processor.getPlayMatrixStepState (2); }, 8.0 },
        { "slot2Pitch", 24.0f, [&] { return processor.getPitchSemitones (1); }, 24.0 },
        { "slot3Filter", 0.75f, [&] { return processor.getSlotFilterAmount (2); }, 0.75 },
        { "slot4Bitcrusher", 0.5f, [&] { return processor.getBitcrusherAmount (3); }, 0.5 },
        { "slot1Ring", 0.25f, [&] { return processor.getRingModAmount (0); }, 0.25 },
        { "slot1Noise", 0.125f, [&] { return processor.getNoiseAmount (0); }, 0.125 },
        { "slot2SlotFlanger", 0.6f, [&] { return processor.getSlotFlangerAmount (1); }, 0.6 },
        { "slot3Pan", -1.0f, [&] { return processor.getPan (2); }, -1.0 },
        { "slot4Width", 2.0f, [&] { return processor.getWidth (3); }, 2.0 },
        { "slot1Phase", 1.0f, [&] { return processor.getPhaseAmount (0); }, 1.0 },
        { "slot2FadeIn", 0.5f, [&] { return processor.getFadeInAmount (1); }, 0.5 },
        { "slot3FadeOut", 0.4f, [&] { return processor.getFadeOutAmount (2); }, 0.4 },
        { "slot4Level", 0.1f, [&] { return processor.getLevel (3); }, 0.1 },
    };

    for (const auto& c : cases)
    {
        setPlainValue (processor, c.id, c.plain);
        // The tolerance absorbs the float rounding between the plain value written and the double
        // the getter returns.
        EXPECT_NEAR (c.read(), c.expected, 1.0e-5) << c.id;
    }
}

TEST (ParameterAccess, SwitchesFollowTheirParameters)
{
    NebulorAudioProcessor processor;

    // A plain 0 or 1 sets each switch, and every other switch keeps its default, e.g. slot 1 stays
    // enabled.
    setPlainValue (processor, "slot3Enabled", 0.0f);
    setPlainValue (processor, "slot2Reverse", 1.0f);
    setPlainValue (processor, "shimmerEnabled", 1.0f);
    setPlainValue (processor, "randomOrderEnabled", 1.0f);

    EXPECT_TRUE (processor.isSlotEnabled (0));
    EXPECT_FALSE (processor.isSlotEnabled (2));
    EXPECT_TRUE (processor.isReverseEnabled (1));
    EXPECT_FALSE (processor.isReverseEnabled (0));
    EXPECT_TRUE (processor.isShimmerEnabled());
    EXPECT_TRUE (processor.isRandomOrderEnabled());
}
