/*
 * Tests a sample slot panel built on a processor: its computed layout in pixels, the placement and
 * count of its children, the texts and ranges of its value sliders, and how box and caption texts
 * fit. It also covers dimming when the slot is disabled, loading files with warnings and dialogs,
 * trim drags on the waveform, and click-to-preview. Helpers find children by dynamic type and find
 * and close the alert window among the top-level windows. A change listener stands in for the
 * editor by refreshing the panel on each processor change. Results that arrive through the message
 * queue (alerts, dialogs, change messages) are read only after the queue has been pumped.
 */
#include "ui/SampleSlotComponent.h"

#include "TestHelpers.h"
#include "TestSounds.h"
#include "ui/ComponentTestSupport.h"
#include "ui/SlotTestSupport.h"
#include "ui/TextFitting.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using nebulor::ui::DraggableValueDisplay;
using nebulor::ui::SampleSlotComponent;
using nebulor::ui::TrimWaveformComponent;
using tavrolith::test::HostGestureCounter;
using tavrolith::test::pumpMessages;
using tavrolith::test::setPlainValue;
using tavrolith::test::SyntheticMouse;
using Rect = juce::Rectangle<int>;

// Collects the direct children (not grandchildren) that dynamic_cast to Type, in child order;
// several tests index the result, so they depend on the order in which the panel adds its
// children.
template <typename Type>
std::vector<Type*> childrenOfType (juce::Component& parent)
{
    std::vector<Type*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            found.push_back (typed);

    return found;
}

// Returns the first direct child label whose text matches exactly, or nullptr when none does.
juce::Label* findLabel (juce::Component& parent, const juce::String& text)
{
    for (auto* label : childrenOfType<juce::Label> (parent))
        if (label->getText() == text)
            return label;

    return nullptr;
}

// Precondition: the panel has at least one waveform child; the first one found is returned.
TrimWaveformComponent& waveformOf (SampleSlotComponent& panel)
{
    return *childrenOfType<TrimWaveformComponent> (panel).front();
}

// The asynchronous warning box, once the message loop has shown it.
juce::AlertWindow* findAlertWindow()
{
    // Scans every top-level window and returns the first AlertWindow, so an alert left open by an
    // earlier case would also be found; dismissAlertWindows keeps the cases apart.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return alert;

    return nullptr;
}

// The box reads its title and message to assistive technology as one description.
bool alertShows (juce::AlertWindow& alert, const juce::String& title, const juce::String& message)
{
    // Example: the title "Could not load sample" with the message "That sample file could not be
    // found." must give the description "Could not load sample. That sample file could not be
    // found."
    return alert.getName() == title && alert.getDescription() == title + ". " + message;
}

void dismissAlertWindows()
{
    // Up to ten rounds: each closes the alert it finds, then pumps the queue for 20 ms so the
    // window is gone before looking again; it stops as soon as no alert is left.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        auto* alert = findAlertWindow();

        if (alert == nullptr)
            return;

        alert->exitModalState (0);
        pumpMessages (20);
    }
}

// Answers the processor's change messages the way the editor does.
struct RefreshOnChange final : juce::ChangeListener
{
    // Registers at construction and unregisters in the destructor, so this listener must not
    // outlive the processor or the panel it refers to.
    RefreshOnChange (NebulorAudioProcessor& processorToWatch, SampleSlotComponent& panelToRefresh)
        : processor (processorToWatch), panel (panelToRefresh)
    {
        processor.addChangeListener (this);
    }

    ~RefreshOnChange() override { processor.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // Counts every callback so a test can check that refreshes really arrived during a drag.
        ++refreshes;
        panel.refreshFromProcessor();
    }

    NebulorAudioProcessor& processor;
    SampleSlotComponent& panel;
    int refreshes = 0;
};

// Every test using this fixture shares a processor prepared at 44.1 kHz with 512-sample blocks,
// plus a folder for generated sounds. writeSound makes mono files at that rate, so frames / 44100
// gives the length in seconds; for example, 4410 frames is 0.1 s.
struct SlotPanelFixture : public ::testing::Test
{
    SlotPanelFixture() { processor.prepareToPlay (44100.0, 512); }

    juce::File writeSound (const juce::String& name, int frames)
    {
        return sounds.write (name, 44100.0, 1, frames);
    }

    // An ASSERT inside a void helper only returns from the helper, so a failed load marks the test
    // failed but does not stop the calling test body.
    void load (int slot, const juce::File& file) { ASSERT_TRUE (processor.loadSampleForSlot (slot, file).wasOk()); }

    tavrolith::test::TestSoundFolder sounds;
    NebulorAudioProcessor processor;
};

