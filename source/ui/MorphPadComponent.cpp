/*
 * An XY morph pad for the processor's morph position, with a button beside each corner and a clear
 * button beneath. getMorphPadLayout sizes everything; presses and drags turn into 0..1 fractions
 * that go to the processor, and refreshFromProcessor reads the position and per-corner assignment
 * counts back. A corner button opens a call-out box holding a scrolling list of switches, one per
 * offered target, grouped by slot. Each switch writes its assignment to the processor and then
 * refreshes the pad through a SafePointer, because the box can outlive the pad. The pad tracks its
 * open boxes and hides them when it is destroyed.
 */
#include "ui/MorphPadComponent.h"

#include "ui/MorphCornerHelpers.h"

#include <algorithm>
#include <functional>

namespace nebulor::ui
{
namespace
{
const juce::Colour colourPadBackground { 18, 24, 33 };
// Alpha 8 of 255: a faint white sheen drawn just inside the pad background.
const juce::Colour colourPadGlass { (juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 8 };
const juce::Colour colourPadGrid { (juce::uint8) 110, (juce::uint8) 231, (juce::uint8) 255, (juce::uint8) 28 };
const juce::Colour colourDot { 110, 231, 255 };
const juce::Colour colourText { 216, 226, 240 };
const juce::Colour colourTextSoft { 110, 122, 138 };
const juce::Colour colourDivider { 42, 52, 66 };

constexpr int padMargin = 6;
// The bottom strip holds the clear button; its top 6 px are the gap, leaving 18 px, the clear
// button's height.
constexpr int clearStripHeight = 24;
constexpr int clearStripGap = 6;
constexpr int cornerColumnWidth = 46; // a 42-px button and a 4-px gap
constexpr int cornerButtonWidth = 42;
constexpr int cornerButtonHeight = 18;
constexpr int clearButtonWidth = 52;
constexpr int clearButtonHeight = 18;
constexpr float padCornerSize = 14.0f;

constexpr int cornerEditorWidth = 380;
constexpr int cornerEditorHeight = 520;
constexpr int cornerContentMinimumWidth = 320;
// A fixed list height; the editor's viewport scrolls it vertically, since the box is only 520 px
// tall.
constexpr int cornerContentHeight = 760;
constexpr int cornerGroupCount = 5;
constexpr int switchRowHeight = 22;
constexpr int switchRowGap = 2;
constexpr int switchColumnGap = 10;
constexpr int groupGap = 8;

// Appended after a corner label and count, giving a tooltip such as "TL: 3 targets. Assigned
// controls ...".
const char* const cornerTooltipTail = " targets. Assigned controls store their current value when you enable them, "
                                      "so movement only appears after corners hold different snapshots.";

// The same filter decides which switches the editor shows and which assignments light a corner
// button, so a lit button always has a switch the user can see.
bool isOfferedTarget (int target)
{
    const auto t = static_cast<morph::Target> (target);
    return morph::isVisibleTarget (t) && ! morph::isAdvancedOnlyTarget (t);
}

// The group title names the slot, so the per-slot switches drop the "S1 " prefix.
juce::String getTargetDisplayName (int target)
{
    // Targets 0 to 39 are the per-slot ones and are shown without the text up to their first
    // space; later targets keep their full name.
    const auto name = morph::getTargetName (static_cast<morph::Target> (target));

    if (target >= 0 && target < morph::getSamplerTargetCount())
        return name.fromFirstOccurrenceOf (" ", false, false);

    return name;
}

//==============================================================================
class MorphCornerAssignmentContent final : public juce::Component
{
public:
    // Every click reaches the processor only while `owner` lives: the box that holds
    // this list is a desktop window that can outlast the pad, the editor and the processor.
    MorphCornerAssignmentContent (NebulorAudioProcessor& processor, int cornerToEdit,
                                  std::function<void()> changeCallback, juce::Component& owner)
        : audioProcessor (processor),
          corner (cornerToEdit),
          onChanged (std::move (changeCallback)),
          ownerComponent (&owner)
    {
        // Indices 0 to 3 match the sampler slots, and index 4 holds everything past the per-slot
        // targets.
        const char* const groupNames[cornerGroupCount] = { "Sampler 1", "Sampler 2", "Sampler 3", "Sampler 4", "Global + FX" };

        for (int g = 0; g < cornerGroupCount; ++g)
        {
            auto& label = groupLabels[(size_t) g];
            label.setText (groupNames[g], juce::dontSendNotification);
            label.setColour (juce::Label::textColourId, colourTextSoft);
            label.setFont (juce::FontOptions (12.0f, juce::Font::bold));
            label.setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (label);
        }

        // Slot g owns targets 10*g to 10*g+9, so target 23 goes to group 2, titled "Sampler 3".
        for (int g = 0; g < 4; ++g)
            for (int j = 0; j < 10; ++j)
                offerTarget (10 * g + j, g);

        // Every target from 40 up to the processor's count goes into "Global + FX".
        for (int t = morph::getSamplerTargetCount(); t < audioProcessor.getMorphTargetCount(); ++t)
            offerTarget (t, 4);
    }

    ~MorphCornerAssignmentContent() override = default;

    void resized() override
    {
        auto area = getLocalBounds().reduced (8, 6);
        // Two switch columns split the width less the gap: a 320-px content gives an area 304 wide
        // and columns (304 - 10) / 2 = 147 px.
        const auto columnWidth = (area.getWidth() - switchColumnGap) / 2;

        for (int g = 0; g < cornerGroupCount; ++g)
        {
            groupLabels[(size_t) g].setBounds (area.removeFromTop (switchRowHeight).withTrimmedLeft (4));
            area.removeFromTop (switchRowGap);

            const auto& indices = groupToggleIndices[(size_t) g];

            // Switches fill rows in pairs, left then right; with an odd count the last row's right
            // half stays empty.
            for (size_t i = 0; i < indices.size(); i += 2)
            {
                auto row = area.removeFromTop (switchRowHeight);
                toggles[(size_t) indices[i]]->setBounds (row.removeFromLeft (columnWidth));
                row.removeFromLeft (switchColumnGap);

                if (i + 1 < indices.size())
                    toggles[(size_t) indices[i + 1]]->setBounds (row.removeFromLeft (columnWidth));

                area.removeFromTop (switchRowGap);
            }

            area.removeFromTop (groupGap);
        }
    }

private:
    // A target that is not offered gets neither a switch nor a group index. The index is recorded
    // before the push, so it is the new switch's position in toggles.
    void offerTarget (int target, int group)
    {
        if (! isOfferedTarget (target))
            return;

        auto toggle = std::make_unique<juce::ToggleButton> (getTargetDisplayName (target));
        // Starts from the processor's current assignment without notification, so setting it fires
        // no click.
        toggle->setToggleState (audioProcessor.isMorphTargetAssigned (corner, target), juce::dontSendNotification);
        toggle->setColour (juce::ToggleButton::textColourId, colourText);
        toggle->setColour (juce::ToggleButton::tickColourId, colourDot);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, colourDivider);

        auto* button = toggle.get();
        // The raw button pointer stays valid because toggles owns the button for as long as this
        // list exists.
        button->onClick = [this, target, button] { switchClicked (target, button->getToggleState()); };

        addAndMakeVisible (*button);
        groupToggleIndices[(size_t) group].push_back ((int) toggles.size());
        toggles.push_back (std::move (toggle));
    }

    void switchClicked (int target, bool assigned)
    {
        // Once the pad is gone, clicks are ignored and never touch a processor that may no longer
        // exist.
        if (ownerComponent == nullptr)
            return;

        audioProcessor.setMorphTargetAssigned (corner, target, assigned);

        // The pad passes a callback here that recounts the corners so its buttons and tooltips
        // follow the change.
        if (onChanged)
            onChanged();
    }

    NebulorAudioProcessor& audioProcessor;
    int corner = 0;
    std::function<void()> onChanged;
    // Turns null when the owning pad is deleted, which is how switchClicked tells that the pad is
    // gone.
    juce::Component::SafePointer<juce::Component> ownerComponent;
    std::array<juce::Label, cornerGroupCount> groupLabels;
    // For each group, positions in toggles, in the order the targets were offered; resized lays
    // them out from these.
    std::array<std::vector<int>, cornerGroupCount> groupToggleIndices;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphCornerAssignmentContent)
};

//==============================================================================
class MorphCornerAssignmentEditor final : public juce::Component
{
public:
    // The content is owned here, not by the viewport, which only shows it.
    MorphCornerAssignmentEditor (NebulorAudioProcessor& processor, int corner,
                                 std::function<void()> onChanged, juce::Component& owner)
        : content (std::make_unique<MorphCornerAssignmentContent> (processor, corner, std::move (onChanged), owner))
    {
        headingLabel.setText ("Corner " + morph::getCornerLabel (static_cast<morph::Corner> (corner)) + " Assignments",
                              juce::dontSendNotification);
        headingLabel.setColour (juce::Label::textColourId, colourText);
        headingLabel.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        headingLabel.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (headingLabel);

        viewport.setScrollBarsShown (true, false, false, false);
        addAndMakeVisible (viewport);
        viewport.setViewedComponent (content.get(), false);
    }

