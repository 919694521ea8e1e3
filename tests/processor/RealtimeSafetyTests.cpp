/*
 * Measures what the audio thread does inside processBlock: heap allocations, frees, lock
 * acquisitions and distinct mutexes, counted per block by ScopedAllocationCounter. The
 * RealtimeSafety fixture loads all four slots and turns on each effect stage so that rebuilds
 * cover the whole chain. watchBlocks runs a caller step before each block, outside the counter,
 * and sums or maximises the counts. The tests cover steady playback, repeated rebuilds, previews,
 * the default mode with no note, and sample replacement. The last test checks that the counter
 * itself sees allocations, frees and locks.
 */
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
        // These tests are skipped when the counter is unavailable, as it is under a sanitizer.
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
        // Resetting the smoothing makes every setting take effect at the first block instead of
        // ramping toward it.
        processor.resetStructuralParameterSmoothing();
    }

    // What the audio thread did over a run of blocks.
    struct AudioThreadWork
    {
        // Allocations and frees are summed over all blocks, while locks and mutexes keep the
        // highest count seen in any single block.
        std::size_t allocations = 0, frees = 0;
        std::size_t mostLocksInABlock = 0, mostMutexesInABlock = 0;
    };

    AudioThreadWork watchBlocks (int blocks, const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);

        AudioThreadWork work;

        for (int block = 0; block < blocks; ++block)
        {
            // The step runs before the counter is created, so parameter writes or sample loads
            // made in it are not counted.
            if (beforeBlock)
                beforeBlock (block);

            const ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            work.allocations += counter.getCount();
            work.frees += counter.getFreeCount();
            work.mostLocksInABlock = std::max (work.mostLocksInABlock, counter.getLockCount());
            work.mostMutexesInABlock = std::max (work.mostMutexesInABlock, counter.getDistinctMutexCount());
        }

        return work;
    }

    // No allocation, no free, and no lock but the sample lock, taken once per
    // block (twice when a preview stores its position).
    static void expectRealtimeSafe (const AudioThreadWork& work, std::size_t locksPerBlock = 1)
    {
        EXPECT_EQ (work.allocations, 0u);
        EXPECT_EQ (work.frees, 0u);
        // At most one mutex may be involved per block, so any repeated locks must all be on that
        // same mutex.
        EXPECT_LE (work.mostLocksInABlock, locksPerBlock);
        EXPECT_LE (work.mostMutexesInABlock, 1u);
    }

    void startNote()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // The note-on at sample 0 is sent in a block processed outside any counter.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
    }

    TestSoundFolder sounds;
};
} // namespace

TEST_F (RealtimeSafety, SteadyPlaybackDoesNotAllocateFreeOrLock)
{
    startNote();
    // The result is discarded, so the first 20 blocks after the note are not checked.
    watchBlocks (20); // the first rebuilds and crossfades settle

    expectRealtimeSafe (watchBlocks (200));
}

TEST_F (RealtimeSafety, RebuildsAfterTheFirstDoNotAllocateFreeOrLock)
{
    startNote();
    watchBlocks (20);

    // A level change beyond its tolerance rebuilds the loop on the next block
    // whose crossfade has run its first third.
    auto toggleLevel = [this] (int block) {
        // The level alternates between 0.5 and 0.7 on every block, so each counted block follows a
        // fresh change.
        setPlainValue (processor, "slot2Level", block % 2 == 0 ? 0.5f : 0.7f);
    };

    expectRealtimeSafe (watchBlocks (60, toggleLevel));

    // A note-on rebuilds at once too.
    expectRealtimeSafe (watchBlocks (30, [this] (int) { startNote(); }));
}

TEST_F (RealtimeSafety, PreviewsDoNotAllocateFreeOrLockMoreThanOnce)
{
    // The preview targets zero-based slot 2, which is "slot3", and its blocks may take up to two
    // locks each.
    setPlainValue (processor, "slot3Length", 0.07f);
    processor.resetStructuralParameterSmoothing();
    watchBlocks (2);

    processor.startSlotPreview (2);
    expectRealtimeSafe (watchBlocks (6), 2);
}

TEST_F (RealtimeSafety, TheEffectsRackAloneDoesNotAllocateFreeOrLock)
{
    // Playback mode is at its default of 0 and no note is started.
    EXPECT_EQ (processor.getPlaybackMode(), 0);
    expectRealtimeSafe (watchBlocks (50));
}

// The message thread replaces and empties samples the loop was built from; the
// audio thread lets go of them without ever being the one that frees them.
TEST_F (RealtimeSafety, ReplacedSamplesAreNeverFreedOnTheAudioThread)
{
    startNote();
    watchBlocks (20);

    const auto replacement = sounds.write ("replacement.wav", 48000.0, 2, 9600);
    auto replace = [&] (int block) {
        // Every tenth block loads the replacement into the next slot in turn: block 0 into slot 0,
        // block 10 into slot 1, and so on up to block 70 into slot 3.
        if (block % 10 == 0)
        {
            ASSERT_TRUE (processor.loadSampleForSlot ((block / 10) % 4, replacement).wasOk());
        }
    };

    expectRealtimeSafe (watchBlocks (80, replace));

    juce::MemoryBlock state;
    // The saved state is restored before the first counted block of the next run.
    processor.getStateInformation (state);
    auto emptied = [&] (int block) {
        if (block == 0)
            processor.setStateInformation (state.getData(), (int) state.getSize());
    };

    expectRealtimeSafe (watchBlocks (20, emptied));
}

TEST (AllocationCounter, SeesAllocationsFreesAndLocksOfTheCallingThread)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    juce::CriticalSection first, second;
    const ScopedAllocationCounter counter;

    {
        // Together with make_shared below, this makes at least three allocations, and the three
        // made in this scope are freed when it closes.
        auto vector = std::make_unique<std::vector<int>> (100);
        juce::HeapBlock<float> block (64);
    }

    {
        const juce::ScopedLock a (first);
        const juce::ScopedLock b (second);
        // Locking first again counts as another lock but not as another mutex.
        const juce::ScopedLock c (first);
    }

    auto shared = std::make_shared<int> (1);
    // The test expects atomic_load on a shared_ptr to take one lock on a third mutex, giving 4
    // locks across 3 distinct mutexes.
    const auto copy = std::atomic_load (&shared);

    EXPECT_GE (counter.getCount(), 3u);
    EXPECT_GE (counter.getFreeCount(), 3u);
    EXPECT_EQ (counter.getLockCount(), 4u);
    EXPECT_EQ (counter.getDistinctMutexCount(), 3u);
}
