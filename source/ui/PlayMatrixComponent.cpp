/*
 * Draws and edits the 4 x 16 play matrix. getPlayMatrixGeometry turns the local bounds into a
 * header, a step-number strip and cell rectangles, and paint, mouseDown and the hit tests each
 * rebuild it from the current bounds instead of keeping a copy. Each step column holds one integer
 * state in the processor: 0 for empty, or 2*slot+1 and 2*slot+2 for that slot played forward or
 * reversed. So a column plays at most one slot, and clicking another row's cell replaces it.
 * decodeStep reads a state back for drawing and getNextPlayMatrixStepState cycles it on a click.
 * While random order is on, clicks are ignored and a cover is drawn over the whole panel.
 */
#include "ui/PlayMatrixComponent.h"

namespace nebulor::ui
{
namespace
{
const juce::Colour colourPanel = juce::Colour (16, 21, 29).withAlpha (0.34f);
const juce::Colour colourSurface { 21, 28, 39 };
const juce::Colour colourSurfaceAlt { 18, 24, 33 };
const juce::Colour colourDivider { 42, 52, 66 };
const juce::Colour colourText { 216, 226, 240 };
const juce::Colour colourTextSoft { 110, 122, 138 };
const juce::Colour colourAccent { 110, 231, 255 };
// Dark cover with alpha 104 of 255, laid over the whole panel in paint while random order is on,
// so the grid still shows faintly through it.
const juce::Colour colourRandomOrderCover { (juce::uint8) 10, (juce::uint8) 13, (juce::uint8) 18, (juce::uint8) 104 };

constexpr int contentInsetX = 14;
constexpr int contentInsetY = 12;
constexpr int headerHeight = 30;
constexpr int headerGap = 8;
constexpr int stepStripHeight = 22;
constexpr int stepStripGap = 4;
// Must equal the offset getPlayMatrixGeometry removes above the grid (30 + 8 + 22 + 4).
// getRowIndexForPoint measures rows from content.y + gridTop, so it has to stay in step with those
// four constants.
constexpr int gridTop = headerHeight + headerGap + stepStripHeight + stepStripGap; // 64

constexpr int titleWidth = 130;
constexpr int accessoryAreaWidth = 294;
constexpr int accessoryButtonSize = 24;
// Title width, then the 24-px accessory button, then an 8-px gap: 130 + 24 + 8 = 162 px from the
// header's left edge.
constexpr int accessoryCaptionLeft = titleWidth + accessoryButtonSize + 8; // 162
constexpr int accessoryCaptionWidth = 132;
// The caption ends exactly where the accessory area ends: 162 + 132 = 294. Changing any of these
// widths must keep that sum.
static_assert (accessoryCaptionLeft + accessoryCaptionWidth == accessoryAreaWidth);
// resized skips this much of the header before placing the length controls, which is the 294-px
// accessory area plus an 8-px gap.
constexpr int headerFreeWidth = 302;
// Where the length and randomize controls end: 302 + 44 + 8 + 86 + 8 + 24 + 8 + 118 = 598. The
// hint text in paint starts here, so it never overlaps them.
constexpr int headerControlsEnd = 598;

constexpr float panelCornerSize = 12.0f;
constexpr float cellCornerSize = 6.0f;

const char* const randomizeTooltip = "Fill the active play matrix steps with a new random pattern using enabled samplers.";

juce::Font boldFont (float height)
{
    return juce::Font (juce::FontOptions (height, juce::Font::bold));
}

// A step's slot (-1 for none) and direction, decoded from the 0..8 scheme.
struct DecodedStep
{
    int slot = -1;
    bool reversed = false;
};

// Inverts the encoding used by getNextPlayMatrixStepState. For example, state 5 gives slot 2
// forward and state 6 gives slot 2 reversed.
DecodedStep decodeStep (int state)
{
    // Zero (and any negative value) means an empty step. Slot -1 never equals a row index, so
    // paint draws the empty-cell dot in every row.
    if (state <= 0)
        return {};

    // The pair 2*slot+1 and 2*slot+2 both map to the same slot; the odd member (remainder 0 after
    // subtracting 1) is forward.
    return { (state - 1) / 2, (state - 1) % 2 == 1 };
}

void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path path;
    path.addTriangle (a, b, c);
    g.fillPath (path);
}
} // namespace

