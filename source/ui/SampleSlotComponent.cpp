/*
 * One sample slot's panel. It holds a load button, on and reverse toggles, a vertical level
 * slider, a waveform with a trim selection, and captioned value boxes, each bound to one of the
 * slot's processor parameters. Apart from the level slider, each slider holds its parameter
 * attachment and value settings but stays hidden, and a separate value display is shown instead.
 * computeLayout places everything from the bounds, and resized applies that layout and refits the
 * captions. refreshFromProcessor pushes the slot state into the waveform, while trim drags flow
 * back through setStartAndLength. The updatingFromProcessor flag stops each direction from echoing
 * into the other.
 */
#include "ui/SampleSlotComponent.h"

#include "ui/TextFitting.h"
#include "ui/ValueFormatters.h"

#include <cmath>

namespace nebulor::ui
{
namespace
{
const juce::Colour colourPanelFill { 16, 21, 29 };
const juce::Colour colourPanelFillDisabled { 13, 18, 25 };
const juce::Colour colourDivider { 42, 52, 66 };
const juce::Colour colourDividerDisabled { 32, 40, 50 };
const juce::Colour colourTextMain { 216, 226, 240 };
const juce::Colour colourTextSoft { 110, 122, 138 };

// Returns the same accent colour for every slot index.
juce::Colour getSlotAccent (int) { return { 110, 231, 255 }; }

constexpr float panelCornerSize = 14.0f;
constexpr float captionFontHeight = 10.5f;
constexpr float levelCaptionFontHeight = 11.0f;

// Captions take their whole box: the framework's 5-px side margins would leave "RESONANCE" 26 px.
const juce::BorderSize<int> captionBorder { 1, 0, 1, 0 };

// "RESONANCE" in its 36 px needs more than this squeeze; it gets smaller as well, which reads
// better than squeezing it further.
constexpr float minimumCaptionScale = 0.65f;

constexpr float dimmedWaveformAlpha = 0.55f;
constexpr float dimmedControlAlpha = 0.65f;

const juce::String loadTooltip { "Load a sample into this slot." };
const juce::String chooserTitle { "Choose a short sample" };
const juce::String chooserPatterns { "*.wav;*.aif;*.aiff;*.mp3;*.flac" };
const juce::String loadFailedTitle { "Could not load sample" };

// The slice limits of the processor, in seconds.
const double minimumSliceSeconds = NebulorAudioProcessor::getMinimumSliceLengthSeconds();
// Both slice limits are read once, when this file's statics are set up, and are used for the
// waveform's selection limits and for clamping in setStartAndLength.
const double maximumSliceSeconds = NebulorAudioProcessor::getMaximumSliceLengthSeconds();

juce::Font boldFont (float height) { return juce::Font (juce::FontOptions (height, juce::Font::bold)); }

// A cell of the grid: its caption on top, the value box below.
SampleSlotLayout::Cell splitControlCell (juce::Rectangle<int> cell)
{
    // The caption takes half the cell, held to 18..22 px. A 30-px cell gets an 18-px caption and a
    // 12-px value box. The box is also narrowed by 3 px on each side.
    const auto captionHeight = juce::jlimit (18, 22, cell.getHeight() / 2);
    SampleSlotLayout::Cell result;
    result.caption = cell.removeFromTop (captionHeight);
    result.display = cell.reduced (3, 0);
    return result;
}

// Five cells from left to right; rounding leftovers go to the later columns.
std::array<juce::Rectangle<int>, 5> splitGridRow (juce::Rectangle<int> row)
{
    // Each column takes an equal share of what is left after the remaining gaps. For a 300-px row
    // the widths are 56, 57, 57, 57 and 57 px, and each cell is then narrowed by 1 px on each
    // side.
    constexpr int columns = 5;
    constexpr int gap = 4;
    std::array<juce::Rectangle<int>, columns> cells;

    for (int column = 0; column < columns; ++column)
    {
        const auto remaining = columns - column;
        const auto width = (row.getWidth() - (remaining - 1) * gap) / remaining;
        cells[(size_t) column] = row.removeFromLeft (width).reduced (1, 0);

        if (column < columns - 1)
            row.removeFromLeft (gap);
    }

    return cells;
}
} // namespace

//==============================================================================
SampleSlotLayout SampleSlotComponent::computeLayout (juce::Rectangle<int> localBounds)
{
    SampleSlotLayout layout;
    // The panel is inset 12 px on every side, with 8 more px removed at the top.
    auto area = localBounds.reduced (12);
    area.removeFromTop (8);

    auto header = area.removeFromTop (44);
    // The load button is a 32 x 32 square centred in a 40-px column at the left of the 44-px
    // header.
    layout.loadButton = header.removeFromLeft (40).withSizeKeepingCentre (32, 32);
    header.removeFromLeft (8);

    // 16 + 24 of the header's 44 px are used, leaving 4 px unused at its bottom.
    auto captionRow = header.removeFromTop (16);
    auto controlRow = header.removeFromTop (24);

    constexpr int gap = 4;
    // The caption row and the control row below use the same widths and gaps (30, 40, then four of
    // 64), so each caption sits over its control.
    layout.enabledLabel = captionRow.removeFromLeft (30);
    captionRow.removeFromLeft (gap);
    layout.reverseLabel = captionRow.removeFromLeft (40);
    captionRow.removeFromLeft (gap);
    layout.startLabel = captionRow.removeFromLeft (64);
    captionRow.removeFromLeft (gap);
    layout.lengthLabel = captionRow.removeFromLeft (64);
    captionRow.removeFromLeft (gap);
    layout.filterLabel = captionRow.removeFromLeft (64);
    captionRow.removeFromLeft (gap);
    layout.resonanceLabel = captionRow.removeFromLeft (64);

    // The toggles drop 2 px at the top so their boxes line up with the value boxes beside them.
    layout.enabledToggle = controlRow.removeFromLeft (30).withTrimmedTop (2);
    controlRow.removeFromLeft (gap);
    layout.reverseToggle = controlRow.removeFromLeft (40).withTrimmedTop (2);
    controlRow.removeFromLeft (gap);
    // Narrowed 3 px on each side, matching the value boxes splitControlCell makes in the grid.
    layout.startDisplay = controlRow.removeFromLeft (64).reduced (3, 0);
    controlRow.removeFromLeft (gap);
    layout.lengthDisplay = controlRow.removeFromLeft (64).reduced (3, 0);
    controlRow.removeFromLeft (gap);
    layout.filterDisplay = controlRow.removeFromLeft (64).reduced (3, 0);
    controlRow.removeFromLeft (gap);
    layout.resonanceDisplay = controlRow.removeFromLeft (64).reduced (3, 0);

    area.removeFromTop (4);
    auto body = area;

    // A 30-px level column: a 16-px caption on top, and the slider below narrowed 7 px on each
    // side to 16 px.
    auto levelColumn = body.removeFromLeft (30);
    body.removeFromLeft (6);
    layout.levelLabel = levelColumn.removeFromTop (16);
    layout.levelSlider = levelColumn.reduced (7, 0);

    // The two knob rows take 32 % of the body's height, held to 64..84 px. A 200-px body gives 64
    // and a 250-px body gives 80. The body's height is measured before the 4-px bottom margin is
    // removed.
    const auto knobHeight = juce::jlimit (64, 84, (int) std::lround ((float) body.getHeight() * 0.32f));
    body.removeFromBottom (4);
    auto knobArea = body.removeFromBottom (knobHeight);
    body.removeFromBottom (6);
    layout.waveform = body;

    // With an 80-px knob area, the top row gets (80 - 6) / 2 = 37 px, then a 6-px gap, and the
    // bottom row keeps the other 37 px.
    auto topRow = knobArea.removeFromTop ((knobArea.getHeight() - 6) / 2);
    knobArea.removeFromTop (6);
    const auto bottomRow = knobArea;

    const auto topCells = splitGridRow (topRow);
    const auto bottomCells = splitGridRow (bottomRow);

    // Cells 0..4 are the top row and 5..9 the bottom row. resized fills them in that order, from
    // pitch through fade out.
    for (size_t i = 0; i < 5; ++i)
    {
        layout.cells[i] = topCells[i];
        layout.cells[i + 5] = bottomCells[i];
    }

    for (size_t i = 0; i < layout.cells.size(); ++i)
        layout.grid[i] = splitControlCell (layout.cells[i]);

    return layout;
}

//==============================================================================
SampleSlotComponent::SampleSlotComponent (NebulorAudioProcessor& processor, int slot)
    : audioProcessor (processor),
      slotIndex (slot),
      enabledAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getEnabledParameterId (slot),
                         enabledToggle),
      reverseAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getReverseParameterId (slot),
                         reverseToggle),
      startAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getStartParameterId (slot), startSlider),
      lengthAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getLengthParameterId (slot),
                        lengthSlider),
      pitchAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getPitchParameterId (slot), pitchSlider),
      filterAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getSlotFilterParameterId (slot),
                        filterSlider),
      resonanceAttachment (processor.getValueTreeState(),
                           NebulorAudioProcessor::getSlotFilterResonanceParameterId (slot), resonanceSlider),
      crushAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getBitcrusherParameterId (slot),
                       crushSlider),
      ringAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getRingModParameterId (slot), ringSlider),
      noiseAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getNoiseParameterId (slot), noiseSlider),
      flangerAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getSlotFlangerParameterId (slot),
                         flangerSlider),
      panAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getPanParameterId (slot), panSlider),
      widthAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getWidthParameterId (slot), widthSlider),
      phaseAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getPhaseParameterId (slot), phaseSlider),
      fadeInAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getFadeInParameterId (slot),
                        fadeInSlider),
      fadeOutAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getFadeOutParameterId (slot),
                         fadeOutSlider),
      levelAttachment (processor.getValueTreeState(), NebulorAudioProcessor::getLevelParameterId (slot), levelSlider)
{
    // The toggles show no text of their own. Their captions are the separate ON and REVERSE
    // labels.
    for (auto* toggle : { &enabledToggle, &reverseToggle })
    {
        addAndMakeVisible (*toggle);
        toggle->setButtonText ({});
        toggle->setColour (juce::ToggleButton::textColourId, colourTextMain);
        toggle->setColour (juce::ToggleButton::tickColourId, getSlotAccent (slotIndex));
    }

    addAndMakeVisible (loadButton);

    for (auto* label : { &enabledLabel, &reverseLabel })
    {
        addAndMakeVisible (*label);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, colourTextSoft);
        label->setFont (boldFont (captionFontHeight));
        label->setBorderSize (captionBorder);
    }

    loadButton.setTooltip (loadTooltip);
    loadButton.onClick = [this] { chooseSampleFile(); };

    addAndMakeVisible (waveform);

    // The waveform reports start and end as fractions, which become start and length. Calls made
    // while refreshFromProcessor is moving the trim are ignored, so they aren't written back to
    // the parameters.
    waveform.onTrimChanged = [this] (double start, double end) {
        if (! updatingFromProcessor)
            setStartAndLength (start, end - start);
    };

    // A click on the waveform previews the slot, except when the click comes during a refresh.
    waveform.onWaveformClicked = [this] {
        if (! updatingFromProcessor)
            audioProcessor.startSlotPreview (slotIndex);
    };

    // The refreshes skipped during the drag catch up, so a start stored at its maximum shows so.
    waveform.onDragEnded = [this] { refreshFromProcessor(); };

    // Each call shows the slider's caption and hides the slider, except for VOL. Some of these
    // also get a range and value texts.
    configureSlider (startSlider, "START");
    configureSlider (lengthSlider, "LENGTH");
    configureSlider (pitchSlider, "PITCH");
    configureSlider (filterSlider, "FILTER");
    configureSlider (resonanceSlider, "RESONANCE");
    configureSlider (crushSlider, "CRUSH");
    configureSlider (ringSlider, "RING");
    configureSlider (noiseSlider, "NOISE");
    configureSlider (flangerSlider, "FLANGER");
    configureSlider (panSlider, "PAN");
    configureSlider (widthSlider, "WIDTH");
    configureSlider (phaseSlider, "PHASE");
    configureSlider (fadeInSlider, "FADE IN");
    configureSlider (fadeOutSlider, "FADE OUT");
    configureSlider (levelSlider, "VOL");

    // These value displays are what the user sees and drags. Four sit in the header, and the other
    // ten go into the grid in resized.
    for (auto* display : { &startDisplay, &lengthDisplay, &pitchDisplay, &filterDisplay, &resonanceDisplay,
                           &crushDisplay, &ringDisplay, &noiseDisplay, &flangerDisplay, &panDisplay, &widthDisplay,
                           &phaseDisplay, &fadeInDisplay, &fadeOutDisplay })
        addAndMakeVisible (*display);

    // The level slider is the one slider that stays visible, drawn vertically with no text box.
    levelSlider.setSliderStyle (juce::Slider::LinearVertical);
    levelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    levelSlider.setColour (juce::Slider::trackColourId, colourDivider);
    levelSlider.setColour (juce::Slider::thumbColourId, getSlotAccent (slotIndex));

    // Replaces the bold caption font configureSlider gave VOL with a plain 11-px one. fitCaptions
    // starts from this same font.
    levelLabel.setFont (juce::Font (juce::FontOptions (levelCaptionFontHeight)));

    // Fills the waveform, captions and dimming from the processor before the first paint. The ON
    // and REVERSE captions get their text only there.
    refreshFromProcessor();
}

