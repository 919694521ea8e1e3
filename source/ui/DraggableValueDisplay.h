#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace nebulor::ui
{
// A small rounded box showing a slider's value text, edited by a vertical drag (180 px cover
// the range, 320 px with Shift) and reset to the slider's double-click value by a double click.
// The slider is hidden and holds range, step, texts and default; the box owns no value.
// Each press announces a drag on the slider until its release, so a parameter attached to it
// sees one host gesture per drag. Message thread only.
class DraggableValueDisplay : public juce::Component,
                              private juce::Slider::Listener
{
public:
    static constexpr double pixelsForFullRange = 180.0;
    static constexpr double pixelsForFullRangeFine = 320.0;

    // The slider must outlive the box.
    explicit DraggableValueDisplay (juce::Slider& sliderToEdit);
    ~DraggableValueDisplay() override;

    bool isDragging() const noexcept { return dragging; }

    // The value a vertical drag of dy pixels (down positive) gives, from the value at the press.
    static double getDraggedValue (double startValue, int dy, bool fine, double minimum, double maximum,
                                   double interval);

    // Where the value text goes in a box of these bounds, and the font that shows all of the text
    // there: the box's own font, squeezed only for a text that would not fit.
    static juce::Rectangle<int> getTextArea (juce::Rectangle<int> localBounds);
    static juce::Font getTextFont (const juce::String& text, juce::Rectangle<int> textArea);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    void sliderValueChanged (juce::Slider* changed) override;

    juce::Slider& slider;
    double dragStartValue = 0.0;
    bool dragging = false;
    std::optional<juce::Slider::ScopedDragNotification> dragNotification;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableValueDisplay)
};
} // namespace nebulor::ui
