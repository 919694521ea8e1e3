/*
 * Turns the editor's local bounds into every control's rectangle by carving strips off a working
 * rectangle edge by edge. The header holds four cards side by side (morph, main, filter,
 * envelope), and the area below holds the play matrix over four slot panels. The small helpers
 * each place one kind of cell, and their leftover space at the bottom or right is simply dropped.
 * Every function takes only rectangles and sizes and keeps no state, so the layout can be
 * recomputed on any resize. Card divider positions, background sine lines and the build stamp
 * strip are derived separately from the same measures.
 */
#include "editor/EditorLayout.h"

#include <cmath>

namespace nebulor::ui
{
namespace
{
constexpr int windowInset = 14;
constexpr int headerHeight = 196;
constexpr int cardGap = 8;
constexpr int captionHeight = 20;
constexpr int roundButtonSize = 30;
constexpr int actionStripHeight = 38;
constexpr int mainKnobSize = 48;
constexpr int morphKnobSize = 44;
constexpr int knobRowHeight = 72;
constexpr int envelopeRowHeight = 68;
constexpr int envelopeCaptionWidth = 72;
constexpr int matrixHeight = 172;

// Single-precision share of a width, rounded halves away from zero.
int shareOf (int width, float share)
{
    // The product is taken in float before rounding, so 0.41 of 976 gives 400.16, which rounds to
    // 400.
    return static_cast<int> (std::lround (share * static_cast<float> (width)));
}

KnobPlace layoutKnobCell (juce::Rectangle<int> cell, int knobSize)
{
    // The 2-px inset means a 72-px knob row leaves 68 px: 50 for a 48-px knob strip and 18 of the
    // 20-px caption, which is clipped to what remains.
    cell = cell.reduced (2);
    KnobPlace place;
    place.knob = cell.removeFromTop (knobSize + 2).withSizeKeepingCentre (knobSize, knobSize);
    place.caption = cell.removeFromTop (captionHeight);
    return place;
}

void layoutActionCell (juce::Rectangle<int> area, juce::Rectangle<int>& button, juce::Rectangle<int>& caption)
{
    area = area.reduced (2);
    button = area.removeFromTop (actionStripHeight).withSizeKeepingCentre (roundButtonSize, roundButtonSize);
    caption = area.removeFromTop (captionHeight);
}

EnvelopeRowPlace layoutEnvelopeRow (juce::Rectangle<int> row)
{
    EnvelopeRowPlace place;
    place.caption = row.removeFromLeft (envelopeCaptionWidth).withTrimmedTop (16).withHeight (captionHeight);

    const auto cellWidth = (row.getWidth() - 12) / 4;
    for (size_t i = 0; i < 4; ++i)
    {
        // The last cell takes whatever is left, so it absorbs the division remainder plus the
        // three 4-px gaps' worth of slack. For a 250-px row each cell is 59 px wide and the last
        // is 61.
        auto cell = i < 3 ? row.removeFromLeft (cellWidth) : row;
        if (i < 3)
            row.removeFromLeft (4);

        cell = cell.reduced (2, 4);
        place.stageCaptions[i] = cell.removeFromTop (captionHeight);
        place.knobs[i] = cell.removeFromTop (50).withSizeKeepingCentre (mainKnobSize, mainKnobSize);
    }

    return place;
}

// Two rows of knob cells: upper row, gap, lower row.
std::array<juce::Rectangle<int>, 2> splitKnobRows (juce::Rectangle<int> work)
{
    // Any height below the second row stays unused, so a taller card does not stretch the knobs.
    const auto upper = work.removeFromTop (knobRowHeight);
    work.removeFromTop (8);
    return { upper, work.removeFromTop (knobRowHeight) };
}

std::array<juce::Rectangle<int>, 3> splitThreeCells (juce::Rectangle<int> row)
{
    // Two 6-px gaps are subtracted, but 12 is used, so the last cell ends up wider. For a 150-px
    // row the cells are 46, 46 and 46 + 0.
    const auto cellWidth = (row.getWidth() - 12) / 3;
    const auto first = row.removeFromLeft (cellWidth);
    row.removeFromLeft (6);
    const auto second = row.removeFromLeft (cellWidth);
    row.removeFromLeft (6);
    return { first, second, row };
}
} // namespace

EditorLayout computeEditorLayout (juce::Rectangle<int> localBounds)
{
    EditorLayout layout;
    // The help button has a fixed position in window coordinates, independent of the bounds passed
    // in.
    layout.helpButton = { 18, 10, 30, 30 };

    auto work = localBounds.reduced (windowInset);
    layout.header = work.removeFromTop (headerHeight);
    layout.headerInner = layout.header.reduced (12, 10);

    // Header cards, left to right.
    auto cards = layout.headerInner;
    // The 24 px covers the three 8-px card gaps. The envelope card takes the remainder, about a
    // quarter of the width plus rounding slack. Inner width 1000 gives cards of 400, 215, 117 and
    // 244.
    const auto available = cards.getWidth() - 24;
    layout.morphCard = cards.removeFromLeft (shareOf (available, 0.41f));
    cards.removeFromLeft (cardGap);
    layout.mainCard = cards.removeFromLeft (shareOf (available, 0.22f));
    cards.removeFromLeft (cardGap);
    layout.filterCard = cards.removeFromLeft (shareOf (available, 0.12f));
    cards.removeFromLeft (cardGap);
    layout.envelopeCard = cards;

    // Morph card: pad and its two knobs, separator, action column.
    {
        auto morphWork = layout.morphCard.reduced (10).reduced (4);
        auto padColumn = morphWork.removeFromLeft (shareOf (morphWork.getWidth(), 0.66f));
        morphWork.removeFromLeft (8);
        layout.morphSeparator = morphWork.removeFromLeft (2).withTrimmedTop (8).withTrimmedBottom (8);
        morphWork.removeFromLeft (10);
        auto actionColumn = morphWork;

        // The two morph knobs sit in a 60-px column on the pad's right edge. The pad keeps the
        // rest of the 66% share, less a 2-px gap.
        auto knobColumn = padColumn.removeFromRight (60);
        padColumn.removeFromRight (2);
        layout.morphPad = padColumn;

        const auto upperCell = knobColumn.removeFromTop ((knobColumn.getHeight() - 8) / 2);
        knobColumn.removeFromTop (8);
        layout.morphX = layoutKnobCell (upperCell, morphKnobSize);
        layout.morphY = layoutKnobCell (knobColumn, morphKnobSize);

        auto upperHalf = actionColumn.removeFromTop ((actionColumn.getHeight() - 10) / 2);
        actionColumn.removeFromTop (10);
        // This is the same placement as the action cell helper, but without its 2-px inset. The
        // randomize button therefore sits 2 px higher than the soft-merge button in its half.
        layout.randomizeButton =
            upperHalf.removeFromTop (actionStripHeight).withSizeKeepingCentre (roundButtonSize, roundButtonSize);
        layout.randomizeCaption = upperHalf.removeFromTop (captionHeight);
        layoutActionCell (actionColumn, layout.softMergeButton, layout.softMergeCaption);
    }

    // Main card: Vol, Overlap, FM Amt over ROOT, Pitch, Env Amt.
    {
        const auto rows = splitKnobRows (layout.mainCard.reduced (10));
        const auto upper = splitThreeCells (rows[0]);
        const auto lower = splitThreeCells (rows[1]);
        layout.volumeCell = upper[0];
        layout.overlapCell = upper[1];
        layout.volume = layoutKnobCell (upper[0], mainKnobSize);
        layout.overlap = layoutKnobCell (upper[1], mainKnobSize);
        layout.fmAmount = layoutKnobCell (upper[2], mainKnobSize);
        layout.rootNote = layoutKnobCell (lower[0], mainKnobSize);
        layout.globalPitch = layoutKnobCell (lower[1], mainKnobSize);
        layout.pitchEnvAmount = layoutKnobCell (lower[2], mainKnobSize);
    }

    // Filter card: Filter over Resonance.
    {
        const auto rows = splitKnobRows (layout.filterCard.reduced (10).reduced (2));
        layout.filter = layoutKnobCell (rows[0], mainKnobSize);
        layout.resonance = layoutKnobCell (rows[1], mainKnobSize);
    }

    // Envelope card: amp row over pitch row.
    {
        auto envelopeWork = layout.envelopeCard.reduced (10);
        layout.ampEnvelope = layoutEnvelopeRow (envelopeWork.removeFromTop (envelopeRowHeight));
        envelopeWork.removeFromTop (6);
        layout.pitchEnvelope = layoutEnvelopeRow (envelopeWork.removeFromTop (envelopeRowHeight));
    }

    // Bottom panel: the play matrix over four slot panels of equal width.
    work.removeFromBottom (6);
    // The bottom panel is everything under the header once the window inset and a 6-px bottom
    // margin are removed.
    layout.bottom = work;

    auto bottomWork = layout.bottom.reduced (10).reduced (4, 0);
    layout.playMatrix = bottomWork.removeFromTop (matrixHeight);
    bottomWork.removeFromTop (8);

    // Each panel has the same fixed width. Up to 3 px of integer-division remainder stays empty at
    // the right rather than widening the last panel.
    const auto panelWidth = (bottomWork.getWidth() - 24) / 4;
    for (size_t i = 0; i < layout.slotPanels.size(); ++i)
    {
        layout.slotPanels[i] = bottomWork.removeFromLeft (panelWidth);
        if (i < 3)
            bottomWork.removeFromLeft (8);
    }

    return layout;
}

std::array<int, 3> getCardDividerXs (juce::Rectangle<int> morphCard,
                                     juce::Rectangle<int> mainCard,
                                     juce::Rectangle<int> filterCard)
{
    // The middle of each 8-px gap between two cards.
    return { morphCard.getRight() + cardGap / 2, mainCard.getRight() + cardGap / 2, filterCard.getRight() + cardGap / 2 };
}

std::vector<juce::Point<float>> getSineLinePoints (int index, int width)
{
    // Lines sit 78 px apart, starting 42 px from the top. Each index also shifts the wave's phase
    // by 0.8 rad, so neighbouring lines do not move in step.
    const auto baseline = 42.0f + 78.0f * static_cast<float> (index);
    std::vector<juce::Point<float>> points { { 0.0f, baseline } };

    // The samples fall every 18 px, so the wave ends at the last multiple of 18 not past the
    // width. For a width of 100, the last point is at x = 90.
    for (int x = 0; x <= width; x += 18)
    {
        const auto fx = static_cast<float> (x);
        points.push_back ({ fx, baseline + 2.5f * std::sin (0.018f * fx + 0.8f * static_cast<float> (index)) });
    }

    return points;
}

juce::Rectangle<int> getBuildStampBounds (juce::Rectangle<int> localBounds)
{
    // This gives a 14-px strip along the bottom, inset 18 px from the sides and 10 px from the
    // bottom edge.
    return localBounds.reduced (18, 10).removeFromBottom (14);
}
} // namespace nebulor::ui
