// The heaviest rebuild the engine does on the audio thread: sixteen 70 ms
// slices from 96 kHz stereo samples, every slot effect, merge and shimmer on.

#include "BenchmarkRig.h"

using namespace tavrolith::bench;

namespace
{
// Every slot, forward and reversed, twice.
constexpr int heavySteps[] = { 1, 4, 5, 8, 2, 3, 6, 7, 7, 2, 8, 5, 3, 6, 4, 1 };

// Sixteen slices of 70 ms at 48 kHz, with no overlap.
constexpr int loopFrames = 16 * 3360;
static_assert ((2 * loopFrames) % blockSize == 0);

// Slot 1's level alternates between these, one rebuild per timed block.
constexpr float toggledLevels[] = { 0.5f, 0.6f };

// Loads and sets up the worst case and holds a note on it; empty message when ready.
juce::String prepareWorstCase (NebulorAudioProcessor& processor, const SoundFolder& sounds)
{
    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
    {
        const auto file = sounds.writeStereo ("heavy" + juce::String (slot + 1) + ".wav", 96000.0, 1.0, slot);

        if (! processor.loadSampleForSlot (slot, file).wasOk())
            return "a generated sample did not load";
    }

    std::vector<std::pair<juce::String, float>> values {
        { "playMatrixLength", 16.0f },
        { "fmMergeAmount", 1.0f },
        { "shimmerEnabled", 1.0f },
    };

    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        values.emplace_back ("playMatrixStep" + juce::String (step + 1), (float) heavySteps[step]);

    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
    {
        values.insert (values.end(), { { slotId (slot, "Length"), 0.07f },
                                       { slotId (slot, "Bitcrusher"), 0.5f },
                                       { slotId (slot, "Ring"), 0.5f },
                                       { slotId (slot, "Noise"), 0.5f },
                                       { slotId (slot, "SlotFlanger"), 0.5f },
                                       { slotId (slot, "Filter"), -0.4f },
                                       { slotId (slot, "FilterResonance"), 0.7f },
                                       { slotId (slot, "Width"), 1.5f },
                                       { slotId (slot, "Phase"), 0.3f },
                                       { slotId (slot, "FadeIn"), 0.2f },
                                       { slotId (slot, "FadeOut"), 0.2f },
                                       { slotId (slot, "Level"), toggledLevels[0] } });
    }

    for (const auto& [id, value] : values)
        if (! setPlainValue (processor, id, value))
            return "parameter " + id + " is missing";

    auto buffer = startHeldNote (processor, 300);
    juce::MidiBuffer midi;

    if (isSilent (buffer))
        return "the held note is silent";

    // The timed toggle must reach the loop, or the benchmark would time plain
    // blocks: two whole passes at each level must differ.
    auto energyOfTwoPasses = [&] {
        double sum = 0.0;

        for (int i = 0; i < 2 * loopFrames / blockSize; ++i)
        {
            processor.processBlock (buffer, midi);
            sum += buffer.getRMSLevel (0, 0, blockSize) + buffer.getRMSLevel (1, 0, blockSize);
        }

        return sum;
    };

    auto setLevelAndSettle = [&] (float level) {
        setPlainValue (processor, slotId (0, "Level"), level);

        for (int i = 0; i < 3; ++i)
            processor.processBlock (buffer, midi);
    };

    const auto quiet = energyOfTwoPasses();
    setLevelAndSettle (toggledLevels[1]);
    const auto loud = energyOfTwoPasses();
    setLevelAndSettle (toggledLevels[0]);

    if (! (loud > quiet))
        return "the level toggle does not change the loop";

    return {};
}

void WorstCaseRebuild (benchmark::State& state)
{
    SoundFolder sounds;
    NebulorAudioProcessor processor;

    if (const auto problem = prepareWorstCase (processor, sounds); problem.isNotEmpty())
    {
        state.SkipWithError (problem.toRawUTF8());
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double rebuildSeconds = 0.0, plainSeconds = 0.0;
    bool raised = false;

    for (auto _ : state)
    {
        // A rebuild waits for two thirds of the last crossfade (864 samples);
        // after two blocks it is over, and the second one is a plain block of this loop.
        processor.processBlock (buffer, midi);
        plainSeconds += timeSeconds ([&] { processor.processBlock (buffer, midi); });

        raised = ! raised;
        setPlainValue (processor, slotId (0, "Level"), toggledLevels[raised ? 1 : 0]);

        const auto elapsed = timeSeconds ([&] { processor.processBlock (buffer, midi); });

        if (processor.isSequenceDirty())
        {
            state.SkipWithError ("the timed block did not rebuild the loop");
            break;
        }

        state.SetIterationTime (elapsed);
        rebuildSeconds += elapsed;
    }

    const auto blockPercent = toLoadPercent (rebuildSeconds, state.iterations());
    const auto plainPercent = toLoadPercent (plainSeconds, state.iterations());
    state.counters["loadPercent"] = blockPercent;
    state.counters["plainLoadPercent"] = plainPercent;
    state.counters["rebuildPercent"] = blockPercent - plainPercent;
}
} // namespace

BENCHMARK (WorstCaseRebuild)->UseManualTime()->Unit (benchmark::kMicrosecond);
