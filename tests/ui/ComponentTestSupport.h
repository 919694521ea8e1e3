/*
 * Helpers shared by the component tests. They include a mouse that calls a component's handlers
 * directly with events built as the framework builds them, rendering of a component into an image,
 * and a colour comparison with a tolerance that reports both colours on failure. There are also
 * searches for descendants of a type and for call-out boxes on the desktop. The mouse keeps the
 * position, time and click count of its last press and stamps them on every later event, so press
 * must come before drags and releases for their down details to mean anything.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/RenderSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrolith::test
{
// Hand-made mouse events delivered straight to one component, in the order and with the details
// the framework gives real ones: press, drags, release, and, after the second press of a double
// click has been released, the double click. Positions are in the component's coordinates.
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {}, int clicks = 1)
    {
        // These are stored so that later drags, releases and the double click report where, when
        // and with how many clicks the button went down.
        downPosition = position;
        downTime = juce::Time::getCurrentTime();
        downClicks = clicks;
        component.mouseDown (makeEvent (position, withButton (modifiers), false));
    }

    void drag (juce::Point<float> position, juce::ModifierKeys modifiers = {})
    {
        component.mouseDrag (makeEvent (position, withButton (modifiers), true));
    }

    // Like the framework's, the release still carries the button that was down.
    void release (juce::Point<float> position, juce::ModifierKeys modifiers = {}, bool dragged = false)
    {
        component.mouseUp (makeEvent (position, withButton (modifiers), dragged));
    }

    void click (juce::Point<float> position)
    {
        press (position);
        release (position);
    }

    void click() { click (component.getLocalBounds().toFloat().getCentre()); }

    void doubleClick (juce::Point<float> position)
    {
        // The first click leaves a one-click press; the second press carries two clicks, and the
        // double click is sent only after its release.
        click (position);
        press (position, {}, 2);
        release (position);
        component.mouseDoubleClick (makeEvent (position, withButton ({}), false));
    }

    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        press (from);

        // Positions step evenly from the press: with 8 steps from (0, 0) to (16, 0), the drags
        // land at x = 2, 4 and so on up to 16. The last drag is therefore already at the release
        // point. With zero steps there are no drags, but the release still says it was dragged.
        for (int step = 1; step <= steps; ++step)
            drag (from + (to - from) * ((float) step / (float) steps));

        release (to, {}, true);
    }

private:
    static juce::ModifierKeys withButton (juce::ModifierKeys modifiers)
    {
        // The left button is added to every event, so a handler checking for it sees a pressed
        // button even on release.
        return modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    juce::MouseEvent makeEvent (juce::Point<float> position, juce::ModifierKeys modifiers, bool dragged) const
    {
        // The target is both the event's component and its originator, so positions need no
        // conversion; pressure, orientation, rotation and tilt take the input source's defaults.
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 modifiers,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &component,
                 &component,
                 juce::Time::getCurrentTime(),
                 downPosition,
                 downTime,
                 downClicks,
                 dragged };
    }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
    int downClicks = 1;
};

inline juce::Image render (juce::Component& component)
{
    // The image starts cleared to transparent, so any pixel the component leaves unpainted keeps
    // zero alpha.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Each channel, alpha included, may differ by up to the tolerance either way: with a tolerance
    // of 2, a red of 200 matches 198 to 202 but not 203.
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

        // The recursion comes after the match test, so a matching parent precedes its matching
        // children; the component passed in is never itself included.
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

    // Only top-level desktop components are examined, so a box added as a child of another
    // component is not found.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            boxes.push_back (box);

    return boxes;
}
} // namespace tavrolith::test
