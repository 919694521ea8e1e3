#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavrolith::render
{

/** Ends the run with an exit code and a one-line message on stderr. */
class ToolFailure : public std::runtime_error
{
public:
    ToolFailure (int exitCodeToUse, const juce::String& message)
        : std::runtime_error (message.toStdString()), exitCode (exitCodeToUse)
    {
    }

    int exitCode;
};

enum ExitCode
{
    exitOk = 0,
    exitRunFailed = 1,
    exitBadArguments = 2,
    exitNonFiniteOutput = 3 // NaN, infinite or denormal
};

inline ToolFailure badArgument (const juce::String& message)
{
    return { exitBadArguments, message };
}

struct ParameterSetting
{
    juce::String argument; // as typed, for messages
    juce::String id;
    juce::String valueText;
    std::optional<float> normalisedValue; // set for the "norm:" form
};

struct NoteOn
{
    int noteNumber = 60;
    int velocity = 100;
};

struct ControllerChange
{
    int controller = 0;
    int value = 0;
    double atSeconds = 0.0;
};

struct SampleAssignment
{
    int slot = 1;
    juce::File file;
};

struct RenderOptions
{
    bool showHelp = false;
    bool listParameters = false;

    juce::File plugin;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 2.0;
    double prerollSeconds = 0.1;

    std::vector<ParameterSetting> parameters;
    std::vector<SampleAssignment> samples;
    std::optional<juce::File> stateIn;
    std::optional<juce::File> stateOut;

    std::vector<NoteOn> notes;
    std::optional<double> releaseAtSeconds;
    std::vector<ControllerChange> controllers;

    std::optional<juce::File> outputWav;

    // Host-style stress: what a busy session does to a plug-in.
    std::optional<juce::int64> varyingBlocksSeed;
    std::optional<juce::int64> automateSeed;
    std::optional<double> cycleStateSeconds;
    int instances = 1;
    bool checkStateRoundTrip = false;
    std::optional<juce::File> thenState; // restored into the same instance after the render, then the notes again

    juce::int64 getTotalFrames() const
    {
        return (juce::int64) std::llround (seconds * sampleRate);
    }

    bool needsPluginState() const
    {
        return stateIn.has_value() || stateOut.has_value() || ! samples.empty() || cycleStateSeconds.has_value() || checkStateRoundTrip || thenState.has_value();
    }
};

/** Parses the command line (without the program name); throws ToolFailure
    with exitBadArguments naming the offending argument.
*/
RenderOptions parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin);

juce::String getHelpText();

} // namespace tavrolith::render