SampleSlotComponent::~SampleSlotComponent() = default;

// A linear lookup in a fixed table. It returns nullptr for a slider that isn't listed, in which
// case configureSlider adds no caption.
juce::Label* SampleSlotComponent::getCaptionLabelFor (juce::Slider& slider)
{
    const std::pair<juce::Slider*, juce::Label*> captions[] = {
        { &startSlider, &startLabel },
        { &lengthSlider, &lengthLabel },
        { &pitchSlider, &pitchLabel },
        { &filterSlider, &filterLabel },
        { &resonanceSlider, &resonanceLabel },
        { &crushSlider, &crushLabel },
        { &ringSlider, &ringLabel },
        { &noiseSlider, &noiseLabel },
        { &flangerSlider, &flangerLabel },
        { &panSlider, &panLabel },
        { &widthSlider, &widthLabel },
        { &phaseSlider, &phaseLabel },
        { &fadeInSlider, &fadeInLabel },
        { &fadeOutSlider, &fadeOutLabel },
        { &levelSlider, &levelLabel },
    };

    for (const auto& [candidate, label] : captions)
        if (candidate == &slider)
            return label;

    return nullptr;
}

// Call once per slider, from the constructor. It adds the slider and its caption, then either
// keeps the level slider visible or hides the slider and applies the matching entry below.
void SampleSlotComponent::configureSlider (juce::Slider& slider, const juce::String& caption)
{
    addAndMakeVisible (slider);

    if (auto* label = getCaptionLabelFor (slider))
    {
        addAndMakeVisible (*label);
        label->setText (caption, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, colourTextSoft);
        label->setFont (boldFont (captionFontHeight));
        label->setBorderSize (captionBorder);

        // VOL stays visible with its caption aligned to the top, and skips the range and text
        // setup below.
        if (&slider == &levelSlider)
        {
            label->setJustificationType (juce::Justification::centredTop);
            return;
        }
    }

    // The value box is what shows; this slider only holds value, range, step, texts and default.
    slider.setVisible (false);

    // One entry per styled slider: the range to set and the formatter kind for its value texts.
    struct Styling
    {
        juce::Slider* slider;
        double minimum, maximum, step;
        SlotValueKind kind;
    };

    // Start, fade in and fade out keep what their attachments gave them; length keeps its range.
    const Styling stylings[] = {
        { &filterSlider, -1.0, 1.0, 0.01, SlotValueKind::filter },
        { &resonanceSlider, 0.0, 1.0, 0.01, SlotValueKind::resonance },
        { &pitchSlider, -24.0, 24.0, 0.1, SlotValueKind::pitch },
        { &crushSlider, 0.0, 1.0, 0.01, SlotValueKind::crush },
        { &ringSlider, 0.0, 1.0, 0.01, SlotValueKind::ring },
        { &noiseSlider, 0.0, 1.0, 0.01, SlotValueKind::noise },
        { &flangerSlider, 0.0, 1.0, 0.01, SlotValueKind::flanger },
        { &panSlider, -1.0, 1.0, 0.01, SlotValueKind::pan },
        { &widthSlider, 0.0, 2.0, 0.01, SlotValueKind::width },
        { &phaseSlider, 0.0, 1.0, 0.01, SlotValueKind::phase },
        { &lengthSlider, 0.0, 0.0, 0.0, SlotValueKind::length },
    };

    // Only the entry for this slider applies. Sliders with no entry keep their default text
    // conversion.
    for (const auto& styling : stylings)
    {
        if (styling.slider != &slider)
            continue;

        // A step of 0 means "keep the range", as the length entry does, while still setting its
        // value texts.
        if (styling.step > 0.0)
            slider.setRange (styling.minimum, styling.maximum, styling.step);

        const auto kind = styling.kind;
        // kind is captured by value, so the lambdas don't depend on the table, which goes out of
        // scope on return. Text in both directions goes through the shared formatters.
        slider.textFromValueFunction = [kind] (double value) { return getSlotValueText (kind, value); };
        slider.valueFromTextFunction = [kind] (const juce::String& text) { return getSlotValueFromText (kind, text); };
    }
}

