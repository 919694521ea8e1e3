#pragma once

// Shared by the fuzzers: the framework set up once per process, our own
// assertions turned into crashes the fuzzer records, and a short render with a
// held note.

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// libFuzzer's entry points, declared once so each fuzzer's definitions are checked.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace juce::detail
{
// The framework's own step of its message loop (Linux); there is no public way
// to empty the queue without blocking.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace tavrolith::fuzz
{
// An assertion in our own code is a finding, as it is in the tests. The
// framework's parsers also assert on some malformed input that they go on to
// refuse; those are printed once per place and fuzzing goes on.
class AssertionLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        const juce::String prefix ("JUCE Assertion failure in ");

        if (! message.startsWith (prefix))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            return;
        }

        const auto place = message.substring (prefix.length());

        if (! place.startsWith ("juce_"))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            std::abort();
        }

        if (frameworkPlaces.addIfNotAlreadyThere (place))
            std::fprintf (stderr, "fuzz: the framework asserted in %s (malformed input; reported once)\n", place.toRawUTF8());
    }

private:
    juce::StringArray frameworkPlaces;
};

// The value-tree state and the change broadcaster need a message manager.
inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;

inline void shutdown()
{
    juce::Logger::setCurrentLogger (nullptr);
    juceInitialiser.reset();
}

inline void initialise()
{
    static AssertionLogger logger;
    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    juce::Logger::setCurrentLogger (&logger);

    // One processor made and dropped first, so the framework's own statics exist
    // before the shutdown is registered and outlive it at exit.
    {
        NebulorAudioProcessor warmUp;
    }

    std::atexit (shutdown);
}

// Each processor leaves change and timer messages queued; delivered (to nobody)
// after every input, they cannot pile up or look like leaks to the fuzzer.
inline void deliverPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// "--write-seeds DIR [DIR...]" writes a seed corpus instead of fuzzing.
inline bool isSeedRequest (int argc, char** argv, int folders)
{
    return argc == 2 + folders && std::strcmp (argv[1], "--write-seeds") == 0;
}

// Seed folders may be given relative to where the fuzzer runs.
inline juce::File folderArgument (const char* argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz: %s\n", what);
    std::abort();
}

inline juce::MemoryBlock save (NebulorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Plays a held note long enough for a rebuild; every sample must stay finite.
inline bool playsFinitely (NebulorAudioProcessor& processor)
{
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    for (int block = 0; block < 4; ++block)
    {
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;
    }

    return true;
}

// Short sounds written by the framework's own writers, for seeds only.
inline juce::File writeSound (const juce::File& folder, const juce::String& name, juce::AudioFormat& format,
                              double sampleRate, int channels, int frames, int bits)
{
    auto file = folder.getChildFile (name);
    file.deleteFile();

    juce::AudioBuffer<float> buffer (channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            buffer.setSample (channel, frame, 0.5f * (float) std::sin (0.05 * frame * (channel + 1)));

    if (auto stream = file.createOutputStream())
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }
    }

    return file;
}
} // namespace tavrolith::fuzz