//==============================================================================
TEST (SampleSlotLayout, EditorPanelOf390By330)
{
    // computeLayout is static and takes only bounds, so no panel or processor is needed to check
    // it.
    const auto layout = SampleSlotComponent::computeLayout ({ 0, 0, 390, 330 });

    struct Case
    {
        const char* name;
        Rect actual, expected;
    };

    // The six header columns ask for 346 px of the 318 px row: the last one gets what is left.
    const Case cases[] = {
        { "loadButton", layout.loadButton, { 16, 26, 32, 32 } },
        { "enabledLabel", layout.enabledLabel, { 60, 20, 30, 16 } },
        { "reverseLabel", layout.reverseLabel, { 94, 20, 40, 16 } },
        { "startLabel", layout.startLabel, { 138, 20, 64, 16 } },
        { "lengthLabel", layout.lengthLabel, { 206, 20, 64, 16 } },
        { "filterLabel", layout.filterLabel, { 274, 20, 64, 16 } },
        { "resonanceLabel", layout.resonanceLabel, { 342, 20, 36, 16 } },
        { "enabledToggle", layout.enabledToggle, { 60, 38, 30, 22 } },
        { "reverseToggle", layout.reverseToggle, { 94, 38, 40, 22 } },
        { "startDisplay", layout.startDisplay, { 141, 36, 58, 24 } },
        { "lengthDisplay", layout.lengthDisplay, { 209, 36, 58, 24 } },
        { "filterDisplay", layout.filterDisplay, { 277, 36, 58, 24 } },
        { "resonanceDisplay", layout.resonanceDisplay, { 345, 36, 30, 24 } },
        { "levelLabel", layout.levelLabel, { 12, 68, 30, 16 } },
        { "levelSlider", layout.levelSlider, { 19, 84, 16, 234 } },
        { "waveform", layout.waveform, { 48, 68, 330, 160 } },
        { "pitch caption", layout.grid[0].caption, { 49, 234, 60, 18 } },
        { "pitch box", layout.grid[0].display, { 52, 252, 54, 19 } },
        { "crush caption", layout.grid[1].caption, { 115, 234, 61, 18 } },
        { "crush box", layout.grid[1].display, { 118, 252, 55, 19 } },
        { "ring box", layout.grid[2].display, { 185, 252, 55, 19 } },
        { "noise box", layout.grid[3].display, { 252, 252, 55, 19 } },
        { "flanger caption", layout.grid[4].caption, { 316, 234, 61, 18 } },
        { "flanger box", layout.grid[4].display, { 319, 252, 55, 19 } },
        { "pan caption", layout.grid[5].caption, { 49, 277, 60, 18 } },
        { "pan box", layout.grid[5].display, { 52, 295, 54, 19 } },
        { "width box", layout.grid[6].display, { 118, 295, 55, 19 } },
        { "phase box", layout.grid[7].display, { 185, 295, 55, 19 } },
        { "fade in box", layout.grid[8].display, { 252, 295, 55, 19 } },
        { "fade out caption", layout.grid[9].caption, { 316, 277, 61, 18 } },
        { "fade out box", layout.grid[9].display, { 319, 295, 55, 19 } },
    };

    // Each mismatch prints its field name and the actual rectangle, so one run reports every wrong
    // field.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.toString();
}

TEST (SampleSlotLayout, OtherHeights)
{
    struct Case
    {
        const char* name;
        int height;
        Rect waveform, pitchCaption, fadeOutBox;
    };

    // body = height - 80; knob area clamp(64, 84, round(0.32 x body)).
    const Case cases[] = {
        { "body of 250", 330, { 48, 68, 330, 160 }, { 49, 234, 60, 18 }, { 319, 295, 55, 19 } },
        { "tall: the knob area stops at 84, cells of 39 give 19 px captions", 480, { 48, 68, 330, 306 }, { 49, 380, 60, 19 }, { 319, 444, 55, 20 } },
        { "body of 70: the knob area fits, the waveform is empty", 150, { 48, 68, 330, 0 }, { 49, 70, 60, 18 }, { 319, 123, 55, 11 } },
        { "body of 50: the knob area shrinks instead of overflowing", 130, { 48, 68, 330, 0 }, { 49, 68, 60, 18 }, { 319, 112, 55, 2 } },
    };

    for (const auto& c : cases)
    {
        // Worked example: a height of 330 gives a body of 250, and 0.32 x 250 = 80 lies inside
        // 64..84, so the knob area is 80 px. A height of 480 gives a body of 400, and 0.32 x 400 =
        // 128 is clamped to 84, which leaves the waveform 306 px tall.
        const auto layout = SampleSlotComponent::computeLayout ({ 0, 0, 390, c.height });
        EXPECT_EQ (layout.waveform, c.waveform) << c.name << ": " << layout.waveform.toString();
        EXPECT_EQ (layout.grid[0].caption, c.pitchCaption) << c.name << ": " << layout.grid[0].caption.toString();
        EXPECT_EQ (layout.grid[9].display, c.fadeOutBox) << c.name << ": " << layout.grid[9].display.toString();
    }
}