//==============================================================================
PlayMatrixGeometry getPlayMatrixGeometry (juce::Rectangle<int> localBounds)
{
    PlayMatrixGeometry geometry;
    // The content sits 14 px in from the left and right edges and 12 px from the top and bottom.
    // Everything else is carved from it.
    geometry.content = localBounds.reduced (contentInsetX, contentInsetY);

    auto area = geometry.content;
    geometry.header = area.removeFromTop (headerHeight);
    area.removeFromTop (headerGap);
    geometry.stepStrip = area.removeFromTop (stepStripHeight);
    area.removeFromTop (stepStripGap);
    geometry.grid = area;

    // Example: content 700 px wide and grid 200 px high. Column gaps are 15 * 6 = 90, so the cells
    // share 700 - 92 - 90 = 518 px and each is 518 / 16 = 32 px, with 6 px left unused at the
    // right. Row gaps are 3 * 6 = 18, so rows are (200 - 18) / 4 = 45 px. Very small bounds give
    // zero or negative sizes, which paint checks before drawing cells.
    const auto cellGaps = (PlayMatrixGeometry::stepCount - 1) * PlayMatrixGeometry::gap;
    const auto rowGaps = (PlayMatrixGeometry::rowCount - 1) * PlayMatrixGeometry::gap;
    const auto cellSpace = geometry.content.getWidth() - PlayMatrixGeometry::labelColumnWidth - cellGaps;
    geometry.cellWidth = cellSpace / PlayMatrixGeometry::stepCount;
    geometry.rowHeight = (geometry.grid.getHeight() - rowGaps) / PlayMatrixGeometry::rowCount;
    return geometry;
}

juce::Rectangle<int> PlayMatrixGeometry::getCellBounds (int row, int step) const
{
    // The cell's x comes from the step number's bounds, so each number stays exactly above its
    // column.
    return { getStepNumberBounds (step).getX(), grid.getY() + row * (rowHeight + gap), cellWidth, rowHeight };
}

juce::Rectangle<int> PlayMatrixGeometry::getStepNumberBounds (int step) const
{
    // Column k starts after the 92-px label column and k cell-plus-gap strides. With 32-px cells,
    // step 3 starts at content.x + 92 + 3 * 38 = content.x + 206.
    return { content.getX() + labelColumnWidth + step * (cellWidth + gap), stepStrip.getY(), cellWidth, stepStrip.getHeight() };
}

juce::Rectangle<int> PlayMatrixGeometry::getRowLabelBounds (int row) const
{
    const auto top = grid.getY() + row * (rowHeight + gap);
    // Same row top as getCellBounds, but over the label column, with the text pushed 8 px in from
    // the left.
    return juce::Rectangle<int> (content.getX(), top, labelColumnWidth, rowHeight).withTrimmedLeft (8);
}

// Example for row 1: forward is 3 and reversed is 4. So 3 becomes 4, 4 becomes 0, and any other
// value (0, or 5 from row 2) becomes 3.
int getNextPlayMatrixStepState (int currentState, int row)
{
    const auto forward = 2 * row + 1;
    const auto reversed = 2 * row + 2;

    if (currentState == forward)
        return reversed;

    if (currentState == reversed)
        return 0;

    return forward;
}

