/*
 * Builds and runs the plug-in's editor window. The constructor creates every knob, caption, switch
 * and child panel, binds knobs and toggle switches to processor parameters through value-tree
 * attachments, and sizes the window last. resized() gets all rectangles from computeEditorLayout,
 * places the controls, and caches the card and panel areas; paint() draws those areas behind the
 * controls, on top of a dimmed background image, a gradient and faint sine lines. Processor change
 * messages call refreshFromProcessor(), which rewrites captions and refreshes the slot panels,
 * morph pad and play matrix; a 10 Hz timer refreshes only the morph pad and matrix. The help
 * button's menu opens a modal manual dialog that deletes itself when closed.
 */
#include "editor/PluginEditor.h"
#include "editor/EditorLayout.h"
#include "editor/EditorPalette.h"
#include "editor/PluginEditorInternals.h"
#include "editor/SlimKnobLookAndFeel.h"

#include <BinaryData.h>

namespace nebulor::ui
{
// Turns a MIDI note number into a name with an octave, counting middle C (60) as octave 3.
juce::String formatMidiNoteName (int midiNote)
{
    // Indexed by pitch class, so index 0 is C and index 11 is B.
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Out-of-range input is clamped, not rejected: -5 becomes 0 ("C-2") and 200 becomes 127
    // ("G8").
    const auto note = juce::jlimit (0, 127, midiNote);
    // Pitch class and octave both come from integer division. For 60, 60 % 12 = 0 gives "C" and 60
    // / 12 - 2 = 3 gives "C3". For 61 the result is "C#3".
    return juce::String (noteNames[note % 12]) + juce::String (note / 12 - 2);
}

// Decodes the picture compiled into the binary. A failed decode yields an invalid image, and
// paint() checks for that before drawing it.
juce::Image loadEmbeddedBackgroundImage()
{
    // The real length of the embedded file, whatever picture the build carries.
    return juce::ImageFileFormat::loadFrom (BinaryData::psychedelic_background_png,
                                            static_cast<size_t> (BinaryData::psychedelic_background_pngSize));
}

// Builds the plain text shown in the manual dialog.
juce::String buildManualText()
{
    // Each initializer is one section. Its adjacent string literals join at compile time, and the
    // first line of each acts as the section heading.
    const juce::StringArray sections {
        "Tavrolith\n"
        "A 4-slice micro-loop synth for warped leads, melted textures, and suspiciously animated loops.",

        "Quick start\n"
        "1. Load one to four samples into the slots.\n"
        "2. Trim each waveform down to a short playable slice.\n"
        "3. Click a waveform to preview the exact selected slice.\n"
        "4. Use the play matrix to define the slice order.\n"
        "5. Play notes from your DAW or the on-screen keyboard.",

        "Pitch and root\n"
        "- Root sets the base note of the instrument.\n"
        "- With Root = C3 and a slot Pitch of 0 st, playing C3 should reproduce the slice at its base pitch.\n"
        "- Pitch transposes the whole instrument around that root.\n"
        "- Env Amt controls how much the pitch envelope bends the note over time.",

        "Main controls\n"
        "- Vol sets overall output.\n"
        "- Overlap blends neighboring slices harder for a more continuous loop.\n"
        "- FM Amt applies FM-style merging between the current and next slice.\n"
        "- Soft-Merge adds a softer, more smeared blend on top of the slice playback.\n"
        "- Filter is bipolar: center is off, left removes highs, right removes lows.",

        "Morph pad\n"
        "- Assign destinations to the four corners with the SELECT buttons.\n"
        "- The pad position blends all assigned corner values in real time.\n"
        "- CLEAR removes all corner assignments.",

        "Play matrix\n"
        "- Matrix length is adjustable from 1 to 16 steps.\n"
        "- Click a cell to cycle forward -> reverse -> empty.\n"
        "- Disabled sampler rows stay visible but greyed out.\n"
        "- Randomize playback reshuffles active rows per loop.",

        "Sample recall\n"
        "- Project and preset state store sample file paths.\n"
        "- If a sample cannot be found later, the missing path is shown directly inside the affected slot.",

        "Tips\n"
        "- Very short slices stay closer to wavetable territory.\n"
        "- Longer slices plus overlap and Soft-Merge get more vocal and fluid.\n"
        "- If the sound gets too aggressive, reduce Noise, FM Amt, slot filter resonance, and overlap.",
    };

    // A blank line separates consecutive sections. The text editor shows the result as it is, with
    // no further formatting.
    return sections.joinIntoString ("\n\n");
}
} // namespace nebulor::ui

