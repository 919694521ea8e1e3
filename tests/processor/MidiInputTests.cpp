/*
 * Tests how the processor reacts to MIDI passed through processBlock. Mapped controllers set slot
 * parameters and wrap each change in a begin/end gesture. Unmapped controllers and other channel
 * messages leave every parameter as it was, and the controller value conversion clamps to 0..1.
 * Note-on and note-off messages drive the playback mode and the read span. Each check builds one
 * MIDI buffer with send and reads the result back through the parameter tree or the processor's
 * getters.
 */
#include "TestHelpers.h"

using tavrolith::test::PreparedProcessor;

namespace
{
class MidiInput : public PreparedProcessor
{
protected:
    // Gives each message its own sample position 0, 1, 2 and so on, so the order of the list is
    // kept inside the one stereo block of blockSize samples that is processed.
    void send (const std::vector<juce::MidiMessage>& messages)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (const auto& message : messages)
            midi.addEvent (message, position++);

        processor.processBlock (buffer, midi);
    }

    // Reads the plain value from the value tree rather than the normalised one, so slot1Pitch at
    // full scale reads 24.0 and not 1.0.
    double raw (const juce::String& id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }
};

// Records only gesture begin and end events, each with its parameter index, and ignores value
// changes, so a test can count how many gestures one controller message opened and closed.
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { events.push_back ({ index, starting }); }
    std::vector<std::pair<int, bool>> events;
};
} // namespace

TEST_F (MidiInput, ControllersMoveTheMappedSlotParameters)
{
    // Each case names a controller, its value, the parameter it should move and the plain value
    // expected afterwards.
    struct Case
    {
        int controller;
        int value;
        const char* id;
        double expected;
    };

    // Values 127 and 0 land on the range ends, e.g. slot1Start tops out at 0.98 and slot1Length
    // bottoms out at 0.002. Value 64 on slot2Pan traces the linear map value / 127 across -1..1:
    // 64 / 127 * 2 - 1 is about 0.0079.
    const Case cases[] = {
        { 20, 127, "slot1Start", 0.98 },
        { 21, 0, "slot1Length", 0.002 },
        { 22, 127, "slot1Pitch", 24.0 },
        { 31, 127, "slot2Bitcrusher", 1.0 },
        { 40, 127, "slot3Ring", 1.0 },
        { 49, 127, "slot4Noise", 1.0 },
        { 42, 127, "slot3SlotFlanger", 1.0 },
        { 51, 0, "slot4Pan", -1.0 },
        { 35, 64, "slot2Pan", 64.0 / 127.0 * 2.0 - 1.0 },
    };

    for (const auto& c : cases)
    {
        // A fresh log per case keeps the gesture count from one controller out of the next.
        GestureLog log;
        auto* parameter = processor.getValueTreeState().getParameter (c.id);
        parameter->addListener (&log);

        // The channel plays no part.
        send ({ juce::MidiMessage::controllerEvent (1 + c.controller % 16, c.controller, c.value) });

        // The listener is removed before the checks so the local log is not left registered on the
        // parameter.
        parameter->removeListener (&log);
        EXPECT_NEAR (raw (c.id), c.expected, 1.0e-5) << "controller " << c.controller;
        // Exactly two events means one gesture begin and one gesture end for the single controller
        // message.
        EXPECT_EQ (log.events.size(), 2u) << "controller " << c.controller;
    }
}

// Controllers 19 and 52 sit just outside the 20..51 span used above, and 0 and 127 are the
// extremes. Pitch wheel, program change and channel pressure must also leave every normalised
// parameter value untouched, compared index by index.
TEST_F (MidiInput, UnmappedControllersChangeNothing)
{
    std::vector<float> before;
    for (auto* parameter : processor.getParameters())
        before.push_back (parameter->getValue());

    send ({ juce::MidiMessage::controllerEvent (1, 19, 127), juce::MidiMessage::controllerEvent (1, 52, 127),
            juce::MidiMessage::controllerEvent (1, 0, 127), juce::MidiMessage::controllerEvent (1, 127, 127),
            juce::MidiMessage::pitchWheel (1, 0), juce::MidiMessage::programChange (1, 5),
            juce::MidiMessage::channelPressureChange (1, 90) });

    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_FLOAT_EQ (processor.getParameters()[i]->getValue(), before[(size_t) i]) << i;
}

// Controller values map as value / 127, and anything outside 0..127 is clamped, so 200 gives 1 and
// -5 gives 0.
TEST_F (MidiInput, ControllerValueConversionClamps)
{
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::midiControllerToNormalisedValue (0), 0.0f);
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::midiControllerToNormalisedValue (127), 1.0f);
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::midiControllerToNormalisedValue (200), 1.0f);
    EXPECT_FLOAT_EQ (NebulorAudioProcessor::midiControllerToNormalisedValue (-5), 0.0f);
}

TEST_F (MidiInput, ANoteOnStartsTheNoteAndPlaysTheNotePitch)
{
    // Mode 0 is the idle state before any note has arrived, and a note-on switches it to 1.
    EXPECT_EQ (processor.getPlaybackMode(), 0);

    send ({ juce::MidiMessage::noteOn (3, 72, (juce::uint8) 127) });
    EXPECT_EQ (processor.getPlaybackMode(), 1);

    // The sounding note sets the read span: an octave above the root doubles it.
    EXPECT_NEAR (processor.getResolvedSlotPlaybackParameters (0).sourceSpanSeconds, 0.02, 1.0e-6);

    // A note-off for another note is ignored; the held note keeps its pitch.
    send ({ juce::MidiMessage::noteOff (3, 60) });
    // The span stays at 0.02 because the note-off names note 60, not the held note 72.
    EXPECT_NEAR (processor.getResolvedSlotPlaybackParameters (0).sourceSpanSeconds, 0.02, 1.0e-6);

    // A new note takes over at once.
    send ({ juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) });
    // Note 48 is an octave below the default root of 60, so the span halves from the default slot
    // length of 0.01 to 0.005. The note-72 case doubles it to 0.02.
    EXPECT_NEAR (processor.getResolvedSlotPlaybackParameters (0).sourceSpanSeconds, 0.005, 1.0e-6);
}

// A note-on with velocity zero counts as a note-off, so no note starts and the mode stays 0.
TEST_F (MidiInput, NoteOnWithVelocityZeroIsNotANewNote)
{
    send ({ juce::MidiMessage::noteOn (1, 72, (juce::uint8) 0) });
    EXPECT_EQ (processor.getPlaybackMode(), 0);
}

// All-notes-off and all-sound-off on any channel leave the idle mode alone when nothing is held.
TEST_F (MidiInput, AllNotesOffWithNothingSoundingDoesNothing)
{
    send ({ juce::MidiMessage::allNotesOff (5), juce::MidiMessage::allSoundOff (9) });
    EXPECT_EQ (processor.getPlaybackMode(), 0);
}
