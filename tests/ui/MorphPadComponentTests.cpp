/*
 * Checks the morph pad against its layout function, its pointer handling, its painting and the
 * corner-assignment editor it opens in a call-out box. The helpers reach the pad's children by
 * index, so they depend on the pad adding CLEAR first and then a button and a label for each
 * corner in turn. The MorphPad fixture builds a 400 x 300 pad over the prepared processor. On
 * teardown it destroys the pad and pumps messages, then requires that no call-out box is left.
 * Parameter effects are read back through the processor, and painting through pixels of rendered
 * images.
 */
#include "TestHelpers.h"
#include "ui/ComponentTestSupport.h"
#include "ui/MorphCornerHelpers.h"
#include "ui/MorphPadComponent.h"

#include <cmath>

using nebulor::ui::MorphPadComponent;
using tavrolith::test::coloursMatch;
using tavrolith::test::findCallOutBoxes;
using tavrolith::test::findDescendants;
using tavrolith::test::render;
using tavrolith::test::setPlainValue;
using tavrolith::test::SyntheticMouse;

namespace
{
// The pad's fill; padSurface blends over it to give the expected colour of open pad pixels.
const juce::Colour padBackground { 18, 24, 33 };
// The puck colour that rendered pixels are compared against with coloursMatch.
const juce::Colour dot { 110, 231, 255 };

// The glass layer over the pad's background, as the pad blends it.
juce::Colour padSurface()
{
    // White at alpha 8 laid over the background, so the expected surface is only slightly lighter
    // than padBackground; the paint test allows 2 per channel for the blend.
    return padBackground.overlaidWith (juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 8));
}

float rawValue (NebulorAudioProcessor& processor, const juce::String& id)
{
    // getRawParameterValue holds the plain (unnormalised) value for id; tests read it right after
    // a synthetic mouse event to see what the pad wrote.
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// The pad's children in the order it adds them: CLEAR, then per corner its button and label.
juce::TextButton& clearButtonOf (MorphPadComponent& pad)
{
    // The cast result is dereferenced directly, so the pad's child order must stay as described
    // above.
    return *dynamic_cast<juce::TextButton*> (pad.getChildComponent (0));
}

juce::TextButton& cornerButtonOf (MorphPadComponent& pad, int corner)
{
    // Corner c's button is child 1 + 2c: corner 0 at 1, corner 3 (BR) at 7.
    return *dynamic_cast<juce::TextButton*> (pad.getChildComponent (1 + 2 * corner));
}

juce::Label& cornerLabelOf (MorphPadComponent& pad, int corner)
{
    // Each label follows its button, at 2 + 2c: corner 3's label is child 8.
    return *dynamic_cast<juce::Label*> (pad.getChildComponent (2 + 2 * corner));
}

class MorphPad : public tavrolith::test::PreparedProcessor
{
protected:
    void SetUp() override
    {
        // The base SetUp prepares processor, which must exist before the pad is built on it.
        PreparedProcessor::SetUp();
        pad = std::make_unique<MorphPadComponent> (processor);
        // At 400 x 300 the height limits the pad, giving the square the pointer and paint tests
        // work in.
        pad->setBounds (0, 0, 400, 300); // pad (52, 6, 264, 264)
    }

    void TearDown() override
    {
        // Destroying the pad and pumping messages before the check gives any box it opened the
        // chance to be deleted asynchronously; a box still present afterwards fails the test that
        // opened it.
        pad.reset();
        tavrolith::test::pumpMessages();
        EXPECT_TRUE (findCallOutBoxes().empty());
    }

    // Opens a corner's editor and returns the list of switches inside its box.
    juce::Component& openCornerEditor (int corner)
    {
        // The box must exist once showCornerMenu returns, since the lookup follows at once.
        pad->showCornerMenu (corner);
        const auto boxes = findCallOutBoxes();
        EXPECT_EQ (boxes.size(), 1u);
        // The switches and group labels live in the viewport's viewed component, not directly in
        // the box, which is why that component is returned.
        auto viewports = findDescendants<juce::Viewport> (*boxes.back());
        EXPECT_EQ (viewports.size(), 1u);
        return *viewports.front()->getViewedComponent();
    }

    // The same switch texts repeat in each Sampler group, so a switch is picked by its text plus
    // its group.
    static juce::ToggleButton& switchNamed (juce::Component& content, const juce::String& groupName, const juce::String& text)
    {
        // The group is the last label above the switch.
        for (auto* toggle : findDescendants<juce::ToggleButton> (content))
        {
            if (toggle->getButtonText() != text)
                continue;

            juce::String group;

            // Each label above the toggle overwrites group, so the result is the last such label
            // in descendant order; that is the nearest heading only while labels are listed top to
            // bottom.
            for (auto* label : findDescendants<juce::Label> (content))
                if (label->getY() < toggle->getY())
                    group = label->getText();

            if (group == groupName)
                return *toggle;
        }

        // The throw keeps the function from ending without a reference to return; ADD_FAILURE
        // records the reason first.
        ADD_FAILURE() << "no switch " << text << " in " << groupName;
        throw std::runtime_error ("missing switch");
    }

    std::unique_ptr<MorphPadComponent> pad;
};
} // namespace

