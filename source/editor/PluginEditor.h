#pragma once

#include "processor/PluginProcessor.h"
#include "ui/MorphPadComponent.h"
#include "ui/PlayMatrixComponent.h"
#include "ui/RoundActionButton.h"
#include "ui/SampleSlotComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The plug-in's window: a fixed 1640 x 760 page with the global knobs and switches
// in a header of four cards, the play matrix and the four slot panels below.
// Everything here runs on the message thread. The editor pulls its state from the
// processor on each change message; it never touches audio-thread state.
class NebulorAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          private juce::ChangeListener,
                                          private juce::Timer
{
public:
    explicit NebulorAudioProcessorEditor (NebulorAudioProcessor& processorToShow);
    ~NebulorAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Rewrites every caption and refreshes every panel from the processor.
    void refreshFromProcessor();

    // The help button's pop-up menu, and what a chosen item does (0 when dismissed).
    void showOptionsMenu();
    void handleOptionsMenuResult (int result);

    // Opens the manual, or brings the open one to the front.
    void showManualWindow();

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    NebulorAudioProcessor& audioProcessor;
    juce::Image backgroundImage;

    juce::Label randomizeLabel;
    juce::Label volumeLabel;
    juce::Label overlapLabel;
    juce::Label filterLabel;
    juce::Label resonanceLabel;
    juce::Label ampAdsrLabel;
    juce::Label pitchAdsrLabel;
    std::array<juce::Label, 4> ampStageLabels;
    std::array<juce::Label, 4> pitchStageLabels;
    juce::Label globalPitchLabel;
    juce::Label pitchEnvAmountLabel;
    juce::Label morphXLabel;
    juce::Label morphYLabel;
    juce::Label rootNoteLabel;

    std::unique_ptr<nebulor::ui::RoundActionButton> randomizeButton;
    std::unique_ptr<nebulor::ui::RoundActionButton> randomOrderButton;
    std::unique_ptr<nebulor::ui::RoundActionButton> softMergeButton;
    juce::Label randomOrderLabel;
    juce::Label softMergeLabel;
    juce::Label fmAmountLabel;
    juce::TextButton helpButton;

    juce::Slider volumeSlider, overlapSlider, filterSlider, resonanceSlider;
    std::array<juce::Slider, 4> ampAdsrSliders;
    std::array<juce::Slider, 4> pitchAdsrSliders;
    juce::Slider globalPitchSlider, pitchEnvAmountSlider, fmAmountSlider, morphXSlider, morphYSlider, rootNoteSlider;

    std::unique_ptr<SliderAttachment> volumeAttachment, overlapAttachment, filterAttachment, resonanceAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 4> ampAdsrAttachments;
    std::array<std::unique_ptr<SliderAttachment>, 4> pitchAdsrAttachments;
    std::unique_ptr<SliderAttachment> globalPitchAttachment, pitchEnvAmountAttachment, fmAmountAttachment,
        morphXAttachment, morphYAttachment, rootNoteAttachment;
    std::unique_ptr<ButtonAttachment> randomOrderAttachment, softMergeAttachment;

    std::array<std::unique_ptr<nebulor::ui::SampleSlotComponent>, 4> sampleSlots;
    std::unique_ptr<nebulor::ui::MorphPadComponent> morphPad;
    std::unique_ptr<nebulor::ui::PlayMatrixComponent> playMatrix;

    // Areas that resized() cuts and paint() draws behind the controls.
    juce::Rectangle<int> headerBounds, headerInnerBounds, bottomBounds;
    juce::Rectangle<int> morphCardBounds, mainCardBounds, filterCardBounds, envelopeCardBounds;
    juce::Rectangle<int> morphSeparatorBounds, morphPadBounds;
    juce::Rectangle<int> volumeCellBounds, overlapCellBounds;

    juce::Component::SafePointer<juce::DialogWindow> manualWindow;

    // The buttons' tooltips are the only place that says what some of them hold or do. A child of
    // the window rather than a desktop window of its own, so it goes when the host closes the view.
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebulorAudioProcessorEditor)
};
