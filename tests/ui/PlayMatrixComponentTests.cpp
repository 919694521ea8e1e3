/*
 * Tests the play matrix, a grid of four sampler rows by sixteen steps under a header with a length
 * control and a randomise button. Each step holds one state: 0 for empty, and for slot s (0-based)
 * 2s + 1 forward or 2s + 2 reversed. Hit tests, header bounds and clicks are checked against the
 * processor's stored step states. Painting is checked pixel by pixel against colours built with
 * layered. The PlayMatrix fixture sizes the component to 760 x 200 and empties every step first.
 */
#include "TestHelpers.h"
#include "ui/ComponentTestSupport.h"
#include "ui/PlayMatrixComponent.h"

using nebulor::ui::PlayMatrixComponent;
using tavrolith::test::setPlainValue;
using tavrolith::test::SyntheticMouse;

namespace
{
// The opaque grey the matrix is rendered over, so translucent layers resolve to fixed expected
// colours.
const juce::Colour backdrop { 60, 60, 60 };
const juce::Colour panel = juce::Colour (16, 21, 29).withAlpha (0.34f);
const juce::Colour surface { 21, 28, 39 };
const juce::Colour surfaceAlt { 18, 24, 33 };
const juce::Colour divider { 42, 52, 66 };
const juce::Colour textSoft { 110, 122, 138 };
const juce::Colour accent { 110, 231, 255 };
const juce::Colour cover { (juce::uint8) 10, (juce::uint8) 13, (juce::uint8) 18, (juce::uint8) 104 };

// Starts from the backdrop under the panel's translucent fill and overlays each layer in order,
// the order paint is expected to draw them; layered ({}) is the bare panel seen in gaps.
juce::Colour layered (std::initializer_list<juce::Colour> layers)
{
    auto colour = backdrop.overlaidWith (panel);

    for (auto layer : layers)
        colour = colour.overlaidWith (layer);

    return colour;
}

// A pixel where no text lies, and the colour it must have (within 2 per channel).
struct PixelCase
{
    const char* what;
    juce::Point<int> pixel;
    juce::Colour colour;
};

// The array size is deduced, so case lists of any length can be passed; a mismatch prints both
// colours.
template <size_t count>
void expectPixels (const juce::Image& image, const PixelCase (&cases)[count])
{
    for (const auto& c : cases)
        EXPECT_TRUE (tavrolith::test::colourDistance (image.getPixelAt (c.pixel.x, c.pixel.y), c.colour) <= 2)
            << c.what << ": got " << image.getPixelAt (c.pixel.x, c.pixel.y).toDisplayString (false) << ", expected "
            << c.colour.toDisplayString (false);
}

class PlayMatrix : public tavrolith::test::PreparedProcessor
{
protected:
    // 760 x 200: content (14, 12, 732, 176); cells 34 x 23 from (106, 76), 40 px apart across, 29 down.
    void SetUp() override
    {
        PreparedProcessor::SetUp();
        matrix = std::make_unique<PlayMatrixComponent> (processor);
        matrix->setBounds (0, 0, 760, 200);

        // Every step is emptied so each test starts from a blank grid, whatever the prepared
        // processor held.
        for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
            processor.setPlayMatrixStepState (step, 0);
    }

    // Cells start at (106, 76) and are 34 x 23, so the centre lies 17 and 11 px in: step 4 of row
    // 0 is (283, 87).
    static juce::Point<int> cellCentre (int row, int step) { return { 123 + 40 * step, 87 + 29 * row }; }

    void pressAt (juce::Point<int> point) { SyntheticMouse (*matrix).press (point.toFloat()); }

    std::vector<int> steps() const
    {
        std::vector<int> values;

        for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
            values.push_back (processor.getPlayMatrixStepState (step));

        return values;
    }

    // Rendering over the opaque backdrop turns the panel's alpha into a fixed colour.
    juce::Image render() { return tavrolith::test::renderOver (*matrix, backdrop); }

    std::unique_ptr<PlayMatrixComponent> matrix;
};
} // namespace

