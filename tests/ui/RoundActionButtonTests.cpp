/*
 * Checks a round button's painting and clicking. The first test paints the pad at double scale
 * over a dark backdrop for each state, then compares chosen pixels with colours built from the
 * expected glow, body and ring alphas. The second compares whole renders of a momentary button and
 * toggled states, pixel for pixel. The third checks the button text and how clicks change the
 * toggle state once the message queue has been pumped.
 */
#include "ui/RenderSupport.h"
#include "ui/RoundActionButton.h"

#include <gtest/gtest.h>

namespace
{
using tavrolith::test::colourDistance;

const juce::Colour backdrop { 10, 13, 18 };
const juce::Colour pad { 110, 231, 255 };
const juce::Colour idleOutline { 42, 52, 66 };

struct RoundCase
{
    const char* name;
    bool toggles;
    bool on;
    bool highlighted;
    bool down;
    bool lit;
};

// Expected pad colour: pressing darkens the pad by 0.18 first, then hovering brightens that result
// by 0.08, so a pressed and hovered pad gets both changes in that order.
juce::Colour baseFor (const RoundCase& c)
{
    auto base = pad;
    if (c.down)
        base = base.darker (0.18f);
    if (c.highlighted)
        base = base.brighter (0.08f);
    return base;
}

TEST (RoundActionButton, PaintsItsPadByToggleHoverAndPress)
{
    const RoundCase cases[] = {
        { "momentary", false, false, false, false, true },
        { "momentary hovered", false, false, true, false, true },
        { "momentary pressed", false, false, true, true, true },
        { "toggle off", true, false, false, false, false },
        { "toggle off hovered", true, false, true, false, false },
        { "toggle on", true, true, false, false, true },
    };

    for (const auto& c : cases)
    {
        nebulor::ui::RoundActionButton button ("");
        button.setClickingTogglesState (c.toggles);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setBounds (0, 0, 30, 30);

        // Double scale, so the 1-px outline covers whole pixels.
        juce::Image image (juce::Image::RGB, 60, 60, true);
        {
            juce::Graphics g (image);
            g.fillAll (backdrop);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            button.paintButton (g, c.highlighted, c.down);
        }
        tavrolith::test::keepRender (image, juce::String ("round ") + c.name);

        const auto base = baseFor (c);
        // A lit pad has a glow of 0.06 and a body of 0.95. An unlit pad shows a glow of 0.03 and a
        // body of 0.07 only while hovered; otherwise both are 0, which leaves the backdrop
        // showing.
        const auto glow = c.lit ? 0.06f : (c.highlighted ? 0.03f : 0.0f);
        const auto body = c.lit ? 0.95f : (c.highlighted ? 0.07f : 0.0f);
        const auto centre = backdrop.overlaidWith (base.withAlpha (glow)).overlaidWith (base.withAlpha (body));
        // A lit pad draws its ring in the pad colour at 0.8 alpha, and an unlit one uses the fixed
        // idle outline colour.
        const auto ring = c.lit ? base.withAlpha (0.8f) : idleOutline;

        // Pixel (30, 30) is the centre of the 60-px image; the tolerance of 2 allows for rounding
        // in the alpha blending.
        EXPECT_LE (colourDistance (image.getPixelAt (30, 30), centre), 2) << c.name << ": body";
        EXPECT_LE (colourDistance (image.getPixelAt (30, 44), centre), 2) << c.name << ": body below centre";

        // The outline sits on the reduced area's edge: y = 2 px, rows 3 and 4 at double scale.
        const auto underRing = backdrop.overlaidWith (base.withAlpha (glow)).overlaidWith (base.withAlpha (body));
        EXPECT_LE (colourDistance (image.getPixelAt (30, 4), underRing.overlaidWith (ring)), 6) << c.name << ": outline";

        // Only the glow reaches beyond the outline, and nothing reaches the corners.
        const auto outside = backdrop.overlaidWith (base.withAlpha (glow));
        EXPECT_LE (colourDistance (image.getPixelAt (30, 2), outside), 3) << c.name << ": glow";
        // The corner (0, 0) lies outside the circle and its glow, so it must be exactly the
        // backdrop.
        EXPECT_EQ (image.getPixelAt (0, 0), backdrop) << c.name;
    }
}

TEST (RoundActionButton, MomentaryLooksLikeToggledOnAndIdleToggleShowsOnlyItsOutline)
{
    auto render = [] (bool toggles, bool on) {
        nebulor::ui::RoundActionButton button ("");
        button.setClickingTogglesState (toggles);
        button.setToggleState (on, juce::dontSendNotification);
        button.setBounds (0, 0, 30, 30);
        return tavrolith::test::renderOver (button, backdrop);
    };

    const auto momentary = render (false, false);
    const auto toggledOn = render (true, true);
    const auto toggledOff = render (true, false);

    // Every one of the 30x30 pixels must match, so a momentary button paints exactly like a toggle
    // that is on; ASSERT stops at the first difference.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ (momentary.getPixelAt (x, y), toggledOn.getPixelAt (x, y)) << x << ", " << y;

    EXPECT_EQ (toggledOff.getPixelAt (15, 15), backdrop);
    EXPECT_EQ (toggledOff.getPixelAt (15, 8), backdrop);
}

TEST (RoundActionButton, ItsNameIsTheTextAndClicksToggleOnlyWhenAsked)
{
    nebulor::ui::RoundActionButton load ("LOAD");
    EXPECT_EQ (load.getButtonText(), juce::String ("LOAD"));

    nebulor::ui::RoundActionButton toggle ("");
    toggle.setClickingTogglesState (true);
    toggle.triggerClick();
    // triggerClick delivers its click through the message queue, so the queue is pumped before the
    // state is read.
    tavrolith::test::pumpMessages();
    EXPECT_TRUE (toggle.getToggleState());

    nebulor::ui::RoundActionButton momentary ("");
    int clicks = 0;
    momentary.onClick = [&clicks] { ++clicks; };
    momentary.triggerClick();
    tavrolith::test::pumpMessages();
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (momentary.getToggleState());
}
} // namespace
