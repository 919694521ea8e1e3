/*
 * Tests a box that edits a slider by vertical dragging. One test covers the pure arithmetic that
 * turns a pixel distance into a value. Others use a slider attached to slot 1's pitch parameter to
 * check that each drag, and each double-click reset, reaches the host as single, non-nested
 * gestures. Further tests check that a double click leaves the value alone when no reset value is
 * set, that the border and fill change while the box is pressed, and that its text follows changes
 * made by the host.
 */
#include "ui/DraggableValueDisplay.h"

#include "TestHelpers.h"
#include "ui/ComponentTestSupport.h"
#include "ui/SlotTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using nebulor::ui::DraggableValueDisplay;
using tavrolith::test::HostGestureCounter;
using tavrolith::test::SyntheticMouse;

// A hidden slider bound to slot 1's pitch as the slot panel binds it, with its box.
struct PitchBoxFixture : public ::testing::Test
{
    PitchBoxFixture()
    {
        // Members, the attachment included, are built before this body runs, so this range is set
        // on a slider that is already attached.
        slider.setRange (-24.0, 24.0, 0.1);
        box.setSize (58, 24);
    }

    juce::RangedAudioParameter& parameter()
    {
        return *processor.getValueTreeState().getParameter (NebulorAudioProcessor::getPitchParameterId (0));
    }

    // Members are built top to bottom, so this order lets the attachment find the processor and
    // slider ready, and lets the box and mouse find the slider and box ready.
    NebulorAudioProcessor processor;
    juce::Slider slider;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment { processor.getValueTreeState(),
                                                                      NebulorAudioProcessor::getPitchParameterId (0),
                                                                      slider };
    DraggableValueDisplay box { slider };
    SyntheticMouse mouse { box };
};

//==============================================================================
TEST (DraggableValueArithmetic, PixelsPerRangeSnappingAndClamping)
{
    struct Case
    {
        const char* name;
        double start;
        int dy;
        bool fine;
        double minimum, maximum, interval, expected;
    };

    const Case cases[] = {
        { "180 px up cover the range", 0.0, -180, false, 0.0, 1.0, 0.0, 1.0 },
        { "further up stays at the maximum", 0.0, -270, false, 0.0, 1.0, 0.0, 1.0 },
        { "down lowers the value", 1.0, 45, false, 0.0, 1.0, 0.0, 0.75 },
        { "below the minimum is clamped", 0.5, 400, false, 0.0, 1.0, 0.0, 0.0 },
        { "Shift: 320 px cover the range", 0.0, -160, true, 0.0, 1.0, 0.0, 0.5 },
        { "no interval: unsnapped", 0.0, -1, false, -1.0, 1.0, 0.0, 2.0 / 180.0 },
        { "pitch: one pixel is 0.2667 st, snapped to 0.3", 0.0, -1, false, -24.0, 24.0, 0.1, 0.3 },
        { "pitch: three pixels are 0.8 st", 0.0, -3, false, -24.0, 24.0, 0.1, 0.8 },
        { "pitch: down snaps too", 0.0, 2, false, -24.0, 24.0, 0.1, -0.5 },
        { "steps count from the minimum", 0.0, -1, false, 0.05, 1.05, 0.1, 0.05 },
    };

    // Each case follows start − dy × (maximum − minimum) / 180, or / 320 with Shift, clamped to
    // the range and rounded to the nearest step counted from the minimum. For example, one pixel
    // up on pitch is 48 / 180 ≈ 0.2667 st, which snaps to 0.3, and 0.05 + 1 / 180 rounds back to
    // 0.05.
    for (const auto& c : cases)
        EXPECT_NEAR (DraggableValueDisplay::getDraggedValue (c.start, c.dy, c.fine, c.minimum, c.maximum, c.interval),
                     c.expected, 1.0e-9)
            << c.name;
}

//==============================================================================
TEST_F (PitchBoxFixture, ADragIsOneHostGestureAndFollowsThePressReference)
{
    HostGestureCounter host (processor, parameter().getParameterIndex());

    const juce::Point<float> press { 29.0f, 12.0f };
    mouse.press (press);
    EXPECT_TRUE (box.isDragging());

    struct Step
    {
        float dy;
        bool shift;
        double expected;
    };

    // Up raises; the distance always counts from the press; Shift rescales all of it.
    const Step steps[] = {
        { -3.0f, false, 0.8 },
        { -90.0f, false, 24.0 },
        { -200.0f, false, 24.0 },
        { -45.0f, false, 12.0 },
        { -40.0f, true, 6.0 },
        { 30.0f, false, -8.0 },
    };

    // At 48 semitones per 180 px: 3 px up gives 0.8, 90 px gives exactly 24, 200 px clamps to 24,
    // and 45 px gives 12. 40 px with Shift gives 40 × 48 / 320 = 6, and 30 px down gives −8.
    for (const auto& step : steps)
    {
        mouse.drag (press.translated (0.0f, step.dy), step.shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_NEAR (slider.getValue(), step.expected, 1.0e-6) << step.dy;
        // The parameter is read through its normalised value converted back to semitones, checking
        // that the attachment passed each drag on.
        EXPECT_NEAR (parameter().convertFrom0to1 (parameter().getValue()), step.expected, 1.0e-4) << step.dy;
    }

    mouse.release (press.translated (0.0f, 30.0f), {}, true);
    EXPECT_FALSE (box.isDragging());

    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.maximumOpen, 1);
    // Only five changes are required because the −200 step repeats the 24 of the −90 step, so just
    // five of the six steps move the value.
    EXPECT_GE (host.changes, 5);
    EXPECT_EQ (host.changesOutsideGesture, 0);
}