TEST (PlayMatrixGrid, HitTestsFollowTheCellsAndGaps)
{
    NebulorAudioProcessor processor;
    PlayMatrixComponent matrix (processor);

    struct Case
    {
        juce::Point<int> point;
        int step, row;
    };

    struct Size
    {
        int width, height;
        std::vector<Case> cases;
    };

    // Cell width is (content width - 182) / 16 and row height (grid height - 18) / 4, where 182 is
    // the 92 px label column plus fifteen 6 px gaps and 18 is three 6 px row gaps; leftovers stay
    // unused. At 600 x 172 the pitch is 30 across and 22 down, so the last cell starts at (556,
    // 142).
    const Size sizes[] = {
        // Content 732 x 176: cells 34 wide (6 px left over), rows 23 high (2 px left over).
        { 760, 200, {
                        { { 106, 76 }, 0, 0 },    // first cell's top-left pixel
                        { { 139, 98 }, 0, 0 },    // its bottom-right pixel
                        { { 140, 80 }, -1, 0 },   // the gap after it
                        { { 145, 104 }, -1, -1 }, // gaps both ways
                        { { 146, 105 }, 1, 1 },
                        { { 105, 80 }, -1, 0 },   // label column
                        { { 20, 80 }, -1, 0 },    // the row test ignores x
                        { { 739, 185 }, 15, 3 },  // last cell's bottom-right pixel
                        { { 740, 80 }, -1, 0 },   // remainder right of the last cell
                        { { 700, 186 }, -1, -1 }, // remainder below the last row
                        { { 120, 20 }, 0, -1 },   // header: the step test ignores y
                        { { 120, 60 }, 0, -1 },   // step-number strip
                        { { 120, 75 }, 0, -1 },   // one pixel above the grid
                    } },
        // A grid 84 px high: rows of (84 - 18) / 4 = 16 px; cells (572 - 182) / 16 = 24 px.
        { 600, 172, {
                        { { 106, 76 }, 0, 0 },
                        { { 129, 91 }, 0, 0 },
                        { { 130, 92 }, -1, -1 },
                        { { 136, 98 }, 1, 1 },
                        { { 106 + 15 * 30 + 23, 142 + 15 }, 15, 3 },
                        { { 106 + 15 * 30 + 24, 142 }, -1, 3 },
                        { { 200, 158 }, 3, -1 },
                    } },
    };

    for (const auto& size : sizes)
    {
        matrix.setSize (size.width, size.height);

        for (const auto& c : size.cases)
        {
            SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height) + " at " + c.point.toString());
            // Step and row are found separately: the step test ignores y and the row test ignores
            // x, each giving -1 in a gap, in the label column or past the last cell.
            EXPECT_EQ (matrix.getStepIndexForPoint (c.point), c.step);
            EXPECT_EQ (matrix.getRowIndexForPoint (c.point), c.row);
        }
    }
}

