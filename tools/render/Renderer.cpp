#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

namespace tavrolith::render
{
namespace
{
constexpr int midiChannel = 1;

// Times are converted to frames in double; the tolerance keeps a time that is
// exactly on a block boundary (like 0.5 s at 48 kHz) from slipping to the next block.
constexpr double frameTolerance = 1.0e-6;

juce::int64 getFirstBlockStartAtOrAfter (double seconds, double sampleRate, int blockSize)
{
    const auto frame = seconds * sampleRate - frameTolerance;
    return (juce::int64) std::ceil (frame / blockSize) * blockSize;
}

bool trySetLayout (juce::AudioPluginInstance& plugin, bool disableInputs)
{
    auto layout = plugin.getBusesLayout();

    if (layout.outputBuses.isEmpty())
        return false;

    if (disableInputs)
        for (auto& input : layout.inputBuses)
            input = juce::AudioChannelSet::disabled();

    for (int i = 0; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo()
                                                     : juce::AudioChannelSet::disabled();

    return plugin.setBusesLayout (layout);
}

void fillMidiForBlock (juce::MidiBuffer& midi, juce::int64 blockStart, const RenderOptions& options)
{
    const auto blockFor = [&options] (double seconds) {
        return getFirstBlockStartAtOrAfter (seconds, options.sampleRate, options.blockSize);
    };

    // Controllers first, so a pedal sent with a note already applies to it.
    for (const auto& change : options.controllers)
        if (blockFor (change.atSeconds) == blockStart)
            midi.addEvent (juce::MidiMessage::controllerEvent (midiChannel, change.controller, change.value), 0);

    if (blockStart == 0)
        for (const auto& note : options.notes)
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, note.noteNumber, (juce::uint8) note.velocity), 0);

    if (options.releaseAtSeconds.has_value() && blockFor (*options.releaseAtSeconds) == blockStart)
        for (const auto& note : options.notes)
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, note.noteNumber), 0);
}

void checkFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                  juce::int64 firstFrame, const char* where)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                throw ToolFailure (exitNonFiniteOutput,
                                   juce::String (where) + " sample " + juce::String (firstFrame + i) + " on channel " + juce::String (channel + 1) + " is " + (std::isnan (samples[i]) ? "NaN" : "infinite"));
    }
}

class WavOutput
{
public:
    WavOutput (const juce::File& target, double sampleRate)
        : temporary (target)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (! stream->openedOk())
            throw ToolFailure (exitRunFailed, "cannot write " + target.getFullPathName().quoted());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            throw ToolFailure (exitRunFailed, "cannot create a WAV writer for " + target.getFullPathName().quoted());

        stream.release(); // now owned by the writer
    }

    void write (const juce::AudioBuffer<float>& stereo, int numSamples)
    {
        if (! writer->writeFromAudioSampleBuffer (stereo, 0, numSamples))
            throw ToolFailure (exitRunFailed, "writing " + temporary.getTargetFile().getFullPathName().quoted() + " failed");
    }

    void finish()
    {
        writer.reset();

        if (! temporary.overwriteTargetFileWithTemporary())
            throw ToolFailure (exitRunFailed, "cannot replace " + temporary.getTargetFile().getFullPathName().quoted());
    }

private:
    // Rendering into a temporary keeps a failed run from leaving a partial WAV behind.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
} // namespace

juce::String RenderSummary::toString() const
{
    char numbers[96];
    std::snprintf (numbers, sizeof (numbers), " peak=%.9g rms=%.9g", peak, rms);

    auto line = "frames=" + juce::String (frames) + juce::String (numbers);

    if (peak <= 0.0)
        line << " silent";

    return line;
}

void prepareForRendering (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    if (! trySetLayout (plugin, true) && ! trySetLayout (plugin, false))
        plugin.enableAllBuses();

    if (plugin.getMainBusNumOutputChannels() != 2)
        throw ToolFailure (exitRunFailed, "the plug-in offers no stereo output (main output has " + juce::String (plugin.getMainBusNumOutputChannels()) + " channels)");

    plugin.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);
}

RenderSummary render (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    const auto totalFrames = options.getTotalFrames();
    const auto prerollBlocks = getFirstBlockStartAtOrAfter (options.prerollSeconds, options.sampleRate, options.blockSize) / options.blockSize;

    std::unique_ptr<WavOutput> wav;

    if (options.outputWav.has_value())
        wav = std::make_unique<WavOutput> (*options.outputWav, options.sampleRate);

    const auto numChannels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 block = 0; block < prerollBlocks; ++block)
    {
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
        checkFinite (buffer, 2, options.blockSize, block * options.blockSize, "preroll");
    }

    double sumOfSquares = 0.0;
    float peak = 0.0f;

    for (juce::int64 blockStart = 0; blockStart < totalFrames; blockStart += options.blockSize)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) options.blockSize, totalFrames - blockStart);

        // The last block may be short: process exactly what is left, as a host would at the end.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        block.clear();
        midi.clear();
        fillMidiForBlock (midi, blockStart, options);

        plugin.processBlock (block, midi);
        checkFinite (block, 2, numSamples, blockStart, "output");

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                peak = juce::jmax (peak, std::abs (samples[i]));
                sumOfSquares += (double) samples[i] * (double) samples[i];
            }
        }

        if (wav != nullptr)
        {
            juce::AudioBuffer<float> stereo (block.getArrayOfWritePointers(), 2, numSamples);
            wav->write (stereo, numSamples);
        }
    }

    if (wav != nullptr)
        wav->finish();

    RenderSummary summary;
    summary.frames = totalFrames;
    summary.peak = peak;
    summary.rms = std::sqrt (sumOfSquares / (double) (2 * totalFrames));
    return summary;
}

} // namespace tavrolith::render