TEST (MorphCornerHelpers, CornerLabelsAndOfferedTargets)
{
    using namespace nebulor::morph;

    // Corners 0..3 map to TL, TR, BL, BR; anything outside, such as 4 or -1, maps to "?".
    const std::pair<int, const char*> labels[] = { { 0, "TL" }, { 1, "TR" }, { 2, "BL" }, { 3, "BR" }, { 4, "?" }, { -1, "?" } };

    for (const auto& [corner, label] : labels)
        EXPECT_EQ (getCornerLabel (static_cast<Corner> (corner)), label) << corner;

    for (int t = 0; t < getTargetCount(); ++t)
    {
        // Only targets 40, 43 and 44 are legacy-hidden, and each target's visibility is the exact
        // opposite of that.
        const bool legacy = t == 40 || t == 43 || t == 44;
        EXPECT_EQ (isLegacyHiddenTarget (static_cast<Target> (t)), legacy) << t;
        EXPECT_EQ (isVisibleTarget (static_cast<Target> (t)), ! legacy) << t;
    }

    // 40 sampler targets match the four groups of ten switches in the corner editor; the Global +
    // FX targets come after them.
    EXPECT_EQ (getSamplerTargetCount(), 40);
}

TEST (MorphPadLayout, PartsFollowTheBounds)
{
    struct Case
    {
        juce::Rectangle<int> bounds, pad, clear, topLeft, topRight, bottomLeft, bottomRight;
    };

    // Every case fits side = min(width - 104, height - 36), with the pad 52 px in from the left
    // and centred in the height above a 24 px strip for CLEAR: for 300 x 400, side = min(196, 364)
    // = 196 and y = (400 - 24 - 196) / 2 = 90. CLEAR is centred under the pad, 24 px up from the
    // bottom, and the right corner buttons start 4 px past the pad (52 + 196 + 4 = 252).
    const Case cases[] = {
        // Height decides the side.
        { { 0, 0, 400, 300 }, { 52, 6, 264, 264 }, { 158, 276, 52, 18 }, { 6, 66, 42, 18 }, { 320, 66, 42, 18 }, { 6, 177, 42, 18 }, { 320, 177, 42, 18 } },
        // Width decides; the pad is centred vertically.
        { { 0, 0, 300, 400 }, { 52, 90, 196, 196 }, { 124, 376, 52, 18 }, { 6, 132, 42, 18 }, { 252, 132, 42, 18 }, { 6, 214, 42, 18 }, { 252, 214, 42, 18 } },
        // The editor's morph card gives the pad 343 x 148.
        { { 0, 0, 343, 148 }, { 52, 6, 112, 112 }, { 82, 124, 52, 18 }, { 6, 26, 42, 18 }, { 168, 26, 42, 18 }, { 6, 73, 42, 18 }, { 168, 73, 42, 18 } },
        // Odd sizes: every halving is an integer division.
        { { 10, 20, 301, 251 }, { 62, 35, 197, 197 }, { 134, 247, 52, 18 }, { 16, 77, 42, 18 }, { 263, 77, 42, 18 }, { 16, 160, 42, 18 }, { 263, 160, 42, 18 } },
    };

    for (const auto& c : cases)
    {
        const auto layout = nebulor::ui::getMorphPadLayout (c.bounds);
        SCOPED_TRACE (c.bounds.toString());
        EXPECT_EQ (layout.pad, c.pad);
        EXPECT_EQ (layout.clearButton, c.clear);
        EXPECT_EQ (layout.cornerButtons[0], c.topLeft);
        EXPECT_EQ (layout.cornerButtons[1], c.topRight);
        EXPECT_EQ (layout.cornerButtons[2], c.bottomLeft);
        EXPECT_EQ (layout.cornerButtons[3], c.bottomRight);

        for (size_t corner = 0; corner < 4; ++corner)
        {
            const auto button = layout.cornerButtons[corner];
            // Each label is 46 x 14, 2 px left of its button and 20 px below its top, so it sits 2
            // px under the 18 px button.
            EXPECT_EQ (layout.cornerLabels[corner], juce::Rectangle<int> (button.getX() - 2, button.getY() + 20, 46, 14));
        }
    }
}