TEST_F (SlotPanelFixture, ChildrenTakeTheirPlacesAndTheValueSlidersStayHidden)
{
    SampleSlotComponent panel (processor, 2);
    panel.setSize (390, 330);
    const auto layout = SampleSlotComponent::computeLayout (panel.getLocalBounds());

    EXPECT_EQ (waveformOf (panel).getBounds(), layout.waveform);

    // Fourteen value boxes: the first five must sit at start, length, pitch, filter and resonance,
    // and the last at fade out, so the panel's child order is part of what is tested.
    const auto displays = childrenOfType<DraggableValueDisplay> (panel);
    ASSERT_EQ (displays.size(), 14u);
    const Rect expectedDisplays[] = { layout.startDisplay, layout.lengthDisplay, layout.grid[0].display,
                                      layout.filterDisplay, layout.resonanceDisplay };

    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (displays[i]->getBounds(), expectedDisplays[i]) << i;

    EXPECT_EQ (displays[13]->getBounds(), layout.grid[9].display);

    const std::pair<const char*, Rect> captions[] = {
        { "ON", layout.enabledLabel },
        { "REVERSE", layout.reverseLabel },
        { "START", layout.startLabel },
        { "RESONANCE", layout.resonanceLabel },
        { "PITCH", layout.grid[0].caption },
        { "FADE OUT", layout.grid[9].caption },
        { "VOL", layout.levelLabel },
    };

    for (const auto& [text, bounds] : captions)
    {
        auto* label = findLabel (panel, text);
        ASSERT_NE (label, nullptr) << text;
        EXPECT_EQ (label->getBounds(), bounds) << text;
        EXPECT_TRUE (label->isVisible()) << text;
    }

    const auto sliders = childrenOfType<juce::Slider> (panel);
    // Fifteen sliders: exactly one visible, the vertical level slider in its layout place, while
    // the other fourteen are hidden with empty bounds.
    ASSERT_EQ (sliders.size(), 15u);
    int visibleSliders = 0;

    for (auto* slider : sliders)
    {
        if (slider->isVisible())
        {
            ++visibleSliders;
            EXPECT_EQ (slider->getBounds(), layout.levelSlider);
            EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearVertical);
        }
        else
        {
            EXPECT_TRUE (slider->getBounds().isEmpty());
        }
    }

    EXPECT_EQ (visibleSliders, 1);

    auto loadButtons = childrenOfType<nebulor::ui::RoundActionButton> (panel);
    // Exactly one round button, carrying the LOAD text, its tooltip and the layout's square.
    ASSERT_EQ (loadButtons.size(), 1u);
    EXPECT_EQ (loadButtons.front()->getButtonText(), "LOAD");
    EXPECT_EQ (loadButtons.front()->getTooltip(), "Load a sample into this slot.");
    EXPECT_EQ (loadButtons.front()->getBounds(), layout.loadButton);
}

TEST_F (SlotPanelFixture, ValueBoxesShowTheSlotTexts)
{
    // The values are set before the panel exists, so its sliders must pick them up at construction
    // without a refresh.
    setPlainValue (processor, NebulorAudioProcessor::getSlotFilterParameterId (0), -0.5f);
    setPlainValue (processor, NebulorAudioProcessor::getPanParameterId (0), 0.25f);
    setPlainValue (processor, NebulorAudioProcessor::getPitchParameterId (0), 7.0f);
    setPlainValue (processor, NebulorAudioProcessor::getLengthParameterId (0), 0.0125f);
    setPlainValue (processor, NebulorAudioProcessor::getBitcrusherParameterId (0), 0.0f);
    setPlainValue (processor, NebulorAudioProcessor::getWidthParameterId (0), 1.0f);

    SampleSlotComponent panel (processor, 0);
    auto sliders = childrenOfType<juce::Slider> (panel);
    ASSERT_EQ (sliders.size(), 15u);

    // Children order: start, length, pitch, filter, resonance, crush, ring, noise, flanger, pan, ...
    struct Case
    {
        size_t index;
        const char* text;
        double minimum, maximum, interval;
    };

    // Example: a length of 0.0125 s shows as "13 ms", rounded to whole milliseconds here. A filter
    // of -0.5 reads "LP 50%", a pan of 0.25 reads "R 25%", and a crush of 0 reads "Off".
    const Case cases[] = {
        { 1, "13 ms", 0.002, 0.07, 0.0 },
        { 2, "7.0 st", -24.0, 24.0, 0.1 },
        { 3, "LP 50%", -1.0, 1.0, 0.01 },
        { 5, "Off", 0.0, 1.0, 0.01 },
        { 9, "R 25%", -1.0, 1.0, 0.01 },
        { 10, "100%", 0.0, 2.0, 0.01 },
    };

    for (const auto& c : cases)
    {
        auto& slider = *sliders[c.index];
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << c.index;
        EXPECT_NEAR (slider.getMinimum(), c.minimum, 1.0e-6) << c.index;
        EXPECT_NEAR (slider.getMaximum(), c.maximum, 1.0e-6) << c.index;
        EXPECT_NEAR (slider.getInterval(), c.interval, 1.0e-9) << c.index;
    }

    // Parsing goes the other way: a lower-case "hp 30%" gives +0.3 on the filter slider, and "12.5
    // ms" gives 0.0125 s on the length slider.
    EXPECT_NEAR (sliders[3]->getValueFromText ("hp 30%"), 0.3, 1.0e-9);
    EXPECT_NEAR (sliders[1]->getValueFromText ("12.5 ms"), 0.0125, 1.0e-9);
}