namespace
{
using namespace nebulor::ui::editorPalette;

// Title of the manual's dialog window, shown in the native title bar.
const char* const manualTitle = "Tavrolith Manual";
// Drawn verbatim in the window's bottom-right corner by paint().
const char* const buildStamp = "Build v0.1.0-2026-07-30-085309";
// Must match the ID under which the processor registers its output gain parameter; otherwise the
// volume attachment has nothing to bind to.
const char* const masterGainParameterId = "masterGain";
// The order follows the parameter ID arrays in the constructor: index i of each names the same
// envelope stage.
const char* const stageNames[] = { "Attack", "Decay", "Sustain", "Release" };

// Fixed editor size. The constructor applies it last, so the first resized() sees every child
// already built.
constexpr int editorWidth = 1640;
constexpr int editorHeight = 760;
// Timer rate for morph pad and matrix refreshes: 10 Hz, one tick every 100 ms.
constexpr int refreshRateHz = 10;
// Opacity of the background picture over the solid base fill; the gradient is laid over it
// afterwards.
constexpr float backgroundOpacity = 0.48f;
// Alpha for a toggle's caption while its switch is off; 1.0 when on.
constexpr float dimmedCaptionAlpha = 0.8f;
// Popup menus return 0 when dismissed, so the item ID must be non-zero to be told apart from no
// choice.
constexpr int openManualItemId = 1;
// Content size of the manual, used both by the viewer's own setSize and when the dialog is resized
// after creation.
constexpr int manualWidth = 560;
constexpr int manualHeight = 620;

// Common caption look. The label may squeeze its text down to minimumHorizontalScale of its normal
// width before it starts truncating.
void styleCaption (juce::Label& label, float minimumHorizontalScale = 0.68f)
{
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, colourTextSoft);
    label.setFont (juce::Font (juce::FontOptions (11.0f, juce::Font::bold)));
    label.setMinimumHorizontalScale (minimumHorizontalScale);
}

// Common knob look: rotary, dragged in either direction, with no value text box.
void styleKnob (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider keeps only a pointer to this look-and-feel, so the shared instance must outlive
    // every slider that uses it.
    slider.setLookAndFeel (&nebulor::ui::getSlimKnobLookAndFeel());
    slider.setColour (juce::Slider::rotarySliderFillColourId, colourAccent);
    slider.setColour (juce::Slider::thumbColourId, colourAccent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, colourDivider);
}

// Marks a knob as centred by storing a flag under bipolarKnobProperty in the slider's properties,
// where the drawing code can read it.
void makeBipolar (juce::Slider& slider)
{
    slider.getProperties().set (nebulor::ui::bipolarKnobProperty, true);
}

// Fills one header card as a rounded panel, slightly translucent over the background.
void drawCard (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (colourPanelOuter.withAlpha (0.82f));
    g.fillRoundedRectangle (area.toFloat(), 10.0f);
}

// Applies one precomputed knob-and-caption placement from the layout.
void placeKnob (juce::Label& caption, juce::Slider& knob, const nebulor::ui::KnobPlace& place)
{
    knob.setBounds (place.knob);
    caption.setBounds (place.caption);
}

// Places an envelope row's caption and its four stage captions and knobs. Array index i lines up
// with stage i of the layout.
void placeEnvelopeRow (juce::Label& rowCaption,
                       std::array<juce::Label, 4>& stageCaptions,
                       std::array<juce::Slider, 4>& knobs,
                       const nebulor::ui::EnvelopeRowPlace& place)
{
    // Reapplied on every layout pass; it overrides the centred justification that styleCaption
    // gave this caption.
    rowCaption.setJustificationType (juce::Justification::centredLeft);
    rowCaption.setBounds (place.caption);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        stageCaptions[i].setBounds (place.stageCaptions[i]);
        knobs[i].setBounds (place.knobs[i]);
    }
}