TEST_F (MorphPad, PlacesItsChildrenByTheLayout)
{
    // The live children are compared against the same function, so this holds at whatever size the
    // fixture uses.
    const auto layout = nebulor::ui::getMorphPadLayout (pad->getLocalBounds());
    EXPECT_EQ (clearButtonOf (*pad).getBounds(), layout.clearButton);
    EXPECT_EQ (clearButtonOf (*pad).getButtonText(), "CLEAR");

    for (int corner = 0; corner < 4; ++corner)
    {
        EXPECT_EQ (cornerButtonOf (*pad, corner).getBounds(), layout.cornerButtons[(size_t) corner]);
        EXPECT_EQ (cornerLabelOf (*pad, corner).getBounds(), layout.cornerLabels[(size_t) corner]);
        // Each corner label reads SELECT in the fixture's starting state.
        EXPECT_EQ (cornerLabelOf (*pad, corner).getText(), "SELECT");
    }
}

TEST_F (MorphPad, PointerWritesXAndOneMinusY)
{
    // The expected values fit morphX = (x - 52) / 264 and morphY = 1 - (y - 6) / 264, clamped to
    // 0..1: the quarter point (118, 204) gives 66 / 264 = 0.25 and 1 - 198 / 264 = 0.25, and (398,
    // 138) clamps x to 1.
    struct Case
    {
        juce::Point<float> pointer;
        float morphX, morphY;
    };

    // Pad (52, 6, 264, 264): its corners, its centre, a quarter point and two presses off the pad.
    const Case cases[] = {
        { { 52.0f, 6.0f }, 0.0f, 1.0f },      // top left
        { { 316.0f, 6.0f }, 1.0f, 1.0f },     // top right
        { { 52.0f, 270.0f }, 0.0f, 0.0f },    // bottom left
        { { 316.0f, 270.0f }, 1.0f, 0.0f },   // bottom right
        { { 184.0f, 138.0f }, 0.5f, 0.5f },   // centre
        { { 118.0f, 204.0f }, 0.25f, 0.25f }, // x 0.25, y 0.75 from the top
        { { 2.0f, 299.0f }, 0.0f, 0.0f },     // beyond the bottom-left corner
        { { 398.0f, 138.0f }, 1.0f, 0.5f },   // beyond the right edge
    };

    SyntheticMouse mouse (*pad);
    // Presses and drags alternate, so even cases go through the press path and odd ones through a
    // drag continuing the previous press, including the last drag that leaves the pad.
    bool drag = false;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pointer.toString());

        if (drag)
            mouse.drag (c.pointer);
        else
            mouse.press (c.pointer);

        drag = ! drag;

        EXPECT_NEAR (rawValue (processor, "morphX"), c.morphX, 1.0e-6f);
        EXPECT_NEAR (rawValue (processor, "morphY"), c.morphY, 1.0e-6f);

        // The puck sits under the pointer, held on the pad.
        const auto puck = juce::Point<float> (52.0f + 264.0f * c.morphX, 6.0f + 264.0f * (1.0f - c.morphY));
        const auto image = render (*pad);
        // A pixel 2 px left of and 1 px below the puck centre must be the dot colour; in the
        // clamped cases the puck stays on the pad's edge or corner.
        EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) puck.x - 2, (int) puck.y + 1), dot));
    }
}

