#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "TestSounds.h"

using tavrolith::test::PreparedProcessor;
using tavrolith::test::ScopedAllocationCounter;
using tavrolith::test::setPlainValue;
using tavrolith::test::TestSoundFolder;

namespace
{
class RealtimeSafety : public PreparedProcessor
{
protected:
    void SetUp() override
    {
        if (! ScopedAllocationCounter::isAvailable())
            GTEST_SKIP() << "allocations are not counted under a sanitizer";

        PreparedProcessor::SetUp();

        for (int slot = 0; slot < 4; ++slot)
            ASSERT_TRUE (processor.loadSampleForSlot (slot, sounds.write ("s" + juce::String (slot) + ".wav", 48000.0, 2, 9600)).wasOk());

        // Every stage of the chain on, so a rebuild walks all of it.
        for (int slot = 1; slot <= 4; ++slot)
        {
            const auto prefix = "slot" + juce::String (slot);
            setPlainValue (processor, prefix + "Bitcrusher", 0.4f);
            setPlainValue (processor, prefix + "Ring", 0.3f);
            setPlainValue (processor, prefix + "Noise", 0.2f);
            setPlainValue (processor, prefix + "SlotFlanger", 0.5f);
            setPlainValue (processor, prefix + "Filter", -0.4f);
            setPlainValue (processor, prefix + "FadeIn", 0.2f);
        }

        setPlainValue (processor, "fmMergeAmount", 1.0f);
        setPlainValue (processor, "shimmerEnabled", 1.0f);
        setPlainValue (processor, "filterCutoff", -0.3f);
        setPlainValue (processor, "pitchEnvAmount", 7.0f);
        processor.resetStructuralParameterSmoothing();
    }

    std::size_t countAllocations (int blocks, const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);

        std::size_t total = 0;

        for (int block = 0; block < blocks; ++block)
        {
            if (beforeBlock)
                beforeBlock (block);

            const ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            total += counter.getCount();
        }

        return total;
    }

    void startNote()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
    }

    TestSoundFolder sounds;
};
} // namespace

TEST_F (RealtimeSafety, SteadyPlaybackDoesNotAllocate)
{
    startNote();
    countAllocations (20); // the first rebuilds and crossfades settle

    EXPECT_EQ (countAllocations (200), 0u);
}

TEST_F (RealtimeSafety, RebuildsAfterTheFirstDoNotAllocate)
{
    startNote();
    countAllocations (20);

    // A level change beyond its tolerance rebuilds the loop on the next block
    // whose crossfade has run its first third.
    auto toggleLevel = [this] (int block) {
        setPlainValue (processor, "slot2Level", block % 2 == 0 ? 0.5f : 0.7f);
    };

    EXPECT_EQ (countAllocations (60, toggleLevel), 0u);

    // A note-on rebuilds at once too.
    EXPECT_EQ (countAllocations (30, [this] (int) { startNote(); }), 0u);
}

TEST_F (RealtimeSafety, TheEffectsRackAloneDoesNotAllocate)
{
    EXPECT_EQ (processor.getPlaybackMode(), 0);
    EXPECT_EQ (countAllocations (50), 0u);
}

TEST (AllocationCounter, SeesAllocationsOfTheCallingThread)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    const ScopedAllocationCounter counter;
    auto vector = std::make_unique<std::vector<int>> (100);
    juce::HeapBlock<float> block (64);
    EXPECT_GE (counter.getCount(), 2u);
}