//==============================================================================
void SampleSlotComponent::refreshFromProcessor()
{
    const auto state = audioProcessor.getSlotState (slotIndex);
    // Cached for paint, which switches the panel colours on it.
    slotEnabled = state.enabled;

    waveform.setAudioFile (state.file);
    waveform.setMissingSamplePath (state.missingPath);

    sampleDurationSeconds = state.durationSeconds;
    // A duration of 0 stands for a slot with no usable sample. Every ratio below checks for it.
    const auto d = sampleDurationSeconds;

    const auto start = audioProcessor.getStartNormalised (slotIndex);
    const auto lengthSeconds = audioProcessor.getLengthSeconds (slotIndex);
    // Example: duration 4 s, length 1 s and start 0.9 give a length of 0.25 and an end of min(1,
    // 1.15) = 1.
    const auto lengthNormalised = d > 0.0 ? juce::jlimit (0.0, 1.0, lengthSeconds / d) : 0.0;
    const auto end = juce::jmin (1.0, start + lengthNormalised);
    // The smallest and largest selection as fractions of the sample. A sample shorter than the
    // maximum slice gets a maximum of 1, so all of it can be selected. With no sample there are no
    // limits.
    const auto minSelection = d > 0.0 ? juce::jmin (1.0, minimumSliceSeconds / d) : 0.0;
    const auto maxSelection = d > 0.0 ? juce::jmin (1.0, maximumSliceSeconds / d) : 1.0;

    // Set before the waveform calls, so trim or click callbacks they trigger don't write back to
    // the processor.
    updatingFromProcessor = true;

    // While the user drags the trim, the waveform keeps its own selection and view.
    waveform.setSelectionConstraints (minSelection, maxSelection);
    waveform.setTrim (start, end);
    waveform.fitSelectionToView();
    waveform.setFadeAmounts (audioProcessor.getFadeInAmount (slotIndex), audioProcessor.getFadeOutAmount (slotIndex));

    enabledLabel.setText ("ON", juce::dontSendNotification);
    reverseLabel.setText ("REVERSE", juce::dontSendNotification);
    startLabel.setText ("START", juce::dontSendNotification);
    lengthLabel.setText ("LENGTH", juce::dontSendNotification);
    filterLabel.setText ("FILTER", juce::dontSendNotification);
    resonanceLabel.setText ("RESONANCE", juce::dontSendNotification);
    pitchLabel.setText ("PITCH", juce::dontSendNotification);
    crushLabel.setText ("CRUSH", juce::dontSendNotification);
    ringLabel.setText ("RING", juce::dontSendNotification);
    noiseLabel.setText ("NOISE", juce::dontSendNotification);
    flangerLabel.setText ("FLANGER", juce::dontSendNotification);
    panLabel.setText ("PAN", juce::dontSendNotification);
    widthLabel.setText ("WIDTH", juce::dontSendNotification);
    phaseLabel.setText ("PHASE", juce::dontSendNotification);
    fadeInLabel.setText ("FADE IN", juce::dontSendNotification);
    fadeOutLabel.setText ("FADE OUT", juce::dontSendNotification);
    levelLabel.setText ("VOL", juce::dontSendNotification);

    updatingFromProcessor = false;

    // Dimming and the repaint follow the flag being cleared, so they reflect the state just read.
    applyDimming (state.enabled);
    repaint();
}