// The manual's content: a heading, a subtitle, the read-only text and a footer.
class ManualViewerComponent final : public juce::Component
{
public:
    // Styles all four children, then adds them, then sets the size. The final setSize triggers
    // resized(), which lays out the children already added.
    ManualViewerComponent()
    {
        headingLabel.setText ("TAVROLITH MANUAL", juce::dontSendNotification);
        headingLabel.setColour (juce::Label::textColourId, colourTextMain);
        headingLabel.setFont (juce::Font (juce::FontOptions (18.0f, juce::Font::bold)));
        headingLabel.setJustificationType (juce::Justification::centredLeft);

        subtitleLabel.setText ("Quick reference for the current VST3 build.", juce::dontSendNotification);
        subtitleLabel.setColour (juce::Label::textColourId, colourTextSoft);
        subtitleLabel.setFont (juce::Font (juce::FontOptions (12.0f)));
        subtitleLabel.setJustificationType (juce::Justification::centredLeft);

        // Wraps long lines at word boundaries instead of scrolling sideways.
        manualTextEditor.setMultiLine (true, true);
        manualTextEditor.setReadOnly (true);
        manualTextEditor.setScrollbarsShown (true);
        manualTextEditor.setCaretVisible (false);
        // The right-click menu remains available, so the manual text can still be selected and
        // copied even though it is read-only.
        manualTextEditor.setPopupMenuEnabled (true);
        manualTextEditor.setFont (juce::Font (juce::FontOptions (13.0f)));
        manualTextEditor.setColour (juce::TextEditor::textColourId, colourTextMain);
        manualTextEditor.setColour (juce::TextEditor::backgroundColourId, colourSurface);
        manualTextEditor.setColour (juce::TextEditor::outlineColourId, colourDivider.withAlpha (0.85f));
        manualTextEditor.setColour (juce::TextEditor::focusedOutlineColourId, colourAccent.withAlpha (0.85f));
        manualTextEditor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
        // Passing false means no change callback fires while the text is loaded.
        manualTextEditor.setText (nebulor::ui::buildManualText(), false);

        footerLabel.setText ("Close with Esc or the window close button.", juce::dontSendNotification);
        footerLabel.setColour (juce::Label::textColourId, colourTextSoft);
        footerLabel.setFont (juce::Font (juce::FontOptions (11.0f)));
        footerLabel.setJustificationType (juce::Justification::centredRight);

        addAndMakeVisible (headingLabel);
        addAndMakeVisible (subtitleLabel);
        addAndMakeVisible (manualTextEditor);
        addAndMakeVisible (footerLabel);
        setSize (manualWidth, manualHeight);
    }

    ~ManualViewerComponent() override = default;

    // Draws an accent-tinted rounded panel inset 16 px, then its outline. The outline sits at 16.5
    // px so its 1 px line falls on pixel centres.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (colourPanelOuter);

        g.setColour (colourAccent.withAlpha (0.05f));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (16.0f), 14.0f);

        g.setColour (colourDivider.withAlpha (0.8f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (16.5f), 14.0f, 1.0f);
    }

    // At the default 560 x 620 the inset area is 512 x 580. The top takes 28 + 20 + 12 and the
    // bottom 18 + 8, leaving the text editor 512 x 494.
    void resized() override
    {
        auto work = getLocalBounds().reduced (24, 20);
        headingLabel.setBounds (work.removeFromTop (28));
        subtitleLabel.setBounds (work.removeFromTop (20));
        work.removeFromTop (12);
        footerLabel.setBounds (work.removeFromBottom (18));
        work.removeFromBottom (8);
        manualTextEditor.setBounds (work);
    }

private:
    juce::Label headingLabel;
    juce::Label subtitleLabel;
    juce::TextEditor manualTextEditor;
    juce::Label footerLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualViewerComponent)
};
} // namespace

