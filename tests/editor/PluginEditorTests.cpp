/*
 * Tests the plugin editor in two ways. The pure layout functions are checked against fixed
 * rectangles for the one 1640 by 760 window. An EditorTest fixture builds a real editor on a
 * prepared processor and finds its controls by bounds, caption text or tooltip. Those tests check
 * that the controls sit where the layout says, drive and follow their parameters, refresh on the
 * processor's change messages, and paint the expected colours. The manual window and file chooser
 * are also checked: they open inside the editor, are modal, and leave nothing behind when the
 * editor is destroyed.
 */
#include "TestHelpers.h"
#include "TestSounds.h"
#include "editor/EditorLayout.h"
#include "editor/EditorPalette.h"
#include "editor/PluginEditor.h"
#include "editor/PluginEditorInternals.h"
#include "editor/SlimKnobLookAndFeel.h"
#include "ui/RenderSupport.h"
#include "ui/RoundActionButton.h"
#include "ui/TrimWaveformComponent.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using nebulor::ui::EditorLayout;
using namespace nebulor::ui::editorPalette;
using tavrolith::test::colourDistance;
using tavrolith::test::pumpMessages;
using Processor = NebulorAudioProcessor;
using Rect = juce::Rectangle<int>;

// Looks only at the parent's direct children, so controls nested inside panels are not returned;
// the matches keep the parent's child order.
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
    return found;
}

// Walks the tree depth first, adding each child before its own descendants. Controls inside the
// slot panels and dialog contents are found this way.
template <typename ComponentType>
std::vector<ComponentType*> descendantsOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
        for (auto* deeper : descendantsOfType<ComponentType> (*child))
            found.push_back (deeper);
    }
    return found;
}

// Scans the desktop's top-level windows rather than the editor's children, because the manual
// opens as its own dialog window. Counting the matches lets tests catch a duplicate or a leftover
// manual.
std::vector<juce::DialogWindow*> openManualWindows()
{
    std::vector<juce::DialogWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == "Tavrolith Manual")
                found.push_back (window);
    return found;
}

// Each test gets a fresh editor on the processor prepared by the base fixture. The lookup helpers
// report a non-fatal failure and return a private dummy instead of failing hard, so one missing
// control does not stop the rest of the checks.
class EditorTest : public tavrolith::test::PreparedProcessor
{
protected:
    // The base SetUp must run first so the processor is ready before the editor is built on it.
    void SetUp() override
    {
        PreparedProcessor::SetUp();
        editor = std::make_unique<NebulorAudioProcessorEditor> (processor);
    }

    // The editor is destroyed first and messages are then pumped, so windows and callbacks it
    // queued for later are handled before the next test starts.
    void TearDown() override
    {
        editor.reset();
        pumpMessages();
    }

    // Matches the exact bounds of the editor's direct slider children and returns the first match;
    // a knob moved by even one pixel is reported as missing.
    juce::Slider& knobAt (Rect bounds)
    {
        for (auto* slider : childrenOfType<juce::Slider> (*editor))
            if (slider->getBounds() == bounds)
                return *slider;

        ADD_FAILURE() << "no knob at " << bounds.toString();
        return dummySlider;
    }

    juce::Label& captionWithText (const juce::String& text)
    {
        for (auto* label : childrenOfType<juce::Label> (*editor))
            if (label->getText() == text)
                return *label;

        ADD_FAILURE() << "no caption " << text;
        return dummyLabel;
    }

    juce::Button& buttonWithTooltip (const juce::String& tooltip)
    {
        for (auto* button : childrenOfType<juce::Button> (*editor))
            if (button->getTooltip() == tooltip)
                return *button;

        ADD_FAILURE() << "no button " << tooltip;
        return dummyButton;
    }

    // These buttons are found by their exact tooltip text, so any change to a tooltip breaks the
    // lookup.
    juce::Button& randomizeButton() { return buttonWithTooltip ("Randomize sampler shape controls only."); }
    juce::Button& randomOrderButton()
    {
        return buttonWithTooltip (
            "Randomize the playback order of the four slices every loop and re-randomize reverse per slot.");
    }
    juce::Button& softMergeButton()
    {
        return buttonWithTooltip ("Add a softer, more melted sample merge around each slice.");
    }

    // The parameter is dereferenced without a check, so every id passed here must exist in the
    // processor's state.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *processor.getValueTreeState().getParameter (id);
    }

    // Converts the stored 0..1 value back through the parameter's range, giving the value in the
    // units a knob shows.
    float plainValue (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    // Computed from the same 1640 by 760 size the editor opens at, so the fixture can compare the
    // editor's children against the layout function directly.
    const EditorLayout layout = nebulor::ui::computeEditorLayout ({ 0, 0, 1640, 760 });
    std::unique_ptr<NebulorAudioProcessorEditor> editor;

private:
    // Returned only after a lookup failure, so callers can keep going without a null reference.
    juce::Slider dummySlider;
    juce::Label dummyLabel;
    juce::TextButton dummyButton;
};

//==============================================================================
struct RectCase
{
    const char* name;
    Rect actual;
    Rect expected;
};

