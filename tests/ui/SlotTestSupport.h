#pragma once

#include "ui/RenderSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tavrolith::test
{
// Hand-made mouse events delivered straight to one component, in the order the framework
// delivers real ones: press, drags, release. Positions are in the component's coordinates.
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {}, int clicks = 1)
    {
        downPosition = position;
        downTime = juce::Time::getCurrentTime();
        component.mouseDown (makeEvent (position, withButton (modifiers), clicks, false));
    }

    void drag (juce::Point<float> position, juce::ModifierKeys modifiers = {})
    {
        component.mouseDrag (makeEvent (position, withButton (modifiers), 1, true));
    }

    void release (juce::Point<float> position, juce::ModifierKeys modifiers = {}, bool dragged = false)
    {
        component.mouseUp (makeEvent (position, modifiers, 1, dragged));
    }

    void doubleClick (juce::Point<float> position)
    {
        press (position);
        release (position);
        press (position, {}, 2);
        component.mouseDoubleClick (makeEvent (position, withButton ({}), 2, false));
        release (position);
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        press (from);

        for (int step = 1; step <= steps; ++step)
            drag (from + (to - from) * ((float) step / (float) steps));

        release (to, {}, true);
    }

private:
    static juce::ModifierKeys withButton (juce::ModifierKeys modifiers)
    {
        return modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    juce::MouseEvent makeEvent (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks,
                                bool dragged) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, juce::Time::getCurrentTime(), downPosition, downTime, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
};

// Counts what a host sees of one parameter: gestures and value changes.
struct HostGestureCounter final : juce::AudioProcessorListener
{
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
            changesOutsideGesture += open == 0 ? 1 : 0;
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
        {
            ++begins;
            maximumOpen = juce::jmax (maximumOpen, ++open);
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
        {
            ++ends;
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

    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}
} // namespace tavrolith::test
