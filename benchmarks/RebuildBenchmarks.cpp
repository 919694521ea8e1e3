// The heaviest rebuild the engine does on the audio thread: sixteen 70 ms
// slices from 96 kHz stereo samples, every slot effect, merge and shimmer on.

#include "BenchmarkRig.h"

using namespace tavrolith::bench;

namespace
{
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

    const auto values = getWorstCaseLoopValues (toggledLevels[0]);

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
