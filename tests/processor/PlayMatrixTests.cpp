/*
 * Tests the processor's sixteen-step play matrix and its two randomisers through the public
 * processor API. Step writes are checked for clamping, for one change message each, and for being
 * ignored when the index is out of range. Switching a slot off is checked to keep its steps and
 * mark the sequence dirty. Repeated randomising checks that play matrix states only name enabled
 * slots within the length. Control randomising is checked for staying within each slot's limits
 * and leaving other parameters alone, and the tests also record which parameter gestures each
 * randomiser opens and closes.
 */
#include "TestHelpers.h"
#include "TestSounds.h"

#include <set>

using tavrolith::test::countChangeMessages;
using tavrolith::test::setPlainValue;

namespace
{

// Collects every step state in index order, so two snapshots can be compared as whole vectors.
std::vector<int> readSteps (const NebulorAudioProcessor& processor)
{
    std::vector<int> steps;
    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        steps.push_back (processor.getPlayMatrixStepState (step));
    return steps;
}
} // namespace

TEST (PlayMatrixSteps, WritesAreClampedToTheStepScheme)
{
    NebulorAudioProcessor processor;

    struct Case
    {
        int step;
        int state;
        int stored;
    };

    // Each case is step, written state and expected stored state. State 12 is clamped down to 8
    // and -3 up to 0, and 15 is the last index the tests write.
    const Case cases[] = { { 3, 12, 8 }, { 0, -3, 0 }, { 15, 4, 4 }, { 7, 0, 0 }, { 8, 7, 7 } };

    for (const auto& c : cases)
    {
        // A write that gets clamped still counts as one accepted write and posts exactly one
        // change message.
        EXPECT_EQ (countChangeMessages (processor, [&] { processor.setPlayMatrixStepState (c.step, c.state); }), 1);
        EXPECT_EQ (processor.getPlayMatrixStepState (c.step), c.stored) << "step " << c.step;
        // The stored state is mirrored into that step's parameter as a plain float, so the getter
        // and the parameter must agree.
        EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue (NebulorAudioProcessor::getPlayMatrixStepParameterId (c.step))->load(),
                     (float) c.stored, 1.0e-6f);
    }

    // Indices 16 and -1 fall outside the matrix, so these writes must post nothing and leave every
    // step as it was.
    const auto before = readSteps (processor);
    EXPECT_EQ (countChangeMessages (processor, [&] { processor.setPlayMatrixStepState (16, 1); }), 0);
    EXPECT_EQ (countChangeMessages (processor, [&] { processor.setPlayMatrixStepState (-1, 1); }), 0);
    EXPECT_EQ (readSteps (processor), before);
}

TEST (PlayMatrixSteps, SwitchingASlotOffKeepsItsStepsAndAsksForARebuild)
{
    NebulorAudioProcessor processor;
    const auto before = readSteps (processor);

    // The value-tree state copies parameter values into its tree on a timer; writing
    // the tree takes the same road to the processor without waiting for that timer.
    auto setSwitch = [&] (float value) {
        // The parameter is located in the tree as the child whose "id" property matches, and
        // writing its "value" property then reaches the processor.
        auto param = processor.getValueTreeState().state.getChildWithProperty ("id", "slot2Enabled");
        ASSERT_TRUE (param.isValid());
        param.setProperty ("value", value, nullptr);
    };

    // "slot2Enabled" controls zero-based slot 1; switching it off must post one change and mark
    // the sequence dirty without clearing any step.
    EXPECT_EQ (countChangeMessages (processor, [&] { setSwitch (0.0f); }), 1);
    EXPECT_FALSE (processor.isSlotEnabled (1));
    EXPECT_TRUE (processor.isSequenceDirty());
    EXPECT_EQ (readSteps (processor), before);

    // Switching the slot back on restores it with the same steps, because the steps were never
    // changed.
    setSwitch (1.0f);
    EXPECT_TRUE (processor.isSlotEnabled (1));
    EXPECT_EQ (readSteps (processor), before);
}

TEST (Randomising, PlayMatrixDrawsOnlyEnabledSlotsUpToTheLength)
{
    struct Case
    {
        std::vector<int> enabledSlots;
        int length;
    };

    // The cases cover no enabled slot (expect all zeros), a single slot, a length of 1, and two
    // slots with a length in mid-range.
    const Case cases[] = {
        { {}, 16 },
        { { 2 }, 16 },
        { { 0, 1, 2, 3 }, 1 },
        { { 0, 3 }, 9 },
    };

    for (const auto& c : cases)
    {
        NebulorAudioProcessor processor;
        setPlainValue (processor, "playMatrixLength", (float) c.length);

        for (int slot = 0; slot < 4; ++slot)
        {
            const bool on = std::find (c.enabledSlots.begin(), c.enabledSlots.end(), slot) != c.enabledSlots.end();
            setPlainValue (processor, NebulorAudioProcessor::getEnabledParameterId (slot), on ? 1.0f : 0.0f);
        }

        // Twenty rounds per case, because one random draw could pass by chance.
        for (int round = 0; round < 20; ++round)
        {
            EXPECT_EQ (countChangeMessages (processor, [&] { processor.randomizePlayMatrix(); }), 1);
            EXPECT_TRUE (processor.isSequenceDirty());

            for (int step = 0; step < 16; ++step)
            {
                const auto state = processor.getPlayMatrixStepState (step);

                // Steps at or beyond the length stay 0, and so does every step when no slot is
                // enabled.
                if (step >= c.length || c.enabledSlots.empty())
                {
                    EXPECT_EQ (state, 0) << "step " << step;
                    continue;
                }

                ASSERT_GE (state, 1);
                // States 1 to 8 carry two states per slot, so (state - 1) / 2 gives the zero-based
                // slot; for example state 5 gives (5 - 1) / 2 = 2.
                const auto slot = (state - 1) / 2;
                EXPECT_NE (std::find (c.enabledSlots.begin(), c.enabledSlots.end(), slot), c.enabledSlots.end())
                    << "step " << step << " state " << state;
            }
        }
    }
}