TEST (EditorLayout, CutsTheFixedWindowIntoItsCardsAndPanels)
{
    // Pins every rectangle of the layout for the fixed window. A change to any spacing constant
    // shows up here as a named mismatch with the actual rectangle printed.
    const auto l = nebulor::ui::computeEditorLayout ({ 0, 0, 1640, 760 });

    const RectCase cases[] = {
        { "help button", l.helpButton, { 18, 10, 30, 30 } },
        { "header", l.header, { 14, 14, 1612, 196 } },
        { "header inner", l.headerInner, { 26, 24, 1588, 176 } },
        { "morph card", l.morphCard, { 26, 24, 641, 176 } },
        { "main card", l.mainCard, { 675, 24, 344, 176 } },
        { "filter card", l.filterCard, { 1027, 24, 188, 176 } },
        { "envelope card", l.envelopeCard, { 1223, 24, 391, 176 } },
        { "morph pad", l.morphPad, { 40, 38, 343, 148 } },
        { "morph separator", l.morphSeparator, { 453, 46, 2, 132 } },
        { "X knob", l.morphX.knob, { 393, 41, 44, 44 } },
        { "X caption", l.morphX.caption, { 387, 86, 56, 20 } },
        { "Y knob", l.morphY.knob, { 393, 119, 44, 44 } },
        { "Y caption", l.morphY.caption, { 387, 164, 56, 20 } },
        { "randomize button", l.randomizeButton, { 544, 42, 30, 30 } },
        { "randomize caption", l.randomizeCaption, { 465, 76, 188, 20 } },
        { "soft-merge button", l.softMergeButton, { 544, 123, 30, 30 } },
        { "soft-merge caption", l.softMergeCaption, { 467, 157, 184, 20 } },
        { "volume cell", l.volumeCell, { 685, 34, 104, 72 } },
        { "overlap cell", l.overlapCell, { 795, 34, 104, 72 } },
        { "Vol knob", l.volume.knob, { 713, 37, 48, 48 } },
        { "Vol caption", l.volume.caption, { 687, 86, 100, 18 } },
        { "Overlap knob", l.overlap.knob, { 823, 37, 48, 48 } },
        { "Overlap caption", l.overlap.caption, { 797, 86, 100, 18 } },
        { "FM Amt knob", l.fmAmount.knob, { 933, 37, 48, 48 } },
        { "FM Amt caption", l.fmAmount.caption, { 907, 86, 100, 18 } },
        { "ROOT knob", l.rootNote.knob, { 713, 117, 48, 48 } },
        { "ROOT caption", l.rootNote.caption, { 687, 166, 100, 18 } },
        { "Pitch knob", l.globalPitch.knob, { 823, 117, 48, 48 } },
        { "Pitch caption", l.globalPitch.caption, { 797, 166, 100, 18 } },
        { "Env Amt knob", l.pitchEnvAmount.knob, { 933, 117, 48, 48 } },
        { "Env Amt caption", l.pitchEnvAmount.caption, { 907, 166, 100, 18 } },
        { "Filter knob", l.filter.knob, { 1097, 39, 48, 48 } },
        { "Resonance knob", l.resonance.knob, { 1097, 119, 48, 48 } },
        { "Amp ADSR caption", l.ampEnvelope.caption, { 1233, 50, 72, 20 } },
        { "amp Attack caption", l.ampEnvelope.stageCaptions[0], { 1307, 38, 67, 20 } },
        { "amp Decay caption", l.ampEnvelope.stageCaptions[1], { 1382, 38, 67, 20 } },
        { "amp Sustain caption", l.ampEnvelope.stageCaptions[2], { 1457, 38, 67, 20 } },
        { "amp Release caption", l.ampEnvelope.stageCaptions[3], { 1532, 38, 70, 20 } },
        { "amp Attack knob", l.ampEnvelope.knobs[0], { 1316, 54, 48, 48 } },
        { "amp Decay knob", l.ampEnvelope.knobs[1], { 1391, 54, 48, 48 } },
        { "amp Sustain knob", l.ampEnvelope.knobs[2], { 1466, 54, 48, 48 } },
        { "amp Release knob", l.ampEnvelope.knobs[3], { 1543, 54, 48, 48 } },
        { "Pitch ADSR caption", l.pitchEnvelope.caption, { 1233, 124, 72, 20 } },
        { "pitch Attack caption", l.pitchEnvelope.stageCaptions[0], { 1307, 112, 67, 20 } },
        { "pitch Release caption", l.pitchEnvelope.stageCaptions[3], { 1532, 112, 70, 20 } },
        { "pitch Attack knob", l.pitchEnvelope.knobs[0], { 1316, 128, 48, 48 } },
        { "pitch Release knob", l.pitchEnvelope.knobs[3], { 1543, 128, 48, 48 } },
        { "bottom panel", l.bottom, { 14, 210, 1612, 530 } },
        { "play matrix", l.playMatrix, { 28, 220, 1584, 172 } },
        { "slot panel 1", l.slotPanels[0], { 28, 400, 390, 330 } },
        { "slot panel 2", l.slotPanels[1], { 426, 400, 390, 330 } },
        { "slot panel 3", l.slotPanels[2], { 824, 400, 390, 330 } },
        { "slot panel 4", l.slotPanels[3], { 1222, 400, 390, 330 } },
        { "build stamp", nebulor::ui::getBuildStampBounds ({ 0, 0, 1640, 760 }), { 18, 736, 1604, 14 } },
    };

    // Each failure names the element and prints its actual rectangle.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.toString();

    // Each divider sits in the middle of the 8-pixel gap between two cards. For example, the morph
    // card ends at 26 + 641 = 667 and the main card starts at 675, so the divider is at 671.
    // Likewise 1019 to 1027 gives 1023, and 1215 to 1223 gives 1219.
    const auto dividers = nebulor::ui::getCardDividerXs (l.morphCard, l.mainCard, l.filterCard);
    EXPECT_EQ (dividers, (std::array<int, 3> { 671, 1023, 1219 }));
    // 26 + 1588 = 1614, the x where the header's right divider is later painted.
    EXPECT_EQ (l.headerInner.getRight(), 1614);
}