//==============================================================================
// Every text a value box can show: a sweep of its slider's range, and the seven-decimal values
// made of one repeated digit, so that the widest digits come up.
std::vector<juce::String> textsOf (juce::Slider& slider)
{
    std::vector<juce::String> texts;
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();

    // Adds 101 evenly spaced values from minimum to maximum inclusive. The digit values 0,
    // 0.1111111, ... 0.9999999 are added only where they fall inside the range.
    for (int i = 0; i <= 100; ++i)
        texts.push_back (slider.getTextFromValue (minimum + (maximum - minimum) * i / 100.0));

    for (int digit = 0; digit <= 9; ++digit)
        if (const auto value = digit * 0.1111111; value >= minimum && value <= maximum)
            texts.push_back (slider.getTextFromValue (value));

    return texts;
}

TEST_F (SlotPanelFixture, ValueBoxesShowTheirWholeTextAndSqueezeOnlyLongOnes)
{
    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);
    const auto sliders = childrenOfType<juce::Slider> (panel);
    const auto boxes = childrenOfType<DraggableValueDisplay> (panel);
    ASSERT_EQ (boxes.size(), 14u);
    // The box's plain font; the short texts in the cases below must be drawn with exactly this
    // font.
    const juce::Font boxFont (juce::FontOptions (10.5f, juce::Font::bold));

    // Children order: start, length, pitch, filter, resonance, crush, ring, noise, flanger, pan,
    // width, phase, fade in, fade out; each box shows the slider of the same place.
    const auto fontFor = [&] (size_t box, const juce::String& text) {
        // The font the box picks for this text in its text area, which may be squeezed
        // horizontally or reduced for long texts.
        return DraggableValueDisplay::getTextFont (text, DraggableValueDisplay::getTextArea (boxes[box]->getLocalBounds()));
    };
    const auto shown = [&] (size_t box, const juce::String& text) {
        const auto area = DraggableValueDisplay::getTextArea (boxes[box]->getLocalBounds());
        // Lays the text out the way drawText does in the text area's width, without an ellipsis,
        // so showsAllOf can detect cut-off characters.
        return tavrolith::test::shownByDrawText (fontFor (box, text), text, area.getWidth());
    };

    for (size_t box = 0; box < boxes.size(); ++box)
    {
        juce::String longest;
        auto longestWidth = 0.0f;

        // Keeps the text that is widest in the plain bold font among all of the slider's texts,
        // the one least likely to fit; it must still show whole and stay readable.
        for (const auto& text : textsOf (*sliders[box]))
            if (const auto width = nebulor::ui::getSingleLineTextWidth (boxFont, text); width > longestWidth)
            {
                longest = text;
                longestWidth = width;
            }

        EXPECT_TRUE (tavrolith::test::showsAllOf (shown (box, longest), boxFont, longest)) << "box " << box;

        // Squeezed, but still readable.
        const auto font = fontFor (box, longest);
        EXPECT_GE (font.getHorizontalScale(), 0.6f) << longest;
        EXPECT_GE (font.getHeight(), 8.0f) << longest;
    }

    struct Case
    {
        size_t box;
        double value;
        const char* text;
        bool squeezed;
    };

    // Boxes 0, 12 and 13 (start, fade in, fade out) show seven-decimal texts that need squeezing.
    // The resonance box squeezes "100%" but not "55%", and the other short texts keep the plain
    // font unchanged.
    const Case cases[] = {
        { 0, 0.25, "0.2500000", true },
        { 12, 0.25, "0.2500000", true },
        { 0, 0.609795, "0.6097950", true },
        { 13, 0.25, "0.2500000", true },
        { 4, 1.0, "100%", true },
        { 4, 0.55, "55%", false },
        { 1, 0.0125, "13 ms", false },
        { 2, 7.0, "7.0 st", false },
        { 3, -0.5, "LP 50%", false },
        { 5, 0.0, "Off", false },
        { 9, -1.0, "L 100%", false },
    };

    for (const auto& c : cases)
    {
        const auto text = sliders[c.box]->getTextFromValue (c.value);
        ASSERT_EQ (text, c.text);
        EXPECT_TRUE (tavrolith::test::showsAllOf (shown (c.box, text), boxFont, text));

        if (c.squeezed)
            EXPECT_LT (fontFor (c.box, text).getHorizontalScale(), 1.0f) << c.text;
        else
            EXPECT_EQ (fontFor (c.box, text), boxFont) << c.text << ": short texts are drawn as they always were";
    }

    // Long texts everywhere, for a person to look at.
    const std::pair<juce::String, float> longValues[] = {
        { NebulorAudioProcessor::getStartParameterId (0), 0.609795f },
        { NebulorAudioProcessor::getSlotFilterResonanceParameterId (0), 1.0f },
        { NebulorAudioProcessor::getSlotFilterParameterId (0), 1.0f },
        { NebulorAudioProcessor::getPitchParameterId (0), -24.0f },
        { NebulorAudioProcessor::getPanParameterId (0), -1.0f },
        { NebulorAudioProcessor::getWidthParameterId (0), 2.0f },
        { NebulorAudioProcessor::getFadeInParameterId (0), 0.25f },
        { NebulorAudioProcessor::getFadeOutParameterId (0), 0.4888888f },
    };

    // These writes go only through the processor's parameters; the renders below are kept for
    // inspection and assert nothing.
    for (const auto& [id, value] : longValues)
        setPlainValue (processor, id, value);

    tavrolith::test::keepRender (tavrolith::test::renderOver (panel, juce::Colours::black), "slot-long-texts");
    tavrolith::test::keepRender (tavrolith::test::renderOver (panel, juce::Colours::black, 3.0f), "slot-long-texts-x3");
}

