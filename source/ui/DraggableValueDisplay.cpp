#include "ui/DraggableValueDisplay.h"

#include "ui/TextFitting.h"

#include <cmath>

namespace nebulor::ui
{
namespace
{
const juce::Colour colourBorder { 42, 52, 66 };
const juce::Colour colourBorderDragging { 110, 231, 255 };
const juce::Colour colourFill { 21, 28, 39 };
const juce::Colour colourText { 216, 226, 240 };

constexpr float cornerSize = 6.0f;
constexpr float fontHeight = 10.5f;

// Seven decimals need a squeeze of about 0.88 in the grid's boxes and "100%" one of 0.8 in the
// resonance box; a text that would need more than this gets smaller as well.
constexpr float minimumTextScale = 0.7f;
} // namespace

DraggableValueDisplay::DraggableValueDisplay (juce::Slider& sliderToEdit)
    : slider (sliderToEdit)
{
    slider.addListener (this);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

DraggableValueDisplay::~DraggableValueDisplay()
{
    dragNotification.reset();
    slider.removeListener (this);
}

double DraggableValueDisplay::getDraggedValue (double startValue, int dy, bool fine, double minimum, double maximum,
                                               double interval)
{
    const auto pixels = fine ? pixelsForFullRangeFine : pixelsForFullRange;
    auto value = startValue + (-(double) dy / pixels) * (maximum - minimum);

    if (interval > 0.0)
        value = minimum + std::round ((value - minimum) / interval) * interval;

    // The slider's range always has minimum <= maximum.
    return juce::jlimit (minimum, maximum, value);
}

juce::Rectangle<int> DraggableValueDisplay::getTextArea (juce::Rectangle<int> localBounds)
{
    return localBounds.reduced (4, 1);
}

juce::Font DraggableValueDisplay::getTextFont (const juce::String& text, juce::Rectangle<int> textArea)
{
    const juce::Font font (juce::FontOptions (fontHeight, juce::Font::bold));
    return fitFontToWidth (font, text, (float) textArea.getWidth(), minimumTextScale);
}

void DraggableValueDisplay::mouseDown (const juce::MouseEvent&)
{
    dragging = true;
    dragStartValue = slider.getValue();

    // One host gesture from the press to the release, whatever happens in between.
    if (! dragNotification.has_value())
        dragNotification.emplace (slider);

    repaint();
}

void DraggableValueDisplay::mouseDrag (const juce::MouseEvent& event)
{
    const auto value = getDraggedValue (dragStartValue,
                                        event.getDistanceFromDragStartY(),
                                        event.mods.isShiftDown(),
                                        slider.getMinimum(),
                                        slider.getMaximum(),
                                        slider.getInterval());
    slider.setValue (value, juce::sendNotificationSync);
}

void DraggableValueDisplay::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    dragNotification.reset();
    repaint();
}

void DraggableValueDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! slider.isDoubleClickReturnEnabled())
        return;

    // The framework delivers the double click after the second release, so the reset usually
    // makes a gesture of its own; while a press still holds one, it joins that.
    std::optional<juce::Slider::ScopedDragNotification> ownGesture;

    if (! dragNotification.has_value())
        ownGesture.emplace (slider);

    slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationSync);
}

void DraggableValueDisplay::sliderValueChanged (juce::Slider*) { repaint(); }

void DraggableValueDisplay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    auto fill = colourFill;

    if (dragging)
        fill = fill.brighter (0.12f);
    else if (isMouseOver (false))
        fill = fill.brighter (0.03f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (dragging ? colourBorderDragging : colourBorder);
    g.drawRoundedRectangle (bounds, cornerSize, dragging ? 1.4f : 1.0f);

    // A text too long for the box is squeezed rather than losing its last characters.
    const auto text = slider.getTextFromValue (slider.getValue());
    const auto textArea = getTextArea (getLocalBounds());
    g.setColour (colourText);
    g.setFont (getTextFont (text, textArea));
    g.drawText (text, textArea, juce::Justification::centred, false);
}
} // namespace nebulor::ui