//==============================================================================
PlayMatrixComponent::PlayMatrixComponent (NebulorAudioProcessor& processor)
    : audioProcessor (processor)
{
    lengthLabel.setText ("LENGTH", juce::dontSendNotification);
    lengthLabel.setJustificationType (juce::Justification::centredLeft);
    lengthLabel.setColour (juce::Label::textColourId, colourTextSoft);
    lengthLabel.setFont (boldFont (10.0f));

    // The value is changed by clicking or dragging the arrows. The range 1..16 in whole steps
    // matches stepCount.
    lengthSlider.setSliderStyle (juce::Slider::IncDecButtons);
    lengthSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_AutoDirection);
    lengthSlider.setRange (1.0, 16.0, 1.0);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 32, 18);
    lengthSlider.setColour (juce::Slider::textBoxTextColourId, colourText);
    lengthSlider.setColour (juce::Slider::textBoxOutlineColourId, colourDivider.withAlpha (0.75f));
    lengthSlider.setColour (juce::Slider::textBoxBackgroundColourId, colourSurface.withAlpha (0.85f));
    lengthSlider.setColour (juce::Slider::backgroundColourId, colourSurfaceAlt);

    randomizeButton.setTooltip (randomizeTooltip);
    // Repaints straight away, so the new pattern shows without waiting for another refresh.
    randomizeButton.onClick = [this] {
        audioProcessor.randomizePlayMatrix();
        repaint();
    };

    randomizeLabel.setText ("randomize matrix", juce::dontSendNotification);
    randomizeLabel.setJustificationType (juce::Justification::centredLeft);
    randomizeLabel.setColour (juce::Label::textColourId, colourTextSoft);
    randomizeLabel.setFont (boldFont (11.0f));
    // The caption may be squeezed to 72 % of its width before its text is cut.
    randomizeLabel.setMinimumHorizontalScale (0.72f);

    addAndMakeVisible (lengthLabel);
    addAndMakeVisible (lengthSlider);
    addAndMakeVisible (randomizeButton);
    addAndMakeVisible (randomizeLabel);

    // Declared after lengthSlider, so this attachment is destroyed before the slider it holds.
    // From here the slider and the length parameter follow each other.
    lengthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.getValueTreeState(), NebulorAudioProcessor::getPlayMatrixLengthParameterId(), lengthSlider);
}

PlayMatrixComponent::~PlayMatrixComponent() = default;

juce::Rectangle<int> PlayMatrixComponent::getHeaderBounds() const
{
    return getPlayMatrixGeometry (getLocalBounds()).header;
}

juce::Rectangle<int> PlayMatrixComponent::getHeaderAccessoryButtonBounds() const
{
    // A 24 x 24 square at header.x + 130, centred vertically in the 30-px header, so it sits 3 px
    // below the header's top.
    const auto header = getHeaderBounds();
    return header.withX (header.getX() + titleWidth)
        .withWidth (accessoryButtonSize)
        .withSizeKeepingCentre (accessoryButtonSize, accessoryButtonSize);
}

juce::Rectangle<int> PlayMatrixComponent::getHeaderAccessoryCaptionBounds() const
{
    const auto header = getHeaderBounds();
    // Starts at header.x + 162 and is 132 px wide, the full height of the header.
    return header.withX (header.getX() + accessoryCaptionLeft).withWidth (accessoryCaptionWidth);
}

juce::String PlayMatrixComponent::getRowLabel (int row)
{
    if (! juce::isPositiveAndBelow (row, PlayMatrixGeometry::rowCount))
        return {};

    return "SAMPLE " + juce::String (row + 1);
}

int PlayMatrixComponent::getStepIndexForPoint (juce::Point<int> point) const
{
    const auto geometry = getPlayMatrixGeometry (getLocalBounds());
    // rx is measured from the left edge of the first cell column. Points over the label column
    // give a negative rx.
    const auto rx = point.x - geometry.content.getX() - PlayMatrixGeometry::labelColumnWidth;

    if (rx < 0)
        return -1;

    // A point in a 6-px gap, or in the unused pixels right of the last column, matches no k. With
    // 32-px cells, rx 37 misses column 0 (0..31) and column 1 (starting at 38), so the result is
    // -1.
    for (int k = 0; k < PlayMatrixGeometry::stepCount; ++k)
    {
        const auto left = k * (geometry.cellWidth + PlayMatrixGeometry::gap);

        if (left <= rx && rx < left + geometry.cellWidth)
            return k;
    }

    return -1;
}