TEST_F (PlayMatrix, HeaderPlacesAndControls)
{
    // The header is the top 30 px of the content.
    EXPECT_EQ (matrix->getHeaderBounds(), juce::Rectangle<int> (14, 12, 732, 30));
    EXPECT_EQ (matrix->getHeaderAccessoryButtonBounds(), juce::Rectangle<int> (144, 15, 24, 24));
    EXPECT_EQ (matrix->getHeaderAccessoryCaptionBounds(), juce::Rectangle<int> (176, 12, 132, 30));

    // LENGTH label, its slider, the randomise button and its caption, after the first 302 px.
    const juce::Rectangle<int> expected[] = { { 316, 12, 44, 30 }, { 368, 12, 86, 30 }, { 462, 15, 24, 24 }, { 494, 12, 118, 30 } };
    // Exactly four children: label, slider, button and caption; later tests reach the slider as
    // child 1 and the button as child 2.
    ASSERT_EQ (matrix->getNumChildComponents(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (matrix->getChildComponent (i)->getBounds(), expected[i]) << i;

    auto* button = dynamic_cast<nebulor::ui::RoundActionButton*> (matrix->getChildComponent (2));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getTooltip(), "Fill the active play matrix steps with a new random pattern using enabled samplers.");
    // The button shows no text; the tooltip carries its meaning.
    EXPECT_TRUE (button->getButtonText().isEmpty());
}

TEST (PlayMatrixGrid, RowLabels)
{
    // Rows outside 0..3 give an empty label.
    const std::pair<int, const char*> cases[] = { { 0, "SAMPLE 1" }, { 3, "SAMPLE 4" }, { 4, "" }, { -1, "" } };

    for (const auto& [row, label] : cases)
        EXPECT_EQ (PlayMatrixComponent::getRowLabel (row), label) << row;
}

TEST_F (PlayMatrix, ClickCyclesForwardReverseEmptyPerRow)
{
    struct Case
    {
        int before, row, after;
    };

    // In its own row a click goes forward, reversed, empty; a step held by another slot becomes
    // this row's slot going forward, so 5 (slot 3 forward) clicked in row 1 gives 3, and 8 clicked
    // in row 2 gives 5.
    const Case cases[] = {
        { 0, 0, 1 },
        { 1, 0, 2 },
        { 2, 0, 0 }, // slot 1: forward, reverse, empty
        { 0, 3, 7 },
        { 7, 3, 8 },
        { 8, 3, 0 }, // slot 4
        { 5, 1, 3 },
        { 6, 1, 3 }, // another slot's step becomes this slot, forward
        { 3, 0, 1 },
        { 8, 2, 5 },
    };

    for (const auto& c : cases)
    {
        // Step 4 is set before each click so every case starts from its own before state.
        processor.setPlayMatrixStepState (4, c.before);
        pressAt (cellCentre (c.row, 4));
        EXPECT_EQ (processor.getPlayMatrixStepState (4), c.after) << c.before << " clicked in row " << c.row;
    }

    // Three clicks on one cell come back to empty; the neighbours stay.
    processor.setPlayMatrixStepState (3, 5);
    std::vector<int> seen;

    for (int i = 0; i < 3; ++i)
    {
        pressAt (cellCentre (2, 2));
        seen.push_back (processor.getPlayMatrixStepState (2));
    }

    EXPECT_EQ (seen, (std::vector<int> { 5, 6, 0 }));
    EXPECT_EQ (processor.getPlayMatrixStepState (3), 5);
}

TEST_F (PlayMatrix, ClicksThatChangeNothing)
{
    struct Case
    {
        const char* what;
        juce::Point<int> point;
        std::function<void (NebulorAudioProcessor&)> setUp;
    };

    const auto randomOrder = [] (NebulorAudioProcessor& p) {
        setPlainValue (p, NebulorAudioProcessor::getRandomOrderEnabledParameterId(), 1.0f);
    };
    const auto slot2Off = [] (NebulorAudioProcessor& p) {
        setPlainValue (p, NebulorAudioProcessor::getEnabledParameterId (1), 0.0f);
    };
    const auto nothing = [] (NebulorAudioProcessor&) {};

    // The length starts at 8, so steps 8 and 15 are inactive; (142, 87) falls in the 6 px gap
    // after cell 0 (106..139), and (123, 101) between row 0 (76..98) and row 1.
    const Case cases[] = {
        { "random order on", cellCentre (0, 0), randomOrder },
        { "random order on, last active step", cellCentre (3, 7), randomOrder },
        { "step at the length", cellCentre (0, 8), nothing },
        { "step beyond the length", cellCentre (2, 15), nothing },
        { "disabled slot", cellCentre (1, 0), slot2Off },
        { "gap between cells", { 142, 87 }, nothing },
        { "gap between rows", { 123, 101 }, nothing },
        { "label column", { 60, 87 }, nothing },
        { "step-number strip", { 123, 60 }, nothing },
        { "header", { 123, 25 }, nothing },
    };

    for (const auto& c : cases)
    {
        // Each case builds its own processor and matrix so its setUp never reaches the fixture or
        // later cases; the grid takes the fixture's 760 x 200 bounds.
        NebulorAudioProcessor fresh;
        PlayMatrixComponent grid (fresh);
        grid.setBounds (matrix->getBounds());
        c.setUp (fresh);

        std::vector<int> before;

        for (int step = 0; step < 16; ++step)
            before.push_back (fresh.getPlayMatrixStepState (step));

        SyntheticMouse (grid).press (c.point.toFloat());

        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (fresh.getPlayMatrixStepState (step), before[(size_t) step]) << c.what << ", step " << step;
    }
}

TEST_F (PlayMatrix, RandomizeButtonFillsTheActiveSteps)
{
    setPlainValue (processor, NebulorAudioProcessor::getPlayMatrixLengthParameterId(), 5.0f);
    setPlainValue (processor, NebulorAudioProcessor::getEnabledParameterId (0), 0.0f);

    // Child 2 is the randomise button.
    SyntheticMouse (*matrix->getChildComponent (2)).click();

    const auto values = steps();

    for (int step = 0; step < 16; ++step)
    {
        if (step < 5)
        {
            // With slot 1 off, active steps take states 3..8 of slots 2 to 4 and none is left
            // empty; steps from the length onward keep the 0 the fixture set.
            EXPECT_GE (values[(size_t) step], 3) << "slot 1 is off, step " << step;
            EXPECT_LE (values[(size_t) step], 8) << step;
        }
        else
        {
            EXPECT_EQ (values[(size_t) step], 0) << step;
        }
    }
}

TEST_F (PlayMatrix, LengthControlIsTheParameter)
{
    auto* slider = dynamic_cast<juce::Slider*> (matrix->getChildComponent (1));
    ASSERT_NE (slider, nullptr);
    // The length is an inc/dec slider over 1..16 starting at 8, tied to the parameter in both
    // directions.
    EXPECT_EQ (slider->getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_DOUBLE_EQ (slider->getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (slider->getMaximum(), 16.0);
    EXPECT_DOUBLE_EQ (slider->getValue(), 8.0);

    setPlainValue (processor, NebulorAudioProcessor::getPlayMatrixLengthParameterId(), 12.0f);
    EXPECT_DOUBLE_EQ (slider->getValue(), 12.0);

    slider->setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getPlayMatrixLength(), 3);

    // A shorter pass makes the later steps unclickable.
    pressAt (cellCentre (0, 3));
    // With length 3, step 3 is the first inactive step, so the click leaves it empty.
    EXPECT_EQ (processor.getPlayMatrixStepState (3), 0);
}

TEST_F (PlayMatrix, PaintsCellsByStepLengthAndSlot)
{
    processor.setPlayMatrixStepState (0, 1); // slot 1 forward
    processor.setPlayMatrixStepState (1, 4); // slot 2 reversed
    processor.setPlayMatrixStepState (9, 5); // slot 3 forward, beyond the length of 8
    setPlainValue (processor, NebulorAudioProcessor::getEnabledParameterId (3), 0.0f);

    // Even rows use surface and odd rows surfaceAlt at alpha 0.64; a lit cell adds accent at 0.14
    // and its arrow accent at 0.95. Cells beyond the length or in a disabled slot's row use dim at
    // 0.22, and a lit one draws its arrow in divider and textSoft instead of accent.
    const auto image = render();
    tavrolith::test::keepRender (image, "play-matrix");

    // Cells out of play take a colour 35 % of the way from surface to surfaceAlt.
    const auto dim = surface.interpolatedWith (surfaceAlt, 0.35f);

    // Cell (row, step) spans (106 + 40 step, 76 + 29 row, 34, 23); its centre is (123 + 40 step, 87.5 + 29 row).
    const PixelCase cases[] = {
        { "empty active cell, even row", { 111, 87 + 29 * 2 }, layered ({ surface.withAlpha (0.64f) }) },
        { "empty active cell, odd row", { 191, 87 + 29 }, layered ({ surfaceAlt.withAlpha (0.64f) }) },
        { "lit cell off its arrow", { 111, 87 }, layered ({ surface.withAlpha (0.64f), accent.withAlpha (0.14f) }) },
        { "forward arrow's back", { 120, 84 }, layered ({ surface.withAlpha (0.64f), accent.withAlpha (0.14f), accent.withAlpha (0.95f) }) },
        { "forward arrow points right", { 125, 84 }, layered ({ surface.withAlpha (0.64f), accent.withAlpha (0.14f) }) },
        { "reversed arrow's back", { 165, 84 + 29 }, layered ({ surfaceAlt.withAlpha (0.64f), accent.withAlpha (0.14f), accent.withAlpha (0.95f) }) },
        { "reversed arrow points left", { 160, 84 + 29 }, layered ({ surfaceAlt.withAlpha (0.64f), accent.withAlpha (0.14f) }) },
        { "another slot's step in this row", { 160, 84 }, layered ({ surface.withAlpha (0.64f) }) },
        { "empty step beyond the length", { 111 + 40 * 12, 87 }, layered ({ dim.withAlpha (0.22f) }) },
        { "lit step beyond the length", { 480, 84 + 29 * 2 }, layered ({ dim.withAlpha (0.22f), divider.withAlpha (0.22f), textSoft.withAlpha (0.35f) }) },
        { "disabled slot's row", { 151, 87 + 29 * 3 }, layered ({ dim.withAlpha (0.22f) }) },
        { "gap between cells", { 142, 87 }, layered ({}) },
        { "below the strip, above the grid", { 300, 74 }, layered ({}) },
    };

    // At y 84, 3 px above the centre, only the arrow's back is lit: x 120, left of the centre 123,
    // for forward, and x 165, right of 163, for reversed.
    expectPixels (image, cases);

    // The dot of an empty cell: softer than the lit arrow, over the plain cell.
    const auto dot = image.getPixelAt (123, 87 + 29 * 2);
    // The empty cell's centre dot is textSoft at 0.22 over the plain cell, checked with a looser 6
    // per channel.
    EXPECT_TRUE (tavrolith::test::colourDistance (dot, layered ({ surface.withAlpha (0.64f), textSoft.withAlpha (0.22f) })) <= 6)
        << dot.toDisplayString (false);
}

TEST_F (PlayMatrix, RandomOrderDimsEveryCellAndCoversThePanel)
{
    processor.setPlayMatrixStepState (0, 1);
    processor.setPlayMatrixStepState (1, 4);
    setPlainValue (processor, NebulorAudioProcessor::getRandomOrderEnabledParameterId(), 1.0f);

    const auto image = render();
    tavrolith::test::keepRender (image, "play-matrix-random-order");

    // With random order on, every cell uses dim at 0.34 even within the length, lit cells drop
    // accent for divider and textSoft, and cover lies over all of it, gaps included.
    const auto dim = surface.interpolatedWith (surfaceAlt, 0.35f);

    // Away from the notice, which runs across the middle of the panel.
    const PixelCase cases[] = {
        { "empty cell", { 111 + 40 * 14, 87 + 29 * 3 }, layered ({ dim.withAlpha (0.34f), cover }) },
        { "lit cell, dim colours", { 111, 87 }, layered ({ dim.withAlpha (0.34f), divider.withAlpha (0.22f), cover }) },
        { "its arrow", { 120, 84 }, layered ({ dim.withAlpha (0.34f), divider.withAlpha (0.22f), textSoft.withAlpha (0.35f), cover }) },
        { "gap", { 142, 87 + 29 * 3 }, layered ({ cover }) },
    };

    expectPixels (image, cases);
}

TEST_F (PlayMatrix, FillsTheEditorsWidth)
{
    // The editor gives the matrix 1584 x 172: cells (1556 - 182) / 16 = 85 px wide with 14 left over,
    // rows (84 - 18) / 4 = 16 px high with 2 left over.
    matrix->setSize (1584, 172);
    processor.setPlayMatrixStepState (7, 8); // slot 4 reversed
    processor.setPlayMatrixStepState (6, 3); // slot 2 forward

    const auto image = render();
    tavrolith::test::keepRender (image, "play-matrix-editor-size");

    // The pitch is 85 + 6 = 91 across and 16 + 6 = 22 down; the point (1475, 150) is 4 px into the
    // last cell and 8 px into the last row.
    const auto lastCell = juce::Point<int> (106 + 15 * 91 + 4, 76 + 3 * 22 + 8);
    // Step 15 lies past the starting length of 8, so the empty cell shows dim at 0.22.
    EXPECT_TRUE (tavrolith::test::colourDistance (image.getPixelAt (lastCell.x, lastCell.y),
                                                  layered ({ surface.interpolatedWith (surfaceAlt, 0.35f).withAlpha (0.22f) })) <= 2);
    // x 1562 lies past the last cell's right edge at 1471 + 85 = 1556.
    EXPECT_TRUE (tavrolith::test::colourDistance (image.getPixelAt (106 + 16 * 91, lastCell.y), layered ({})) <= 2)
        << "the remainder right of the last cell stays empty";
    EXPECT_EQ (matrix->getStepIndexForPoint (lastCell), 15);
    EXPECT_EQ (matrix->getRowIndexForPoint (lastCell), 3);
    // y 158 is one past the last row, which spans 142..157.
    EXPECT_EQ (matrix->getRowIndexForPoint ({ lastCell.x, 76 + 3 * 22 + 16 }), -1);
}
