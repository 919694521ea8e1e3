/*
 * Checks the values the processor resolves from its parameters, per slot and for the whole engine,
 * as read back through getResolvedSlotPlaybackParameters and getResolvedGlobalPlaybackParameters.
 * The fixture writes mono test sounds at 10 kHz, so a sample's length in seconds is its frame
 * count over 10000. It plays notes through processBlock and settles values by resetting structural
 * smoothing and running one 16-sample block. Between them the cases pin the source span (length
 * times the pitch ratio), the refitting of start, the 2 ms floor, the overlap and pitch clamps,
 * the fm merge curve and the defaults for out-of-range slots.
 */
#include "TestHelpers.h"
#include "TestSounds.h"

using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
// PreparedProcessor supplies the prepared processor, its sampleRate and blockSize, and
// processBlocks.
class ResolvedValues : public PreparedProcessor
{
protected:
    void loadDuration (int slot, double seconds)
    {
        // At 10 kHz, 1.0 s becomes 10000 frames and 0.05 s becomes 500. The file name comes from
        // the frame count.
        const auto frames = (int) std::lround (seconds * 10000.0);
        ASSERT_TRUE (processor.loadSampleForSlot (slot, sounds.write ("r" + juce::String (frames) + ".wav", 10000.0, 1, frames)).wasOk());
    }

    void settle()
    {
        processor.resetStructuralParameterSmoothing();
        // One block of 16 samples after the smoothing reset, so the resolved values reflect what
        // was set just before.
        processBlocks (1, 16);
    }

    void playNote (int note)
    {
        // A 16-sample stereo block with a note-on at its first sample. No note-off follows, so the
        // note stays held for the settle() after it.
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
    }

    TestSoundFolder sounds;
};
} // namespace

TEST_F (ResolvedValues, SpanFollowsSlotPitchAndNote)
{
    loadDuration (0, 1.0);
    setPlainValue (processor, "slot1Pitch", 12.0f);
    setPlainValue (processor, "slot1Length", 0.01f);
    playNote (72);
    settle();

    const auto resolved = processor.getResolvedSlotPlaybackParameters (0);
    // Slot pitch 12 plus note 72 gives 24 semitones here: 0.01 × 2^(24/12) = 0.04. pitchSemitones
    // reports only the slot's 12.
    EXPECT_NEAR (resolved.sourceSpanSeconds, 0.04, 1.0e-6);
    EXPECT_NEAR (resolved.lengthSeconds, 0.01, 1.0e-6);
    EXPECT_NEAR (resolved.pitchSemitones, 12.0, 1.0e-6);
}

TEST_F (ResolvedValues, WithoutANoteTheRootNoteDoesNotMatter)
{
    loadDuration (0, 1.0);
    setPlainValue (processor, "globalRootNote", 24.0f);
    setPlainValue (processor, "slot1Length", 0.02f);
    settle();

    // With no note held, a root of 24 changes nothing: the span equals the 0.02 length, a pitch
    // ratio of 1.
    EXPECT_NEAR (processor.getResolvedSlotPlaybackParameters (0).sourceSpanSeconds, 0.02, 1.0e-6);
}

TEST_F (ResolvedValues, StartIsRefitSoOnePassFitsTheSample)
{
    loadDuration (0, 0.05);
    setPlainValue (processor, "slot1Start", 0.5f);
    setPlainValue (processor, "slot1Length", 0.02f);
    setPlainValue (processor, "slot1Pitch", 12.0f);
    settle();

    const auto resolved = processor.getResolvedSlotPlaybackParameters (0);
    // Span is 0.02 × 2 = 0.04 s. From start 0.5 of a 0.05 s sample it would end at 0.065 s, so
    // start moves back to (0.05 − 0.04) / 0.05 = 0.2.
    EXPECT_NEAR (resolved.sourceSpanSeconds, 0.04, 1.0e-6);
    EXPECT_NEAR (resolved.startNormalised, 0.2, 1.0e-6);
}