    ~MorphCornerAssignmentEditor() override = default;

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        headingLabel.setBounds (area.removeFromTop (24));
        area.removeFromTop (4);
        viewport.setBounds (area);
        // The list follows the viewport's visible width, minus 8, but never narrower than 320 px.
        // Only vertical scrolling is enabled.
        content->setSize (juce::jmax (cornerContentMinimumWidth, viewport.getMaximumVisibleWidth() - 8), cornerContentHeight);
    }

private:
    juce::Label headingLabel;
    juce::Viewport viewport;
    std::unique_ptr<MorphCornerAssignmentContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphCornerAssignmentEditor)
};
} // namespace

//==============================================================================
MorphPadLayout getMorphPadLayout (juce::Rectangle<int> localBounds)
{
    // Worked case: bounds 300x200 leave a 288x188 area after the 6-px margin, then 288x164 after
    // the clear strip. The side is min(164, 288 - 92) = 164, so the pad is {52, 6, 164, 164}.
    MorphPadLayout layout;

    auto area = localBounds.reduced (padMargin);
    auto clearRow = area.removeFromBottom (clearStripHeight);
    clearRow.removeFromTop (clearStripGap);

    // A component too small for any pad gets an empty one rather than a negative square.
    const auto side = juce::jmax (0, juce::jmin (area.getHeight(), area.getWidth() - 2 * cornerColumnWidth));
    layout.pad = { area.getX() + cornerColumnWidth, area.getCentreY() - side / 2, side, side };

    // Centred under the pad, in the 18 px of the clear strip that remain below its gap.
    layout.clearButton = { layout.pad.getCentreX() - clearButtonWidth / 2, clearRow.getCentreY() - clearButtonHeight / 2,
                           clearButtonWidth, clearButtonHeight };

    // The left buttons fill the 46-px column before the pad; the right ones start 4 px past its
    // edge.
    const auto leftX = layout.pad.getX() - cornerColumnWidth;
    const auto rightX = layout.pad.getRight() + 4;
    // Upper buttons are centred 26% of the way down the pad and lower ones 68%. With a side of
    // 164: round(42.64) = 43, minus 9 puts the upper ones 34 px below the pad's top.
    const auto upperY = layout.pad.getY() + juce::roundToInt (0.26 * side) - cornerButtonHeight / 2;
    const auto lowerY = layout.pad.getY() + juce::roundToInt (0.68 * side) - cornerButtonHeight / 2;

    // The order is TL, TR, BL, BR, the corner index used by cornerButtons, cornerLabels and
    // getCornerLabel.
    const juce::Point<int> origins[4] = { { leftX, upperY }, { rightX, upperY }, { leftX, lowerY }, { rightX, lowerY } };

    for (size_t c = 0; c < 4; ++c)
    {
        const auto o = origins[c];
        layout.cornerButtons[c] = { o.x, o.y, cornerButtonWidth, cornerButtonHeight };
        // Sits 2 px below the 18-px button and is 2 px wider on each side.
        layout.cornerLabels[c] = { o.x - 2, o.y + 20, 46, 14 };
    }

    return layout;
}