TEST_F (MorphPad, EmptyPadIgnoresThePointer)
{
    // The position's y counts from the top: morphY reads 0.25 below, that is 1 - 0.75.
    processor.setMorphPosition ({ 0.25f, 0.75f });

    // Each size leaves no room for a pad by the rule above: 80 x 60 and 300 x 30 give a negative
    // side, and 104 x 300 gives 104 - 104 = 0.
    const juce::Rectangle<int> tooSmall[] = { { 0, 0, 0, 0 }, { 0, 0, 80, 60 }, { 0, 0, 300, 30 }, { 0, 0, 104, 300 } };

    for (const auto& bounds : tooSmall)
    {
        SCOPED_TRACE (bounds.toString());
        pad->setBounds (bounds);
        SyntheticMouse mouse (*pad);
        mouse.press ({ 10.0f, 10.0f });
        mouse.drag ({ 20.0f, 5.0f });

        EXPECT_FLOAT_EQ (rawValue (processor, "morphX"), 0.25f);
        EXPECT_FLOAT_EQ (rawValue (processor, "morphY"), 0.25f);

        // Pixels are checked only for non-empty sizes; 0 x 0 has none to read.
        if (! bounds.isEmpty())
        {
            const auto image = render (*pad);
            // A pixel 3 px below the top at mid-width, where a pad would be, has alpha 0: nothing
            // is painted there.
            EXPECT_EQ (image.getPixelAt (bounds.getWidth() / 2, 3).getAlpha(), 0);
        }
    }
}

TEST_F (MorphPad, PaintsPadGridAndPuckOnly)
{
    processor.setMorphPosition ({ 0.5f, 0.5f });
    // The position set on the processor is pulled in by refreshFromProcessor before rendering.
    pad->refreshFromProcessor();
    const auto image = render (*pad);

    struct Case
    {
        juce::Point<int> pixel;
        juce::Colour colour;
        int tolerance;
    };

    // Pixels outside the pad must be exactly transparent (tolerance 0), while pad pixels allow 2
    // per channel.
    const auto transparent = juce::Colours::transparentBlack;
    const Case cases[] = {
        { { 82, 106 }, padSurface(), 2 }, // open pad, off every line
        { { 300, 30 }, padSurface(), 2 }, // upper right quarter
        { { 184, 138 }, dot, 2 },         // the puck's centre
        { { 30, 20 }, transparent, 0 },   // beside the pad, above the corner buttons
        { { 370, 150 }, transparent, 0 }, // right of the corner buttons
        { { 53, 11 }, transparent, 0 },   // cut away by the rounded corner
        { { 20, 140 }, transparent, 0 },  // between the left corner buttons
    };

    for (const auto& c : cases)
        EXPECT_TRUE (coloursMatch (image.getPixelAt (c.pixel.x, c.pixel.y), c.colour, c.tolerance)) << c.pixel.toString();

    // The grid tints the pad along the centre lines and the diagonals.
    for (const auto pixel : { juce::Point<int> (60, 138), juce::Point<int> (184, 60), juce::Point<int> (100, 54), juce::Point<int> (268, 53) })
    {
        const auto colour = image.getPixelAt (pixel.x, pixel.y);
        // A line counts as present when blue and green both exceed the bare surface by more than
        // 3.
        EXPECT_GT (colour.getBlue(), padSurface().getBlue() + 3) << pixel.toString();
        EXPECT_GT (colour.getGreen(), padSurface().getGreen() + 3) << pixel.toString();
    }
}