TEST_F (SlotPanelFixture, CaptionsShowTheirWholeTextAndShortOnesKeepTheirFont)
{
    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);
    panel.refreshFromProcessor();

    const auto labels = childrenOfType<juce::Label> (panel);
    // Seventeen captions. VOL is expected in a regular 11 px font and every other caption in 10.5
    // px bold.
    ASSERT_EQ (labels.size(), 17u);

    for (auto* label : labels)
    {
        const auto text = label->getText();
        const auto own = text == "VOL" ? juce::Font (juce::FontOptions (11.0f))
                                       : juce::Font (juce::FontOptions (10.5f, juce::Font::bold));
        EXPECT_TRUE (tavrolith::test::showsAllOf (tavrolith::test::shownByLabel (*label), own, text));
        // Room is the label's width inside its border. A caption that fits there in its own font
        // must keep that exact font; otherwise its font may be squeezed to no narrower than 60%
        // and no lower than 8 px.
        const auto room = label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
        const auto font = label->getFont();

        if (nebulor::ui::getSingleLineTextWidth (own, text) <= (float) room)
        {
            EXPECT_EQ (font, own) << text << ": short captions are drawn as they always were";
        }
        else
        {
            EXPECT_GE (font.getHorizontalScale(), 0.6f) << text;
            EXPECT_GE (font.getHeight(), 8.0f) << text;
        }
    }
}

//==============================================================================
TEST_F (SlotPanelFixture, ADisabledSlotIsDimmedButStillWorks)
{
    SampleSlotComponent panel (processor, 1);
    panel.setSize (390, 330);

    // Both states run on the same panel, disabled first, so the second pass checks that the alphas
    // go back to 1 and are not only ever lowered.
    for (const bool enabled : { false, true })
    {
        setPlainValue (processor, NebulorAudioProcessor::getEnabledParameterId (1), enabled ? 1.0f : 0.0f);
        panel.refreshFromProcessor();

        const auto toggles = childrenOfType<juce::ToggleButton> (panel);
        ASSERT_EQ (toggles.size(), 2u);
        const auto sliders = childrenOfType<juce::Slider> (panel);

        struct Group
        {
            const char* name;
            std::vector<juce::Component*> members;
            float dimmedAlpha;
        };

        // toggles[1] is taken as the reverse switch and toggles[0] as the enable switch, following
        // child order.
        std::vector<juce::Component*> boxesAndCaptions { toggles[1] };

        for (auto* display : childrenOfType<DraggableValueDisplay> (panel))
            boxesAndCaptions.push_back (display);

        for (auto* label : childrenOfType<juce::Label> (panel))
            boxesAndCaptions.push_back (label);

        // Three groups with their dimmed alphas: the waveform and level slider fall to 0.55, the
        // reverse switch, boxes and captions to 0.65, and the enable switch and LOAD stay at 1. In
        // both states every member stays enabled.
        const Group groups[] = {
            { "waveform and level slider", { &waveformOf (panel), sliders.back() }, 0.55f },
            { "reverse switch, value boxes and captions", boxesAndCaptions, 0.65f },
            { "enable switch and LOAD",
              { toggles[0], childrenOfType<nebulor::ui::RoundActionButton> (panel).front() },
              1.0f },
        };

        // 32 members: one reverse switch, 14 value boxes and 17 captions, so the group cannot
        // quietly lose members.
        EXPECT_EQ (boxesAndCaptions.size(), 1u + 14u + 17u);

        for (const auto& group : groups)
            for (auto* member : group.members)
            {
                // The framework keeps alpha in 8 bits.
                EXPECT_NEAR (member->getAlpha(), enabled ? 1.0f : group.dimmedAlpha, 0.5f / 255.0f) << group.name;
                EXPECT_TRUE (member->isEnabled()) << group.name;
            }

        if (! enabled)
            tavrolith::test::keepRender (tavrolith::test::renderOver (panel, juce::Colours::black), "slot-disabled");
    }
}