// Clamped, so a drag past any edge pins the position at 0 or 1. y grows downward, so 0 is the
// pad's top.
juce::Point<float> getPadPositionForPoint (juce::Rectangle<float> pad, juce::Point<float> point)
{
    return { juce::jlimit (0.0f, 1.0f, (point.x - pad.getX()) / pad.getWidth()),
             juce::jlimit (0.0f, 1.0f, (point.y - pad.getY()) / pad.getHeight()) };
}

//==============================================================================
MorphPadComponent::MorphPadComponent (NebulorAudioProcessor& processor)
    : audioProcessor (processor)
{
    clearButton.setButtonText ("CLEAR");
    clearButton.setTooltip ("Clear all four corner assignments from the XY pad.");
    clearButton.setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 10));
    clearButton.setColour (juce::TextButton::buttonOnColourId, colourDot.withAlpha (0.85f));
    clearButton.setColour (juce::TextButton::textColourOffId, colourTextSoft);
    clearButton.setColour (juce::TextButton::textColourOnId, juce::Colour (10, 13, 18));
    addAndMakeVisible (clearButton);

    // Corner buttons show no text, and they fill with the dot colour only when toggled on, meaning
    // the corner has offered assignments.
    for (int c = 0; c < 4; ++c)
    {
        auto& button = cornerButtons[(size_t) c];
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::buttonOnColourId, colourDot);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        addAndMakeVisible (button);

        auto& label = cornerLabels[(size_t) c];
        label.setText ("SELECT", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, colourTextSoft);
        label.setFont (juce::FontOptions (10.5f, juce::Font::bold));
        addAndMakeVisible (label);

        // The corner index is captured by value, so each button opens the editor for its own
        // corner.
        button.onClick = [this, c] { showCornerMenu (c); };
    }

    // Refreshes after clearing so that every corner button goes dark and the tooltips show 0.
    clearButton.onClick = [this] {
        audioProcessor.clearAllMorphTargetAssignments();
        refreshFromProcessor();
    };

    // The initial sync, so the puck and buttons show the processor's state before any interaction.
    refreshFromProcessor();
}

