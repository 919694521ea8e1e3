// The loop engine driven without a processor, from plain inputs.

#include "processor/LoopEngine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nebulor::processor;

namespace
{
SampleDataPtr makeTone (double rate, int frames, int channels, double hz)
{
    auto data = std::make_shared<SampleData>();
    data->sampleRate = rate;
    data->buffer.setSize (channels, frames);

    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            data->buffer.setSample (channel, frame, (float) (0.6 * std::sin (frame * hz * (1.0 + 0.01 * channel) * juce::MathConstants<double>::twoPi / rate)));

    return data;
}

struct Rig
{
    std::array<SampleDataPtr, loopSlotCount> samples;
    LoopInputs inputs;

    explicit Rig (double overlap)
    {
        for (int slot = 0; slot < loopSlotCount; ++slot)
            samples[(size_t) slot] = makeTone (48000.0, 24000, slot % 2 + 1, 150.0 + 90.0 * slot);

        inputs.sampleRate = 48000.0;
        inputs.note = 64;
        inputs.playMatrixLength = 8;
        inputs.steps = { 1, 4, 0, 6, 7, 2, 5, 8 };
        inputs.global.globalOverlap = overlap;
        inputs.global.shimmerEnabled = true;
        inputs.global.fmMergeActive = true;
        inputs.global.fmMergeAmount = 0.3;

        for (int slot = 0; slot < loopSlotCount; ++slot)
        {
            const auto i = (size_t) slot;
            auto& s = inputs.slots[i];
            s.startNormalised = 0.1 * slot;
            s.lengthSeconds = 0.02 + 0.01 * slot;
            s.sourceSpanSeconds = s.lengthSeconds * (1.0 + 0.2 * slot);
            s.filterAmount = slot % 2 == 0 ? -0.4 : 0.3;
            s.filterResonance = 0.6;
            s.bitcrusherAmount = 0.2 * slot;
            s.ringModAmount = 0.4;
            s.noiseAmount = 0.1;
            s.flangerAmount = 0.5;
            s.pan = -0.5 + 0.3 * slot;
            s.width = 1.3;
            s.fadeInAmount = 0.2;
            s.fadeOutAmount = 0.1;
            inputs.samples[i] = samples[i].get();
            inputs.hasAudio[i] = inputs.enabled[i] = true;
        }
    }
};

std::vector<float> readWholeLoop (LoopEngine& engine)
{
    const auto length = engine.getLength (LoopEngine::Loop::current);
    engine.prepareReads (LoopEngine::Loop::current, 0.0, length);

    std::vector<float> frames;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* data = engine.getReadPointer (LoopEngine::Loop::current, channel);
        frames.insert (frames.end(), data, data + length);
    }

    return frames;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// Slices render on demand and the loop is composed piece by piece; whatever
// order playback asks for its frames in, the loop must come out bit for bit
// the same, wrapped tails of overlapping slices included.
TEST (LoopEngineAlone, ReadsInAnyOrderComposeTheSameLoop)
{
    for (const auto overlap : { -0.8, -0.3, 0.0, 0.5 })
    {
        Rig rig (overlap);
        LoopEngine whole, pieces;
        whole.prepare (48000.0);
        pieces.prepare (48000.0);
        whole.build (rig.inputs, rig.samples, 0);
        pieces.build (rig.inputs, rig.samples, 0);

        const auto length = pieces.getLength (LoopEngine::Loop::current);
        ASSERT_GT (length, 0) << overlap;

        juce::Random random (7);

        for (int read = 0; read < 200; ++read)
            pieces.prepareReads (LoopEngine::Loop::current, random.nextDouble() * length * 1.5 - 0.2 * length, 1 + random.nextInt (100));

        EXPECT_TRUE (sameBits (readWholeLoop (whole), readWholeLoop (pieces))) << overlap;
    }
}

// A rebuild takes slices over from the loop before only where nothing they
// depend on changed: a new level, a new note or a replaced sample renders anew.
TEST (LoopEngineAlone, ARebuildTakesOverOnlyUnchangedSlices)
{
    struct Case
    {
        const char* change;
        std::function<void (Rig&)> apply;
    };

    const Case cases[] = {
        { "nothing", [] (Rig&) {} },
        { "a level", [] (Rig& r) { r.inputs.slots[1].level = 0.3; } },
        { "the note", [] (Rig& r) { r.inputs.note = 70; } },
        { "the overlap", [] (Rig& r) { r.inputs.global.globalOverlap = -0.5; } },
        { "a sample",
          [] (Rig& r) {
              r.samples[2] = makeTone (48000.0, 24000, 2, 777.0);
              r.inputs.samples[2] = r.samples[2].get();
          } },
    };

    for (const auto& c : cases)
    {
        Rig rig (-0.3);
        LoopEngine reused, fresh;
        reused.prepare (48000.0);
        fresh.prepare (48000.0);

        reused.build (rig.inputs, rig.samples, 0);
        readWholeLoop (reused);
        reused.keepCurrentAsPrevious();

        c.apply (rig);
        reused.build (rig.inputs, rig.samples, 0);
        fresh.build (rig.inputs, rig.samples, 0);

        EXPECT_TRUE (sameBits (readWholeLoop (reused), readWholeLoop (fresh))) << c.change;
    }
}

// A host may prepare again at another rate while a note holds the loop: the
// loop keeps the frames it was built with until the next rebuild.
TEST (LoopEngineAlone, PreparingAtAnotherRateKeepsThePlayingLoop)
{
    Rig rig (-0.5);
    LoopEngine playing, reference;
    playing.prepare (48000.0);
    reference.prepare (48000.0);
    playing.build (rig.inputs, rig.samples, 0);
    reference.build (rig.inputs, rig.samples, 0);

    playing.prepareReads (LoopEngine::Loop::current, 100.0, 64);
    playing.prepare (96000.0);

    EXPECT_TRUE (sameBits (readWholeLoop (playing), readWholeLoop (reference)));
}

// Slices start when playback first reaches them. Rebuilds in quick succession
// hand slices nobody has heard yet from loop to loop; each loop must still
// sound as if it had been built alone.
TEST (LoopEngineAlone, SlicesNotYetHeardSurviveRebuildsInQuickSuccession)
{
    Rig rig (-0.6);
    LoopEngine engine, fresh;
    engine.prepare (48000.0);
    fresh.prepare (48000.0);
    fresh.build (rig.inputs, rig.samples, 0);
    const auto expected = readWholeLoop (fresh);

    for (int rebuild = 0; rebuild < 3; ++rebuild)
    {
        engine.build (rig.inputs, rig.samples, 0);
        engine.keepCurrentAsPrevious();
    }

    engine.build (rig.inputs, rig.samples, 0);
    EXPECT_TRUE (sameBits (readWholeLoop (engine), expected));

    // The loop fading out plays the same pass.
    const auto length = engine.getLength (LoopEngine::Loop::previous);
    ASSERT_EQ (length, fresh.getLength (LoopEngine::Loop::current));
    engine.prepareReads (LoopEngine::Loop::previous, 0.0, length);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (engine.getReadPointer (LoopEngine::Loop::previous, channel),
                                expected.data() + channel * length, (size_t) length * sizeof (float)),
                   0);
}

