/*
 * Checks the processor's host-facing description, the output layouts it accepts, its sample-rate
 * fallback and the silent output of each block. The remaining tests use the PreparedProcessor
 * fixture, which runs 512-sample blocks at 44.1 kHz according to its comment. These tests check
 * that start, length, pitch and morph values ramp over 30 ms and that resetting the smoothing
 * jumps them at the next block. They also check what the effective getters return for slot indices
 * outside the four slots, and that the morph Y axis is read inverted.
 */
#include "TestHelpers.h"

#include <cmath>

using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;

TEST (ProcessorLifecycle, IdentifiesItselfToTheHost)
{
    NebulorAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tavrolith_v1.0");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // There is no input bus and exactly one output bus, which is named "Output", stereo by default
    // and enabled.
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (ProcessorLifecycle, AcceptsOnlyMonoOrStereoOutput)
{
    NebulorAudioProcessor processor;

    struct Case
    {
        juce::AudioChannelSet set;
        bool supported;
    };

    // Only a single mono or stereo output bus is accepted; 5.1, quadraphonic and disabled layouts
    // are rejected.
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.set.getDescription();
    }
}

TEST (ProcessorLifecycle, MissingSampleRateFallsBackTo44100)
{
    NebulorAudioProcessor processor;

    // A zero or negative sample rate is replaced by 44100, and preparing always marks the sequence
    // dirty.
    processor.prepareToPlay (0.0, 512);
    EXPECT_DOUBLE_EQ (processor.getCurrentSampleRate(), 44100.0);
    EXPECT_TRUE (processor.isSequenceDirty());

    processor.prepareToPlay (-48000.0, 512);
    EXPECT_DOUBLE_EQ (processor.getCurrentSampleRate(), 44100.0);

    // A valid rate is taken as given, so an earlier fallback does not persist.
    processor.prepareToPlay (96000.0, 64);
    EXPECT_DOUBLE_EQ (processor.getCurrentSampleRate(), 96000.0);
}

TEST_F (PreparedProcessor, EveryBlockIsSilentAndConsumesTheMidi)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        // The buffer is refilled with 0.5 before every block, so the silence shows that
        // processBlock clears it.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 0.5f);

        // Events are added again each time because the previous block left the MIDI buffer empty.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 100);
        processor.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f) << "block " << block;
        EXPECT_TRUE (midi.isEmpty());
    }
}

TEST_F (PreparedProcessor, StructuralValuesRampOverThirtyMillisecondsInWholeBlocks)
{
    // 0.03 s at 44.1 kHz is 1323 samples: two 512-sample blocks are on the way, the third arrives.
    setPlainValue (processor, "slot1Start", 0.5f);
    setPlainValue (processor, "globalPitch", 12.0f);

    processBlocks (1);
    // A linear ramp after 512 of 1323 samples gives 0.5 * 512 / 1323 ≈ 0.1935 for the start and 12
    // * 512 / 1323 ≈ 4.644 for pitch. Slot 2 was not touched, so it stays at 0.
    EXPECT_NEAR (processor.getEffectiveStartNormalised (0), 0.5 * 512.0 / 1323.0, 1.0e-6);
    EXPECT_NEAR (processor.getEffectiveGlobalPitchSemitones(), 12.0 * 512.0 / 1323.0, 1.0e-5);
    EXPECT_DOUBLE_EQ (processor.getEffectiveStartNormalised (1), 0.0);

    processBlocks (1);
    // After 1024 samples, the start is 0.5 * 1024 / 1323 ≈ 0.387.
    EXPECT_NEAR (processor.getEffectiveStartNormalised (0), 0.5 * 1024.0 / 1323.0, 1.0e-6);

    processBlocks (1);
    // At 1536 samples the ramp has passed 1323, so it lands exactly on the target and the
    // effective value equals the parameter value.
    EXPECT_DOUBLE_EQ (processor.getEffectiveStartNormalised (0), processor.getStartNormalised (0));
    EXPECT_NEAR (processor.getEffectiveStartNormalised (0), 0.5, 1.0e-6);
    EXPECT_NEAR (processor.getEffectiveGlobalPitchSemitones(), 12.0, 1.0e-6);
}

TEST_F (PreparedProcessor, SmoothingResetJumpsAtTheNextBlock)
{
    setPlainValue (processor, "slot2Length", 0.05f);
    setPlainValue (processor, "slot3Pitch", -24.0f);
    setPlainValue (processor, "morphX", 1.0f);
    setPlainValue (processor, "morphY", 1.0f);

    processor.resetStructuralParameterSmoothing();

    // Nothing moves until the audio thread gets to it between two blocks.
    EXPECT_NEAR (processor.getEffectiveLengthSeconds (1), 0.01, 1.0e-6);

    processBlocks (1, 16);
    EXPECT_NEAR (processor.getEffectiveLengthSeconds (1), 0.05, 1.0e-6);
    EXPECT_DOUBLE_EQ (processor.getEffectivePitchSemitones (2), -24.0);
    EXPECT_FLOAT_EQ (processor.getEffectiveMorphPosition().x, 1.0f);
    // morphY set to 1 reads back as 0 because the Y axis is inverted.
    EXPECT_FLOAT_EQ (processor.getEffectiveMorphPosition().y, 0.0f);
}

TEST_F (PreparedProcessor, EffectiveGettersGiveNeutralValuesForUnknownSlots)
{
    processBlocks (1);

    EXPECT_DOUBLE_EQ (processor.getEffectiveStartNormalised (-1), 0.0);
    // Out-of-range slots give start 0, length 0.002 s and pitch 0.
    EXPECT_DOUBLE_EQ (processor.getEffectiveLengthSeconds (4), 0.002);
    EXPECT_DOUBLE_EQ (processor.getEffectivePitchSemitones (4), 0.0);

    // An empty slot lets the length run up to the longest slice.
    setPlainValue (processor, "slot1Length", 0.07f);
    processor.resetStructuralParameterSmoothing();
    processBlocks (1);
    EXPECT_NEAR (processor.getEffectiveLengthSeconds (0), 0.07, 1.0e-6);
}

TEST_F (PreparedProcessor, MorphPositionIsReadUpsideDown)
{
    // Y is read as 1 - morphY, so 0.25 becomes 0.75 while X is unchanged; the effective value
    // matches once smoothing is reset.
    setPlainValue (processor, "morphX", 0.25f);
    setPlainValue (processor, "morphY", 0.25f);

    EXPECT_FLOAT_EQ (processor.getMorphPosition().x, 0.25f);
    EXPECT_FLOAT_EQ (processor.getMorphPosition().y, 0.75f);

    processor.resetStructuralParameterSmoothing();
    processBlocks (1);
    EXPECT_FLOAT_EQ (processor.getEffectiveMorphPosition().x, 0.25f);
    EXPECT_FLOAT_EQ (processor.getEffectiveMorphPosition().y, 0.75f);
}