TEST (Randomising, PlayMatrixUsesBothDirections)
{
    NebulorAudioProcessor processor;
    setPlainValue (processor, "playMatrixLength", 16.0f);
    std::set<int> seen;

    for (int round = 0; round < 20; ++round)
    {
        processor.randomizePlayMatrix();
        for (const auto state : readSteps (processor))
            seen.insert (state);
    }

    // With the default slot switches and a length of 16, twenty rounds must produce every state
    // from 1 to 8 and never 0.
    EXPECT_EQ (seen, (std::set<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
}

TEST (Randomising, ControlsStayInsideTheSlotLimitsAndTouchNothingElse)
{
    tavrolith::test::TestSoundFolder sounds;
    NebulorAudioProcessor processor;

    // Slot 1: 0.01 s started at 0 leaves at most 0.01 s; slot 2: 0.05 s sample; slots 3 and 4 empty.
    ASSERT_TRUE (processor.loadSampleForSlot (0, sounds.write ("ten-ms.wav", 10000.0, 1, 100)).wasOk());
    // The ten-ms file has 100 frames at 10000 Hz, which is 0.01 s; the fifty-ms file has 500
    // frames, which is 0.05 s.
    ASSERT_TRUE (processor.loadSampleForSlot (1, sounds.write ("fifty-ms.wav", 10000.0, 1, 500)).wasOk());

    // These are the name suffixes after "slotN" that randomizeControls may change; any other
    // parameter must keep its value.
    const std::set<juce::String> randomised { "Start", "Length", "Pitch", "Width", "Phase" };

    for (int round = 0; round < 25; ++round)
    {
        // Slot 1's start is put back to 0 before each snapshot, as the comment above assumes when
        // setting its length limit.
        setPlainValue (processor, "slot1Start", 0.0f);
        // Records the normalised value of every ranged parameter by id, to compare after the
        // randomiser runs.
        std::map<juce::String, float> before;
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                before[withId->getParameterID()] = withId->getValue();

        EXPECT_EQ (countChangeMessages (processor, [&] { processor.randomizeControls(); }), 1);
        EXPECT_TRUE (processor.isSequenceDirty());

        // These are per-slot ceilings on the raw start and length values; the lower length bound
        // of 0.005 s applies to all four slots.
        const double maxStarts[] = { 0.8, 0.96, 0.98, 0.98 };
        const double maxLengths[] = { 0.01, 0.038, 0.038, 0.038 };

        for (int slot = 0; slot < 4; ++slot)
        {
            auto raw = [&] (const juce::String& id) { return (double) processor.getValueTreeState().getRawParameterValue (id)->load(); };

            EXPECT_LE (raw (NebulorAudioProcessor::getStartParameterId (slot)), maxStarts[slot] + 1.0e-6);
            EXPECT_GE (raw (NebulorAudioProcessor::getLengthParameterId (slot)), 0.005 - 1.0e-6);
            EXPECT_LE (raw (NebulorAudioProcessor::getLengthParameterId (slot)), maxLengths[slot] + 1.0e-6);
            EXPECT_LE (std::abs (raw (NebulorAudioProcessor::getPitchParameterId (slot))), 24.0);
            EXPECT_LE (raw (NebulorAudioProcessor::getWidthParameterId (slot)), 2.0);
            EXPECT_LE (raw (NebulorAudioProcessor::getPhaseParameterId (slot)), 1.0);
        }

        for (auto* parameter : processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto id = withId->getParameterID();
            // substring (5) removes "slotN" for single-digit slots; for example, "slot3Pitch"
            // becomes "Pitch".
            const auto isRandomised = id.startsWith ("slot") && randomised.count (id.substring (5)) > 0;

            if (! isRandomised)
            {
                EXPECT_FLOAT_EQ (withId->getValue(), before[id]) << id;
            }
        }
    }
}

TEST (Randomising, ControlsWriteOneGesturePerValueInSlotOrder)
{
    NebulorAudioProcessor processor;

    // Records each gesture begin or end as an (index, starting) pair and ignores value changes.
    struct GestureLog final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override { events.push_back ({ index, starting }); }
        std::vector<std::pair<int, bool>> events;
    } log;

    for (auto* parameter : processor.getParameters())
        parameter->addListener (&log);

    processor.randomizeControls();

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&log);

    std::vector<std::pair<int, bool>> expected;
    for (int slot = 0; slot < 4; ++slot)
        for (const int offset : { 2, 3, 4, 12, 13 }) // Start, Length, Pitch, Width, Phase
        {
            // The expected parameter index is 37 + 17 * slot + offset; for example, slot 1 Pitch
            // is 37 + 17 + 4 = 58.
            const auto index = 37 + 17 * slot + offset;
            expected.push_back ({ index, true });
            expected.push_back ({ index, false });
        }

    // Exact equality means no other gesture may occur, slots run in ascending order, and each
    // begin is followed at once by its own end.
    EXPECT_EQ (log.events, expected);
}

TEST (Randomising, PlayMatrixWritesWithoutGestures)
{
    NebulorAudioProcessor processor;

    struct GestureCount final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool) override { ++count; }
        int count = 0;
    } gestures;

    for (auto* parameter : processor.getParameters())
        parameter->addListener (&gestures);

    processor.randomizePlayMatrix();
    processor.setPlayMatrixStepState (0, 2);

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&gestures);

    // Neither a full play matrix randomise nor a single step write may begin or end any gesture.
    EXPECT_EQ (gestures.count, 0);
}