// Builds and binds every control, then the child panels, then subscribes to the processor and
// sizes the window. The setSize call comes last because resized() stops early while any slot panel
// is still null.
NebulorAudioProcessorEditor::NebulorAudioProcessorEditor (NebulorAudioProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow), audioProcessor (processorToShow)
{
    using Processor = NebulorAudioProcessor;
    auto& state = audioProcessor.getValueTreeState();

    // If decoding fails, the image stays invalid and paint() draws only the fills and gradient.
    backgroundImage = nebulor::ui::loadEmbeddedBackgroundImage();
    // Lets the editor receive key presses.
    setWantsKeyboardFocus (true);

    addAndMakeVisible (volumeLabel);
    styleCaption (volumeLabel, 0.72f);
    addAndMakeVisible (volumeSlider);
    styleKnob (volumeSlider);
    volumeAttachment = std::make_unique<SliderAttachment> (state, masterGainParameterId, volumeSlider);

    randomizeButton = std::make_unique<nebulor::ui::RoundActionButton> ("");
    addAndMakeVisible (*randomizeButton);
    randomizeButton->setTooltip ("Randomize sampler shape controls only.");
    // The processor changes the values, and the refresh that follows rewrites captions and panels
    // at once, without waiting for a change message.
    randomizeButton->onClick = [this] {
        audioProcessor.randomizeControls();
        refreshFromProcessor();
    };
    addAndMakeVisible (randomizeLabel);
    styleCaption (randomizeLabel);
    randomizeLabel.setText ("RANDOMIZE", juce::dontSendNotification);

    randomOrderButton = std::make_unique<nebulor::ui::RoundActionButton> ("");
    addAndMakeVisible (*randomOrderButton);
    // The button toggles on click, and the ButtonAttachment keeps that toggle state and the
    // boolean parameter in step in both directions.
    randomOrderButton->setClickingTogglesState (true);
    randomOrderButton->setTooltip (
        "Randomize the playback order of the four slices every loop and re-randomize reverse per slot.");
    randomOrderAttachment =
        std::make_unique<ButtonAttachment> (state, Processor::getRandomOrderEnabledParameterId(), *randomOrderButton);
    addAndMakeVisible (randomOrderLabel);
    styleCaption (randomOrderLabel);
    randomOrderLabel.setJustificationType (juce::Justification::centredLeft);
    randomOrderLabel.setText ("randomize playback", juce::dontSendNotification);

    softMergeButton = std::make_unique<nebulor::ui::RoundActionButton> ("");
    addAndMakeVisible (*softMergeButton);
    softMergeButton->setClickingTogglesState (true);
    softMergeButton->setTooltip ("Add a softer, more melted sample merge around each slice.");
    softMergeAttachment =
        std::make_unique<ButtonAttachment> (state, Processor::getShimmerEnabledParameterId(), *softMergeButton);
    addAndMakeVisible (softMergeLabel);
    styleCaption (softMergeLabel);
    softMergeLabel.setText ("SOFT-MERGE", juce::dontSendNotification);

    addAndMakeVisible (helpButton);
    helpButton.setButtonText ("?");
    helpButton.setLookAndFeel (&nebulor::ui::getSlimKnobLookAndFeel());
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    helpButton.setColour (juce::TextButton::buttonOnColourId, colourAccent);
    helpButton.setColour (juce::TextButton::textColourOffId, colourTextMain);
    helpButton.setColour (juce::TextButton::textColourOnId, colourBackground);
    helpButton.setTooltip ("Open the built-in manual.");
    // Opens a menu rather than the manual directly; the manual is its only item.
    helpButton.onClick = [this] { showOptionsMenu(); };

    addAndMakeVisible (overlapSlider);
    styleKnob (overlapSlider);
    makeBipolar (overlapSlider);
    overlapAttachment = std::make_unique<SliderAttachment> (state, Processor::getGlobalOverlapParameterId(), overlapSlider);
    addAndMakeVisible (fmAmountSlider);
    styleKnob (fmAmountSlider);
    fmAmountAttachment =
        std::make_unique<SliderAttachment> (state, Processor::getFmMergeAmountParameterId(), fmAmountSlider);
    addAndMakeVisible (overlapLabel);
    styleCaption (overlapLabel);
    addAndMakeVisible (fmAmountLabel);
    styleCaption (fmAmountLabel);

    // These four captions get their text from refreshFromProcessor().
    for (auto* label : { &filterLabel, &resonanceLabel, &ampAdsrLabel, &pitchAdsrLabel })
    {
        addAndMakeVisible (*label);
        styleCaption (*label);
    }
    addAndMakeVisible (filterSlider);
    styleKnob (filterSlider);
    makeBipolar (filterSlider);
    addAndMakeVisible (resonanceSlider);
    styleKnob (resonanceSlider);
    filterAttachment = std::make_unique<SliderAttachment> (state, Processor::getFilterCutoffParameterId(), filterSlider);
    resonanceAttachment =
        std::make_unique<SliderAttachment> (state, Processor::getFilterResonanceParameterId(), resonanceSlider);

    // Parameter IDs in Attack, Decay, Sustain, Release order, matching stageNames.
    const juce::String ampIds[] = { Processor::getAmpAttackParameterId(),
                                    Processor::getAmpDecayParameterId(),
                                    Processor::getAmpSustainParameterId(),
                                    Processor::getAmpReleaseParameterId() };
    const juce::String pitchIds[] = { Processor::getPitchAttackParameterId(),
                                      Processor::getPitchDecayParameterId(),
                                      Processor::getPitchSustainParameterId(),
                                      Processor::getPitchReleaseParameterId() };

    // Four envelope stages per row. Each stage gets a caption, a styled knob and an attachment to
    // the parameter with the same index.
    for (size_t i = 0; i < 4; ++i)
    {
        addAndMakeVisible (ampStageLabels[i]);
        styleCaption (ampStageLabels[i]);
        addAndMakeVisible (pitchStageLabels[i]);
        styleCaption (pitchStageLabels[i]);
        addAndMakeVisible (ampAdsrSliders[i]);
        styleKnob (ampAdsrSliders[i]);
        addAndMakeVisible (pitchAdsrSliders[i]);
        styleKnob (pitchAdsrSliders[i]);
        ampStageLabels[i].setText (stageNames[i], juce::dontSendNotification);
        pitchStageLabels[i].setText (stageNames[i], juce::dontSendNotification);
        ampAdsrAttachments[i] = std::make_unique<SliderAttachment> (state, ampIds[i], ampAdsrSliders[i]);
        pitchAdsrAttachments[i] = std::make_unique<SliderAttachment> (state, pitchIds[i], pitchAdsrSliders[i]);
    }

    // The text of these captions is set in refreshFromProcessor(); the root caption also shows the
    // current note name there.
    for (auto* label : { &globalPitchLabel, &pitchEnvAmountLabel, &rootNoteLabel, &morphXLabel, &morphYLabel })
    {
        addAndMakeVisible (*label);
        styleCaption (*label);
    }

    for (auto* knob : { &globalPitchSlider, &pitchEnvAmountSlider, &rootNoteSlider, &morphXSlider, &morphYSlider })
    {
        addAndMakeVisible (*knob);
        styleKnob (*knob);
    }
    makeBipolar (globalPitchSlider);
    makeBipolar (pitchEnvAmountSlider);
    rootNoteSlider.setRange (24.0, 84.0, 1.0);
    globalPitchAttachment =
        std::make_unique<SliderAttachment> (state, Processor::getGlobalPitchParameterId(), globalPitchSlider);
    pitchEnvAmountAttachment =
        std::make_unique<SliderAttachment> (state, Processor::getPitchEnvelopeAmountParameterId(), pitchEnvAmountSlider);
    rootNoteAttachment =
        std::make_unique<SliderAttachment> (state, Processor::getGlobalRootNoteParameterId(), rootNoteSlider);
    morphXAttachment = std::make_unique<SliderAttachment> (state, Processor::getMorphXParameterId(), morphXSlider);
    morphYAttachment = std::make_unique<SliderAttachment> (state, Processor::getMorphYParameterId(), morphYSlider);

    // One panel per processor slot, each told its own slot index. resized() later places panel i
    // at layout.slotPanels[i].
    for (int slot = 0; slot < NebulorAudioProcessor::slotCount; ++slot)
    {
        auto& panel = sampleSlots[static_cast<size_t> (slot)];
        panel = std::make_unique<nebulor::ui::SampleSlotComponent> (audioProcessor, slot);
        addAndMakeVisible (*panel);
    }

    morphPad = std::make_unique<nebulor::ui::MorphPadComponent> (audioProcessor);
    addAndMakeVisible (*morphPad);
    playMatrix = std::make_unique<nebulor::ui::PlayMatrixComponent> (audioProcessor);
    addAndMakeVisible (*playMatrix);

    // From here on, processor change messages reach changeListenerCallback on the message thread.
    audioProcessor.addChangeListener (this);
    startTimerHz (refreshRateHz);
    // Fills every caption before the first paint, so nothing appears blank.
    refreshFromProcessor();
    setSize (editorWidth, editorHeight);
}