//==============================================================================
TEST_F (SlotPanelFixture, AFailedLoadWarnsAndLeavesTheSlotAlone)
{
    // A one-second file is loaded first, so each failure can be checked against an unchanged slot:
    // same file, a duration of 1.0 s and the same waveform file.
    const auto good = writeSound ("good.wav", 44100);
    load (0, good);
    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);
    ASSERT_EQ (waveformOf (panel).getAudioFile(), good);

    // A directory whose name ends in .wav; it is expected to be reported as not found rather than
    // as unreadable.
    const auto folder = sounds.getFolder().getChildFile ("a folder.wav");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::File file;
        const char* message;
    };

    const Case cases[] = {
        { "text named .wav", sounds.writeText ("notes.wav", "no sound here"), "Unsupported or unreadable audio file." },
        { "a folder", folder, "That sample file could not be found." },
    };

    for (const auto& c : cases)
    {
        panel.loadChosenFile (c.file);
        // The warning appears through the message queue, so the queue is pumped for 100 ms before
        // looking for it; each case closes its alert so the next case finds only its own.
        pumpMessages (100);

        auto* alert = findAlertWindow();
        ASSERT_NE (alert, nullptr) << c.name;
        EXPECT_TRUE (alertShows (*alert, "Could not load sample", c.message)) << c.name << ": " << alert->getDescription();
        dismissAlertWindows();

        const auto state = processor.getSlotState (0);
        EXPECT_EQ (state.file, good) << c.name;
        EXPECT_NEAR (state.durationSeconds, 1.0, 1.0e-9) << c.name;
        EXPECT_EQ (waveformOf (panel).getAudioFile(), good) << c.name;
    }

    // A cancelled dialog answers with no file: nothing happens, no warning.
    panel.loadChosenFile ({});
    pumpMessages (50);
    EXPECT_EQ (findAlertWindow(), nullptr);
    EXPECT_EQ (processor.getSlotState (0).file, good);
}

TEST_F (SlotPanelFixture, LoadOpensTheFileDialogThatGoesWithThePanel)
{
    const auto findDialog = []() -> juce::FileChooserDialogBox* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return box;

        return nullptr;
    };

    auto panel = std::make_unique<SampleSlotComponent> (processor, 0);
    panel->setSize (390, 330);
    auto loadButtons = childrenOfType<nebulor::ui::RoundActionButton> (*panel);
    ASSERT_EQ (loadButtons.size(), 1u);

    // The click and the dialog it opens arrive through the message queue, so the queue is pumped
    // before searching.
    loadButtons.front()->triggerClick();
    pumpMessages (100);

    auto* dialog = findDialog();

    // A platform dialog does not show up as a FileChooserDialogBox among the top-level windows, so
    // nothing more can be checked and the test is skipped.
    if (dialog == nullptr)
        GTEST_SKIP() << "the platform's own file dialog is in use";

    EXPECT_EQ (dialog->getName(), "Choose a short sample");

    // The panel goes while its dialog is open: the dialog goes with it, and nothing is loaded.
    panel.reset();
    pumpMessages (100);
    EXPECT_EQ (findDialog(), nullptr);
    // The slot still holds no file: the default-constructed File.
    EXPECT_EQ (processor.getSlotState (0).file, juce::File());
}

TEST_F (SlotPanelFixture, AGoodLoadRefreshesThePanelAndTheWaveform)
{
    SampleSlotComponent panel (processor, 3);
    panel.setSize (390, 330);
    auto& waveform = waveformOf (panel);
    EXPECT_EQ (waveform.getAudioFile(), juce::File());
    EXPECT_DOUBLE_EQ (waveform.getMinSelection(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getMaxSelection(), 1.0);

    const auto file = writeSound ("take.wav", 4410); // 0.1 s
    panel.loadChosenFile (file);
    pumpMessages (20);
    EXPECT_EQ (findAlertWindow(), nullptr);

    EXPECT_EQ (processor.getSlotState (3).file, file);
    EXPECT_EQ (waveform.getAudioFile(), file);
    EXPECT_NEAR (waveform.getWaveformLengthSeconds(), 0.1, 1.0e-9);
    // The waveform's selectable range is 0.02..0.7 for a 0.1 s file. These equal the length
    // slider's limits of 0.002 s and 0.07 s divided by the duration; for a 0.2 s file the lower
    // bound becomes 0.002 / 0.2 = 0.01.
    EXPECT_NEAR (waveform.getMinSelection(), 0.02, 1.0e-9);
    EXPECT_NEAR (waveform.getMaxSelection(), 0.7, 1.0e-9);
    // The selection's width times the 0.1 s duration must equal the stored length in seconds.
    EXPECT_NEAR (waveform.getSelectionEnd() - waveform.getSelectionStart(),
                 processor.getLengthSeconds (3) / 0.1, 1.0e-6);

    // The same path rendered again: the waveform shows the new file, not the remembered one.
    for (int attempt = 0; attempt < 400 && ! waveform.isWaveformFullyLoaded(); ++attempt)
        pumpMessages (5);

    // The same path now holds 8820 frames (0.2 s), with its modification time moved 2 s later. The
    // loop above waits up to 400 x 5 ms for the first waveform to finish loading, so the two loads
    // do not overlap.
    sounds.write ("take.wav", 44100.0, 1, 8820);
    file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (2.0));
    panel.loadChosenFile (file);
    EXPECT_NEAR (waveform.getWaveformLengthSeconds(), 0.2, 1.0e-9);
    EXPECT_NEAR (waveform.getMinSelection(), 0.01, 1.0e-9);

    tavrolith::test::keepRender (tavrolith::test::renderOver (panel, juce::Colours::black), "slot-loaded");
}

