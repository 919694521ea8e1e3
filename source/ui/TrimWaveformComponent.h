#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace nebulor::ui
{
// The waveform strip of a sample slot: an overview of the sound file seen through a view window,
// the trimmed slice as a selection with "S" and "E" handles and its fade shape. Positions are
// fractions of the file's length. It knows nothing of the processor: the slot panel pushes file,
// trim, limits and fades in and listens to the two callbacks. Message thread only.
class TrimWaveformComponent : public juce::Component,
                              private juce::ChangeListener
{
public:
    enum DragMode
    {
        dragNone = 0,
        dragStartHandle = 1,
        dragEndHandle = 2,
        dragSelection = 3
    };

    TrimWaveformComponent();
    ~TrimWaveformComponent() override;

    // Told the selection after every drag step, also when the step changed nothing.
    std::function<void (double start, double end)> onTrimChanged;
    // Told a press released without moving, on a file that exists.
    std::function<void()> onWaveformClicked;
    // Told when the button goes up after a press that took a handle or the selection.
    std::function<void()> onDragEnded;

    // Nothing when the file is the one shown; a new file resets the view to the whole file.
    void setAudioFile (const juce::File& file);
    // Shows the file afresh even when it is the one shown (it may have been rewritten in place):
    // its cached overview is dropped and read again.
    void reloadAudioFile (const juce::File& file);
    void setMissingSamplePath (const juce::String& path);
    // Limits for the selection's length, from the next setTrim or drag on.
    void setSelectionConstraints (double minimum, double maximum);
    // Never calls onTrimChanged. While the user drags, the selection and the view belong to the
    // drag: this call and fitSelectionToView wait for the release.
    void setTrim (double start, double end);
    void fitSelectionToView();
    void setFadeAmounts (double fadeIn, double fadeOut);

    double getSelectionStart() const noexcept { return selectionStart; }
    double getSelectionEnd() const noexcept { return selectionEnd; }
    double getMinSelection() const noexcept { return minSelection; }
    double getMaxSelection() const noexcept { return maxSelection; }
    double getViewStart() const noexcept { return viewStart; }
    double getViewWidth() const noexcept { return viewWidth; }
    double getFadeInAmount() const noexcept { return fadeInAmount; }
    double getFadeOutAmount() const noexcept { return fadeOutAmount; }
    const juce::File& getAudioFile() const noexcept { return audioFile; }
    const juce::String& getMissingSamplePath() const noexcept { return missingSamplePath; }
    bool isDragging() const noexcept { return dragInProgress; }

    // Length of the overview in seconds: 0 until the thumbnail could open the file.
    double getWaveformLengthSeconds() const { return thumbnail.getTotalLength(); }
    bool isWaveformFullyLoaded() const { return thumbnail.isFullyLoaded(); }

    // Geometry, recomputed from the bounds whenever it is needed.
    juce::Rectangle<int> getWaveformArea() const;
    double normalisedToX (double position) const;
    juce::Rectangle<float> getSelectionBounds() const;
    juce::Rectangle<float> getHandleBounds (bool startHandle) const;
    juce::Path getFadeOutline() const;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void showFile (const juce::File& file, bool dropCachedOverview);
    void storeSelection (double start, double end);
    void ensureSelectionVisible();
    void fitSelectionInView (double margin);
    void setViewAroundSelection (double width);
    double getMinimumLength() const;
    double getMaximumLength() const;
    double normalisedToX (double position, juce::Rectangle<int> area) const;

    void paintMissingSample (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintWaveform (juce::Graphics& g, juce::Rectangle<int> area);
    void paintEmptyHint (juce::Graphics& g, juce::Rectangle<int> area) const;

    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 8 };
    juce::AudioThumbnail thumbnail;
    juce::File audioFile;
    juce::String missingSamplePath;
    double selectionStart = 0.0;
    double selectionEnd = 0.35;
    double dragStartSelectionStart = 0.0;
    double dragStartSelectionEnd = 0.35;
    double minSelection = 0.002;
    double maxSelection = 1.0;
    double viewStart = 0.0;
    double viewWidth = 1.0;
    double fadeInAmount = 0.0;
    double fadeOutAmount = 0.0;
    bool fitViewPending = false;
    bool dragMoved = false;
    int dragMode = dragNone;
    // From a press that took a handle or the selection to its release; the view holds still
    // meanwhile, so the dragged handle stays under the pointer.
    bool dragInProgress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrimWaveformComponent)
};
} // namespace nebulor::ui