void SampleSlotComponent::fitCaptions()
{
    // Each caption in its own font, squeezed (and, in a very narrow box, made smaller) only when
    // its text would not fit.
    for (auto* label : { &startLabel, &lengthLabel, &enabledLabel, &reverseLabel, &pitchLabel, &filterLabel,
                         &resonanceLabel, &crushLabel, &ringLabel, &noiseLabel, &flangerLabel, &panLabel,
                         &widthLabel, &phaseLabel, &fadeInLabel, &fadeOutLabel, &levelLabel })
    {
        // Each caption starts from its base font (plain 11 px for VOL, bold 10.5 for the rest),
        // not its current one, so repeated resizes don't shrink it further.
        const auto font = label == &levelLabel ? juce::Font (juce::FontOptions (levelCaptionFontHeight))
                                               : boldFont (captionFontHeight);
        // captionBorder has no side margins, so the whole label width is available to the text.
        const auto room = (float) captionBorder.subtractedFrom (label->getLocalBounds()).getWidth();
        label->setFont (fitFontToWidth (font, label->getText(), room, minimumCaptionScale));
    }
}

void SampleSlotComponent::applyDimming (bool enabled)
{
    // Only transparency: a disabled slot can still be edited, loaded and switched back on.
    const auto waveformAlpha = enabled ? 1.0f : dimmedWaveformAlpha;
    // The waveform and level slider drop to 0.55, and the captions and value boxes to 0.65.
    const auto controlAlpha = enabled ? 1.0f : dimmedControlAlpha;

    waveform.setAlpha (waveformAlpha);
    levelSlider.setAlpha (waveformAlpha);

    juce::Component* const dimmedControls[] = {
        &reverseToggle,
        &startDisplay,
        &lengthDisplay,
        &pitchDisplay,
        &filterDisplay,
        &resonanceDisplay,
        &crushDisplay,
        &ringDisplay,
        &noiseDisplay,
        &flangerDisplay,
        &panDisplay,
        &widthDisplay,
        &phaseDisplay,
        &fadeInDisplay,
        &fadeOutDisplay,
        &startLabel,
        &lengthLabel,
        &enabledLabel,
        &reverseLabel,
        &pitchLabel,
        &filterLabel,
        &resonanceLabel,
        &crushLabel,
        &ringLabel,
        &noiseLabel,
        &flangerLabel,
        &panLabel,
        &widthLabel,
        &phaseLabel,
        &fadeInLabel,
        &fadeOutLabel,
        &levelLabel,
    };

    // The enabled toggle and the load button aren't in the list, so they stay fully opaque on a
    // disabled slot.
    for (auto* control : dimmedControls)
        control->setAlpha (controlAlpha);
}