// Stops the timer and unsubscribes first, so no timer tick or change message reaches a
// half-destroyed editor. Attachments are declared after the sliders, so they are destroyed before
// the controls they bind.
NebulorAudioProcessorEditor::~NebulorAudioProcessorEditor()
{
    stopTimer();
    audioProcessor.removeChangeListener (this);

    // The manual is modal across the whole process: it must not outlive the
    // window it belongs to and go on blocking every other window.
    if (auto* window = manualWindow.getComponent())
        delete window;
}

//==============================================================================
void NebulorAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Paints from back to front: solid base, background picture, vertical gradient, sine lines,
    // header and bottom panels, cards, dividers, build stamp.
    const auto bounds = getLocalBounds();
    const auto height = static_cast<float> (getHeight());

    g.fillAll (colourBackground);

    if (backgroundImage.isValid())
    {
        // Opacity is restored to 1 right after the image, so nothing drawn afterwards is scaled by
        // it.
        g.setOpacity (backgroundOpacity);
        g.drawImage (backgroundImage, bounds.toFloat(), juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }

    // Linear top-to-bottom gradient (false means not radial) over the full height, with extra
    // stops at 42% and 72%; at 760 px those fall at about 319 px and 547 px.
    juce::ColourGradient shade (colourBackground.withAlpha (0.58f),
                                0.0f,
                                0.0f,
                                colourPanelOuter.darker (0.2f).withAlpha (0.7f),
                                0.0f,
                                height,
                                false);
    shade.addColour (0.42, colourBackground.brighter (0.05f).withAlpha (0.46f));
    shade.addColour (0.72, colourPanelInner.darker (0.1f).withAlpha (0.62f));
    g.setGradientFill (shade);
    g.fillAll();

    // Very faint accent lines, one per index below sineLineCount, each the full window width.
    g.setColour (colourAccent.withAlpha (0.02f));
    for (int i = 0; i < nebulor::ui::sineLineCount; ++i)
    {
        const auto points = nebulor::ui::getSineLinePoints (i, getWidth());
        juce::Path line;
        // Relies on each point list being non-empty; front() reads its first point.
        line.startNewSubPath (points.front());
        for (size_t p = 1; p < points.size(); ++p)
            line.lineTo (points[p]);
        g.strokePath (line, juce::PathStrokeType (1.0f));
    }

    // headerBounds stays empty until a layout pass has completed, so the header and bottom panels
    // are drawn only after resized() has set them.
    if (! headerBounds.isEmpty())
    {
        g.setColour (colourPanelOuter.withAlpha (0.42f));
        g.fillRoundedRectangle (headerBounds.toFloat(), 16.0f);

        g.setColour (colourDivider.withAlpha (0.6f));
        // One divider at the right edge of the inner header area, inset 10 px top and bottom.
        g.drawVerticalLine (headerInnerBounds.getRight(),
                            static_cast<float> (headerInnerBounds.getY() + 10),
                            static_cast<float> (headerInnerBounds.getBottom() - 10));

        g.setColour (colourPanelOuter.withAlpha (0.52f));
        g.fillRoundedRectangle (bottomBounds.toFloat(), 16.0f);
    }

    for (const auto& card : { morphCardBounds, mainCardBounds, filterCardBounds, envelopeCardBounds })
        drawCard (g, card);

    g.setColour (colourDivider.withAlpha (0.75f));
    if (! morphSeparatorBounds.isEmpty())
        g.fillRect (morphSeparatorBounds);

    // Each divider runs the morph card's height, inset 10 px at both ends, so all three dividers
    // share the same vertical span.
    for (auto x : nebulor::ui::getCardDividerXs (morphCardBounds, mainCardBounds, filterCardBounds))
        g.drawVerticalLine (x,
                            static_cast<float> (morphCardBounds.getY() + 10),
                            static_cast<float> (morphCardBounds.getBottom() - 10));

    g.setColour (colourTextSoft.withAlpha (0.6f));
    g.setFont (juce::Font (juce::FontOptions (10.0f)));
    // Drawn in the bottom-right of its area with no ellipsis (false), so text that doesn't fit is
    // not shortened with "...".
    g.drawText (buildStamp, nebulor::ui::getBuildStampBounds (bounds), juce::Justification::bottomRight, false);
}