TEST_F (SlotPanelFixture, AMissingSampleShowsItsPath)
{
    const auto file = writeSound ("vanishing.wav", 4410);
    load (2, file);
    juce::MemoryBlock saved;
    // The state is saved while the file exists. The file is then deleted and the state is restored
    // into a fresh processor, which must flag the path as missing.
    processor.getStateInformation (saved);
    file.deleteFile();

    NebulorAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (restored.getSlotState (2).hasMissingPath);

    SampleSlotComponent panel (restored, 2);
    panel.setSize (390, 330);
    EXPECT_EQ (waveformOf (panel).getMissingSamplePath(), file.getFullPathName());

    const auto image = tavrolith::test::renderOver (panel, juce::Colours::black);
    tavrolith::test::keepRender (image, "slot-missing");
    const auto waveformBounds = waveformOf (panel).getBounds();
    // Expected tint: the reddish colour at 0.18 alpha over the dark background, sampled 14 px in
    // from the waveform's left and bottom edges, with a tolerance of 3.
    const auto missingTint = juce::Colour (12, 18, 26).overlaidWith (juce::Colour (212, 132, 120).withAlpha (0.18f));
    EXPECT_LE (tavrolith::test::colourDistance (image.getPixelAt (waveformBounds.getX() + 14, waveformBounds.getBottom() - 14),
                                                missingTint),
               3);
}

//==============================================================================
TEST_F (SlotPanelFixture, TrimDragsWriteStartAndLengthInTheSlotsLimits)
{
    struct Case
    {
        const char* name;
        int frames; // at 44100 Hz; 0 for no sample
        double start, end;
        double expectedStart, expectedLengthSeconds;
    };

    // Expected results follow the slot's limits: slice lengths are clamped to 0.002..0.07 s and
    // the stored start to at most 0.98. For example, 0.5..0.6 of a 1 s file is 0.1 s and is stored
    // as 0.07, while 0.5..0.9 of a 0.05 s file is 0.02 s and is kept. With no sample, the defaults
    // of start 0 and length 0.01 remain.
    const Case cases[] = {
        { "inside the limits", 44100, 0.25, 0.26, 0.25, 0.01 },
        { "longer than the maximum slice", 44100, 0.5, 0.6, 0.5, 0.07 },
        { "shorter than the minimum slice", 44100, 0.5, 0.5005, 0.5, 0.002 },
        { "start past the parameter's maximum is stored at it", 44100, 0.99, 0.995, 0.98, 0.005 },
        { "0.05 s sample dragged to its end", 2205, 0.96, 1.0, 0.96, 0.002 },
        { "0.05 s sample, long selection", 2205, 0.5, 0.9, 0.5, 0.02 },
        { "sample shorter than the minimum slice", 44, 0.5, 0.9, 0.0, 0.002 },
        { "no sample: nothing is written", 0, 0.5, 0.9, 0.0, 0.01 },
    };

    for (const auto& c : cases)
    {
        NebulorAudioProcessor slotProcessor;

        if (c.frames > 0)
        {
            ASSERT_TRUE (slotProcessor.loadSampleForSlot (0, writeSound ("trim.wav", c.frames)).wasOk()) << c.name;
        }

        SampleSlotComponent panel (slotProcessor, 0);
        auto& waveform = waveformOf (panel);
        // The panel must have installed the waveform's trim callback; calling it directly tests
        // the write path without any mouse events.
        ASSERT_TRUE (waveform.onTrimChanged) << c.name;

        // Counts host gesture begins and ends per parameter index. Each trim with a sample must be
        // exactly one gesture per parameter with no change outside it; with no sample there must
        // be none at all.
        HostGestureCounter startHost (slotProcessor,
                                      slotProcessor.getValueTreeState()
                                          .getParameter (NebulorAudioProcessor::getStartParameterId (0))
                                          ->getParameterIndex());
        HostGestureCounter lengthHost (slotProcessor,
                                       slotProcessor.getValueTreeState()
                                           .getParameter (NebulorAudioProcessor::getLengthParameterId (0))
                                           ->getParameterIndex());

        waveform.onTrimChanged (c.start, c.end);

        EXPECT_NEAR (slotProcessor.getStartNormalised (0), c.expectedStart, 1.0e-6) << c.name;
        EXPECT_NEAR (slotProcessor.getLengthSeconds (0), c.expectedLengthSeconds, 1.0e-6) << c.name;

        const auto writes = c.frames > 0 ? 1 : 0;
        EXPECT_EQ (startHost.begins, writes) << c.name;
        EXPECT_EQ (startHost.ends, writes) << c.name;
        EXPECT_EQ (lengthHost.begins, writes) << c.name;
        EXPECT_EQ (lengthHost.ends, writes) << c.name;
        EXPECT_EQ (startHost.changesOutsideGesture + lengthHost.changesOutsideGesture, 0) << c.name;
    }
}

