// The message thread replaces samples and whole states while the audio thread
// plays a held note, so every rebuild reads sample data that may be swapped
// under it; and a host's worker thread saves while the message thread edits.
// Run under ThreadSanitizer by scripts/sanitize.sh.

#include "TestHelpers.h"
#include "TestSounds.h"

#include <thread>

using tavrolith::test::deliverPendingMessages;
using tavrolith::test::PreparedProcessor;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
class Concurrency : public PreparedProcessor
{
protected:
    juce::MemoryBlock save (NebulorAudioProcessor& source)
    {
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    TestSoundFolder sounds;
};
} // namespace

TEST_F (Concurrency, SampleLoadsAndStateRestoresWhileAHeldNotePlays)
{
    // Sample k holds the value (k + 1) / 8 throughout, at a length of its own.
    std::vector<juce::File> files;
    for (int k = 0; k < 4; ++k)
        files.push_back (sounds.write ("constant" + juce::String (k) + ".wav", 44100.0, 2, 1500 + 700 * k,
                                       [k] (int, int) { return (float) (k + 1) / 8.0f; }));

    // Two saved projects: one with two slots and short slices, one with every
    // slot filled, whose fourth sample has gone missing since it was saved.
    juce::MemoryBlock twoSlots, fourSlots;
    {
        NebulorAudioProcessor author;
        ASSERT_TRUE (author.loadSampleForSlot (0, files[0]).wasOk());
        ASSERT_TRUE (author.loadSampleForSlot (1, files[1]).wasOk());
        setPlainValue (author, "slot1Length", 0.004f);
        setPlainValue (author, "playMatrixLength", 4.0f);
        setPlainValue (author, "ampSustain", 1.0f);
        twoSlots = save (author);

        const auto doomed = sounds.write ("doomed.wav", 22050.0, 1, 900);
        for (int slot = 0; slot < 4; ++slot)
            ASSERT_TRUE (author.loadSampleForSlot (slot, slot == 3 ? doomed : files[(size_t) (3 - slot)]).wasOk());
        setPlainValue (author, "slot3Pitch", 7.0f);
        setPlainValue (author, "playMatrixLength", 12.0f);
        setPlainValue (author, "fmMergeAmount", 0.5f);
        fourSlots = save (author);
        ASSERT_TRUE (doomed.deleteFile());
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, audibleBlocks { 0 }, nonFiniteBlocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);

        while (! stop)
        {
            processor.processBlock (block, midi);

            bool finite = true;
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    finite = finite && std::isfinite (block.getSample (channel, i));

            nonFiniteBlocks += finite ? 0 : 1;
            audibleBlocks += block.getMagnitude (0, block.getNumSamples()) > 0.0f ? 1 : 0;
            ++blocks;
        }
    });

    // Enough rounds for many rebuilds to overlap the replacements, bounded either way.
    for (int round = 0; round < 4000 && (round < 200 || blocks < 2000); ++round)
    {
        const auto slot = round % 4;
        ASSERT_TRUE (processor.loadSampleForSlot (slot, files[(size_t) ((round / 4) % 4)]).wasOk());

        if (round % 3 == 0)
        {
            const auto& state = (round / 3) % 2 == 0 ? fourSlots : twoSlots;
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }

        if (round % 7 == 0)
        {
            ASSERT_GT (save (processor).getSize(), 0u);
        }
    }

    processor.setStateInformation (twoSlots.getData(), (int) twoSlots.getSize());

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (audibleBlocks.load(), 0) << "the held note never played a loaded sample";
    EXPECT_EQ (nonFiniteBlocks.load(), 0);

    // The last restore won completely, whatever the audio thread was doing.
    EXPECT_EQ (processor.getSlotState (0).file, files[0]);
    EXPECT_EQ (processor.getSlotState (1).file, files[1]);
    EXPECT_FALSE (processor.getSlotState (2).hasAudio);
    EXPECT_FALSE (processor.getSlotState (3).hasAudio);
    EXPECT_EQ (processor.getPlayMatrixLength(), 4);
}

TEST_F (Concurrency, AHostSavesFromItsOwnThreadWhileTheMessageThreadSwitchesSlots)
{
    ASSERT_TRUE (processor.loadSampleForSlot (0, sounds.write ("a.wav", 44100.0, 1, 900)).wasOk());
    ASSERT_TRUE (processor.loadSampleForSlot (1, sounds.write ("b.wav", 44100.0, 1, 900)).wasOk());
    processor.setMorphTargetAssigned (0, 0, true);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, incomplete { 0 };
    const auto parameterCount = (int) processor.getParameters().size();

    std::thread host ([&] {
        while (! stop)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

            // Every save is a whole state: all parameters, the morph data, the paths.
            if (xml == nullptr || xml->getNumChildElements() != parameterCount + 2
                || xml->getStringAttribute ("slot1Path").isEmpty())
                ++incomplete;

            ++saves;
        }
    });

    // Slot switches, morph edits and the framework's own timer flushes, on the
    // message thread, for as long as it takes the host to save many times.
    for (int round = 0; round < 4000 && (round < 200 || saves < 200); ++round)
    {
        const auto slot = round % 4;
        setPlainValue (processor, NebulorAudioProcessor::getEnabledParameterId (slot), (round / 4) % 2 == 0 ? 0.0f : 1.0f);
        processor.setMorphTargetAssigned (round % 4, (round * 7) % 53, round % 3 != 0);
        deliverPendingMessages();
    }

    stop = true;
    host.join();
    deliverPendingMessages();

    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (incomplete.load(), 0);

    // The last switch of each slot is what a save holds.
    const auto saved = processor.createPersistenceState();
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto id = NebulorAudioProcessor::getEnabledParameterId (slot);
        EXPECT_EQ ((bool) saved.getChildWithProperty ("id", id).getProperty ("value"), processor.isSlotEnabled (slot)) << slot;
    }
}
