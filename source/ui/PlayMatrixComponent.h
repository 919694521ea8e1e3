#pragma once

#include "processor/PluginProcessor.h"
#include "ui/RoundActionButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nebulor::ui
{
// The grid's fixed pixel arithmetic, recomputed from the bounds wherever it is needed.
struct PlayMatrixGeometry
{
    static constexpr int rowCount = 4;
    static constexpr int stepCount = 16;
    static constexpr int labelColumnWidth = 92;
    static constexpr int gap = 6;

    juce::Rectangle<int> content;   // local bounds less 14 left and right, 12 top and bottom
    juce::Rectangle<int> header;    // top 30 px of the content
    juce::Rectangle<int> stepStrip; // the step numbers, label column included
    juce::Rectangle<int> grid;      // everything below the content's top 64 px
    int cellWidth = 0;
    int rowHeight = 0;

    juce::Rectangle<int> getCellBounds (int row, int step) const;
    juce::Rectangle<int> getStepNumberBounds (int step) const;
    juce::Rectangle<int> getRowLabelBounds (int row) const;
};

PlayMatrixGeometry getPlayMatrixGeometry (juce::Rectangle<int> localBounds);

// The step value a click in `row` leaves: this slot forward, then reversed, then empty;
// a step that is empty or plays another slot starts at this slot forward.
int getNextPlayMatrixStepState (int currentState, int row);

// The 4 x 16 play-matrix panel. It reads the steps from the processor at every paint
// and keeps no copy. Message thread only.
class PlayMatrixComponent : public juce::Component
{
public:
    explicit PlayMatrixComponent (NebulorAudioProcessor& processor);
    ~PlayMatrixComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> getHeaderBounds() const;

    // The two header places the editor fills with its random-order button and caption.
    juce::Rectangle<int> getHeaderAccessoryButtonBounds() const;
    juce::Rectangle<int> getHeaderAccessoryCaptionBounds() const;

    // "SAMPLE 1".."SAMPLE 4" for rows 0..3, empty otherwise.
    static juce::String getRowLabel (int row);

    // The step column 0..15 and the row 0..3 under a point; -1 in a gap or outside.
    int getStepIndexForPoint (juce::Point<int> point) const;
    int getRowIndexForPoint (juce::Point<int> point) const;

private:
    NebulorAudioProcessor& audioProcessor;
    juce::Label lengthLabel;
    juce::Slider lengthSlider;
    RoundActionButton randomizeButton { juce::String() };
    juce::Label randomizeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> lengthAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayMatrixComponent)
};
} // namespace nebulor::ui