TEST (EditorLayout, SineLinesRunInEighteenPixelStepsToTheLastOneInside)
{
    for (int i = 0; i < nebulor::ui::sineLineCount; ++i)
    {
        // Line i has baseline 42 + 78·i, so successive lines are 78 pixels apart.
        const auto points = nebulor::ui::getSineLinePoints (i, 1640);
        const auto baseline = 42.0f + 78.0f * static_cast<float> (i);

        // The first point is the bare baseline at x = 0. After it come 92 waved points, because
        // 1638 is 91 steps of 18, the last step that stays below the width of 1640. That makes 93
        // points in all.
        ASSERT_EQ (points.size(), 93u); // the start, then x = 0, 18, ..., 1638
        EXPECT_EQ (points.front(), juce::Point<float> (0.0f, baseline));
        EXPECT_FLOAT_EQ (points.back().x, 1638.0f);
        EXPECT_NEAR (points.back().y, baseline + 2.5f * std::sin (0.018f * 1638.0f + 0.8f * static_cast<float> (i)), 1.0e-4f);
        // points[1] is the first waved point at x = 0, where the sine's phase is just 0.8·i.
        EXPECT_NEAR (points[1].y, baseline + 2.5f * std::sin (0.8f * static_cast<float> (i)), 1.0e-4f);
    }
}

//==============================================================================
TEST_F (EditorTest, OpensAtItsOneFixedSizeWithEveryControlInItsPlace)
{
    // The window has a single fixed size and cannot be resized.
    EXPECT_EQ (editor->getWidth(), 1640);
    EXPECT_EQ (editor->getHeight(), 760);
    EXPECT_FALSE (editor->isResizable());

    const RectCase cases[] = {
        { "Vol", knobAt (layout.volume.knob).getBounds(), layout.volume.knob },
        { "Vol caption", captionWithText ("Vol").getBounds(), layout.volume.caption },
        { "ROOT caption", captionWithText ("ROOT C3").getBounds(), layout.rootNote.caption },
        { "Amp ADSR caption", captionWithText ("Amp ADSR").getBounds(), layout.ampEnvelope.caption },
        { "Pitch ADSR caption", captionWithText ("Pitch ADSR").getBounds(), layout.pitchEnvelope.caption },
        { "RANDOMIZE caption", captionWithText ("RANDOMIZE").getBounds(), layout.randomizeCaption },
        { "SOFT-MERGE caption", captionWithText ("SOFT-MERGE").getBounds(), layout.softMergeCaption },
        { "randomize button", randomizeButton().getBounds(), layout.randomizeButton },
        { "soft-merge button", softMergeButton().getBounds(), layout.softMergeButton },
        { "help button", buttonWithTooltip ("Open the built-in manual.").getBounds(), layout.helpButton },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name;

    // The four panels are taken in child order and must match the layout's slots 0 to 3 in that
    // order.
    const auto panels = childrenOfType<nebulor::ui::SampleSlotComponent> (*editor);
    ASSERT_EQ (panels.size(), 4u);
    for (size_t i = 0; i < panels.size(); ++i)
        EXPECT_EQ (panels[i]->getBounds(), layout.slotPanels[i]) << "slot panel " << i;

    const auto pads = childrenOfType<nebulor::ui::MorphPadComponent> (*editor);
    ASSERT_EQ (pads.size(), 1u);
    EXPECT_EQ (pads[0]->getBounds(), layout.morphPad);

    const auto matrices = childrenOfType<nebulor::ui::PlayMatrixComponent> (*editor);
    ASSERT_EQ (matrices.size(), 1u);
    auto& matrix = *matrices[0];
    EXPECT_EQ (matrix.getBounds(), layout.playMatrix);

    // The random-order switch and its caption lie over the matrix header, in front of it.
    const auto origin = matrix.getPosition();
    // The matrix reports the accessory bounds in its own coordinates, so the matrix's position is
    // added to compare them with the editor's child bounds.
    EXPECT_EQ (randomOrderButton().getBounds(), matrix.getHeaderAccessoryButtonBounds() + origin);
    EXPECT_EQ (captionWithText ("randomize playback").getBounds(), matrix.getHeaderAccessoryCaptionBounds() + origin);

    // Later children paint over earlier ones. So the button must come after the matrix, and the
    // caption after the button, to be drawn on top.
    const auto& children = editor->getChildren();
    const auto matrixIndex = children.indexOf (&matrix);
    EXPECT_GT (children.indexOf (&randomOrderButton()), matrixIndex);
    EXPECT_GT (children.indexOf (&captionWithText ("randomize playback")), children.indexOf (&randomOrderButton()));
}

// Every knob of the window, where it sits and what it drives.
std::vector<std::pair<juce::String, std::pair<Rect, bool>>> knobTable (const EditorLayout& l)
{
    // Maps each parameter id to its knob's layout rectangle and whether the knob is bipolar.
    // Exactly four entries are marked bipolar: overlap, global pitch, pitch envelope amount and
    // filter cutoff.
    return {
        { "masterGain", { l.volume.knob, false } },
        { Processor::getGlobalOverlapParameterId(), { l.overlap.knob, true } },
        { Processor::getFmMergeAmountParameterId(), { l.fmAmount.knob, false } },
        { Processor::getGlobalRootNoteParameterId(), { l.rootNote.knob, false } },
        { Processor::getGlobalPitchParameterId(), { l.globalPitch.knob, true } },
        { Processor::getPitchEnvelopeAmountParameterId(), { l.pitchEnvAmount.knob, true } },
        { Processor::getFilterCutoffParameterId(), { l.filter.knob, true } },
        { Processor::getFilterResonanceParameterId(), { l.resonance.knob, false } },
        { Processor::getMorphXParameterId(), { l.morphX.knob, false } },
        { Processor::getMorphYParameterId(), { l.morphY.knob, false } },
        { Processor::getAmpAttackParameterId(), { l.ampEnvelope.knobs[0], false } },
        { Processor::getAmpDecayParameterId(), { l.ampEnvelope.knobs[1], false } },
        { Processor::getAmpSustainParameterId(), { l.ampEnvelope.knobs[2], false } },
        { Processor::getAmpReleaseParameterId(), { l.ampEnvelope.knobs[3], false } },
        { Processor::getPitchAttackParameterId(), { l.pitchEnvelope.knobs[0], false } },
        { Processor::getPitchDecayParameterId(), { l.pitchEnvelope.knobs[1], false } },
        { Processor::getPitchSustainParameterId(), { l.pitchEnvelope.knobs[2], false } },
        { Processor::getPitchReleaseParameterId(), { l.pitchEnvelope.knobs[3], false } },
    };
}

TEST_F (EditorTest, EachKnobDrivesItsParameterAndFollowsTheHost)
{
    // With 18 table entries and 18 sliders, the table covers every knob in the window.
    const auto table = knobTable (layout);
    ASSERT_EQ (table.size(), 18u);
    EXPECT_EQ (childrenOfType<juce::Slider> (*editor).size(), 18u);

    for (const auto& [id, where] : table)
    {
        auto& knob = knobAt (where.first);
        auto& p = parameter (id);
        const auto range = p.getNormalisableRange();

        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << id;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << id;
        EXPECT_EQ (&knob.getLookAndFeel(), &nebulor::ui::getSlimKnobLookAndFeel()) << id;
        EXPECT_DOUBLE_EQ (knob.getMinimum(), range.start) << id;
        EXPECT_DOUBLE_EQ (knob.getMaximum(), range.end) << id;

        // The user turns the knob: the parameter follows.
        const auto turned = knob.proportionOfLengthToValue (0.3);
        knob.setValue (turned, juce::sendNotificationSync);
        // The parameter snaps to legal values, so the expected value is snapped the same way
        // before comparing.
        EXPECT_NEAR (plainValue (id), range.snapToLegalValue (static_cast<float> (turned)), 1.0e-4) << id;

        // The host automates the parameter: the knob follows.
        p.setValueNotifyingHost (0.8f);
        EXPECT_NEAR (knob.getValue(), plainValue (id), 1.0e-4) << id;

        // A double-click returns the knob to the parameter's default.
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled()) << id;
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), p.convertFrom0to1 (p.getDefaultValue()), 1.0e-4) << id;
    }
}

