// The costliest block of a scripted run, as a share of that block's own
// duration: what decides whether a host drops out. Every scenario plays the
// worst-case loop (sixteen 70 ms slices from 96 kHz stereo samples, every slot
// effect, merge and shimmer) at every host rate and block size of the table.

#include "BenchmarkRig.h"
#include "processor/ChainMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace tavrolith::bench;

namespace
{
enum class Scenario
{
    noteOn,
    mostNegativeOverlap,
    firstNoteNotRoot,
    noteEveryEightBlocks,
    structureEveryBlock
};

// How much audio each run plays after its first note.
constexpr double timedSeconds = 0.25;

const std::array<juce::File, 4>& getWorstCaseSounds()
{
    static const SoundFolder folder;
    static const auto files = [] {
        std::array<juce::File, 4> written;

        for (int slot = 0; slot < 4; ++slot)
            written[(size_t) slot] = folder.writeStereo ("worst" + juce::String (slot + 1) + ".wav", 96000.0, 1.0, slot);

        return written;
    }();

    return files;
}

juce::String setUpWorstCase (NebulorAudioProcessor& processor, Scenario scenario)
{
    const auto& files = getWorstCaseSounds();

    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
        if (! processor.loadSampleForSlot (slot, files[(size_t) slot]).wasOk())
            return "a generated sample did not load";

    auto values = getWorstCaseLoopValues (0.7f);
    values.insert (values.end(), { { "filterCutoff", -0.3f },
                                   { "filterResonance", 0.6f },
                                   { "globalOverlap", scenario == Scenario::mostNegativeOverlap ? -1.4f : 0.0f } });

    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
        values.emplace_back (slotId (slot, "Start"), 0.1f * (float) slot);

    for (const auto& [id, value] : values)
        if (! setPlainValue (processor, id, value))
            return "parameter " + id + " is missing";

    // The morph pad moves the first slot's start and the global pitch.
    if (scenario == Scenario::structureEveryBlock)
    {
        processor.setMorphTargetAssigned (0, nebulor::morph::s1Start, true);
        processor.setMorphTargetAssigned (0, nebulor::morph::globalPitch, true);
        setPlainValue (processor, slotId (0, "Start"), 0.6f);
        setPlainValue (processor, "globalPitch", 5.0f);
        processor.setMorphTargetAssigned (3, nebulor::morph::s1Start, true);
        processor.setMorphTargetAssigned (3, nebulor::morph::globalPitch, true);
    }

    return {};
}

// Before each timed block: the scenario's MIDI and parameter moves.
void prepareBlock (NebulorAudioProcessor& processor, Scenario scenario, int block, juce::MidiBuffer& midi)
{
    const auto firstNote = scenario == Scenario::firstNoteNotRoot ? 67 : 60;

    if (block == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, firstNote, (juce::uint8) 100), 0);

    if (scenario == Scenario::noteEveryEightBlocks && block > 0 && block % 8 == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, 55 + (block / 8) * 5 % 17, (juce::uint8) 100), 0);

    if (scenario == Scenario::structureEveryBlock && block > 0)
    {
        const auto t = (float) block;
        setPlainValue (processor, slotId (1, "Start"), 0.3f + 0.25f * std::sin (0.3f * t));
        setPlainValue (processor, slotId (2, "Length"), 0.04f + 0.025f * std::sin (0.2f * t));
        setPlainValue (processor, slotId (3, "Pitch"), 6.0f * std::sin (0.25f * t));
        setPlainValue (processor, "globalOverlap", 0.7f * std::sin (0.15f * t));
        processor.setMorphPosition ({ 0.5f + 0.5f * std::sin (0.1f * t), 0.5f });
    }
}

void WorstBlock (benchmark::State& state, Scenario scenario)
{
    // TAVROLITH_EXACT_CHAIN_MATH=1 (or 0) in the environment times the chain on
    // the exact scalar sines and tangents (or the vectorised ones), for comparison;
    // without it the build's default holds.
    if (const auto* exact = std::getenv ("TAVROLITH_EXACT_CHAIN_MATH"))
        nebulor::processor::setExactChainMath (std::strcmp (exact, "1") == 0);

    state.SetLabel (nebulor::processor::isExactChainMath() ? "exact" : nebulor::processor::ChainMath::getVectorisedName());

    const auto rate = (double) state.range (0);
    const auto block = (int) state.range (1);
    const auto blockSeconds = block / rate;
    const auto blocks = std::max (16, (int) std::lround (timedSeconds * rate / block));

    double worst = 0.0, total = 0.0;
    int timedBlocks = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<NebulorAudioProcessor>();
        processor->prepareToPlay (rate, block);

        if (const auto problem = setUpWorstCase (*processor, scenario); problem.isNotEmpty())
        {
            state.SkipWithError (problem.toRawUTF8());
            return;
        }

        processor->resetStructuralParameterSmoothing();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        // A fresh instance's first note is the scenario of its own; the others
        // start from an instance that has played silent blocks already.
        if (scenario != Scenario::firstNoteNotRoot)
            for (int i = 0; i < 4; ++i)
                processor->processBlock (buffer, midi);

        state.ResumeTiming();

        bool sounded = false;

        for (int i = 0; i < blocks; ++i)
        {
            midi.clear();
            prepareBlock (*processor, scenario, i, midi);

            const auto elapsed = timeSeconds ([&] { processor->processBlock (buffer, midi); });
            worst = std::max (worst, elapsed);
            total += elapsed;
            ++timedBlocks;
            sounded = sounded || ! isSilent (buffer);
        }

        if (! sounded)
        {
            state.SkipWithError ("the scenario stayed silent");
            return;
        }

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    state.counters["worstPercent"] = 100.0 * worst / blockSeconds;
    state.counters["meanPercent"] = timedBlocks > 0 ? 100.0 * total / timedBlocks / blockSeconds : 0.0;
}

void addRatesAndBlocks (benchmark::internal::Benchmark* benchmark)
{
    for (const auto rate : { 44100, 48000, 96000, 192000 })
        for (const auto block : { 64, 128, 512, 2048 })
            benchmark->Args ({ rate, block });

    benchmark->ArgNames ({ "rate", "block" })->Iterations (1)->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK_CAPTURE (WorstBlock, NoteOn, Scenario::noteOn)->Apply (addRatesAndBlocks);
BENCHMARK_CAPTURE (WorstBlock, MostNegativeOverlap, Scenario::mostNegativeOverlap)->Apply (addRatesAndBlocks);
BENCHMARK_CAPTURE (WorstBlock, FirstNoteNotRoot, Scenario::firstNoteNotRoot)->Apply (addRatesAndBlocks);
BENCHMARK_CAPTURE (WorstBlock, NoteEveryEightBlocks, Scenario::noteEveryEightBlocks)->Apply (addRatesAndBlocks);
BENCHMARK_CAPTURE (WorstBlock, StructureEveryBlock, Scenario::structureEveryBlock)->Apply (addRatesAndBlocks);