int PlayMatrixComponent::getRowIndexForPoint (juce::Point<int> point) const
{
    const auto geometry = getPlayMatrixGeometry (getLocalBounds());
    // content.y + 64 is the grid's top, the same value as geometry.grid.getY().
    const auto ry = point.y - (geometry.content.getY() + gridTop);

    if (ry < 0)
        return -1;

    for (int r = 0; r < PlayMatrixGeometry::rowCount; ++r)
    {
        // Same stride as getCellBounds. A point in the 6-px gap between rows, or below the last
        // row, matches nothing.
        const auto top = r * (geometry.rowHeight + PlayMatrixGeometry::gap);

        if (top <= ry && ry < top + geometry.rowHeight)
            return r;
    }

    return -1;
}

void PlayMatrixComponent::mouseDown (const juce::MouseEvent& event)
{
    // While random order is on, the whole grid ignores clicks, matching the cover drawn in paint.
    if (audioProcessor.isRandomOrderEnabled())
        return;

    const auto step = getStepIndexForPoint (event.getPosition());
    const auto row = getRowIndexForPoint (event.getPosition());

    if (step < 0 || row < 0)
        return;

    // Steps past the current length and rows of disabled slots can't be edited. paint draws both
    // as inactive.
    if (step >= audioProcessor.getPlayMatrixLength() || ! audioProcessor.isSlotEnabled (row))
        return;

    // No repaint here: the editor's timer shows the change.
    audioProcessor.setPlayMatrixStepState (step, getNextPlayMatrixStepState (audioProcessor.getPlayMatrixStepState (step), row));
}

// Lays the header controls left to right, starting 302 px in and ending at 598
// (headerControlsEnd): label 44, gap 8, slider 86, gap 8, button 24, gap 8, caption 118.
void PlayMatrixComponent::resized()
{
    auto header = getHeaderBounds();
    header.removeFromLeft (headerFreeWidth);
    lengthLabel.setBounds (header.removeFromLeft (44));
    header.removeFromLeft (8);
    lengthSlider.setBounds (header.removeFromLeft (86));
    header.removeFromLeft (8);
    const auto buttonColumn = header.removeFromLeft (accessoryButtonSize);
    // Centres the 24-px button vertically in the 30-px header.
    randomizeButton.setBounds (buttonColumn.withSizeKeepingCentre (accessoryButtonSize, accessoryButtonSize));
    header.removeFromLeft (8);
    randomizeLabel.setBounds (header.removeFromLeft (118));
}