TEST_F (EditorTest, ExactlyTheFourCentredKnobsAreBipolar)
{
    // Counts every slider carrying the bipolar property, so a stray fifth bipolar knob fails even
    // if the table checks pass.
    int bipolarCount = 0;
    for (auto* slider : childrenOfType<juce::Slider> (*editor))
        if (static_cast<bool> (slider->getProperties().getWithDefault (nebulor::ui::bipolarKnobProperty, false)))
            ++bipolarCount;

    EXPECT_EQ (bipolarCount, 4);

    // Knobs without the property read as false through the default, so only the four table entries
    // marked true may carry it.
    for (const auto& [id, where] : knobTable (layout))
        EXPECT_EQ (static_cast<bool> (knobAt (where.first).getProperties().getWithDefault (nebulor::ui::bipolarKnobProperty, false)),
                   where.second)
            << id;
}

TEST_F (EditorTest, TogglesShowTheirParametersAndWriteThemOnClick)
{
    struct ToggleCase
    {
        juce::Button* button;
        juce::String id;
    };

    const ToggleCase cases[] = {
        { &randomOrderButton(), Processor::getRandomOrderEnabledParameterId() },
        { &softMergeButton(), Processor::getShimmerEnabledParameterId() },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        // Both switches must toggle on click, unlike the momentary randomize button checked at the
        // end.
        EXPECT_TRUE (c.button->getClickingTogglesState()) << c.id;
        // A normalised value above 0.5 counts as on.
        EXPECT_EQ (c.button->getToggleState(), p.getValue() > 0.5f) << c.id;

        // A host change must show on the button without any message pumping.
        p.setValueNotifyingHost (1.0f);
        EXPECT_TRUE (c.button->getToggleState()) << c.id;

        // triggerClick delivers the click asynchronously, so messages are pumped before the state
        // is read.
        c.button->triggerClick();
        pumpMessages();
        EXPECT_FALSE (c.button->getToggleState()) << c.id;
        EXPECT_LT (p.getValue(), 0.5f) << c.id;

        c.button->triggerClick();
        pumpMessages();
        EXPECT_GT (p.getValue(), 0.5f) << c.id;
    }

    // Randomize acts once per click and keeps no on or off state.
    EXPECT_FALSE (randomizeButton().getClickingTogglesState());
}