MorphPadComponent::~MorphPadComponent()
{
    // Open boxes are live desktop windows, so they are dismissed before the pad they report to is
    // gone.
    dismissOpenCornerBoxes();
}

void MorphPadComponent::dismissOpenCornerBoxes()
{
    // Hidden at once, so no click reaches them; the modal manager deletes them later.
    for (auto& box : openCornerBoxes)
    {
        if (box != nullptr)
        {
            box->exitModalState (0);
            box->setVisible (false);
        }
    }

    // Only the pointers are dropped here; the boxes themselves are not deleted by the pad.
    openCornerBoxes.clear();
}

void MorphPadComponent::mouseDown (const juce::MouseEvent& event)
{
    updateMorphFromMouse (event);
}

void MorphPadComponent::mouseDrag (const juce::MouseEvent& event)
{
    updateMorphFromMouse (event);
}

void MorphPadComponent::updateMorphFromMouse (const juce::MouseEvent& event)
{
    // Too small a component has no pad, and a position divided by its zero width would be NaN.
    if (padBounds.isEmpty())
        return;

    // Stored locally for painting and also sent to the processor, so the puck moves at once.
    morphPosition = getPadPositionForPoint (padBounds, event.position);
    audioProcessor.setMorphPosition (morphPosition);
    repaint();
}

void MorphPadComponent::refreshFromProcessor()
{
    // Pulls back whatever the processor holds, including changes made through the editor boxes or
    // the clear button.
    morphPosition = audioProcessor.getMorphPosition();

    for (int c = 0; c < 4; ++c)
    {
        int assigned = 0;

        // Assignments to hidden targets may still be stored, but they do not count, so they never
        // light a corner button.
        for (int t = 0; t < audioProcessor.getMorphTargetCount(); ++t)
            if (isOfferedTarget (t) && audioProcessor.isMorphTargetAssigned (c, t))
                ++assigned;

        auto& button = cornerButtons[(size_t) c];
        button.setToggleState (assigned > 0, juce::dontSendNotification);
        const auto label = morph::getCornerLabel (static_cast<morph::Corner> (c));
        button.setTooltip (label + ": " + juce::String (assigned) + cornerTooltipTail);
    }

    clearButton.setEnabled (true);
    clearButton.setAlpha (1.0f);
    repaint();
}