// A held note without a bend or a crossfade plays through a shortcut that reads
// runs of neighbouring frames. A bend too small to move the pitch takes the
// frame-by-frame path with the same arithmetic, so both must agree to the bit:
// from fractional playheads below and across powers of two (where the
// playhead's sum rounds), at the loop's last frame and its end, from a negative
// playhead, in blocks longer than the shortcut's envelope run.
TEST (LoopEngineAlone, AHeldNoteReadsTheSameFramesAsFrameByFramePlayback)
{
    Rig rig (0.0);
    LoopEngine engine;
    engine.prepare (48000.0);
    engine.build (rig.inputs, rig.samples, 0);

    const auto length = (double) engine.getLength (LoopEngine::Loop::current);
    ASSERT_GT (length, 4096.0);

    const double playheads[] = { 0.0, 0.37, 1.0 / 3.0, 1023.7, 2047.999, 4095.25, 4096.5, length - 0.25, length - 1.5, length - 300.1, -0.5 };

    for (const auto start : playheads)
    {
        for (const auto blockSize : { 1, 64, 700 })
        {
            std::array<std::vector<float>, 2> outputs;
            std::array<double, 2> endPlayheads {};
            std::array<bool, 2> wraps {};

            for (size_t path = 0; path < 2; ++path)
            {
                juce::ADSR amp, pitch;
                amp.setSampleRate (48000.0);
                pitch.setSampleRate (48000.0);
                amp.setParameters ({ 0.004f, 0.01f, 0.6f, 0.1f });
                pitch.setParameters ({ 0.002f, 0.02f, 0.3f, 0.1f });
                amp.noteOn();
                pitch.noteOn();

                LoopPlayback playback;
                playback.manualPlayhead = start;
                const PlaybackSettings settings { 0.8f, path == 0 ? 0.0 : 1.0e-9, 48000.0 };

                // Through the attack and decay into the sustain.
                for (int block = 0; block < 3; ++block)
                {
                    juce::AudioBuffer<float> buffer (2, blockSize == 1 ? 1000 : blockSize);
                    buffer.clear();
                    wraps[path] = engine.play (buffer, playback, amp, pitch, settings) || wraps[path];

                    for (int channel = 0; channel < 2; ++channel)
                        outputs[path].insert (outputs[path].end(), buffer.getReadPointer (channel),
                                              buffer.getReadPointer (channel) + buffer.getNumSamples());
                }

                endPlayheads[path] = playback.manualPlayhead;
            }

            EXPECT_TRUE (sameBits (outputs[0], outputs[1])) << start << " / " << blockSize;
            EXPECT_EQ (endPlayheads[0], endPlayheads[1]) << start << " / " << blockSize;
            EXPECT_EQ (wraps[0], wraps[1]) << start << " / " << blockSize;
        }
    }
}