TEST_F (EditorTest, RefreshWritesTheRootNoteCaptionAndDimsSwitchedOffCaptions)
{
    const struct
    {
        float note;
        const char* caption;
    } roots[] = { { 60.0f, "ROOT C3" }, { 24.0f, "ROOT C0" }, { 84.0f, "ROOT C5" }, { 61.0f, "ROOT C#3" } };

    // For example, 61 is one step above middle C at 60, so the caption reads C#3. 24 and 84 are
    // the ends of the range the caption test walks.
    for (const auto& r : roots)
    {
        tavrolith::test::setPlainValue (processor, Processor::getGlobalRootNoteParameterId(), r.note);
        // The editor refreshes on the processor's change message, and the synchronous send makes
        // the refresh happen before the next line runs.
        processor.sendSynchronousChangeMessage();
        EXPECT_EQ (captionWithText (r.caption).getText(), juce::String (r.caption));
    }

    auto& softMergeCaption = captionWithText ("SOFT-MERGE");
    auto& randomOrderCaption = captionWithText ("randomize playback");

    for (const auto on : { false, true })
    {
        tavrolith::test::setPlainValue (processor, Processor::getShimmerEnabledParameterId(), on ? 1.0f : 0.0f);
        tavrolith::test::setPlainValue (processor, Processor::getRandomOrderEnabledParameterId(), on ? 1.0f : 0.0f);
        // Here the refresh is called directly, skipping the change message.
        editor->refreshFromProcessor();

        // A switched-off caption drops to 0.8 alpha while its button stays fully opaque.
        EXPECT_FLOAT_EQ (softMergeCaption.getAlpha(), on ? 1.0f : 0.8f);
        EXPECT_FLOAT_EQ (randomOrderCaption.getAlpha(), on ? 1.0f : 0.8f);
        EXPECT_FLOAT_EQ (softMergeButton().getAlpha(), 1.0f);
        EXPECT_FLOAT_EQ (randomOrderButton().getAlpha(), 1.0f);
    }
}

TEST_F (EditorTest, EveryCaptionInTheWindowShowsAllItsText)
{
    // Walks from the label up to the editor. Any hidden or zero-sized component on the way means
    // the label is not drawn, so its text is not checked.
    const auto drawnInTheWindow = [this] (juce::Component& component) {
        for (auto* c = &component; c != editor.get(); c = c->getParentComponent())
            if (! c->isVisible() || c->getBounds().isEmpty())
                return false;

        return true;
    };

    // The window's captions and its panels', with the root caption at every note it can name.
    for (int note = 24; note <= 84; ++note)
    {
        tavrolith::test::setPlainValue (processor, Processor::getGlobalRootNoteParameterId(), (float) note);
        editor->refreshFromProcessor();

        for (auto* label : descendantsOfType<juce::Label> (*editor))
        {
            // Labels other than the root caption do not change with the note, so they are checked
            // only on the first pass.
            if (drawnInTheWindow (*label) && (note == 24 || label->getText().startsWith ("ROOT")))
            {
                EXPECT_TRUE (tavrolith::test::showsAllOf (tavrolith::test::shownByLabel (*label), label->getFont(),
                                                          label->getText()));
            }
        }
    }
}

TEST_F (EditorTest, OnlyItsOwnProcessorsChangeMessagesRefreshIt)
{
    // The editor listens privately, but a C-style cast can still reach that base, so a foreign
    // broadcaster can register it. The test proves it then ignores that broadcaster.
    juce::ChangeBroadcaster stranger;
    // The editor listens privately; a host-side broadcaster could still reach it.
    auto* listener = (juce::ChangeListener*) editor.get();
    stranger.addChangeListener (listener);

    // 72 is an octave above 60, so a real refresh would show C4. The caption staying at C3 proves
    // the stranger's message was ignored.
    tavrolith::test::setPlainValue (processor, Processor::getGlobalRootNoteParameterId(), 72.0f);
    stranger.sendSynchronousChangeMessage();
    EXPECT_EQ (captionWithText ("ROOT C3").getText(), juce::String ("ROOT C3"));

    // The processor's own message does refresh it.
    processor.sendSynchronousChangeMessage();
    EXPECT_EQ (captionWithText ("ROOT C4").getText(), juce::String ("ROOT C4"));

    // Removed before the broadcaster goes out of scope at the end of the test.
    stranger.removeChangeListener (listener);
}

