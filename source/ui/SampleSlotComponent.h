#pragma once

#include "processor/PluginProcessor.h"
#include "ui/DraggableValueDisplay.h"
#include "ui/RoundActionButton.h"
#include "ui/TrimWaveformComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace nebulor::ui
{
// Where everything of a slot panel goes, for given local bounds. The grid cells run pitch,
// crush, ring, noise, flanger (top row), then pan, width, phase, fade in, fade out.
struct SampleSlotLayout
{
    struct Cell
    {
        juce::Rectangle<int> caption, display;
    };

    juce::Rectangle<int> loadButton;
    juce::Rectangle<int> enabledLabel, reverseLabel, startLabel, lengthLabel, filterLabel, resonanceLabel;
    juce::Rectangle<int> enabledToggle, reverseToggle, startDisplay, lengthDisplay, filterDisplay, resonanceDisplay;
    juce::Rectangle<int> levelLabel, levelSlider;
    juce::Rectangle<int> waveform;
    std::array<juce::Rectangle<int>, 10> cells; // each cell whole
    std::array<Cell, 10> grid;                  // each cell split into caption and value box
};

// The panel of one sample slot: enable and reverse switches, LOAD, the trim waveform, fourteen
// value boxes on hidden sliders and the level slider, all bound to the slot's parameters. It keeps
// no audio state: it writes parameters and calls the processor's message-thread operations, and
// reads everything back at the next refresh. Message thread only.
class SampleSlotComponent : public juce::Component
{
public:
    SampleSlotComponent (NebulorAudioProcessor& processor, int slotIndex);
    ~SampleSlotComponent() override;

    // Pulls the slot's file, trim, limits, fades and enabled state, writes the captions and dims
    // a disabled slot. The editor calls it after every change message of the processor.
    void refreshFromProcessor();

    // The file chooser's answer (an empty file when the dialog was cancelled): loads it into the
    // slot, or shows the processor's message in a warning box; the panel refreshes either way.
    void loadChosenFile (const juce::File& file);

    int getSlotIndex() const noexcept { return slotIndex; }

    static SampleSlotLayout computeLayout (juce::Rectangle<int> localBounds);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void configureSlider (juce::Slider& slider, const juce::String& caption);
    static void layoutControl (juce::Slider& slider, juce::Label& caption, DraggableValueDisplay& display,
                               juce::Rectangle<int> area);
    void chooseSampleFile();
    void setStartAndLength (double startNormalised, double lengthNormalised);
    void applyDimming (bool enabled);
    void fitCaptions();
    juce::Label* getCaptionLabelFor (juce::Slider& slider);

    NebulorAudioProcessor& audioProcessor;
    const int slotIndex;

    juce::ToggleButton enabledToggle;
    juce::ToggleButton reverseToggle;
    RoundActionButton loadButton { "LOAD" };
    TrimWaveformComponent waveform;

    juce::Slider startSlider, lengthSlider, pitchSlider, filterSlider, resonanceSlider, crushSlider, ringSlider,
        noiseSlider, flangerSlider, panSlider, widthSlider, phaseSlider, fadeInSlider, fadeOutSlider, levelSlider;

    DraggableValueDisplay startDisplay { startSlider }, lengthDisplay { lengthSlider }, pitchDisplay { pitchSlider },
        filterDisplay { filterSlider }, resonanceDisplay { resonanceSlider }, crushDisplay { crushSlider },
        ringDisplay { ringSlider }, noiseDisplay { noiseSlider }, flangerDisplay { flangerSlider },
        panDisplay { panSlider }, widthDisplay { widthSlider }, phaseDisplay { phaseSlider },
        fadeInDisplay { fadeInSlider }, fadeOutDisplay { fadeOutSlider };

    juce::Label startLabel, lengthLabel, enabledLabel, reverseLabel, pitchLabel, filterLabel, resonanceLabel,
        crushLabel, ringLabel, noiseLabel, flangerLabel, panLabel, widthLabel, phaseLabel, fadeInLabel, fadeOutLabel,
        levelLabel;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    ButtonAttachment enabledAttachment, reverseAttachment;
    SliderAttachment startAttachment, lengthAttachment, pitchAttachment, filterAttachment, resonanceAttachment,
        crushAttachment, ringAttachment, noiseAttachment, flangerAttachment, panAttachment, widthAttachment,
        phaseAttachment, fadeInAttachment, fadeOutAttachment, levelAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;
    bool updatingFromProcessor = false;
    bool slotEnabled = true;
    double sampleDurationSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleSlotComponent)
};
} // namespace nebulor::ui
