// The heaviest rebuild the engine does on the audio thread: sixteen 70 ms
// slices from 96 kHz stereo samples, every slot effect, merge and shimmer on.

#include "BenchmarkRig.h"

using namespace tavrolith::bench;

namespace
{
// Sixteen slices of 70 ms at 48 kHz, with no overlap.
constexpr int loopFrames = 16 * 3360;
static_assert ((2 * loopFrames) % blockSize == 0);

// Slices render just in time, as playback first reads them: a rebuild costs the
// blocks of the whole pass after it. Its blocks are timed against a pass of the
// same loop with every slice already rendered.
constexpr int blocksPerPass = (loopFrames + blockSize - 1) / blockSize + 1;

// Every slot's level steps through these, one rebuild per iteration; more of them
// than the slice cache holds passes, so every rebuild renders all sixteen slices.
constexpr float toggledLevels[] = { 0.50f, 0.51f, 0.52f, 0.53f, 0.54f, 0.55f, 0.56f, 0.57f };

void setAllLevels (NebulorAudioProcessor& processor, float level)
{
    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
        setPlainValue (processor, slotId (slot, "Level"), level);
}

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

    // The timed change must reach the loop, or the benchmark would time plain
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
        setAllLevels (processor, level);

        for (int i = 0; i < 3; ++i)
            processor.processBlock (buffer, midi);
    };

    const auto quiet = energyOfTwoPasses();
    setLevelAndSettle (toggledLevels[std::size (toggledLevels) - 1]);
    const auto loud = energyOfTwoPasses();
    setLevelAndSettle (toggledLevels[0]);

    if (! (loud > quiet))
        return "the level change does not change the loop";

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
    double rebuildSeconds = 0.0, plainSeconds = 0.0, worstBlockSeconds = 0.0;
    size_t level = 0;

    const auto timePass = [&] (double& worst) {
        auto total = 0.0;

        for (int i = 0; i < blocksPerPass; ++i)
        {
            const auto elapsed = timeSeconds ([&] { processor.processBlock (buffer, midi); });
            worst = std::max (worst, elapsed);
            total += elapsed;
        }

        return total;
    };

    for (auto _ : state)
    {
        level = (level + 1) % std::size (toggledLevels);
        setAllLevels (processor, toggledLevels[level]);

        const auto rebuildPass = timePass (worstBlockSeconds);

        if (processor.isSequenceDirty())
        {
            state.SkipWithError ("the rebuild did not happen in the timed pass");
            break;
        }

        auto unused = 0.0;
        plainSeconds += timePass (unused);

        state.SetIterationTime (rebuildPass);
        rebuildSeconds += rebuildPass;
    }

    // Per pass, as a share of one block's duration: what the rebuild adds in all,
    // and its costliest block.
    state.counters["rebuildPercent"] = toLoadPercent (rebuildSeconds - plainSeconds, state.iterations());
    state.counters["passMeanPercent"] = toLoadPercent (rebuildSeconds, state.iterations() * blocksPerPass);
    state.counters["worstBlockPercent"] = 100.0 * worstBlockSeconds / blockSeconds;
}
} // namespace

BENCHMARK (WorstCaseRebuild)->UseManualTime()->Unit (benchmark::kMillisecond);