void NebulorAudioProcessorEditor::resized()
{
    // Every rectangle comes from one pure computation on the current bounds; this method only
    // hands them out and caches the painted areas.
    const auto layout = nebulor::ui::computeEditorLayout (getLocalBounds());
    // The help button is placed before the early return, so it is positioned even if the slot
    // panels are not built yet.
    helpButton.setBounds (layout.helpButton);

    // If any slot panel is still null, nothing else is laid out and the cached areas stay as they
    // were.
    for (const auto& panel : sampleSlots)
        if (panel == nullptr)
            return;

    // Cached for paint(), which draws these areas behind the controls.
    headerBounds = layout.header;
    headerInnerBounds = layout.headerInner;
    morphCardBounds = layout.morphCard;
    mainCardBounds = layout.mainCard;
    filterCardBounds = layout.filterCard;
    envelopeCardBounds = layout.envelopeCard;
    morphSeparatorBounds = layout.morphSeparator;
    morphPadBounds = layout.morphPad;

    if (morphPad != nullptr)
        morphPad->setBounds (morphPadBounds);

    placeKnob (morphXLabel, morphXSlider, layout.morphX);
    placeKnob (morphYLabel, morphYSlider, layout.morphY);

    if (randomizeButton != nullptr)
        randomizeButton->setBounds (layout.randomizeButton);
    randomizeLabel.setBounds (layout.randomizeCaption);

    if (softMergeButton != nullptr)
        softMergeButton->setBounds (layout.softMergeButton);
    softMergeLabel.setBounds (layout.softMergeCaption);

    // Cell areas are cached here; paint() does not read them.
    volumeCellBounds = layout.volumeCell;
    overlapCellBounds = layout.overlapCell;
    placeKnob (volumeLabel, volumeSlider, layout.volume);
    placeKnob (overlapLabel, overlapSlider, layout.overlap);
    placeKnob (fmAmountLabel, fmAmountSlider, layout.fmAmount);
    rootNoteLabel.setVisible (true);
    placeKnob (rootNoteLabel, rootNoteSlider, layout.rootNote);
    placeKnob (globalPitchLabel, globalPitchSlider, layout.globalPitch);
    placeKnob (pitchEnvAmountLabel, pitchEnvAmountSlider, layout.pitchEnvAmount);

    placeKnob (filterLabel, filterSlider, layout.filter);
    placeKnob (resonanceLabel, resonanceSlider, layout.resonance);

    placeEnvelopeRow (ampAdsrLabel, ampStageLabels, ampAdsrSliders, layout.ampEnvelope);
    placeEnvelopeRow (pitchAdsrLabel, pitchStageLabels, pitchAdsrSliders, layout.pitchEnvelope);

    bottomBounds = layout.bottom;

    if (playMatrix != nullptr)
        playMatrix->setBounds (layout.playMatrix);

    // The random-order switch sits in the matrix's header, in front of it.
    if (playMatrix != nullptr && randomOrderButton != nullptr)
    {
        // The accessory bounds are relative to the play matrix, so the matrix's origin is added to
        // reach editor coordinates. For example, a matrix at (20, 400) with an accessory at (100,
        // 8) puts the button at (120, 408).
        const auto matrixOrigin = playMatrix->getPosition();
        randomOrderButton->setBounds (playMatrix->getHeaderAccessoryButtonBounds() + matrixOrigin);
        randomOrderLabel.setBounds (playMatrix->getHeaderAccessoryCaptionBounds() + matrixOrigin);
        // The button and label were added before the matrix, which would otherwise sit on top of
        // them. Raising them without taking focus keeps them clickable.
        randomOrderButton->toFront (false);
        randomOrderLabel.toFront (false);
    }

    // Panel i takes rectangle i; both arrays hold four entries.
    for (size_t i = 0; i < sampleSlots.size(); ++i)
        sampleSlots[i]->setBounds (layout.slotPanels[i]);
}