TEST_F (PitchBoxFixture, DoubleClickResetsToTheDefaultInsideAGesture)
{
    slider.setValue (7.5, juce::sendNotificationSync);
    HostGestureCounter host (processor, parameter().getParameterIndex());

    mouse.doubleClick ({ 29.0f, 12.0f });

    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    EXPECT_NEAR (parameter().convertFrom0to1 (parameter().getValue()), 0.0, 1.0e-6);
    // One gesture per press, and one for the reset that the framework delivers after the second
    // release: never nested, no change outside them.
    EXPECT_EQ (host.begins, 3);
    EXPECT_EQ (host.ends, 3);
    EXPECT_EQ (host.maximumOpen, 1);
    // Only the reset moves the value, from 7.5 to 0; presses without drags change nothing.
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (host.changesOutsideGesture, 0);

    // A double click reaching the box without its presses still makes a gesture of its own.
    slider.setValue (-3.0, juce::sendNotificationSync);
    const auto beginsBefore = host.begins;
    // This event is built by hand with a click count of two and is sent with no press before it.
    box.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                            0.0f, 0.0f, 0.0f, &box, &box, juce::Time(), {}, juce::Time(), 2, false));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    EXPECT_EQ (host.begins - beginsBefore, 1);
    EXPECT_EQ (host.begins, host.ends);
}

TEST (DraggableValueDoubleClick, WithoutADoubleClickValueNothingChanges)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setValue (0.4);
    DraggableValueDisplay box (slider);
    box.setSize (58, 24);

    int drags = 0;
    slider.onDragStart = [&] { ++drags; };

    SyntheticMouse (box).doubleClick ({ 10.0f, 10.0f });
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.4);
    // No double-click return value is set on the slider, so the value stays at 0.4, yet each of
    // the two presses still starts a slider drag.
    EXPECT_EQ (drags, 2);
}

//==============================================================================
TEST_F (PitchBoxFixture, PaintsIdleAndDraggingAndFollowsTheHost)
{
    const juce::Colour border { 42, 52, 66 };
    const juce::Colour borderDragging { 110, 231, 255 };
    const juce::Colour fill { 21, 28, 39 };

    const auto idle = tavrolith::test::renderOver (box, juce::Colours::black);
    tavrolith::test::keepRender (idle, "value-box-idle");
    // Pixel (29, 0) lies on the top edge in the border, and (3, 12) lies inside on the fill.
    EXPECT_LE (tavrolith::test::colourDistance (idle.getPixelAt (29, 0), border), 3);
    EXPECT_LE (tavrolith::test::colourDistance (idle.getPixelAt (3, 12), fill), 2);

    mouse.press ({ 29.0f, 12.0f });
    const auto dragged = tavrolith::test::renderOver (box, juce::Colours::black);
    tavrolith::test::keepRender (dragged, "value-box-dragging");
    EXPECT_LE (tavrolith::test::colourDistance (dragged.getPixelAt (29, 0), borderDragging), 3);
    // A press alone, with no drag, already switches to the dragging border and a fill brightened
    // by 0.12.
    EXPECT_LE (tavrolith::test::colourDistance (dragged.getPixelAt (3, 12), fill.brighter (0.12f)), 2);
    mouse.release ({ 29.0f, 12.0f });

    // A change made by the host shows up in the box's text.
    const auto before = tavrolith::test::renderOver (box, juce::Colours::black);
    // The value is written through the parameter, as a host would write it, and the attachment
    // passes it on to the slider.
    tavrolith::test::setPlainValue (processor, NebulorAudioProcessor::getPitchParameterId (0), -12.0f);
    EXPECT_DOUBLE_EQ (slider.getValue(), -12.0);
    const auto after = tavrolith::test::renderOver (box, juce::Colours::black);

    int differing = 0;

    // Scans the whole 58 by 24 box; more than 10 changed pixels shows the text was redrawn for
    // −12.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 58; ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 10);
}
} // namespace