//==============================================================================
void SampleSlotComponent::chooseSampleFile()
{
    // Without a desktop file dialog the framework draws its own, modal. On the desktop it would be a
    // window of its own, placed and sized from whatever window the framework thinks active, which is
    // never the plug-in's; laid over the plug-in's window it can only show where that window is.
    auto* window = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Kept as a member so the chooser outlives this call while its async dialog is open. The
    // parent editor (null if none is found) is passed as the dialog's parent component.
    fileChooser =
        std::make_unique<juce::FileChooser> (chooserTitle, juce::File(), chooserPatterns, true, false, window);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::Component::SafePointer<SampleSlotComponent> (this)] (
                                  const juce::FileChooser& chooser) {
                                  // If the slot is deleted before the dialog answers, the
                                  // SafePointer is null and the answer is dropped.
                                  if (safeThis != nullptr)
                                      safeThis->loadChosenFile (chooser.getResult());
                              });
}

void SampleSlotComponent::loadChosenFile (const juce::File& file)
{
    // A cancelled dialog answers with no file at all. Anything else goes to the processor, so a
    // folder or a file gone since it was chosen is reported rather than silently dropped.
    if (file == juce::File())
        return;

    // The processor decides whether the file can be used and returns an error message if not.
    const auto result = audioProcessor.loadSampleForSlot (slotIndex, file);

    if (result.failed())
    {
        // Shown asynchronously with no callback, so the dialog returns immediately.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                loadFailedTitle,
                                                result.getErrorMessage(),
                                                {},
                                                nullptr,
                                                nullptr);
    }
    else
    {
        // The same path may hold a file rendered again since it was last shown.
        waveform.reloadAudioFile (audioProcessor.getSlotState (slotIndex).file);
    }

    // Runs after success or failure, so the panel always shows what the processor now holds for
    // the slot.
    refreshFromProcessor();
}