TEST_F (MorphPad, RefreshFollowsAutomationAndCornerAssignments)
{
    // setPlainValue changes the parameters without going through the pad; refreshFromProcessor
    // then moves the puck to the top-right corner (316, 6), and (313, 8) lies inside it.
    setPlainValue (processor, "morphX", 1.0f);
    setPlainValue (processor, "morphY", 1.0f);
    pad->refreshFromProcessor();
    EXPECT_TRUE (coloursMatch (render (*pad).getPixelAt (313, 8), dot)) << "puck at the top-right corner";

    // Only offered targets count: hidden (40, 43, 44) and advanced-only (47..52) ones do not.
    struct Case
    {
        int corner;
        std::vector<int> targets;
        int counted;
    };

    // Corner 0's {3, 40} counts 1 because 40 is hidden; corner 3's five targets all count.
    const Case cases[] = {
        { 0, { 3, 40 }, 1 },
        { 1, { 43, 44, 47, 52 }, 0 },
        { 2, {}, 0 },
        { 3, { 41, 42, 45, 46, 39 }, 5 },
    };

    for (const auto& c : cases)
        for (auto target : c.targets)
            processor.setMorphTargetAssigned (c.corner, target, true);

    pad->refreshFromProcessor();
    // The render at the editor's 343 x 148 is kept for inspection; the size is then restored so
    // the rest runs at the fixture size.
    pad->setSize (343, 148);
    tavrolith::test::keepRender (tavrolith::test::renderOver (*pad, juce::Colour (16, 21, 29)), "morph-pad-assigned");
    pad->setSize (400, 300);

    const char* const labels[] = { "TL", "TR", "BL", "BR" };

    for (const auto& c : cases)
    {
        auto& button = cornerButtonOf (*pad, c.corner);
        // A corner button is on exactly when it has at least one counted target, so corner 1,
        // holding only hidden and advanced-only targets, stays off.
        EXPECT_EQ (button.getToggleState(), c.counted > 0) << c.corner;
        // The tooltip reports the counted number, such as "TL: 1 targets." for corner 0, followed
        // by the fixed note.
        EXPECT_EQ (button.getTooltip(), juce::String (labels[c.corner]) + ": " + juce::String (c.counted) + " targets. Assigned controls store their current value when you enable them, "
                                                                                                            "so movement only appears after corners hold different snapshots.");
    }

    // CLEAR must drop every assignment on all four corners, including the hidden and advanced-only
    // ones the buttons do not count.
    SyntheticMouse (clearButtonOf (*pad)).click();

    for (int corner = 0; corner < 4; ++corner)
    {
        EXPECT_FALSE (cornerButtonOf (*pad, corner).getToggleState()) << corner;

        for (int target = 0; target < processor.getMorphTargetCount(); ++target)
            EXPECT_FALSE (processor.isMorphTargetAssigned (corner, target));
    }

    EXPECT_TRUE (clearButtonOf (*pad).isEnabled());
}

TEST_F (MorphPad, CornerButtonOpensItsEditorBesideIt)
{
    // Corner 3's button opens its editor; the box's first label carries the BR label in its title.
    SyntheticMouse (cornerButtonOf (*pad, 3)).click();
    const auto boxes = findCallOutBoxes();
    ASSERT_EQ (boxes.size(), 1u);

    const auto labels = findDescendants<juce::Label> (*boxes.front());
    ASSERT_FALSE (labels.empty());
    EXPECT_EQ (labels.front()->getText(), "Corner BR Assignments");

    auto* editor = boxes.front()->getChildComponent (0);
    ASSERT_NE (editor, nullptr);
    // The editor is 380 x 520; the scroll test finds the viewport 8 px in from its sides.
    EXPECT_EQ (editor->getWidth(), 380);
    EXPECT_EQ (editor->getHeight(), 520);
    EXPECT_TRUE (boxes.front()->isVisible());
    // The box is its own desktop window rather than a child of the pad, which the last test
    // depends on.
    EXPECT_TRUE (boxes.front()->isOnDesktop());
}

