/*
 * Test helpers for the UI tests: a listener that tallies the gesture-begin, gesture-end and
 * value-change notifications a processor sends for one parameter index, and a counter that scans a
 * rectangle of a rendered image for pixels within a colour distance of a target.
 */
#pragma once

#include "ui/RenderSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tavrolith::test
{
// Counts what a host sees of one parameter: gestures and value changes.
struct HostGestureCounter final : juce::AudioProcessorListener
{
    // Registers itself here and unregisters in the destructor, so the watched processor must
    // outlive the counter.
    HostGestureCounter (juce::AudioProcessor& processorToWatch, int parameterIndexToWatch)
        : processor (processorToWatch), parameterIndex (parameterIndexToWatch)
    {
        processor.addListener (this);
    }

    ~HostGestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == parameterIndex)
        {
            ++changes;
            // A change that arrives while no gesture is open is also counted as outside a gesture.
            changesOutsideGesture += open == 0 ? 1 : 0;
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
        {
            ++begins;
            // maximumOpen keeps the deepest nesting seen, so overlapping begins show up as a value
            // above one.
            maximumOpen = juce::jmax (maximumOpen, ++open);
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
        {
            ++ends;
            // open is not held at zero, so an end without a matching begin leaves it negative.
            --open;
        }
    }

    juce::AudioProcessor& processor;
    int parameterIndex;
    int begins = 0, ends = 0, open = 0, maximumOpen = 0, changes = 0, changesOutsideGesture = 0;
};

// Counts the pixels of a region that are close to a colour.
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour,
                            int tolerance = 24)
{
    int count = 0;

    // Rows and columns stop before the region's bottom and right edges, so a 384 x 40 region tests
    // 15360 pixels.
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}
} // namespace tavrolith::test