TEST_F (EditorTest, RandomizeShowsTheNewSlicesInTheSlotPanelsBeforeItsClickReturns)
{
    tavrolith::test::TestSoundFolder sounds;
    // Each slot gets a one-second mono tone: 44100 frames at 44100 Hz.
    for (int slot = 0; slot < Processor::slotCount; ++slot)
        ASSERT_TRUE (processor.loadSampleForSlot (slot, sounds.write ("tone" + juce::String (slot) + ".wav", 44100.0, 1, 44100))
                         .wasOk());
    editor->refreshFromProcessor();

    // The waveforms sit inside the slot panels, so a recursive search is needed.
    const auto waveforms = descendantsOfType<nebulor::ui::TrimWaveformComponent> (*editor);
    ASSERT_EQ (waveforms.size(), 4u);

    std::vector<double> startsBefore;
    for (auto* waveform : waveforms)
        startsBefore.push_back (waveform->getSelectionStart());

    // Straight from the handler, with no message delivered in between.
    ASSERT_TRUE (randomizeButton().onClick != nullptr);
    // Calling the handler directly instead of triggerClick skips the asynchronous click. The
    // panels must therefore update inside the handler.
    randomizeButton().onClick();

    // Counting moved starts keeps the test from passing when randomize changes nothing, since an
    // unchanged start also matches the panel.
    int moved = 0;
    for (size_t slot = 0; slot < waveforms.size(); ++slot)
    {
        const auto start = processor.getStartNormalised (static_cast<int> (slot));
        EXPECT_NEAR (waveforms[slot]->getSelectionStart(), start, 1.0e-6) << "slot " << slot;
        if (std::abs (start - startsBefore[slot]) > 1.0e-6)
            ++moved;
    }
    EXPECT_GT (moved, 0);
}

//==============================================================================
TEST (EditorManual, HoldsTheEightSectionsInOrderWithOneEmptyLineBetween)
{
    const auto text = nebulor::ui::buildManualText();
    // fromTokens splits on single characters, not strings. Each blank line is first turned into
    // one \x01 character so it can split the text into sections.
    const auto sections = juce::StringArray::fromTokens (text.replace ("\n\n", "\x01"), "\x01", "");

    const char* const headings[] = { "Tavrolith", "Quick start", "Pitch and root", "Main controls",
                                     "Morph pad", "Play matrix", "Sample recall", "Tips" };
    // For example, seven blank lines yield eight sections, each starting with its heading line.
    ASSERT_EQ (sections.size(), 8);
    for (int i = 0; i < sections.size(); ++i)
        EXPECT_EQ (sections[i].upToFirstOccurrenceOf ("\n", false, false), juce::String (headings[i])) << i;

    // The whole text, character for character.
    const juce::String expected =
        "Tavrolith\n"
        "A 4-slice micro-loop synth for warped leads, melted textures, and suspiciously animated loops."
        "\n\n"
        "Quick start\n"
        "1. Load one to four samples into the slots.\n"
        "2. Trim each waveform down to a short playable slice.\n"
        "3. Click a waveform to preview the exact selected slice.\n"
        "4. Use the play matrix to define the slice order.\n"
        "5. Play notes from your DAW or the on-screen keyboard."
        "\n\n"
        "Pitch and root\n"
        "- Root sets the base note of the instrument.\n"
        "- With Root = C3 and a slot Pitch of 0 st, playing C3 should reproduce the slice at its base pitch.\n"
        "- Pitch transposes the whole instrument around that root.\n"
        "- Env Amt controls how much the pitch envelope bends the note over time."
        "\n\n"
        "Main controls\n"
        "- Vol sets overall output.\n"
        "- Overlap blends neighboring slices harder for a more continuous loop.\n"
        "- FM Amt applies FM-style merging between the current and next slice.\n"
        "- Soft-Merge adds a softer, more smeared blend on top of the slice playback.\n"
        "- Filter is bipolar: center is off, left removes highs, right removes lows."
        "\n\n"
        "Morph pad\n"
        "- Assign destinations to the four corners with the SELECT buttons.\n"
        "- The pad position blends all assigned corner values in real time.\n"
        "- CLEAR removes all corner assignments."
        "\n\n"
        "Play matrix\n"
        "- Matrix length is adjustable from 1 to 16 steps.\n"
        "- Click a cell to cycle forward -> reverse -> empty.\n"
        "- Disabled sampler rows stay visible but greyed out.\n"
        "- Randomize playback reshuffles active rows per loop."
        "\n\n"
        "Sample recall\n"
        "- Project and preset state store sample file paths.\n"
        "- If a sample cannot be found later, the missing path is shown directly inside the affected slot."
        "\n\n"
        "Tips\n"
        "- Very short slices stay closer to wavetable territory.\n"
        "- Longer slices plus overlap and Soft-Merge get more vocal and fluid.\n"
        "- If the sound gets too aggressive, reduce Noise, FM Amt, slot filter resonance, and overlap.";
    EXPECT_EQ (text, expected);
    // Pins the length as a second guard on the full-text comparison.
    EXPECT_EQ (text.length(), 1804);
}

