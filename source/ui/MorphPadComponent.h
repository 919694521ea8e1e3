#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace nebulor::ui
{
// Where the pad's parts lie inside the component's local bounds.
struct MorphPadLayout
{
    juce::Rectangle<int> pad;
    juce::Rectangle<int> clearButton;
    std::array<juce::Rectangle<int>, 4> cornerButtons; // index = nebulor::morph::Corner
    std::array<juce::Rectangle<int>, 4> cornerLabels;
};

MorphPadLayout getMorphPadLayout (juce::Rectangle<int> localBounds);

// Pad coordinates (0..1 each, y growing downwards) of a point, held on the pad's edge
// when the point lies outside. The pad must not be empty.
juce::Point<float> getPadPositionForPoint (juce::Rectangle<float> pad, juce::Point<float> point);

// The XY morph pad with its four corner buttons and CLEAR. Message thread only.
class MorphPadComponent : public juce::Component
{
public:
    explicit MorphPadComponent (NebulorAudioProcessor& processor);
    ~MorphPadComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Pulls the position and the corner states from the processor.
    void refreshFromProcessor();

    // Opens the corner assignment editor in a call-out box beside the corner's button.
    void showCornerMenu (int corner);

    void updateMorphFromMouse (const juce::MouseEvent& event);

private:
    void dismissOpenCornerBoxes();

    NebulorAudioProcessor& audioProcessor;
    std::array<juce::TextButton, 4> cornerButtons;
    std::array<juce::Label, 4> cornerLabels;
    juce::TextButton clearButton;
    juce::Rectangle<float> padBounds;
    juce::Point<float> morphPosition { 0.5f, 0.5f };

    // The boxes live on the desktop, owned by the framework's modal manager; the pad
    // only keeps a way to close them when it goes.
    std::vector<juce::Component::SafePointer<juce::CallOutBox>> openCornerBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorphPadComponent)
};
} // namespace nebulor::ui