TEST_F (ResolvedValues, SliceLimitsFollowTheSample)
{
    struct Case
    {
        const char* what;
        double duration; // 0: empty slot
        float start, length, pitch;
        double startNormalised, lengthSeconds, span;
    };

    // First case: start is capped at 1 − 0.002 / 0.05 = 0.96, and the length shrinks to the 2 ms
    // floor. Empty slots start at 0. 0.004 × 4 = 0.016, while 0.004 / 4 = 0.001 is raised to the
    // 0.002 floor.
    const Case cases[] = {
        { "start at the limit leaves the shortest slice", 0.05, 0.98f, 0.05f, 0.0f, 0.96, 0.002, 0.002 },
        { "very short sample starts at 0", 0.002, 0.5f, 0.01f, 0.0f, 0.0, 0.002, 0.002 },
        { "empty slot pitched up two octaves", 0.0, 0.7f, 0.004f, 24.0f, 0.0, 0.004, 0.016 },
        { "empty slot, pitched down to the floor", 0.0, 0.0f, 0.004f, -24.0f, 0.0, 0.004, 0.002 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so no slot state carries over. Slot index 1 goes with the
        // "slot2" parameter IDs.
        NebulorAudioProcessor fresh;
        fresh.prepareToPlay (sampleRate, blockSize);

        // A duration of 0 leaves the slot empty.
        if (c.duration > 0.0)
        {
            const auto frames = (int) std::lround (c.duration * 10000.0);
            ASSERT_TRUE (fresh.loadSampleForSlot (1, sounds.write ("c" + juce::String (frames) + ".wav", 10000.0, 1, frames)).wasOk());
        }

        setPlainValue (fresh, "slot2Start", c.start);
        setPlainValue (fresh, "slot2Length", c.length);
        setPlainValue (fresh, "slot2Pitch", c.pitch);
        fresh.resetStructuralParameterSmoothing();
        juce::AudioBuffer<float> buffer (2, 16);
        juce::MidiBuffer midi;
        fresh.processBlock (buffer, midi);

        const auto resolved = fresh.getResolvedSlotPlaybackParameters (1);
        EXPECT_NEAR (resolved.startNormalised, c.startNormalised, 1.0e-6) << c.what;
        EXPECT_NEAR (resolved.lengthSeconds, c.lengthSeconds, 1.0e-6) << c.what;
        EXPECT_NEAR (resolved.sourceSpanSeconds, c.span, 1.0e-6) << c.what;
    }
}

TEST_F (ResolvedValues, UnknownSlotsGiveTheDefaults)
{
    // Both indices fall outside slots 0 to 3.
    for (const int slot : { -1, 4 })
    {
        const auto resolved = processor.getResolvedSlotPlaybackParameters (slot);
        EXPECT_DOUBLE_EQ (resolved.sourceSpanSeconds, 0.002);
        EXPECT_DOUBLE_EQ (resolved.lengthSeconds, 0.002);
        EXPECT_DOUBLE_EQ (resolved.filterResonance, 0.2);
        EXPECT_DOUBLE_EQ (resolved.width, 1.0);
        EXPECT_DOUBLE_EQ (resolved.level, 0.85);
    }
}

TEST_F (ResolvedValues, SlotAmountsPassThroughAndMorphInTheirRanges)
{
    setPlainValue (processor, "slot3Filter", -0.4f);
    setPlainValue (processor, "slot3FilterResonance", 0.7f);
    setPlainValue (processor, "slot3Pan", -0.5f);
    setPlainValue (processor, "slot3FadeIn", 0.3f);
    setPlainValue (processor, "slot3Level", 0.6f);

    // Corner top-left holds width 2 (normalised 1); the pad sits there.
    setPlainValue (processor, "slot3Width", 2.0f);
    // Assigning captures width 2 into corner 0. The pad at (0, 1) then resolves to 2, not to the
    // live 0.5 set next.
    processor.setMorphTargetAssigned (0, nebulor::morph::s3Width, true);
    setPlainValue (processor, "slot3Width", 0.5f);
    setPlainValue (processor, "morphX", 0.0f);
    setPlainValue (processor, "morphY", 1.0f);
    settle();

    const auto resolved = processor.getResolvedSlotPlaybackParameters (2);
    EXPECT_NEAR (resolved.filterAmount, -0.4, 1.0e-6);
    EXPECT_NEAR (resolved.filterResonance, 0.7, 1.0e-6);
    EXPECT_NEAR (resolved.pan, -0.5, 1.0e-6);
    EXPECT_NEAR (resolved.fadeInAmount, 0.3, 1.0e-6);
    EXPECT_NEAR (resolved.level, 0.6, 1.0e-6);
    EXPECT_NEAR (resolved.width, 2.0, 1.0e-6);
}

TEST_F (ResolvedValues, GlobalOverlapIsLimitedToEightTenths)
{
    // Plain values beyond ±0.8 come back as ±0.8; 0.5 passes through unchanged.
    for (const auto& [plain, resolved] : { std::pair { 1.4f, 0.8 }, std::pair { -1.4f, -0.8 }, std::pair { 0.5f, 0.5 } })
    {
        setPlainValue (processor, "globalOverlap", plain);
        EXPECT_NEAR (processor.getResolvedGlobalPlaybackParameters().globalOverlap, resolved, 1.0e-6) << plain;
    }
}

TEST_F (ResolvedValues, FmMergeFollowsItsCurve)
{
    struct Case
    {
        float parameter;
        double amount;
        bool active;
    };

    // A parameter of 0.07 already gives a nonzero amount yet stays inactive; 0.1 is the first case
    // reported active. The ends are fixed: 0 gives 0 and 1 gives 1.
    const Case cases[] = { { 0.0f, 0.0, false }, { 0.02f, 0.0, false }, { 0.07f, 0.0000986, false }, { 0.1f, 0.000423, true }, { 0.5f, 0.1094, true }, { 1.0f, 1.0, true } };

    for (const auto& c : cases)
    {
        setPlainValue (processor, "fmMergeAmount", c.parameter);
        const auto resolved = processor.getResolvedGlobalPlaybackParameters();
        // The tolerance is 1% of the expected amount plus 1e-9, so the zero cases must come out as
        // practically zero.
        EXPECT_NEAR (resolved.fmMergeAmount, c.amount, c.amount * 0.01 + 1.0e-9) << c.parameter;
        EXPECT_EQ (resolved.fmMergeActive, c.active) << c.parameter;
    }
}

TEST_F (ResolvedValues, GlobalRecordCarriesTheSwitchesAndFilter)
{
    setPlainValue (processor, "filterCutoff", 0.25f);
    setPlainValue (processor, "filterResonance", 0.6f);
    setPlainValue (processor, "globalRootNote", 48.0f);
    setPlainValue (processor, "globalPitch", -5.0f);
    setPlainValue (processor, "shimmerEnabled", 1.0f);
    setPlainValue (processor, "randomOrderEnabled", 1.0f);
    setPlainValue (processor, "pitchEnvAmount", -12.0f);
    settle();

    const auto resolved = processor.getResolvedGlobalPlaybackParameters();
    EXPECT_NEAR (resolved.filterAmount, 0.25, 1.0e-6);
    EXPECT_NEAR (resolved.filterResonance, 0.6, 1.0e-6);
    EXPECT_EQ (resolved.rootMidiNote, 48);
    EXPECT_NEAR (resolved.globalPitchSemitones, -5.0, 1.0e-6);
    EXPECT_TRUE (resolved.shimmerEnabled);
    EXPECT_TRUE (resolved.randomOrderEnabled);
    EXPECT_NEAR (resolved.pitchEnvelopeAmountSemitones, -12.0, 1.0e-6);
}

TEST (PitchRatio, IsClampedToFourOctaves)
{
    // The ratio is 2^(semitones / 12), limited to ±48 semitones: 100 gives 16 and −100 gives 1/16.
    EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getPitchRatioForSemitones (0.0), 1.0);
    EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getPitchRatioForSemitones (12.0), 2.0);
    EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getPitchRatioForSemitones (-24.0), 0.25);
    EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getPitchRatioForSemitones (100.0), 16.0);
    EXPECT_DOUBLE_EQ (NebulorAudioProcessor::getPitchRatioForSemitones (-100.0), 1.0 / 16.0);
}
