#pragma once

// Runs tavrolith-render as a child process against the built VST3 bundle and
// reads back what it wrote, so tests exercise the real plug-in binary.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>

namespace tavrolith::test
{
inline constexpr int toolTimeoutMilliseconds = 120000;

enum class Capture
{
    standardOutput,
    standardError,
    both
};

struct ToolRun
{
    int exitCode = -1;
    juce::String output;

    juce::StringArray getLines() const
    {
        juce::StringArray lines;
        lines.addLines (output);
        lines.removeEmptyStrings();
        return lines;
    }

    // The tool's own messages; a Debug build of the framework may print other lines.
    juce::StringArray getToolMessages() const
    {
        juce::StringArray messages;

        for (const auto& line : getLines())
            if (line.startsWith ("tavrolith-render: "))
                messages.add (line);

        return messages;
    }
};

inline ToolRun runRenderTool (const juce::StringArray& arguments, Capture capture = Capture::standardOutput)
{
    // Through a shell that waits for it: the framework reads a child killed by a
    // signal as exit code 0, where the shell gives 128 + the signal's number.
    juce::StringArray command { "/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", TAVROLITH_RENDER_EXE };
    command.addArray (arguments);

    ToolRun run;
    juce::ChildProcess process;

    const auto streams = capture == Capture::standardOutput  ? juce::ChildProcess::wantStdOut
                         : capture == Capture::standardError ? juce::ChildProcess::wantStdErr
                                                             : juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;

    if (! process.start (command, streams))
    {
        ADD_FAILURE() << "could not start " << TAVROLITH_RENDER_EXE;
        return run;
    }

    run.output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (toolTimeoutMilliseconds))
    {
        process.kill();
        ADD_FAILURE() << "tavrolith-render did not finish: " << command.joinIntoString (" ");
        return run;
    }

    run.exitCode = (int) process.getExitCode();
    return run;
}

struct RenderedWav
{
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloatingPoint = false;
    juce::AudioBuffer<float> samples;
};

inline std::optional<RenderedWav> readRenderedWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return std::nullopt;

    RenderedWav result;
    result.sampleRate = reader->sampleRate;
    result.numChannels = (int) reader->numChannels;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.isFloatingPoint = reader->usesFloatingPointData;
    result.samples.setSize (result.numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

inline float getPeak (const juce::AudioBuffer<float>& samples)
{
    float peak = 0.0f;

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        peak = juce::jmax (peak, samples.getMagnitude (channel, 0, samples.getNumSamples()));

    return peak;
}

} // namespace tavrolith::test