// Takes start and length as fractions of the sample, clamps them to the slice limits in seconds,
// and writes both parameters. No sample means nothing is written.
void SampleSlotComponent::setStartAndLength (double startNormalised, double lengthNormalised)
{
    const auto d = sampleDurationSeconds;

    if (d <= 0.0)
        return;

    // The start may go no later than the point that leaves one minimum slice before the end. If
    // the sample is shorter than that slice, the start is held at 0.
    const auto maxStart = juce::jmax (0.0, 1.0 - minimumSliceSeconds / d);
    const auto start = juce::jlimit (0.0, maxStart, startNormalised);
    // available is the time from start to the end, but never less than the minimum slice. The
    // length is clamped between the minimum and the smaller of the maximum and available. Example:
    // a 2-s sample with start 0.95 has 0.1 s available, so a requested 1 s is cut to 0.1 s, or
    // raised to the minimum slice if that is longer.
    const auto available = juce::jmax (minimumSliceSeconds, d * (1.0 - start));
    const auto lengthSeconds =
        juce::jlimit (minimumSliceSeconds, juce::jmin (maximumSliceSeconds, available), lengthNormalised * d);

    auto& state = audioProcessor.getValueTreeState();
    auto* startParameter = state.getParameter (NebulorAudioProcessor::getStartParameterId (slotIndex));
    auto* lengthParameter = state.getParameter (NebulorAudioProcessor::getLengthParameterId (slotIndex));

    // Stops the waveform callbacks from re-entering this method while the two parameters change.
    updatingFromProcessor = true;

    // One complete host gesture per parameter and step; the parameter clamps to its own range.
    if (startParameter != nullptr)
    {
        startParameter->beginChangeGesture();
        // convertTo0to1 maps the start fraction (and below, the length in seconds) into each
        // parameter's own 0..1 value for the host.
        startParameter->setValueNotifyingHost (startParameter->convertTo0to1 ((float) start));
        startParameter->endChangeGesture();
    }

    if (lengthParameter != nullptr)
    {
        lengthParameter->beginChangeGesture();
        lengthParameter->setValueNotifyingHost (lengthParameter->convertTo0to1 ((float) lengthSeconds));
        lengthParameter->endChangeGesture();
    }

    updatingFromProcessor = false;
}