//==============================================================================
void NebulorAudioProcessorEditor::refreshFromProcessor()
{
    // Rewrites every caption on each call, even static ones, so it is safe to call at any time.
    volumeLabel.setText ("Vol", juce::dontSendNotification);
    overlapLabel.setText ("Overlap", juce::dontSendNotification);
    filterLabel.setText ("Filter", juce::dontSendNotification);
    resonanceLabel.setText ("Resonance", juce::dontSendNotification);
    ampAdsrLabel.setText ("Amp ADSR", juce::dontSendNotification);
    pitchAdsrLabel.setText ("Pitch ADSR", juce::dontSendNotification);

    for (size_t i = 0; i < 4; ++i)
    {
        ampStageLabels[i].setText (stageNames[i], juce::dontSendNotification);
        pitchStageLabels[i].setText (stageNames[i], juce::dontSendNotification);
    }

    // Only this caption depends on a value, e.g. a root of 48 reads "ROOT C2".
    rootNoteLabel.setText ("ROOT " + nebulor::ui::formatMidiNoteName (audioProcessor.getGlobalRootMidiNote()),
                           juce::dontSendNotification);
    globalPitchLabel.setText ("Pitch", juce::dontSendNotification);
    pitchEnvAmountLabel.setText ("Env Amt", juce::dontSendNotification);
    fmAmountLabel.setText ("FM Amt", juce::dontSendNotification);
    morphXLabel.setText ("X", juce::dontSendNotification);
    morphYLabel.setText ("Y", juce::dontSendNotification);

    // The buttons show their own state; their captions dim while off.
    if (softMergeButton != nullptr)
        softMergeButton->setAlpha (1.0f);
    // The switch shows its own on/off state, so only its caption dims while off.
    softMergeLabel.setAlpha (audioProcessor.isShimmerEnabled() ? 1.0f : dimmedCaptionAlpha);

    if (randomOrderButton != nullptr)
        randomOrderButton->setAlpha (1.0f);
    randomOrderLabel.setAlpha (audioProcessor.isRandomOrderEnabled() ? 1.0f : dimmedCaptionAlpha);

    // Each child panel pulls its own state from the processor.
    for (auto& panel : sampleSlots)
        if (panel != nullptr)
            panel->refreshFromProcessor();

    if (morphPad != nullptr)
        morphPad->refreshFromProcessor();

    if (playMatrix != nullptr)
        playMatrix->repaint();
}

void NebulorAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only messages from this editor's processor cause a refresh; any other broadcaster is
    // ignored.
    if (source == static_cast<juce::ChangeBroadcaster*> (&audioProcessor))
        refreshFromProcessor();
}

// The 10 Hz refresh touches only the morph pad and play matrix, and only while visible; captions
// change only through refreshFromProcessor().
void NebulorAudioProcessorEditor::timerCallback()
{
    if (morphPad != nullptr && morphPad->isVisible())
        morphPad->refreshFromProcessor();

    if (playMatrix != nullptr && playMatrix->isVisible())
        playMatrix->repaint();
}

//==============================================================================
void NebulorAudioProcessorEditor::showOptionsMenu()
{
    juce::PopupMenu menu;
    // The only item; its ID is what handleOptionsMenuResult checks for.
    menu.addItem (openManualItemId, "Open manual...", true, false);

    // The menu may outlive the editor: its answer reaches the editor only while it exists.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (helpButton).withItemThatMustBeVisible (openManualItemId),
                        [safeThis = juce::Component::SafePointer<NebulorAudioProcessorEditor> (this)] (int result) {
                            // Null once the editor has been deleted, in which case the result is
                            // dropped.
                            if (safeThis != nullptr)
                                safeThis->handleOptionsMenuResult (result);
                        });
}

// Any other result, including 0 for a dismissed menu, does nothing.
void NebulorAudioProcessorEditor::handleOptionsMenuResult (int result)
{
    if (result == openManualItemId)
        showManualWindow();
}

void NebulorAudioProcessorEditor::showManualWindow()
{
    // Only one manual at a time: the open one is raised and given keyboard focus instead of
    // opening another.
    if (auto* window = manualWindow.getComponent())
    {
        window->toFront (true);
        window->grabKeyboardFocus();
        return;
    }

    // The dialog takes ownership of the viewer and deletes it with the window.
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = manualTitle;
    options.dialogBackgroundColour = colourPanelOuter;
    options.content.setOwned (new ManualViewerComponent());
    options.componentToCentreAround = this;
    // Esc acts as the close button, as the viewer's footer states.
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;

    // The framework fits the window to the content while the window still has its own title bar
    // and border, and keeps that size when it switches to the native title bar: the content would
    // grow by those 2 x 28 px. Size it again once the window has its final border, then show it.
    auto* window = options.create();
    window->setContentComponentSize (manualWidth, manualHeight);
    // Centred again because the window's size has changed since creation.
    window->centreAroundComponent (this, window->getWidth(), window->getHeight());
    // The dialog is modal, takes focus, has no callback, and deletes itself when dismissed.
    window->enterModalState (true, nullptr, true);
    // manualWindow is a safe pointer, so it becomes null once the dialog deletes itself; the next
    // call then builds a new window and the destructor skips the delete.
    manualWindow = window;
}