TEST_F (MorphPad, CornerEditorOffersFortyFourSwitchesInFiveGroups)
{
    auto& content = openCornerEditor (2);

    const auto labels = findDescendants<juce::Label> (content);
    const auto toggles = findDescendants<juce::ToggleButton> (content);
    // 44 switches are 4 samplers x 10 plus 4 Global + FX ones; hidden targets get no switch, as
    // the stored-assignments test checks.
    ASSERT_EQ (labels.size(), 5u);
    ASSERT_EQ (toggles.size(), 44u);

    // A 760 px content inside a 476 px viewport is what makes the editor scroll.
    EXPECT_EQ (content.getHeight(), 760);
    EXPECT_GE (content.getWidth(), 320);

    struct Group
    {
        const char* name;
        std::vector<const char*> switches;
    };

    const std::vector<const char*> slotWords = { "Start", "Length", "Pitch", "Crush", "Ring", "Noise", "Flanger", "Pan", "Width", "Phase" };
    const Group groups[] = {
        { "Sampler 1", slotWords },
        { "Sampler 2", slotWords },
        { "Sampler 3", slotWords },
        { "Sampler 4", slotWords },
        { "Global + FX", { "Overlap", "Global Pitch", "Filter Freq", "Filter Res" } },
    };

    // Rows of 22 px with 2-px gaps, 8 px after each group, from 6 px below the top; two columns.
    const auto columnWidth = (content.getWidth() - 16 - 10) / 2;
    int y = 6;
    size_t index = 0;

    for (size_t g = 0; g < 5; ++g)
    {
        SCOPED_TRACE (groups[g].name);
        EXPECT_EQ (labels[g]->getText(), groups[g].name);
        EXPECT_EQ (labels[g]->getBounds(), juce::Rectangle<int> (12, y, content.getWidth() - 20, 22));
        y += 24;

        const auto& names = groups[g].switches;

        for (size_t i = 0; i < names.size(); ++i, ++index)
        {
            const auto x = i % 2 == 0 ? 8 : 8 + columnWidth + 10;
            EXPECT_EQ (toggles[index]->getButtonText(), names[i]);
            EXPECT_EQ (toggles[index]->getBounds(), juce::Rectangle<int> (x, y, columnWidth, 22)) << names[i];

            // A row ends after each odd-indexed switch or after the last one, so an odd count
            // still closes its last row.
            if (i % 2 == 1 || i + 1 == names.size())
                y += 24;
        }

        y += 8;
    }

    // Each Sampler group takes 24 + 5 x 24 + 8 = 152 px and Global + FX 24 + 2 x 24 + 8 = 80, so y
    // ends at 6 + 4 x 152 + 80 = 694.
    EXPECT_EQ (y, 694);
    tavrolith::test::keepRender (tavrolith::test::renderOver (*findCallOutBoxes().front(), juce::Colours::black), "corner-editor");
    // The last row starts at 694 - 8 - 24 = 662, so the last switch ends at 662 + 22 = 684.
    EXPECT_EQ (toggles.back()->getBottom(), 684);
}

TEST_F (MorphPad, CornerEditorScrollsVerticallyOnly)
{
    pad->showCornerMenu (0);
    const auto boxes = findCallOutBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    auto* viewport = findDescendants<juce::Viewport> (*boxes.front()).front();

    // 8 + 364 + 8 = 380 across and 36 + 476 + 8 = 520 down match the editor's size.
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (8, 36, 364, 476));
    EXPECT_TRUE (viewport->isVerticalScrollBarShown());
    EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
    // The content is no wider than the visible area, which is why no horizontal scroll bar
    // appears.
    EXPECT_LE (viewport->getViewedComponent()->getWidth(), viewport->getMaximumVisibleWidth());
}

TEST_F (MorphPad, SwitchAssignsAndRemovesWithASnapshot)
{
    // Slot 1's bitcrusher is target 13: Sampler 2 starts at target 10 and Crush is its fourth
    // word.
    const auto crushId = NebulorAudioProcessor::getBitcrusherParameterId (1);
    auto* crush = processor.getValueTreeState().getParameter (crushId);
    ASSERT_NE (crush, nullptr);
    // 0.3 is the value the first switch-on must store.
    crush->setValueNotifyingHost (0.3f);

    auto& content = openCornerEditor (1);
    auto& toggle = switchNamed (content, "Sampler 2", "Crush"); // target 13
    EXPECT_FALSE (toggle.getToggleState());

    // Corner 1's assignments live in the morph state as trMask, one bit per target, and trVal13,
    // the snapshot for target 13; the defaults 0 and -1 stand for a missing property.
    const auto mask = [this] { return (juce::int64) processor.getMorphState().getProperty ("trMask", 0); };
    const auto snapshot = [this] { return (double) processor.getMorphState().getProperty ("trVal13", -1.0); };
    const auto bit = juce::int64 (1) << 13;

    SyntheticMouse (toggle).click();
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (processor.isMorphTargetAssigned (1, 13));
    EXPECT_EQ (mask(), bit);
    // The snapshot is the normalised value getValue returns at the moment of the click.
    EXPECT_NEAR (snapshot(), crush->getValue(), 1.0e-6);
    EXPECT_TRUE (cornerButtonOf (*pad, 1).getToggleState()) << "the pad follows each switch";

    // Raising the value before switching off shows that removal keeps the old 0.3 rather than
    // taking 0.8.
    crush->setValueNotifyingHost (0.8f);
    SyntheticMouse (toggle).click();
    EXPECT_FALSE (processor.isMorphTargetAssigned (1, 13));
    EXPECT_EQ (mask(), 0);
    EXPECT_NEAR (snapshot(), 0.3, 1.0e-6) << "removing keeps the snapshot";
    EXPECT_FALSE (cornerButtonOf (*pad, 1).getToggleState());

    SyntheticMouse (toggle).click();
    EXPECT_EQ (mask(), bit);
    EXPECT_NEAR (snapshot(), 0.8, 1.0e-6) << "switching on again takes a new snapshot";

    // Assignments are per corner: the other three corners do not gain target 13.
    for (int corner : { 0, 2, 3 })
        EXPECT_FALSE (processor.isMorphTargetAssigned (corner, 13)) << corner;
}

