#include "Automation.h"

#include <cmath>
#include <utility>

namespace tavrolith::render
{
namespace
{
constexpr int midiChannel = 1;

// About forty messages a second: a note often enough that every block size sees
// several, rarely enough that the loop also gets to play.
constexpr double meanSecondsBetweenMessages = 0.025;

constexpr int firstSlotController = 20;
constexpr int lastSlotController = 51;
} // namespace

RandomAutomation::RandomAutomation (juce::int64 seed, std::vector<juce::AudioProcessorParameter*> parametersToMove, double rate)
    : parameters (std::move (parametersToMove)),
      sampleRate (rate),
      parameterRandom (seed),
      midiRandom (seed ^ 0x5deece66dLL)
{
}

float RandomAutomation::drawParameterValue()
{
    // The ends of every range are where limits and divisions go wrong, so they
    // come up far more often than chance would have them.
    const auto choice = parameterRandom.nextInt (8);

    if (choice == 0)
        return 0.0f;

    if (choice == 1)
        return 1.0f;

    return parameterRandom.nextFloat();
}

juce::MidiMessage RandomAutomation::drawMessage()
{
    if (std::exchange (firstMessage, false))
    {
        heldNote = midiRandom.nextInt (128);
        return juce::MidiMessage::noteOn (midiChannel, heldNote, (juce::uint8) (1 + midiRandom.nextInt (127)));
    }

    const auto kind = midiRandom.nextInt (20);

    if (kind < 7)
    {
        heldNote = midiRandom.nextInt (128);
        return juce::MidiMessage::noteOn (midiChannel, heldNote, (juce::uint8) (1 + midiRandom.nextInt (127)));
    }

    if (kind < 11)
    {
        // Mostly the note that is playing, sometimes one that is not.
        const auto note = heldNote >= 0 && midiRandom.nextInt (4) != 0 ? heldNote : midiRandom.nextInt (128);
        return juce::MidiMessage::noteOff (midiChannel, note);
    }

    if (kind < 19)
    {
        const auto controller = firstSlotController + midiRandom.nextInt (lastSlotController - firstSlotController + 1);
        return juce::MidiMessage::controllerEvent (midiChannel, controller, midiRandom.nextInt (128));
    }

    return juce::MidiMessage::controllerEvent (midiChannel, midiRandom.nextBool() ? 120 : 123, 0);
}

void RandomAutomation::scheduleNextMessage()
{
    // Exponential gaps: messages come at independent random moments.
    const auto gapSeconds = -std::log (1.0 - (double) midiRandom.nextFloat()) * meanSecondsBetweenMessages;
    nextMessageFrame += juce::jmax ((juce::int64) 1, (juce::int64) std::llround (gapSeconds * sampleRate));
}

void RandomAutomation::applyToBlock (juce::int64 blockStart, int numSamples, juce::MidiBuffer& midi)
{
    for (auto* parameter : parameters)
        parameter->setValue (drawParameterValue());

    const auto blockEnd = blockStart + numSamples;

    while (nextMessageFrame < blockEnd)
    {
        const auto position = (int) juce::jmax ((juce::int64) 0, nextMessageFrame - blockStart);
        midi.addEvent (drawMessage(), position);
        scheduleNextMessage();
    }
}

} // namespace tavrolith::render
