#include "TestHelpers.h"
#include "TestSounds.h"

using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
constexpr float centrePan = 0.70710677f;

class LoopEngine : public PreparedProcessor
{
protected:
    void SetUp() override
    {
        PreparedProcessor::SetUp();

        // Unity gain after a near-instant attack, so the output is the loop itself.
        setPlainValue (processor, "masterGain", 1.0f);
        setPlainValue (processor, "ampAttack", 0.001f);
        setPlainValue (processor, "ampDecay", 0.001f);
        setPlainValue (processor, "ampSustain", 1.0f);
        setPlainValue (processor, "ampRelease", 0.01f);

        for (int slot = 1; slot <= 4; ++slot)
            setPlainValue (processor, "slot" + juce::String (slot) + "Level", 1.0f);
    }

    void load (int slot, const std::function<float (int, int)>& value, int frames = 44100, double rate = 44100.0, int channels = 1)
    {
        const auto file = sounds.write ("slot" + juce::String (slot) + "-" + juce::String (++loads) + ".wav", rate, channels, frames, value);
        ASSERT_TRUE (processor.loadSampleForSlot (slot, file).wasOk());
    }

    // Runs blocks of the given size and returns both output channels.
    std::array<std::vector<float>, 2> run (int samples, int block = 64, std::vector<juce::MidiMessage> atStart = {})
    {
        std::array<std::vector<float>, 2> out;
        juce::AudioBuffer<float> buffer (2, block);

        for (int done = 0; done < samples; done += block)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                for (const auto& message : atStart)
                    midi.addEvent (message, 0);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block && done + i < samples; ++i)
                    out[(size_t) channel].push_back (buffer.getSample (channel, i));
        }

        return out;
    }

    static juce::MidiMessage noteOn (int note = 60) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 127); }

    static float ramp (int frame, int) { return (float) (frame % 4000) / 4000.0f; }

    TestSoundFolder sounds;
    int loads = 0;
};
} // namespace

TEST_F (LoopEngine, APlainSliceIsTheSourceAtWholeFramesAtCentrePan)
{
    load (0, ramp);
    setPlainValue (processor, "playMatrixLength", 1.0f);
    processor.resetStructuralParameterSmoothing();

    const auto out = run (2000, 64, { noteOn() });

    // 0.01 s at 44.1 kHz: a loop of 441 frames. Each sample is a whole source frame
    // (the float length parameter makes the increment a hair below 1, so a read may
    // land on the frame before), never an interpolated value.
    for (int j = 200; j < 2000; ++j)
    {
        const auto frame = j % 441;
        const auto value = out[0][(size_t) j];
        const auto wholeFrame = juce::exactlyEqual (value, ramp (frame, 0) * centrePan) || juce::exactlyEqual (value, ramp (frame - 1, 0) * centrePan);
        ASSERT_TRUE (wholeFrame) << j << ": " << value;
        ASSERT_FLOAT_EQ (out[1][(size_t) j], value) << j;
    }
}

TEST_F (LoopEngine, TheLoopIsOnePassOfSlicesAndRests)
{
    // Default matrix: slots 1..4 forward, twice. Only slot 1 holds audio, so the
    // other steps are rests as long as an average enabled slot (0.01 s each).
    load (0, [] (int frame, int) { return 0.5f * (float) std::sin (frame * 0.05); });
    processor.resetStructuralParameterSmoothing();

    const int period = 8 * 441;
    const auto out = run (3 * period, 64, { noteOn() });

    for (int j = 200; j < 2 * period; ++j)
        ASSERT_FLOAT_EQ (out[0][(size_t) j], out[0][(size_t) (j + period)]) << j;

    auto energy = [&] (int from, int to) {
        float sum = 0.0f;
        for (int j = from; j < to; ++j)
            sum += std::abs (out[0][(size_t) j]);
        return sum;
    };

    EXPECT_GT (energy (period, period + 441), 10.0f);               // slot 1
    EXPECT_EQ (energy (period + 441, period + 4 * 441), 0.0f);      // rests
    EXPECT_GT (energy (period + 4 * 441, period + 5 * 441), 10.0f); // slot 1 again
    EXPECT_EQ (energy (period + 5 * 441, 2 * period), 0.0f);
}

