#pragma once

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <vector>

namespace tavrolith::bench
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockSeconds = blockSize / hostRate;

// Sounds are generated for each run, never checked in.
class SoundFolder
{
public:
    // Unique per instance, so parallel runs never share a folder.
    SoundFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tavrolith-bench-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~SoundFolder() { folder.deleteRecursively(); }

    // A stereo tone with a few partials, different per voice and per channel,
    // so slices, pans and widths all have something to work on.
    juce::File writeStereo (const juce::String& name, double rate, double seconds, int voice) const
    {
        const auto frames = (int) std::lround (seconds * rate);
        const auto base = 110.0 * (1.0 + 0.37 * voice);
        const auto twoPi = juce::MathConstants<double>::twoPi;

        juce::AudioBuffer<float> buffer (2, frames);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto f = base * (channel == 0 ? 1.0 : 1.006);

            for (int frame = 0; frame < frames; ++frame)
            {
                const auto t = frame / rate;
                const auto value = 0.45 * std::sin (twoPi * f * t) + 0.2 * std::sin (twoPi * 2.97 * f * t + channel) + 0.1 * std::sin (twoPi * 7.1 * f * t);
                buffer.setSample (channel, frame, (float) value);
            }
        }

        auto file = folder.getChildFile (name);
        file.deleteFile();

        juce::WavAudioFormat wav;

        if (auto stream = file.createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));

            if (writer != nullptr)
            {
                stream.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            }
        }

        return file;
    }

private:
    juce::File folder;
};

// Sets a parameter the way a host does: plain value through the parameter's own range.
inline bool setPlainValue (NebulorAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return true;
}

inline juce::String slotId (int slot, const char* name)
{
    return "slot" + juce::String (slot + 1) + name;
}

using ParameterValues = std::vector<std::pair<juce::String, float>>;

// The heaviest loop the engine builds: sixteen 70 ms slices, every slot forward
// and reversed twice, every slot effect, FM merge and shimmer on.
inline ParameterValues getWorstCaseLoopValues (float slotLevel)
{
    static constexpr int steps[] = { 1, 4, 5, 8, 2, 3, 6, 7, 7, 2, 8, 5, 3, 6, 4, 1 };

    ParameterValues values {
        { "playMatrixLength", 16.0f },
        { "fmMergeAmount", 1.0f },
        { "shimmerEnabled", 1.0f },
    };

    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        values.emplace_back ("playMatrixStep" + juce::String (step + 1), (float) steps[step]);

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
                                       { slotId (slot, "Level"), slotLevel } });
    }

    return values;
}

// Manual timing: only the measured call counts, whatever setup runs around it.
template <typename Function>
double timeSeconds (Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Function> (function)();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

inline double toLoadPercent (double seconds, benchmark::IterationCount iterations)
{
    return iterations > 0 ? 100.0 * seconds / (double) iterations / blockSeconds : 0.0;
}

inline bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (buffer.getMagnitude (channel, 0, buffer.getNumSamples()) > 0.0f)
            return false;

    return true;
}

// Prepares the processor like a host, holds a note and lets the attack, the
// first crossfade and every smoother settle; returns the last block played.
inline juce::AudioBuffer<float> startHeldNote (NebulorAudioProcessor& processor, int warmUpBlocks)
{
    processor.prepareToPlay (hostRate, blockSize);
    processor.resetStructuralParameterSmoothing();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);

    for (int i = 0; i < warmUpBlocks; ++i)
        processor.processBlock (buffer, midi);

    return buffer;
}
} // namespace tavrolith::bench
