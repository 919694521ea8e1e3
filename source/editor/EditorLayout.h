#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace nebulor::ui
{
// A knob with the caption under it.
struct KnobPlace
{
    juce::Rectangle<int> knob;
    juce::Rectangle<int> caption;
};

// One envelope row: its caption on the left, then four stages.
struct EnvelopeRowPlace
{
    juce::Rectangle<int> caption;
    std::array<juce::Rectangle<int>, 4> stageCaptions;
    std::array<juce::Rectangle<int>, 4> knobs;
};

// Every rectangle of the editor window, in editor coordinates.
struct EditorLayout
{
    juce::Rectangle<int> helpButton;

    juce::Rectangle<int> header, headerInner;
    juce::Rectangle<int> morphCard, mainCard, filterCard, envelopeCard;
    juce::Rectangle<int> morphPad, morphSeparator;
    KnobPlace morphX, morphY;
    juce::Rectangle<int> randomizeButton, randomizeCaption;
    juce::Rectangle<int> softMergeButton, softMergeCaption;

    juce::Rectangle<int> volumeCell, overlapCell;
    KnobPlace volume, overlap, fmAmount, rootNote, globalPitch, pitchEnvAmount;
    KnobPlace filter, resonance;
    EnvelopeRowPlace ampEnvelope, pitchEnvelope;

    juce::Rectangle<int> bottom;
    juce::Rectangle<int> playMatrix;
    std::array<juce::Rectangle<int>, 4> slotPanels;
};

// Cuts the window into its header cards and bottom panel. Pure arithmetic on the bounds.
EditorLayout computeEditorLayout (juce::Rectangle<int> localBounds);

// The x positions of the 1-px dividers between the header cards.
std::array<int, 3> getCardDividerXs (juce::Rectangle<int> morphCard,
                                     juce::Rectangle<int> mainCard,
                                     juce::Rectangle<int> filterCard);

inline constexpr int sineLineCount = 7;

// The faint sine line number `index` (0..sineLineCount - 1) across a window of this width.
std::vector<juce::Point<float>> getSineLinePoints (int index, int width);

// Where the build stamp is drawn.
juce::Rectangle<int> getBuildStampBounds (juce::Rectangle<int> localBounds);
} // namespace nebulor::ui
