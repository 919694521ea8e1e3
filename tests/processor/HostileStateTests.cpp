/*
 * Restores saved states whose first slot names a file that cannot decode as a sample, and checks
 * each comes back at once as a missing slot. stateNaming puts one path into an otherwise default
 * state. The first test feeds eight such paths to one processor: a FIFO, /dev/zero, a directory, a
 * truncated WAV, headers promising huge data and two sparse 3 GiB files. The second test checks
 * that an intact AIFF still loads through the same restore.
 */
#include "TestHelpers.h"
#include "TestSounds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

using tavrolith::test::TestSoundFolder;

namespace
{
// Resident memory of this process, in bytes.
juce::int64 residentBytes()
{
    // Field two of statm is the resident page count; an unreadable file leaves both fields at 0,
    // so this returns 0.
    std::ifstream statm ("/proc/self/statm");
    juce::int64 pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (juce::int64)::sysconf (_SC_PAGESIZE);
}

juce::MemoryBlock stateNaming (const juce::String& path)
{
    NebulorAudioProcessor source;
    auto tree = source.createPersistenceState();
    // The path goes on the root and on the SAMPLES child alike, so both places the tree holds it
    // name the same file.
    tree.setProperty ("slot1Path", path, nullptr);
    tree.getChildWithName ("SAMPLES").setProperty ("slot1Path", path, nullptr);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

} // namespace

TEST (HostileProjects, NamedFilesThatCannotBeSamplesComeBackMissingAtOnce)
{
    TestSoundFolder sounds;
    const auto& folder = sounds.getFolder();

    const auto fifo = folder.getChildFile ("pipe.wav");
    // With no writer, opening a FIFO to read blocks, so a restore that opens it would break the
    // one-second bound below.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // A real recording cut short: its header still promises the whole second.
    const auto whole = sounds.write ("whole.wav", 44100.0, 2, 44100);
    juce::MemoryBlock wholeBytes;
    ASSERT_TRUE (whole.loadFileAsData (wholeBytes));
    const auto truncated = folder.getChildFile ("truncated.wav");
    // Keeps the first tenth of the bytes, while the header still declares 44100 frames.
    ASSERT_TRUE (truncated.replaceWithData (wholeBytes.getData(), wholeBytes.getSize() / 10));

    const auto huge = folder.getChildFile ("huge.wav");
    const auto hugeHeader = tavrolith::test::makeWavHeader (1, 1, 8, 0x80000000u); // 2^31 frames of 8-bit mono: 8 GiB decoded
    ASSERT_TRUE (huge.replaceWithData (hugeHeader.getData(), hugeHeader.getSize()));

    const auto plausible = folder.getChildFile ("plausible.wav");
    const auto plausibleHeader = tavrolith::test::makeWavHeader (1, 2, 16, 400u * 1024u * 1024u); // 400 MiB promised, 4 KiB there
    ASSERT_TRUE (plausible.replaceWithData (plausibleHeader.getData(), plausibleHeader.getSize()));

    // 3 GiB that take no disk space: once as a WAV claiming all of it, once as plain zeros.
    const auto sparseWav = folder.getChildFile ("sparse.wav");
    const auto sparseHeader = tavrolith::test::makeWavHeader (1, 2, 16, 0xc0000000u);
    ASSERT_TRUE (sparseWav.replaceWithData (sparseHeader.getData(), sparseHeader.getSize()));
    // (off_t) 3 << 30 is 3 GiB; extending with truncate leaves a hole, so the file holds almost no
    // disk blocks.
    ASSERT_EQ (::truncate (sparseWav.getFullPathName().toRawUTF8(), (off_t) 3 << 30), 0);

    const auto sparseZeros = folder.getChildFile ("zeros.wav");
    ASSERT_TRUE (sparseZeros.create());
    // Same size with no header at all: nothing but zeros to read.
    ASSERT_EQ (::truncate (sparseZeros.getFullPathName().toRawUTF8(), (off_t) 3 << 30), 0);

    const juce::String paths[] = {
        fifo.getFullPathName(),
        "/dev/zero",
        folder.getFullPathName(),
        truncated.getFullPathName(),
        huge.getFullPathName(),
        plausible.getFullPathName(),
        sparseWav.getFullPathName(),
        sparseZeros.getFullPathName(),
    };

    NebulorAudioProcessor processor;
    // Taken after the processor exists, so its own allocations do not count against the bound.
    const auto memoryBefore = residentBytes();

    for (const auto& path : paths)
    {
        const auto block = stateNaming (path);
        const auto started = std::chrono::steady_clock::now();
        processor.setStateInformation (block.getData(), (int) block.getSize());
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        const auto state = processor.getSlotState (0);
        EXPECT_FALSE (state.hasAudio) << path;
        EXPECT_EQ (state.missingPath, path);
        // A failed load still persists the path, so saving again keeps the project's reference.
        EXPECT_EQ (processor.createPersistenceState().getProperty ("slot1Path").toString(), path);
        EXPECT_LT (seconds, 1.0) << path;
    }

    // 64 << 20 is 64 MiB for all eight restores together.
    EXPECT_LT (residentBytes() - memoryBefore, (juce::int64) 64 << 20);
}

TEST (HostileProjects, AnIntactRecordingStillLoads)
{
    TestSoundFolder sounds;
    const auto whole = sounds.write ("whole.aiff", 44100.0, 2, 44100);

    NebulorAudioProcessor processor;
    const auto block = stateNaming (whole.getFullPathName());
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_TRUE (processor.getSlotState (0).hasAudio);
    EXPECT_EQ (processor.getSampleDataForSlot (0)->buffer.getNumSamples(), 44100);
}