//==============================================================================
void SampleSlotComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    // Disabled slots use a darker fill and divider. An enabled slot also gets a faint accent wash
    // on top.
    g.setColour ((slotEnabled ? colourPanelFill : colourPanelFillDisabled).withAlpha (0.82f));
    g.fillRoundedRectangle (bounds, panelCornerSize);

    g.setColour ((slotEnabled ? colourDivider : colourDividerDisabled).withAlpha (0.7f));
    // Inset by half a pixel so the 1-px outline falls on whole pixels inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), panelCornerSize, 1.0f);

    if (slotEnabled)
    {
        g.setColour (getSlotAccent (slotIndex).withAlpha (0.035f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), panelCornerSize);
    }
}

void SampleSlotComponent::resized()
{
    const auto layout = computeLayout (getLocalBounds());

    loadButton.setBounds (layout.loadButton);
    enabledLabel.setBounds (layout.enabledLabel);
    reverseLabel.setBounds (layout.reverseLabel);
    startLabel.setBounds (layout.startLabel);
    lengthLabel.setBounds (layout.lengthLabel);
    filterLabel.setBounds (layout.filterLabel);
    resonanceLabel.setBounds (layout.resonanceLabel);
    enabledToggle.setBounds (layout.enabledToggle);
    reverseToggle.setBounds (layout.reverseToggle);
    startDisplay.setBounds (layout.startDisplay);
    lengthDisplay.setBounds (layout.lengthDisplay);
    filterDisplay.setBounds (layout.filterDisplay);
    resonanceDisplay.setBounds (layout.resonanceDisplay);
    levelLabel.setBounds (layout.levelLabel);
    levelSlider.setBounds (layout.levelSlider);
    waveform.setBounds (layout.waveform);

    struct ControlView
    {
        juce::Slider& slider;
        juce::Label& captionLabel;
        DraggableValueDisplay& valueDisplay;
    };

    // Cell i of the layout goes to entry i, so pitch through fade in fill the top row and the
    // bottom row's first four cells, and fade out takes the last cell.
    const std::array<ControlView, 10> controls { {
        { pitchSlider, pitchLabel, pitchDisplay },
        { crushSlider, crushLabel, crushDisplay },
        { ringSlider, ringLabel, ringDisplay },
        { noiseSlider, noiseLabel, noiseDisplay },
        { flangerSlider, flangerLabel, flangerDisplay },
        { panSlider, panLabel, panDisplay },
        { widthSlider, widthLabel, widthDisplay },
        { phaseSlider, phaseLabel, phaseDisplay },
        { fadeInSlider, fadeInLabel, fadeInDisplay },
        { fadeOutSlider, fadeOutLabel, fadeOutDisplay },
    } };

    for (size_t i = 0; i < controls.size(); ++i)
    {
        layoutControl (controls[i].slider, controls[i].captionLabel, controls[i].valueDisplay, layout.cells[i]);
    }

    // Runs last, because it measures the labels' new widths.
    fitCaptions();
}

// The hidden slider is not placed. Only its caption and value display are split from the cell, the
// same way computeLayout fills grid.
void SampleSlotComponent::layoutControl (juce::Slider&, juce::Label& caption, DraggableValueDisplay& display,
                                         juce::Rectangle<int> area)
{
    const auto cell = splitControlCell (area);
    caption.setBounds (cell.caption);
    display.setBounds (cell.display);
}
} // namespace nebulor::ui