TEST_F (EditorTest, ManualOpensOnceAsAReadOnlyModalWindowAndClosesWithItsEditor)
{
    // 0 is the popup menu's result when it is dismissed without a choice, so no manual may open.
    editor->handleOptionsMenuResult (0);
    pumpMessages();
    EXPECT_TRUE (openManualWindows().empty());

    // Item 1 opens the manual.
    editor->handleOptionsMenuResult (1);
    pumpMessages();
    ASSERT_EQ (openManualWindows().size(), 1u);

    // A second request while a manual is open must not add another window.
    editor->showManualWindow();
    pumpMessages();
    const auto windows = openManualWindows();
    ASSERT_EQ (windows.size(), 1u);

    auto* window = windows.front();
    // The manual is modal and blocks the editor until it closes.
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_TRUE (editor->isCurrentlyBlockedByAnotherModalComponent());
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    tavrolith::test::keepRender (content->createComponentSnapshot (content->getLocalBounds()), "manual");

    const auto editors = descendantsOfType<juce::TextEditor> (*window);
    ASSERT_EQ (editors.size(), 1u);
    EXPECT_EQ (editors[0]->getText(), nebulor::ui::buildManualText());
    EXPECT_TRUE (editors[0]->isReadOnly());
    EXPECT_FALSE (editors[0]->isCaretVisible());
    // The window shows the viewer at its own size, whatever title bar and border it has; in it,
    // heading, subtitle and gap above the text, footer and gap below it.
    EXPECT_EQ (content->getBounds().withZeroOrigin(), Rect (0, 0, 560, 620));
    // Inside the 560 by 620 content, the text area leaves 24 px on each side (24 + 512 + 24 =
    // 560), 80 px above it, and 620 − 80 − 494 = 46 px below it.
    EXPECT_EQ (editors[0]->getBounds(), Rect (24, 80, 512, 494));

    // Closing the editor takes its manual with it: nothing modal is left behind.
    editor.reset();
    pumpMessages();
    EXPECT_TRUE (openManualWindows().empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // A closed editor no longer hears its processor.
    processor.sendSynchronousChangeMessage();
}

TEST_F (EditorTest, ClosingTheManualLetsTheNextRequestOpenAFreshOne)
{
    editor->showManualWindow();
    pumpMessages();
    // Escape is sent through the Component base, as if the key had reached the window.
    ASSERT_EQ (openManualWindows().size(), 1u);

    // Escape closes and deletes it.
    static_cast<juce::Component*> (openManualWindows().front())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The window closes through the message loop, so messages are pumped before the windows are
    // counted.
    pumpMessages();
    EXPECT_TRUE (openManualWindows().empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The next request builds a new one, centred on the editor.
    editor->showManualWindow();
    pumpMessages();
    const auto windows = openManualWindows();
    ASSERT_EQ (windows.size(), 1u);
    // Compares the screen centres, allowing 2 px for rounding when the window is centred.
    const auto offset = windows.front()->getScreenBounds().getCentre() - editor->getScreenBounds().getCentre();
    EXPECT_LE (std::abs (offset.x), 2);
    EXPECT_LE (std::abs (offset.y), 2);
}

TEST_F (EditorTest, ASecondEditorNeverLeavesAManualBehind)
{
    // Two editors on one processor: each must own only its own manual.
    auto second = std::make_unique<NebulorAudioProcessorEditor> (processor);
    second->showManualWindow();
    pumpMessages();
    ASSERT_EQ (openManualWindows().size(), 1u);

    // Destroying the second editor must remove the manual it opened while the first editor stays
    // open.
    second.reset();
    pumpMessages();
    EXPECT_TRUE (openManualWindows().empty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The first editor still opens its own.
    editor->showManualWindow();
    pumpMessages();
    EXPECT_EQ (openManualWindows().size(), 1u);
}

TEST_F (EditorTest, HelpButtonOpensTheOptionsMenu)
{
    auto& help = buttonWithTooltip ("Open the built-in manual.");
    EXPECT_EQ (help.getButtonText(), juce::String ("?"));

    // The click opens the menu asynchronously, so messages are pumped before the menu is
    // dismissed.
    help.triggerClick();
    pumpMessages();
    // Returns true only if a menu was actually showing.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    // Dismissing the menu chooses nothing, so no manual may open.
    EXPECT_TRUE (openManualWindows().empty());
}

TEST_F (EditorTest, LoadLaysTheFrameworksOwnChooserOverTheWindow)
{
    // A native dialog is outside the framework's components and cannot be found or measured here.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the platform's own file dialog is in use";

    // Shown as a host shows it: the box takes the keyboard focus.
    editor->setVisible (true);
    // Puts the editor on the desktop as a real window so the chooser box has a visible parent to
    // sit in.
    editor->addToDesktop (0);

    const auto panels = childrenOfType<nebulor::ui::SampleSlotComponent> (*editor);
    ASSERT_EQ (panels.size(), 4u);
    // Uses the second slot's panel; each panel holds exactly one round load button.
    const auto loadButtons = childrenOfType<nebulor::ui::RoundActionButton> (*panels[1]);
    ASSERT_EQ (loadButtons.size(), 1u);

    // The click goes through the message loop before the chooser appears.
    loadButtons.front()->triggerClick();
    pumpMessages();

    // A modal box inside the window, never a desktop window placed apart from it.
    const auto choosers = childrenOfType<juce::FileChooserDialogBox> (*editor);
    // The chooser must be a direct child of the editor, not a separate desktop window.
    ASSERT_EQ (choosers.size(), 1u);
    const auto bounds = choosers.front()->getBounds();
    // The whole box must lie inside the editor's bounds, at least 300 by 300.
    EXPECT_TRUE (editor->getLocalBounds().contains (bounds)) << bounds.toString();
    EXPECT_GE (bounds.getWidth(), 300);
    EXPECT_GE (bounds.getHeight(), 300);
    EXPECT_TRUE (choosers.front()->isCurrentlyModal());
    EXPECT_TRUE (buttonWithTooltip ("Open the built-in manual.").isCurrentlyBlockedByAnotherModalComponent());

    // The window goes while the box is open: the box goes with it.
    editor.reset();
    pumpMessages();
    // Destroying the editor with the chooser still open must leave nothing modal.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

//==============================================================================
TEST_F (EditorTest, PaintsItsBackdropPanelsCardsAndDividers)
{
    // Only the editor's own paint runs, without its children, so the image shows just the
    // backdrop, panels, cards and dividers.
    juce::Image backdrop (juce::Image::RGB, 1640, 760, true);
    {
        juce::Graphics g (backdrop);
        editor->paint (g);
    }
    tavrolith::test::keepRender (backdrop, "editor backdrop");

    // The picture is smooth over a few pixels, so a pixel's neighbours tell what lies under it.
    auto under = [&backdrop] (int x1, int x2, int y) { return backdrop.getPixelAt (x1, y).interpolatedWith (backdrop.getPixelAt (x2, y), 0.5f); };

    struct PixelCase
    {
        const char* name;
        juce::Point<int> at;
        juce::Colour expected;
    };

    // under() averages the pixels two to the left and right of a point, which gives the colour
    // beneath a thin divider. Each expected colour is that background with the divider or panel
    // colour laid over it at the stated alpha. The header divider samples 1616 and 1618 because
    // both lie right of the 1614 line.
    const PixelCase cases[] = {
        // Card dividers, 1 px, between two cards.
        { "morph | main divider", { 671, 100 }, under (669, 673, 100).overlaidWith (colourDivider.withAlpha (0.75f)) },
        { "main | filter divider", { 1023, 150 }, under (1021, 1025, 150).overlaidWith (colourDivider.withAlpha (0.75f)) },
        { "filter | envelope divider",
          { 1219, 60 },
          under (1217, 1221, 60).overlaidWith (colourDivider.withAlpha (0.75f)) },
        // The header's right divider, just past the envelope card.
        { "header divider", { 1614, 100 }, under (1616, 1618, 100).overlaidWith (colourDivider.withAlpha (0.6f)) },
        // The 2-px separator inside the morph card.
        { "morph separator", { 453, 100 }, under (450, 457, 100).overlaidWith (colourDivider.withAlpha (0.75f)) },
        // A card over the header band, next to the gap beside it.
        { "morph card", { 664, 120 }, backdrop.getPixelAt (669, 120).overlaidWith (colourPanelOuter.withAlpha (0.82f)) },
        // The header band over the bare backdrop beside it.
        { "header band", { 20, 120 }, backdrop.getPixelAt (9, 120).overlaidWith (colourPanelOuter.withAlpha (0.42f)) },
        // The bottom panel over the bare backdrop beside it.
        { "bottom panel", { 20, 500 }, backdrop.getPixelAt (9, 500).overlaidWith (colourPanelOuter.withAlpha (0.52f)) },
    };

    // A distance of up to 3 allows for rounding when colours are blended.
    for (const auto& c : cases)
        EXPECT_LE (colourDistance (backdrop.getPixelAt (c.at.x, c.at.y), c.expected), 3)
            << c.name << ": " << backdrop.getPixelAt (c.at.x, c.at.y).toDisplayString (false) << " vs "
            << c.expected.toDisplayString (false);

    // The divider stops 10 px short of the card's ends.
    EXPECT_LE (colourDistance (backdrop.getPixelAt (671, 30), under (669, 673, 30)), 3);
    // The card spans y 24 to 200, so a divider that stops 10 px short starts at y 34. It is
    // therefore absent at y 30 and present at y 40. The grid below then samples the backdrop every
    // 41 columns and 37 rows and requires every sample to stay below 0.3 brightness.
    EXPECT_GT (colourDistance (backdrop.getPixelAt (671, 40), under (669, 673, 40)), 3);

    // Dark, as the whole window is: the gradient keeps every backdrop pixel low.
    for (int y = 5; y < 760; y += 37)
        for (int x = 5; x < 1640; x += 41)
            ASSERT_LT (backdrop.getPixelAt (x, y).getPerceivedBrightness(), 0.3f) << x << ", " << y;
}

TEST_F (EditorTest, RendersTheWholeWindowWithASoundLoaded)
{
    tavrolith::test::TestSoundFolder sounds;
    // A half-second stereo tone (22050 frames at 44100 Hz): a 220 Hz sine on channel 0 and 260 Hz
    // on channel 1, fading as e^(−3t).
    const auto tone = sounds.write ("render.wav", 44100.0, 2, 22050, [] (int frame, int channel) {
        const auto t = frame / 44100.0;
        return static_cast<float> (0.6 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 40.0 * channel) * t) * std::exp (-3.0 * t));
    });
    // The same tone goes into slots 0 and 2, leaving slots 1 and 3 empty, so both loaded and empty
    // panels are rendered.
    ASSERT_TRUE (processor.loadSampleForSlot (0, tone).wasOk());
    ASSERT_TRUE (processor.loadSampleForSlot (2, tone).wasOk());
    processor.setPlayMatrixStepState (0, 1);
    processor.setPlayMatrixStepState (1, 6);
    pumpMessages (100);

    // Unlike the paint test, the snapshot includes every child, clipped to the editor's bounds at
    // scale 1.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    tavrolith::test::keepRender (image, "editor window");

    // The randomize pad is lit (a momentary button): its centre is the accent colour.
    const auto centre = layout.randomizeButton.getCentre();
    // A tolerance of 20 allows for shading drawn over the button's fill.
    EXPECT_LE (colourDistance (image.getPixelAt (centre.x, centre.y), colourAccent), 20);

    // The soft-merge switch is off: its centre shows the card behind it.
    const auto softCentre = layout.softMergeButton.getCentre();
    // An unlit switch must stay dark, below 0.2 brightness at its centre.
    EXPECT_LT (image.getPixelAt (softCentre.x, softCentre.y).getPerceivedBrightness(), 0.2f);
}
} // namespace