void PlayMatrixComponent::paint (juce::Graphics& g)
{
    // Clamped to 1..16, so an out-of-range length from the processor still draws sensibly.
    const auto length = juce::jlimit (1, PlayMatrixGeometry::stepCount, audioProcessor.getPlayMatrixLength());
    const auto randomOrder = audioProcessor.isRandomOrderEnabled();
    const auto geometry = getPlayMatrixGeometry (getLocalBounds());
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (colourPanel);
    g.fillRoundedRectangle (bounds, panelCornerSize);

    g.setColour (colourTextSoft);
    g.setFont (boldFont (12.0f));
    g.drawText ("PLAY MATRIX", geometry.header.withWidth (titleWidth), juce::Justification::centredLeft, false);

    g.setColour (colourTextSoft.withAlpha (0.75f));
    g.setFont (juce::Font (juce::FontOptions (10.0f)));
    // The hint gets whatever width remains right of 598 px, aligned right. A narrow header leaves
    // it little or no room.
    g.drawText ("Click cell: forward -> reverse -> empty", geometry.header.withTrimmedLeft (headerControlsEnd),
                juce::Justification::centredRight, false);

    g.setFont (boldFont (10.0f));

    for (int k = 0; k < PlayMatrixGeometry::stepCount; ++k)
    {
        // Step numbers past the current length fade to alpha 0.28, matching their dimmed cells.
        g.setColour (k < length ? colourTextSoft : colourTextSoft.withAlpha (0.28f));
        g.drawText (juce::String (k + 1), geometry.getStepNumberBounds (k), juce::Justification::centred, false);
    }

    // 35 % of the way from the surface colour to the alternate one; used for every inactive cell.
    const auto dimFill = colourSurface.interpolatedWith (colourSurfaceAlt, 0.35f);
    // With too little room the cells are skipped, but the row labels are still drawn.
    const auto hasCells = geometry.cellWidth > 0 && geometry.rowHeight > 0;

    for (int r = 0; r < PlayMatrixGeometry::rowCount; ++r)
    {
        const auto enabled = audioProcessor.isSlotEnabled (r);

        g.setColour (enabled ? colourTextSoft : colourTextSoft.withAlpha (0.28f));
        g.setFont (boldFont (10.0f));
        g.drawText (getRowLabel (r), geometry.getRowLabelBounds (r), juce::Justification::centredLeft, false);

        if (! hasCells)
            continue;

        for (int k = 0; k < PlayMatrixGeometry::stepCount; ++k)
        {
            // Each step holds one state for the whole column, so the same value is decoded for
            // every row. Only the row equal to its slot draws an arrow.
            const auto step = decodeStep (audioProcessor.getPlayMatrixStepState (k));
            // A cell is live only when its slot is enabled, its step is within the length, and
            // random order is off.
            const auto active = enabled && k < length && ! randomOrder;
            const auto cell = geometry.getCellBounds (r, k).toFloat();

            // Active rows alternate between the two surface colours. All inactive cells share
            // dimFill.
            const auto fill = active ? (r % 2 == 0 ? colourSurface : colourSurfaceAlt) : dimFill;
            // With random order on, every cell uses alpha 0.34 under the cover. Otherwise active
            // cells use 0.64 and inactive ones 0.22.
            g.setColour (fill.withAlpha (randomOrder ? 0.34f : (active ? 0.64f : 0.22f)));
            g.fillRoundedRectangle (cell, cellCornerSize);

            const auto centre = cell.getCentre();

            // This row's slot plays at this step. An accent wash goes over the cell, then the
            // direction arrow.
            if (step.slot == r)
            {
                g.setColour (active ? colourAccent.withAlpha (0.14f) : colourDivider.withAlpha (0.22f));
                g.fillRoundedRectangle (cell, cellCornerSize);

                // The arrow points the way the slice plays.
                const auto tip = step.reversed ? -4.0f : 4.0f;
                g.setColour (active ? colourAccent.withAlpha (0.95f) : colourTextSoft.withAlpha (0.35f));
                // With tip = 4, the points are (-4, -5.6), (4, 0) and (-4, 5.6), so the triangle
                // points right. A reversed step flips the x values so it points left.
                fillTriangle (g, centre.translated (-tip, -5.6f), centre.translated (tip, 0.0f), centre.translated (-tip, 5.6f));
            }
            else
            {
                g.setColour (colourTextSoft.withAlpha (randomOrder ? 0.12f : (active ? 0.22f : 0.10f)));
                // A 4-px dot marks a cell whose step plays no slot or another row's slot.
                g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));
            }
        }
    }

    // Drawn last, so the cover and its message lie over everything else in the panel.
    if (randomOrder)
    {
        g.setColour (colourRandomOrderCover);
        g.fillRoundedRectangle (bounds, panelCornerSize);
        g.setColour (colourText);
        g.setFont (boldFont (12.0f));
        g.drawText ("Inactive while randomize playback is enabled", getLocalBounds(), juce::Justification::centred, false);
    }
}
} // namespace nebulor::ui