void MorphPadComponent::showCornerMenu (int corner)
{
    // Corner indices outside 0 to 3 open nothing.
    if (! juce::isPositiveAndBelow (corner, 4))
        return;

    // The change callback holds only a SafePointer, because the box can outlive the pad.
    juce::Component::SafePointer<MorphPadComponent> safeThis (this);
    auto editor = std::make_unique<MorphCornerAssignmentEditor> (
        audioProcessor, corner, [safeThis] {
            if (safeThis != nullptr)
                safeThis->refreshFromProcessor();
        },
        *this);
    editor->setSize (cornerEditorWidth, cornerEditorHeight);

    const auto target = cornerButtons[(size_t) corner].getScreenBounds();
    // The box takes ownership of the editor and points at the corner button's screen bounds. With
    // no parent, it becomes a desktop window.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (editor), target, nullptr);

    // Boxes that have already closed read as null and are pruned, so the list does not grow each
    // time a box opens.
    const auto closed = [] (const auto& b) { return b == nullptr; };
    openCornerBoxes.erase (std::remove_if (openCornerBoxes.begin(), openCornerBoxes.end(), closed), openCornerBoxes.end());
    openCornerBoxes.emplace_back (&box);
}

void MorphPadComponent::resized()
{
    // Cached because mouse handling and painting both work from the pad rectangle.
    const auto layout = getMorphPadLayout (getLocalBounds());
    padBounds = layout.pad.toFloat();
    clearButton.setBounds (layout.clearButton);

    for (size_t c = 0; c < 4; ++c)
    {
        cornerButtons[c].setBounds (layout.cornerButtons[c]);
        cornerLabels[c].setBounds (layout.cornerLabels[c]);
    }
}

void MorphPadComponent::paint (juce::Graphics& g)
{
    // A component too small for a pad draws nothing.
    if (padBounds.isEmpty())
        return;

    g.setColour (colourPadBackground);
    g.fillRoundedRectangle (padBounds, padCornerSize);
    g.setColour (colourPadGlass);
    g.fillRoundedRectangle (padBounds.reduced (1.0f), padCornerSize);

    const auto& p = padBounds;
    g.setColour (colourPadGrid);
    // A centre cross plus both diagonals, all in the faint grid colour.
    g.drawLine (p.getX(), p.getCentreY(), p.getRight(), p.getCentreY(), 1.0f);
    g.drawLine (p.getCentreX(), p.getY(), p.getCentreX(), p.getBottom(), 1.0f);
    g.drawLine (p.getX(), p.getY(), p.getRight(), p.getBottom(), 1.0f);
    g.drawLine (p.getRight(), p.getY(), p.getX(), p.getBottom(), 1.0f);

    // Maps the 0..1 position back to pixels: position 0.5 on a pad at x 52 with width 164 gives x
    // 52 + 82 = 134.
    const juce::Point<float> puck { p.getX() + morphPosition.x * p.getWidth(), p.getY() + morphPosition.y * p.getHeight() };
    const auto disc = [puck] (float size) { return juce::Rectangle<float> (size, size).withCentre (puck); };

    // Three concentric discs, 28, 18 and 10 px, growing more opaque toward the centre, then a
    // light outline on the smallest.
    g.setColour (colourDot.withAlpha (0.1f));
    g.fillEllipse (disc (28.0f));
    g.setColour (colourDot.withAlpha (0.18f));
    g.fillEllipse (disc (18.0f));
    g.setColour (colourDot);
    g.fillEllipse (disc (10.0f));
    g.setColour (colourText.withAlpha (0.9f));
    g.drawEllipse (disc (10.0f), 1.0f);
}
} // namespace nebulor::ui