TEST_F (MorphPad, CornerEditorShowsStoredAssignmentsAndHidesTheRest)
{
    // Targets 3, 25 and 45 have switches (Sampler 1 Crush, Sampler 3 Noise at 20 + 5, Filter
    // Freq); 40, 44, 47 and 52 are hidden or advanced-only.
    for (int target : { 3, 25, 40, 44, 47, 52, 45 })
        processor.setMorphTargetAssigned (0, target, true);

    auto& content = openCornerEditor (0);

    EXPECT_TRUE (switchNamed (content, "Sampler 1", "Crush").getToggleState());
    EXPECT_TRUE (switchNamed (content, "Sampler 3", "Noise").getToggleState());
    EXPECT_TRUE (switchNamed (content, "Global + FX", "Filter Freq").getToggleState());
    EXPECT_FALSE (switchNamed (content, "Sampler 2", "Crush").getToggleState());

    // No switch carries any of these texts.
    for (auto* toggle : findDescendants<juce::ToggleButton> (content))
        for (const char* hidden : { "Fade", "Vibrato Rate", "Vibrato Depth", "Gate", "Phaser" })
            EXPECT_NE (toggle->getButtonText(), hidden);

    // Hidden and advanced-only assignments stay as they were.
    for (int target : { 40, 44, 47, 52 })
        EXPECT_TRUE (processor.isMorphTargetAssigned (0, target)) << target;
}

// The box is a desktop window: when the host closes the plug-in window, or removes
// the instance, while a box is open, the box must go too and keep no way to the
// pad or the processor. Run under the sanitizers as well.
TEST (MorphCornerEditor, BoxClosesWithTheEditorAndLateClicksGoNowhere)
{
    struct Case
    {
        const char* what;
        bool removeInstance;
    };

    // The two ways a plug-in window goes away: the editor alone, or the editor followed by the
    // processor.
    const Case cases[] = { { "window closed", false }, { "instance removed", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = std::make_unique<NebulorAudioProcessor>();
        // The test owns the editor, as a wrapper would, so it can delete it at a chosen moment.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        const auto pads = findDescendants<MorphPadComponent> (*editor);
        ASSERT_EQ (pads.size(), 1u);
        SyntheticMouse (cornerButtonOf (*pads.front(), 0)).click();

        const auto boxes = findCallOutBoxes();
        ASSERT_EQ (boxes.size(), 1u);
        // SafePointers turn null when their components are deleted, so the later checks can tell
        // whether the box and switch still exist.
        juce::Component::SafePointer<juce::CallOutBox> box (boxes.front());
        juce::Component::SafePointer<juce::ToggleButton> startSwitch (findDescendants<juce::ToggleButton> (*box).front());
        ASSERT_EQ (startSwitch->getButtonText(), "Start");

        // As the plug-in wrapper closes the window.
        processor->editorBeingDeleted (editor.get());
        editor.reset();

        if (c.removeInstance)
            processor.reset();

        // Right after the editor goes, the box may still exist but must no longer be visible.
        EXPECT_TRUE (box == nullptr || ! box->isVisible()) << "the box closes with the editor";

        // A click that still reaches a switch before the box is deleted writes nothing.
        if (startSwitch != nullptr)
            SyntheticMouse (*startSwitch).click();

        // Pumping messages lets deferred deletion finish, after which the SafePointer to the box
        // must be null.
        tavrolith::test::pumpMessages();

        EXPECT_EQ (box, nullptr);
        EXPECT_TRUE (findCallOutBoxes().empty());

        if (processor != nullptr)
        {
            // With the processor still alive, the late click on corner 0's Start switch must not
            // have assigned s1Start.
            EXPECT_FALSE (processor->isMorphTargetAssigned (0, nebulor::morph::s1Start));
        }
    }
}
