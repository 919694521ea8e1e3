#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/RenderSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrolith::test
{
// A left-button mouse event at a local position of the component, built by hand.
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             dragged };
}

// Press and release at one spot, delivered straight to the component.
inline void click (juce::Component& component, juce::Point<float> position)
{
    const auto event = makeMouseEvent (component, position);
    component.mouseDown (event);
    component.mouseUp (event);
}

inline void click (juce::Component& component)
{
    click (component, component.getLocalBounds().toFloat().getCentre());
}

inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got ARGB " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// Every descendant of the given type, in child order, depth first.
template <typename ComponentType>
std::vector<ComponentType*> findDescendants (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*> (child))
            found.push_back (match);

        const auto deeper = findDescendants<ComponentType> (*child);
        found.insert (found.end(), deeper.begin(), deeper.end());
    }

    return found;
}

// The call-out boxes currently on the desktop.
inline std::vector<juce::CallOutBox*> findCallOutBoxes()
{
    std::vector<juce::CallOutBox*> boxes;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            boxes.push_back (box);

    return boxes;
}
} // namespace tavrolith::test
