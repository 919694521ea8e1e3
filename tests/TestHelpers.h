#pragma once

#include "MessageQueueStep.h"
#include "processor/ChainMath.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrolith::test
{
// Delivers every message waiting for the message thread (timers, async updates)
// on the calling thread, which must be the message thread.
inline void deliverPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Sets a parameter the way a host does: plain value through the parameter's own range.
inline void setPlainValue (NebulorAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Runs an action and counts the change messages it sends, delivered synchronously.
inline int countChangeMessages (NebulorAudioProcessor& processor, const std::function<void()>& action)
{
    struct Counter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    processor.dispatchPendingMessages();
    processor.addChangeListener (&counter);
    action();
    processor.dispatchPendingMessages();
    processor.removeChangeListener (&counter);
    return counter.count;
}

// Runs the slice chain on the exact or the vectorised kernels while it lives.
class ScopedChainMath
{
public:
    explicit ScopedChainMath (bool exact) : before (nebulor::processor::isExactChainMath())
    {
        nebulor::processor::setExactChainMath (exact);
    }

    ~ScopedChainMath() { nebulor::processor::setExactChainMath (before); }

    ScopedChainMath (const ScopedChainMath&) = delete;
    ScopedChainMath& operator= (const ScopedChainMath&) = delete;

private:
    bool before;
};

// A processor that has been prepared the way a host prepares it.
class PreparedProcessor : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    void SetUp() override { processor.prepareToPlay (sampleRate, blockSize); }

    void processBlocks (int count, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
            processor.processBlock (buffer, midi);
    }

    NebulorAudioProcessor processor;
};
} // namespace tavrolith::test