TEST_F (LoopEngine, AChangeCrossfadesLinearlyIntoTheNewLoop)
{
    load (0, [] (int, int) { return 0.5f; });
    setPlainValue (processor, "playMatrixLength", 1.0f);
    processor.resetStructuralParameterSmoothing();
    run (2048, 64, { noteOn() });

    setPlainValue (processor, "slot1Level", 0.5f);
    const auto out = run (1000, 64);

    const auto before = 0.5f * centrePan;
    const auto after = 0.25f * centrePan;

    for (int n = 0; n < 794; ++n)
        ASSERT_NEAR (out[0][(size_t) n], before + (after - before) * (float) n / 794.0f, 1.0e-6f) << n;

    for (int n = 794; n < 1000; ++n)
        ASSERT_FLOAT_EQ (out[0][(size_t) n], after) << n;
}

TEST_F (LoopEngine, ANewRebuildWaitsForTwoThirdsOfTheCrossfade)
{
    load (0, [] (int, int) { return 0.5f; });
    setPlainValue (processor, "playMatrixLength", 1.0f);
    processor.resetStructuralParameterSmoothing();
    run (2048, 64, { noteOn() });

    setPlainValue (processor, "slot1Level", 0.5f);
    auto out = run (64, 64);
    setPlainValue (processor, "slot1Level", 0.0f);
    const auto rest = run (1408, 64);
    out[0].insert (out[0].end(), rest[0].begin(), rest[0].end());

    const auto full = 0.5f * centrePan;
    const auto half = 0.25f * centrePan;

    // At 512 the first crossfade still has 282 of 794 samples to go: no rebuild yet.
    EXPECT_NEAR (out[0][575], full + (half - full) * 575.0f / 794.0f, 1.0e-6f);

    // At 576 only 218 remain: the second rebuild starts from the loop it replaces.
    EXPECT_FLOAT_EQ (out[0][576], half);
    EXPECT_NEAR (out[0][577], half - half / 794.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (out[0].at (576 + 794), 0.0f);
}

TEST_F (LoopEngine, ARebuildKeepsThePhaseOfTheLoop)
{
    load (0, ramp);
    setPlainValue (processor, "playMatrixLength", 1.0f);
    setPlainValue (processor, "slot1Length", 1000.0f / 44100.0f);
    processor.resetStructuralParameterSmoothing();
    run (750, 750, { noteOn() });

    // 75 % into a 1000-frame loop; the new loop has 2000 frames.
    setPlainValue (processor, "slot1Length", 2000.0f / 44100.0f);
    processor.resetStructuralParameterSmoothing();
    const auto out = run (1000, 1000);

    const auto oldAt = [] (int frame) { return ramp (frame % 1000, 0) * centrePan; };
    const auto newAt = [] (int frame) { return ramp (frame % 2000, 0) * centrePan; };

    EXPECT_FLOAT_EQ (out[0][0], oldAt (750));
    EXPECT_NEAR (out[0][1], oldAt (751) + (newAt (1501) - oldAt (751)) / 794.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (out[0][900], newAt (2400));
}

TEST_F (LoopEngine, RandomOrderShufflesEveryPass)
{
    // Two slots of different levels, each a full-length slice.
    load (0, [] (int, int) { return 0.2f; });
    load (1, [] (int, int) { return 0.8f; });
    for (int slot = 1; slot <= 2; ++slot)
        setPlainValue (processor, "slot" + juce::String (slot) + "Length", 0.07f);

    setPlainValue (processor, "randomOrderEnabled", 1.0f);
    processor.resetStructuralParameterSmoothing();

    const int slice = 3087;
    const auto out = run (2 * slice * 12, 64, { noteOn() });

    // Sample each pass in the middle of its second slice, after the crossfade.
    std::set<float> seen;
    for (int pass = 1; pass < 12; ++pass)
        seen.insert (out[0][(size_t) (pass * 2 * slice + slice + slice / 2)]);

    EXPECT_EQ (seen, (std::set<float> { 0.2f * centrePan, 0.8f * centrePan }));
}

TEST_F (LoopEngine, WithoutRandomOrderEveryPassIsTheSame)
{
    load (0, [] (int, int) { return 0.2f; });
    load (1, [] (int, int) { return 0.8f; });
    setPlainValue (processor, "playMatrixLength", 2.0f);
    processor.resetStructuralParameterSmoothing();

    const int period = 2 * 441;
    const auto out = run (period * 10, 64, { noteOn() });

    for (int pass = 2; pass < 9; ++pass)
    {
        EXPECT_FLOAT_EQ (out[0][(size_t) (pass * period + 220)], 0.2f * centrePan);
        EXPECT_FLOAT_EQ (out[0][(size_t) (pass * period + 441 + 220)], 0.8f * centrePan);
    }
}

TEST_F (LoopEngine, NoteOffReleasesIntoSilence)
{
    load (0, [] (int, int) { return 0.5f; });
    processor.resetStructuralParameterSmoothing();
    run (1024, 64, { noteOn() });
    EXPECT_EQ (processor.getPlaybackMode(), 1);

    // A note-off for another note changes nothing.
    run (64, 64, { juce::MidiMessage::noteOff (1, 61) });
    EXPECT_EQ (processor.getPlaybackMode(), 1);

    const auto out = run (2048, 64, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (processor.getPlaybackMode(), 0);

    // 0.01 s of release, then nothing.
    for (size_t j = 500; j < out[0].size(); ++j)
        ASSERT_EQ (out[0][j], 0.0f) << j;
}

TEST_F (LoopEngine, ReleasingMessagesTable)
{
    const std::vector<juce::MidiMessage> releases = {
        juce::MidiMessage::noteOn (5, 60, (juce::uint8) 0),
        juce::MidiMessage::allNotesOff (9),
        juce::MidiMessage::allSoundOff (16),
    };

    load (0, [] (int, int) { return 0.5f; });
    processor.resetStructuralParameterSmoothing();

    for (const auto& release : releases)
    {
        run (512, 64, { noteOn() });
        ASSERT_EQ (processor.getPlaybackMode(), 1) << release.getDescription();
        run (2048, 64, { release });
        EXPECT_EQ (processor.getPlaybackMode(), 0) << release.getDescription();
    }
}

TEST_F (LoopEngine, ASecondNoteRestartsEnvelopeAndLoop)
{
    load (0, ramp);
    setPlainValue (processor, "playMatrixLength", 1.0f);
    setPlainValue (processor, "ampAttack", 0.05f);
    processor.resetStructuralParameterSmoothing();

    run (4096, 64, { noteOn (60) });
    const auto out = run (64, 64, { noteOn (72) });

    // The envelope starts again from zero at the start of its attack.
    EXPECT_LT (std::abs (out[0][0]), 0.001f);
    EXPECT_LT (std::abs (out[0][63]), 0.05f);
}

TEST_F (LoopEngine, EmptySlotsWithTheMatrixOnKeepANoteOfRests)
{
    const auto out = run (1024, 64, { noteOn() });

    // The rests make a silent loop; the note keeps running until released.
    EXPECT_EQ (processor.getPlaybackMode(), 1);
    for (const auto sample : out[0])
        ASSERT_EQ (sample, 0.0f);
}

TEST_F (LoopEngine, MonoOutputGetsTheLeftChannel)
{
    load (0, [] (int, int) { return 0.5f; });
    setPlainValue (processor, "slot1Pan", -1.0f);
    setPlainValue (processor, "playMatrixLength", 1.0f);
    processor.resetStructuralParameterSmoothing();

    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn(), 0);
    processor.processBlock (mono, midi);
    midi.clear();
    processor.processBlock (mono, midi);

    EXPECT_FLOAT_EQ (mono.getSample (0, 300), 0.5f);
}

TEST_F (LoopEngine, PreviewPlaysTheTrimmedSliceOnceAndRaw)
{
    load (0, ramp, 4410, 88200.0); // twice the output rate: two frames per output sample
    setPlainValue (processor, "slot1Start", 0.5f);
    setPlainValue (processor, "slot1Length", 0.001f * 2.0f);
    setPlainValue (processor, "masterGain", 1.0f);

    processor.startSlotPreview (0);
    const auto out = run (256, 64);

    // 0.002 s of an 88.2 kHz file is 176.4 frames from frame 2205: 89 output samples.
    for (int j = 0; j < 88; ++j)
        ASSERT_FLOAT_EQ (out[0][(size_t) j], ramp (2205 + 2 * j, 0) * 0.9f) << j;

    for (int j = 89; j < 256; ++j)
        ASSERT_EQ (out[0][(size_t) j], 0.0f) << j;
}

TEST_F (LoopEngine, ReversedPreviewStartsAtTheEnd)
{
    load (0, ramp, 4410);
    setPlainValue (processor, "slot1Reverse", 1.0f);
    setPlainValue (processor, "slot1Length", 0.002f);

    processor.startSlotPreview (0);
    const auto out = run (128, 64);

    // The range is 0 .. 88.2 frames; the preview starts one frame before its end.
    EXPECT_NEAR (out[0][0], 87.2f / 4000.0f * 0.9f, 1.0e-6f);
    EXPECT_NEAR (out[0][87], 0.2f / 4000.0f * 0.9f, 1.0e-6f);
    EXPECT_EQ (out[0][88], 0.0f);
}

TEST_F (LoopEngine, PreviewIsStoppedByARestoreThatEmptiesItsSlot)
{
    load (0, ramp);
    load (1, ramp);
    setPlainValue (processor, "slot1Length", 0.07f);
    setPlainValue (processor, "slot2Length", 0.07f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->setAttribute ("slot1Path", "");
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    processor.startSlotPreview (0);
    EXPECT_GT (run (64, 64)[0][63], 0.0f);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (run (64, 64)[0][63], 0.0f);

    // A slot that loads again keeps its preview going.
    processor.startSlotPreview (1);
    run (64, 64);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_GT (run (64, 64)[0][63], 0.0f);
}

TEST_F (LoopEngine, TheMasterFilterShapesTheLoopButNotThePreview)
{
    load (0, [] (int frame, int) { return 0.5f * (float) std::sin (frame * 2.0 * juce::MathConstants<double>::pi * 2000.0 / 44100.0); });
    setPlainValue (processor, "playMatrixLength", 1.0f);
    setPlainValue (processor, "filterCutoff", -1.0f);
    processor.resetStructuralParameterSmoothing();

    // A 20 Hz low-pass leaves almost nothing of a 2 kHz loop.
    const auto filtered = run (4096, 64, { noteOn() });
    float peak = 0.0f;
    for (size_t j = 2048; j < filtered[0].size(); ++j)
        peak = std::max (peak, std::abs (filtered[0][j]));
    EXPECT_LT (peak, 0.01f);

    run (4096, 64, { juce::MidiMessage::allSoundOff (1) });

    // The preview skips the rack: it plays the raw slice.
    processor.startSlotPreview (0);
    const auto preview = run (64, 64);
    EXPECT_NEAR (preview[0][10], 0.5f * (float) std::sin (10 * 2.0 * juce::MathConstants<double>::pi * 2000.0 / 44100.0) * 0.9f, 1.0e-6f);
}

TEST_F (LoopEngine, ThePitchEnvelopeBendsOnlyWhileItMoves)
{
    // A ramp makes the read position visible in the output.
    load (0, ramp);
    setPlainValue (processor, "playMatrixLength", 1.0f);
    setPlainValue (processor, "slot1Length", 0.07f);
    setPlainValue (processor, "pitchEnvAmount", 12.0f);
    setPlainValue (processor, "pitchAttack", 0.2f);
    setPlainValue (processor, "pitchDecay", 0.05f);
    processor.resetStructuralParameterSmoothing();
    run (64); // the reset acts between blocks, before the note arrives

    const auto out = run (44100, 64, { noteOn() });
    const auto loopLength = 3087.0;

    // Steps across the loop's end are left out: its last frame is read flat.
    std::vector<double> increments;
    for (size_t j = 200; j + 1 < out[0].size(); ++j)
    {
        const auto from = out[0][j] / centrePan * 4000.0;
        const auto to = out[0][j + 1] / centrePan * 4000.0;

        if (from < loopLength - 2.0 && to > from)
            increments.push_back (to - from);
    }

    for (size_t k = 0; k < increments.size(); ++k)
        ASSERT_TRUE (increments[k] > 0.9 - 0.01 && increments[k] < 1.1 + 0.01) << k << ": " << increments[k];

    // Near the start the envelope is close to 0 (an octave down) while the smoothed
    // rate is still near 1: the read slows by its limit. Once the envelope holds
    // its sustain the loop plays at its built pitch again.
    EXPECT_NEAR (increments[0], 0.9, 0.001);
    EXPECT_NEAR (increments.back(), 1.0, 0.001);
}

TEST_F (LoopEngine, ARepeatedPairOfStepsPlaysTheSameSlicesTwice)
{
    // A slice depends only on its slot, its direction and, through the merge, the
    // slice after it; shimmer also follows its place in the loop, so it stays off.
    // The second pair of 2-3-2-3 must repeat the first bit for bit, with every
    // other colour on and the two slots at different pitches and lengths.
    const double tones[] = { 310.0, 530.0 };
    const float pitches[] = { 5.0f, -7.0f };
    const float lengths[] = { 0.01f, 0.02f };

    for (int slot = 0; slot < 2; ++slot)
    {
        const auto hz = tones[slot];
        const auto tone = [hz] (int frame, int channel) { return 0.4f * (float) std::sin (frame * hz * (1.0 + 0.1 * channel) * juce::MathConstants<double>::twoPi / 44100.0); };
        load (slot, tone, 44100, 44100.0, 2);

        const auto id = [slot] (const char* name) { return "slot" + juce::String (slot + 1) + name; };
        setPlainValue (processor, id ("Length"), lengths[slot]);
        setPlainValue (processor, id ("Pitch"), pitches[slot]);
        setPlainValue (processor, id ("Bitcrusher"), 0.4f);
        setPlainValue (processor, id ("Ring"), 0.6f);
        setPlainValue (processor, id ("Noise"), 0.3f);
        setPlainValue (processor, id ("SlotFlanger"), 0.5f);
        setPlainValue (processor, id ("Filter"), -0.4f);
        setPlainValue (processor, id ("FilterResonance"), 0.7f);
        setPlainValue (processor, id ("Width"), 1.4f);
        setPlainValue (processor, id ("Phase"), 0.2f);
        setPlainValue (processor, id ("FadeIn"), 0.2f);
        setPlainValue (processor, id ("FadeOut"), 0.3f);
    }

    const float steps[] = { 2.0f, 3.0f, 2.0f, 3.0f };
    setPlainValue (processor, "playMatrixLength", 4.0f);
    for (int step = 0; step < 4; ++step)
        setPlainValue (processor, "playMatrixStep" + juce::String (step + 1), steps[step]);

    setPlainValue (processor, "fmMergeAmount", 0.7f);
    processor.resetStructuralParameterSmoothing();

    const int half = 441 + 882;
    const auto out = run (5 * half, 64, { noteOn() });

    float energy = 0.0f;

    for (int j = 2 * half; j < 3 * half; ++j)
    {
        for (size_t channel = 0; channel < 2; ++channel)
            ASSERT_EQ (out[channel][(size_t) j], out[channel][(size_t) (j + half)]) << channel << " " << j;

        energy += std::abs (out[0][(size_t) j]);
    }

    EXPECT_GT (energy, 10.0f);
}

TEST_F (LoopEngine, ALoopThatEmptiesUnderAHeldNoteNeverLocksTheInstrumentSilent)
{
    // Random order rebuilds, and crossfades, at every pass of its one-slice loop,
    // so the loop always empties while a crossfade out of it is young.
    load (0, [] (int frame, int) { return 0.5f * (float) std::sin (frame * 0.05); });
    setPlainValue (processor, "randomOrderEnabled", 1.0f);
    processor.resetStructuralParameterSmoothing();

    juce::MemoryBlock known;
    processor.getStateInformation (known);

    juce::MemoryBlock withoutSample;
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (known.getData(), (int) known.getSize());
        xml->setAttribute ("slot1Path", "");
        xml->getChildByName ("SAMPLES")->setAttribute ("slot1Path", "");
        juce::AudioProcessor::copyXmlToBinary (*xml, withoutSample);
    }

    const auto restore = [this] (const juce::MemoryBlock& state) { processor.setStateInformation (state.getData(), (int) state.getSize()); };

    // What a fresh instance plays for the note, given the known state.
    restore (known);
    const auto expected = run (4096, 64, { noteOn (62) });
    run (4096, 64, { juce::MidiMessage::allNotesOff (1) });
    ASSERT_GT (juce::FloatVectorOperations::findMaximum (expected[0].data(), 4096), 0.1f);

    const struct
    {
        const char* name;
        std::function<void()> empty;
    } cases[] = {
        { "the only enabled slot switched off", [this] { setPlainValue (processor, "slot1Enabled", 0.0f); } },
        { "the only sample gone with a restored state", [&] { restore (withoutSample); } },
        { "random order on with the slot off",
          [this] {
              setPlainValue (processor, "randomOrderEnabled", 0.0f);
              setPlainValue (processor, "slot1Enabled", 0.0f);
              run (64, 64);
              setPlainValue (processor, "randomOrderEnabled", 1.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restore (known);
        run (3000, 64, { noteOn() });

        c.empty();
        auto out = run (4096, 64);
        EXPECT_EQ (processor.getPlaybackMode(), 0);
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (out[0].data() + 2048, 2048), juce::Range<float>());

        // A new note on the empty loop is silence, and ends at once.
        out = run (2048, 64, { noteOn() });
        EXPECT_EQ (processor.getPlaybackMode(), 0);
        EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (out[0].data(), 2048), juce::Range<float>());

        // A known state restored: the note sounds as it did before.
        restore (known);
        const auto again = run (4096, 64, { noteOn (62) });
        ASSERT_EQ (again[0], expected[0]);
        run (4096, 64, { juce::MidiMessage::allNotesOff (1) });
    }
}

TEST_F (LoopEngine, AfterANoteHasEndedTheNextOnePlaysAsTheFirstDid)
{
    // Random order crossfades into a new pass every 441 samples, so a note
    // always ends with a crossfade under way.
    load (0, [] (int frame, int) { return 0.5f * (float) std::sin (frame * 0.05); });
    setPlainValue (processor, "randomOrderEnabled", 1.0f);
    processor.resetStructuralParameterSmoothing();

    const auto first = run (4096, 64, { noteOn (62) });
    run (4096, 64, { juce::MidiMessage::allNotesOff (1) });

    const struct
    {
        const char* name;
        int heldFor;
        juce::MidiMessage ending;
    } cases[] = {
        { "note-off", 3008, juce::MidiMessage::noteOff (1, 67) },
        { "note-off a little later", 3200, juce::MidiMessage::noteOff (1, 67) },
        { "all notes off", 3392, juce::MidiMessage::allNotesOff (1) },
        { "all sound off", 3584, juce::MidiMessage::allSoundOff (1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run (c.heldFor, 64, { noteOn (67) });
        run (4096, 64, { c.ending });
        ASSERT_EQ (processor.getPlaybackMode(), 0);

        ASSERT_EQ (run (4096, 64, { noteOn (62) })[0], first[0]);
        run (4096, 64, { juce::MidiMessage::allNotesOff (1) });
    }
}