TEST_F (SlotPanelFixture, TheEndHandleStaysUnderThePointerWhileRefreshesArrive)
{
    load (0, writeSound ("drag.wav", 4410)); // 0.1 s: the selection 0.2..0.3, fitted in a view of 0.12
    setPlainValue (processor, NebulorAudioProcessor::getStartParameterId (0), 0.2f);
    setPlainValue (processor, NebulorAudioProcessor::getLengthParameterId (0), 0.01f);

    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);
    // Stands in for the editor: each processor change refreshes the panel, so the test checks that
    // refreshes arriving mid-drag do not pull the handle away from the pointer.
    RefreshOnChange editor (processor, panel);
    pumpMessages (100);

    auto& waveform = waveformOf (panel);
    ASSERT_NEAR (waveform.getSelectionEnd(), 0.3, 1.0e-6);
    ASSERT_NEAR (waveform.getViewWidth(), 0.12, 1.0e-6);

    SyntheticMouse mouse (waveform);
    // Presses on the selection end at 0.3, rounded to a whole pixel.
    const auto pressX = (float) std::round (waveform.normalisedToX (0.3));
    mouse.press ({ pressX, 80.0f });
    const auto refreshesBefore = editor.refreshes;

    std::vector<float> pointerPath;

    // Pointer path: leftward in 20 px steps from 10 px left of the handle down to 100, then
    // rightward from 110 to the waveform area's right edge, covering both directions and the
    // area's edge.
    for (float x = pressX - 10.0f; x >= 100.0f; x -= 20.0f)
        pointerPath.push_back (x);

    for (float x = 110.0f; x <= (float) waveform.getWaveformArea().getRight(); x += 20.0f)
        pointerPath.push_back (x);

    for (const auto x : pointerPath)
    {
        mouse.drag ({ x, 80.0f });
        pumpMessages (60); // the parameter state's change messages reach the panel

        // Within one pixel, the end handle must follow the pointer, and the stored length must
        // match the selection width times the 0.1 s duration.
        EXPECT_NEAR (waveform.normalisedToX (waveform.getSelectionEnd()), x, 1.0) << "pointer at " << x;
        EXPECT_NEAR (processor.getLengthSeconds (0),
                     (waveform.getSelectionEnd() - waveform.getSelectionStart()) * 0.1,
                     1.0e-6)
            << "pointer at " << x;
    }

    EXPECT_GT (editor.refreshes, refreshesBefore);

    mouse.release ({ pointerPath.back(), 80.0f }, {}, true);
    pumpMessages (60);

    // Released: the view fits the stored selection again.
    const auto length = waveform.getSelectionEnd() - waveform.getSelectionStart();
    EXPECT_NEAR (length, processor.getLengthSeconds (0) / 0.1, 1.0e-6);
    // After release, the view width is 1.2 times the selection, the same ratio as the initial 0.12
    // view for a 0.1 selection.
    EXPECT_NEAR (waveform.getViewWidth(), 1.2 * length, 1.0e-6);
}

TEST_F (SlotPanelFixture, AStartDraggedPastItsMaximumSnapsBackAtTheRelease)
{
    load (0, writeSound ("long.wav", 44100)); // 1 s: the selection 0.9..0.91
    setPlainValue (processor, NebulorAudioProcessor::getStartParameterId (0), 0.9f);
    setPlainValue (processor, NebulorAudioProcessor::getLengthParameterId (0), 0.01f);

    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);
    auto& waveform = waveformOf (panel);

    // Drag the whole selection far to the right: it stops at the end of the file.
    SyntheticMouse mouse (waveform);
    // Presses in the middle of the selection, between its two handles, to drag the whole
    // selection.
    const auto middle = (float) ((waveform.normalisedToX (0.9) + waveform.normalisedToX (0.91)) / 2.0);
    mouse.press ({ middle, 80.0f });
    mouse.drag ({ middle + 10000.0f, 80.0f });
    // During the drag the waveform shows a start of 0.99 (0.01 wide, ending at the file's end),
    // but the stored start is limited to 0.98; on release the selection snaps back to the stored
    // value.
    EXPECT_NEAR (waveform.getSelectionStart(), 0.99, 1.0e-6);
    EXPECT_NEAR (processor.getStartNormalised (0), 0.98, 1.0e-6);

    mouse.release ({ middle + 10000.0f, 80.0f }, {}, true);
    EXPECT_NEAR (waveform.getSelectionStart(), 0.98, 1.0e-6);
    EXPECT_NEAR (waveform.getSelectionEnd(), 0.99, 1.0e-6);
}

TEST_F (SlotPanelFixture, AClickOnTheWaveformPlaysThePreview)
{
    load (0, writeSound ("preview.wav", 44100));
    SampleSlotComponent panel (processor, 0);
    panel.setSize (390, 330);

    // Runs one 512-sample stereo block through the processor and returns its peak. Silence before
    // the click shows that any sound afterwards comes from the preview.
    const auto peakOfNextBlock = [this] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512);
    };

    EXPECT_EQ (peakOfNextBlock(), 0.0f);

    auto& waveform = waveformOf (panel);
    SyntheticMouse mouse (waveform);
    // A press and release at the same point, with no drag in between, counts as a click.
    mouse.press ({ 300.0f, 80.0f });
    mouse.release ({ 300.0f, 80.0f });
    EXPECT_GT (peakOfNextBlock(), 0.01f);
}
} // namespace
