// Random file contents loaded as a sample. The first byte picks the file's
// extension and the slot; the rest is the file. A load fails cleanly with one
// of our messages or gives a sample that plays; nothing may crash or hang.

#include "fuzz/FuzzSupport.h"

#include <unistd.h>

using namespace tavrolith::fuzz;

namespace
{
const char* const extensions[] = { ".wav", ".aiff", ".flac", ".mp3" };

const char* const failureMessages[] = {
    "Invalid sample slot.",
    "That sample file could not be found.",
    "Unsupported or unreadable audio file.",
};

// One folder per process: fuzzing jobs may run side by side.
const juce::File& getScratchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tavrolith-fuzz-sample-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Slots -1 to 4, so the refusal of a bad slot is covered too.
int slotFor (std::uint8_t selector) { return (selector / 4) % 6 - 1; }

void writeSeed (const juce::File& corpus, const juce::File& sound, int extension, int slot)
{
    juce::MemoryBlock contents;
    if (! sound.loadFileAsData (contents))
        return;

    const auto selector = (std::uint8_t) ((slot + 1) * 4 + extension);
    juce::MemoryOutputStream seed;
    seed.writeByte ((char) selector);
    seed.write (contents.getData(), contents.getSize());

    corpus.getChildFile (sound.getFileName() + ".seed").replaceWithData (seed.getData(), seed.getDataSize());
}

// Small files in every format the instrument reads, in several layouts.
void writeSeeds (const juce::File& corpus)
{
    corpus.createDirectory();
    const auto sounds = getScratchFolder();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    writeSeed (corpus, writeSound (sounds, "mono16.wav", wav, 44100.0, 1, 400, 16), 0, 0);
    writeSeed (corpus, writeSound (sounds, "stereo24.wav", wav, 48000.0, 2, 300, 24), 0, 1);
    writeSeed (corpus, writeSound (sounds, "float32.wav", wav, 96000.0, 2, 250, 32), 0, 2);
    writeSeed (corpus, writeSound (sounds, "mono8.wav", wav, 8000.0, 1, 300, 8), 0, 3);
    writeSeed (corpus, writeSound (sounds, "stereo16.aiff", aiff, 22050.0, 2, 300, 16), 1, 0);
    writeSeed (corpus, writeSound (sounds, "mono24.aiff", aiff, 44100.0, 1, 300, 24), 1, 3);
    writeSeed (corpus, writeSound (sounds, "mono16.flac", flac, 44100.0, 1, 600, 16), 2, 1);
    writeSeed (corpus, writeSound (sounds, "stereo24.flac", flac, 32000.0, 2, 500, 24), 2, 2);

    // MP3 through Debian's lame encoder, when it is there.
    const auto source = writeSound (sounds, "for-mp3.wav", wav, 44100.0, 1, 2400, 16);
    const auto mp3 = sounds.getChildFile ("short.mp3");
    juce::ChildProcess lame;
    if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "32", source.getFullPathName(), mp3.getFullPathName() }) && lame.waitForProcessToFinish (30000) && lame.getExitCode() == 0)
        writeSeed (corpus, mp3, 3, 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    initialise();

    // Made before the clean-up is registered, so it is still there when that runs.
    getScratchFolder();
    std::atexit ([] { getScratchFolder().deleteRecursively(); });

    if (isSeedRequest (*argc, *argv, 1))
    {
        writeSeeds (folderArgument ((*argv)[2]));
        std::exit (0);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Runs last, once the processor of this input has gone.
    const juce::ScopeGuard afterInput { [] { deliverPendingMessages(); } };

    if (size < 1)
        return -1;

    const auto file = getScratchFolder().getChildFile (juce::String ("input") + extensions[data[0] % 4]);
    if (! file.replaceWithData (data + 1, size - 1))
        fail ("could not write the scratch file");

    const auto slot = slotFor (data[0]);
    NebulorAudioProcessor processor;
    const auto result = processor.loadSampleForSlot (slot, file);
    file.deleteFile();

    if (result.failed())
    {
        for (const auto* message : failureMessages)
            if (result.getErrorMessage() == message)
                return 0;

        fail ("a failed load gave a message of its own");
    }

    const auto loaded = processor.getSampleDataForSlot (slot);
    if (loaded == nullptr || processor.getSlotState (slot).file != file)
        fail ("a load that succeeded left no sample in its slot");

    if (! playsFinitely (processor))
        fail ("a loaded sample played a non-finite sample");

    return 0;
}
