// A held note on the default loop, and the framework's own sampler doing the
// same job, at 48 kHz in blocks of 512.

#include "BenchmarkRig.h"

using namespace tavrolith::bench;

namespace
{
// Enough for the attack and decay, the first crossfade and every smoother to settle.
constexpr int warmUpBlocks = 300;

void playSteadily (benchmark::State& state, bool masterFilterOn)
{
    SoundFolder sounds;
    NebulorAudioProcessor processor;

    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
    {
        const auto file = sounds.writeStereo ("slot" + juce::String (slot + 1) + ".wav", hostRate, 1.0, slot);

        if (! processor.loadSampleForSlot (slot, file).wasOk())
        {
            state.SkipWithError ("a generated sample did not load");
            return;
        }
    }

    // With the master filter and its peak in, the rack does its full work; with
    // it off, the loop alone compares fairly with the framework's sampler.
    if (! setPlainValue (processor, "filterCutoff", masterFilterOn ? -0.3f : 0.0f) || ! setPlainValue (processor, "filterResonance", 0.6f))
    {
        state.SkipWithError ("a master filter parameter is missing");
        return;
    }

    auto buffer = startHeldNote (processor, warmUpBlocks);
    juce::MidiBuffer midi;

    if (isSilent (buffer))
    {
        state.SkipWithError ("the held note is silent");
        return;
    }

    double seconds = 0.0;

    for (auto _ : state)
    {
        const auto elapsed = timeSeconds ([&] { processor.processBlock (buffer, midi); });
        state.SetIterationTime (elapsed);
        seconds += elapsed;
    }

    if (isSilent (buffer))
        state.SkipWithError ("the held note fell silent while timed");

    state.counters["loadPercent"] = toLoadPercent (seconds, state.iterations());
}

void SteadyPlayback (benchmark::State& state) { playSteadily (state, true); }

void SteadyPlaybackMasterFilterOff (benchmark::State& state) { playSteadily (state, false); }

void FrameworkSamplerPlayback (benchmark::State& state)
{
    SoundFolder sounds;
    const auto file = sounds.writeStereo ("slot1.wav", hostRate, 1.0, 0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        state.SkipWithError ("the generated sample did not load");
        return;
    }

    juce::BigInteger notes;
    notes.setRange (0, 128, true);

    juce::Synthesiser synth;
    auto* voice = synth.addVoice (new juce::SamplerVoice());
    synth.addSound (new juce::SamplerSound ("sample", *reader, notes, 60, 0.004, 0.18, 10.0));
    synth.setCurrentPlaybackSampleRate (hostRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Renders like a host callback: the synthesiser adds, so the block starts cleared.
    auto render = [&] {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        midi.clear();
    };

    auto startNote = [&] {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        render();
    };

    startNote();

    for (int i = 0; i < 8; ++i)
        render();

    if (isSilent (buffer))
    {
        state.SkipWithError ("the sampler's note is silent");
        return;
    }

    double seconds = 0.0;

    for (auto _ : state)
    {
        // The sample is a second long; a fresh note, untimed, keeps the voice busy.
        if (! voice->isVoiceActive())
            startNote();

        const auto elapsed = timeSeconds (render);
        state.SetIterationTime (elapsed);
        seconds += elapsed;
    }

    state.counters["loadPercent"] = toLoadPercent (seconds, state.iterations());
}
} // namespace

BENCHMARK (SteadyPlayback)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (SteadyPlaybackMasterFilterOff)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (FrameworkSamplerPlayback)->UseManualTime()->Unit (benchmark::kMicrosecond);
