/*
 * Draws an audio file's overview with a trim selection, fade ramps and S/E handles, and lets the
 * mouse drag either handle or the whole selection. Selection, fades and the zoomed view are all
 * fractions of the file (0 to 1), and the view is the window that gets drawn and mapped to pixels.
 * Loading a file resets the view and marks it to be fitted around the next selection that is
 * stored. Drags work from a snapshot taken at the press and report through onTrimChanged, then
 * onDragEnded at the release. A press and release without movement reports onWaveformClicked.
 */
#include "ui/TrimWaveformComponent.h"

#include <cmath>

namespace nebulor::ui
{
namespace
{
const juce::Colour colourBackdrop { 12, 18, 26 };
const juce::Colour colourMissing { 212, 132, 120 };
const juce::Colour colourMissingTitle { 232, 238, 245 };
const juce::Colour colourTextMain { 216, 226, 240 };
const juce::Colour colourTextSoft { 110, 122, 138 };
const juce::Colour colourAccent { 110, 231, 255 };
const juce::Colour colourOutsideSelection = juce::Colour::fromRGBA (8, 13, 18, 198);
const juce::Colour colourSelection = juce::Colour::fromRGBA (110, 231, 255, 36);
const juce::Colour colourFadeFill = juce::Colour::fromRGBA (110, 231, 255, 26);
const juce::Colour colourFadeLine = juce::Colour::fromRGBA (110, 231, 255, 150);
const juce::Colour colourHandleText { 10, 13, 18 };

// Pixels trimmed from each side of the local bounds to get the area the waveform, selection and
// hints are drawn in.
constexpr int areaInset = 8;
constexpr int sourceSamplesPerThumbnailSample = 512;
constexpr double minimumViewWidth = 0.00005;
constexpr double fitMargin = 0.1;
// Fraction of the view width kept between a selection edge and the view edge when the view scrolls
// to follow the selection.
constexpr double scrollMargin = 0.08;
// When the selection is at least as wide as the view, the view becomes this many times the
// selection length; a length of 0.5 gives a view of 0.6.
constexpr double widenFactor = 1.2;
constexpr double trimTolerance = 0.0001;
constexpr double fadeTolerance = 0.00001;
// Pixel distance from a handle's x within which a press grabs that handle.
constexpr int handleGrabDistance = 10;
constexpr int clickSlop = 1;

// Lower bound tested first, so a range with lo > hi gives lo below lo and hi otherwise; the
// selection limits rely on that near the end of the file. No assertion, unlike jlimit.
double clampLowerFirst (double lo, double hi, double value) noexcept
{
    if (value < lo)
        return lo;

    if (value > hi)
        return hi;

    return value;
}

juce::Font boldFont (float height) { return juce::Font (juce::FontOptions (height, juce::Font::bold)); }
} // namespace

TrimWaveformComponent::TrimWaveformComponent()
    : thumbnail (sourceSamplesPerThumbnailSample, formatManager, thumbnailCache)
{
    // Formats must be registered before a source is set, or the thumbnail cannot read the file.
    formatManager.registerBasicFormats();
    // The thumbnail loads in the background and broadcasts as data arrives; each broadcast
    // repaints.
    thumbnail.addChangeListener (this);
}

TrimWaveformComponent::~TrimWaveformComponent() { thumbnail.removeChangeListener (this); }

//==============================================================================
void TrimWaveformComponent::setAudioFile (const juce::File& file)
{
    // Skipping an unchanged file keeps the current view and the cached overview; reloadAudioFile
    // always rereads.
    if (file == audioFile)
        return;

    showFile (file, false);
}

void TrimWaveformComponent::reloadAudioFile (const juce::File& file) { showFile (file, true); }

// Clearing the thumbnail first means a missing file paints the hint or missing-sample box, not the
// old waveform.
void TrimWaveformComponent::showFile (const juce::File& file, bool dropCachedOverview)
{
    audioFile = file;
    thumbnail.clear();
    viewStart = 0.0;
    viewWidth = 1.0;

    // A drag on the previous file means nothing for this one.
    dragInProgress = false;
    dragMode = dragNone;

    // Only an existing file waits for a fit. The next storeSelection that moves the selection then
    // fits the view around it.
    fitViewPending = file.existsAsFile();

    if (fitViewPending)
    {
        // Keyed on the modification time too, so a file rendered again in place is read again.
        auto source = std::make_unique<juce::FileInputSource> (file, true);

        // Removing the cache entry forces a new scan even when the hash of file and modification
        // time is unchanged.
        if (dropCachedOverview)
            thumbnailCache.removeThumb (source->hashCode());

        // The thumbnail takes ownership of the released source.
        thumbnail.setSource (source.release());
    }

    repaint();
}

void TrimWaveformComponent::setMissingSamplePath (const juce::String& path)
{
    if (path == missingSamplePath)
        return;

    missingSamplePath = path;
    repaint();
}

// The maximum is never below the minimum: minimum 0.3 with maximum 0.1 stores 0.3 for both. The
// current selection is not re-clamped here; the limits apply at the next store or drag.
void TrimWaveformComponent::setSelectionConstraints (double minimum, double maximum)
{
    minSelection = clampLowerFirst (0.0, 1.0, minimum);
    maxSelection = clampLowerFirst (minSelection, 1.0, maximum);
}

// Values pushed in during a drag are dropped, so the mouse alone moves the selection until
// release.
void TrimWaveformComponent::setTrim (double start, double end)
{
    if (dragInProgress)
        return;

    storeSelection (start, end);
}

void TrimWaveformComponent::fitSelectionToView()
{
    if (dragInProgress)
        return;

    fitSelectionInView (fitMargin);
}

// Each fade is a fraction of the selection length, held to at most half. Changes below the
// tolerance neither store nor repaint.
void TrimWaveformComponent::setFadeAmounts (double fadeIn, double fadeOut)
{
    const auto newFadeIn = clampLowerFirst (0.0, 0.5, fadeIn);
    const auto newFadeOut = clampLowerFirst (0.0, 0.5, fadeOut);

    if (std::abs (newFadeIn - fadeInAmount) < fadeTolerance && std::abs (newFadeOut - fadeOutAmount) < fadeTolerance)
        return;

    fadeInAmount = newFadeIn;
    fadeOutAmount = newFadeOut;
    repaint();
}

//==============================================================================
double TrimWaveformComponent::getMinimumLength() const { return juce::jmin (1.0, minSelection); }

double TrimWaveformComponent::getMaximumLength() const
{
    return juce::jmin (1.0, juce::jmax (getMinimumLength(), maxSelection));
}

// The start is clamped first and the end is then held between start plus minimum and start plus
// maximum. Start 0.2 and end 0.25 with limits 0.1 and 0.5 give 0.2 to 0.3.
void TrimWaveformComponent::storeSelection (double start, double end)
{
    const auto s = clampLowerFirst (0.0, 1.0, start);
    const auto e = clampLowerFirst (s + getMinimumLength(), juce::jmin (1.0, s + getMaximumLength()), end);

    // Near-identical values return early, so an echo of the same trim neither moves the view nor
    // repaints.
    if (std::abs (selectionStart - s) < trimTolerance && std::abs (selectionEnd - e) < trimTolerance)
        return;

    selectionStart = s;
    selectionEnd = e;

    // During a drag the view holds still; it catches up at the release.
    if (! dragInProgress)
        ensureSelectionVisible();

    repaint();
}

// A pending fit wins. A selection wider than the view widens it. Otherwise the view scrolls just
// far enough to restore the margin. With the view at 0.4 and width 0.2, the margin is 0.016. A
// selection ending at 0.7 then moves the view start to 0.516.
void TrimWaveformComponent::ensureSelectionVisible()
{
    const auto length = juce::jmax (minSelection, selectionEnd - selectionStart);

    if (fitViewPending)
    {
        fitSelectionInView (fitMargin);
        return;
    }

    if (length >= viewWidth)
    {
        setViewAroundSelection (juce::jmin (1.0, widenFactor * length));
        return;
    }

    const auto margin = scrollMargin * viewWidth;
    auto newStart = viewStart;

    if (selectionStart < viewStart + margin)
        newStart = selectionStart - margin;
    else if (selectionEnd > viewStart + viewWidth - margin)
        newStart = selectionEnd + margin - viewWidth;
    else
        return;

    viewStart = clampLowerFirst (0.0, 1.0 - viewWidth, newStart);
}

void TrimWaveformComponent::fitSelectionInView (double margin)
{
    // The minimum length stands in for a shorter selection, so a zero-length one still gets a
    // usable zoom.
    const auto length = juce::jmax (minSelection, selectionEnd - selectionStart);
    const auto m = juce::jmax (0.0, margin);
    // A margin of 0.1 adds 10% of the length on each side: a length 0.2 gives a view 0.24 wide.
    setViewAroundSelection (length * (1.0 + 2.0 * m));
}

void TrimWaveformComponent::setViewAroundSelection (double width)
{
    viewWidth = clampLowerFirst (minimumViewWidth, 1.0, width);
    // Centres the view on the selection, then shifts it to stay within 0 to 1.
    viewStart = clampLowerFirst (0.0, 1.0 - viewWidth, (selectionStart + selectionEnd) / 2.0 - viewWidth / 2.0);
    // Any explicit placement ends a pending fit.
    fitViewPending = false;
    repaint();
}

//==============================================================================
juce::Rectangle<int> TrimWaveformComponent::getWaveformArea() const { return getLocalBounds().reduced (areaInset); }

double TrimWaveformComponent::normalisedToX (double position) const
{
    return normalisedToX (position, getWaveformArea());
}

// Maps a fraction linearly across the area through the visible span, capped at 1. An empty span
// puts everything at the left edge.
double TrimWaveformComponent::normalisedToX (double position, juce::Rectangle<int> area) const
{
    const auto viewEnd = juce::jmin (1.0, viewStart + viewWidth);
    const auto span = viewEnd - viewStart;

    if (span <= 0.0)
        return (double) area.getX();

    return (double) area.getX() + (position - viewStart) / span * (double) area.getWidth();
}

juce::Rectangle<float> TrimWaveformComponent::getSelectionBounds() const
{
    const auto area = getWaveformArea();
    const auto startX = normalisedToX (selectionStart, area);
    const auto endX = normalisedToX (selectionEnd, area);
    // Kept at least 2 pixels wide, so a selection too short for the zoom still shows.
    return { (float) startX, (float) area.getY(), (float) juce::jmax (2.0, endX - startX), (float) area.getHeight() };
}

juce::Rectangle<float> TrimWaveformComponent::getHandleBounds (bool startHandle) const
{
    const auto area = getWaveformArea();
    const auto x = normalisedToX (startHandle ? selectionStart : selectionEnd, area);
    // An 8-pixel bar centred on the handle's x, full area height.
    return { (float) x - 4.0f, (float) area.getY(), 8.0f, (float) area.getHeight() };
}

juce::Path TrimWaveformComponent::getFadeOutline() const
{
    juce::Path outline;
    const auto length = juce::jmax (0.0, selectionEnd - selectionStart);
    const auto fadeIn = length * fadeInAmount;
    const auto fadeOut = length * fadeOutAmount;

    if ((fadeIn > 0.0 || fadeOut > 0.0) && length > 0.0)
    {
        const auto area = getWaveformArea();
        const auto top = (float) area.getY() + 12.0f;
        const auto bottom = (float) area.getBottom();

        outline.startNewSubPath ((float) normalisedToX (selectionStart, area), bottom);
        outline.lineTo ((float) normalisedToX (selectionStart + fadeIn, area), top);
        outline.lineTo ((float) normalisedToX (selectionEnd - fadeOut, area), top);
        outline.lineTo ((float) normalisedToX (selectionEnd, area), bottom);
    }

    return outline;
}

//==============================================================================
void TrimWaveformComponent::mouseDown (const juce::MouseEvent& event)
{
    // The drag works from this snapshot, so each move is computed from the press, not the previous
    // move.
    dragMode = dragNone;
    dragMoved = false;
    dragStartSelectionStart = selectionStart;
    dragStartSelectionEnd = selectionEnd;

    const auto area = getWaveformArea();
    const auto startX = normalisedToX (selectionStart, area);
    const auto endX = normalisedToX (selectionEnd, area);
    const auto x = (double) event.getPosition().x;

    // The start handle is tested first, so when both handles lie within reach the start wins. A
    // press outside both handles and the selection starts no drag.
    if (std::abs (x - startX) < handleGrabDistance)
        dragMode = dragStartHandle;
    else if (std::abs (x - endX) < handleGrabDistance)
        dragMode = dragEndHandle;
    else if (startX < x && x < endX)
        dragMode = dragSelection;

    dragInProgress = dragMode != dragNone;
}

void TrimWaveformComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (dragMode == dragNone)
        return;

    const auto dx = event.getDistanceFromDragStartX();

    // Movement beyond one pixel in either direction turns the press into a drag; smaller jitter
    // still counts as a click.
    if (! dragMoved && (std::abs (dx) > clickSlop || std::abs (event.getDistanceFromDragStartY()) > clickSlop))
        dragMoved = true;

    // Pixels become a view fraction: 100 pixels in a 400-pixel area with view width 0.5 move
    // 0.125. The jmax avoids dividing by zero on an empty area.
    const auto delta = (double) dx / (double) juce::jmax (1, getWaveformArea().getWidth()) * viewWidth;
    const auto minLength = getMinimumLength();
    const auto maxLength = getMaximumLength();
    auto start = dragStartSelectionStart;
    auto end = dragStartSelectionEnd;

    if (dragMode == dragStartHandle)
    {
        // The start stays at least the minimum length below the end fixed at the press.
        start = clampLowerFirst (0.0, dragStartSelectionEnd - minLength, dragStartSelectionStart + delta);
    }
    else if (dragMode == dragEndHandle)
    {
        end = clampLowerFirst (dragStartSelectionStart + minLength,
                               juce::jmin (1.0, dragStartSelectionStart + maxLength),
                               dragStartSelectionEnd + delta);
    }
    else
    {
        // Moving keeps the length, brought within the limits, and stops the selection at either
        // end of the file.
        const auto length = clampLowerFirst (minLength, maxLength, dragStartSelectionEnd - dragStartSelectionStart);
        start = clampLowerFirst (0.0, 1.0 - length, dragStartSelectionStart + delta);
        end = start + length;
    }

    storeSelection (start, end);

    // Reports the stored, clamped values, which may differ from the computed ones.
    if (onTrimChanged)
        onTrimChanged (selectionStart, selectionEnd);
}

void TrimWaveformComponent::mouseUp (const juce::MouseEvent&)
{
    // Cleared before ensureSelectionVisible so the view, held still during the drag, can now catch
    // up.
    const auto wasDragging = dragInProgress;
    dragInProgress = false;

    if (wasDragging && dragMoved)
        ensureSelectionVisible();

    // Fires even for a press outside the selection, as long as the mouse did not move and the file
    // exists.
    if (! dragMoved && audioFile.existsAsFile() && onWaveformClicked)
        onWaveformClicked();

    // Follows onTrimChanged and onWaveformClicked, so listeners see the last values before the end
    // of the drag.
    if (wasDragging && onDragEnded)
        onDragEnded();
}

void TrimWaveformComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses and releases around a double click do all there is to do.
}

//==============================================================================
void TrimWaveformComponent::changeListenerCallback (juce::ChangeBroadcaster*) { repaint(); }

void TrimWaveformComponent::paint (juce::Graphics& g)
{
    g.fillAll (colourBackdrop);
    const auto area = getWaveformArea();
    const auto fileExists = audioFile.existsAsFile();

    // A missing-sample path shows only while the file is absent. An existing file still waits for
    // thumbnail data before the waveform replaces the hint.
    if (missingSamplePath.isNotEmpty() && ! fileExists)
        paintMissingSample (g, area);
    else if (fileExists && thumbnail.getTotalLength() > 0.0)
        paintWaveform (g, area);
    else
        paintEmptyHint (g, area);
}

void TrimWaveformComponent::paintMissingSample (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto bounds = area.toFloat();
    g.setColour (colourMissing.withAlpha (0.18f));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (colourMissing.withAlpha (0.55f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 10.0f, 1.0f);

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::byChar);
    text.append ("Missing sample\n", boldFont (14.0f), colourMissingTitle);
    text.append (missingSamplePath, juce::Font (juce::FontOptions (11.0f)), colourTextMain.withAlpha (0.88f));

    juce::TextLayout layout;
    // Text wraps by character so a long path without spaces still breaks inside the box.
    layout.createLayout (text, (float) area.getWidth() - 18.0f);
    layout.draw (g, juce::Rectangle<float> ((float) area.getX() + 9.0f,
                                            (float) area.getY() + 10.0f,
                                            (float) area.getWidth() - 18.0f,
                                            (float) area.getHeight() - 20.0f));
}

void TrimWaveformComponent::paintWaveform (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto totalLength = thumbnail.getTotalLength();
    g.setColour (colourTextMain.withAlpha (0.42f));
    // The view fractions are scaled by the file length in seconds, so only the visible slice is
    // drawn across the whole area.
    thumbnail.drawChannels (g, area, viewStart * totalLength, (viewStart + viewWidth) * totalLength, 1.0f);

    const auto startX = normalisedToX (selectionStart, area);
    const auto endX = normalisedToX (selectionEnd, area);
    const auto viewEnd = juce::jmin (1.0, viewStart + viewWidth);

    g.setColour (colourOutsideSelection);

    // The darkening outside the selection is drawn only where that edge lies inside the view, and
    // stays within the area.
    if (selectionStart > viewStart)
        g.fillRect (area.withRight (juce::jmin (area.getRight(), (int) std::lround (startX))));

    if (selectionEnd < viewEnd)
        g.fillRect (area.withLeft (juce::jmax (area.getX(), (int) std::lround (endX))));

    g.setColour (colourSelection);
    g.fillRoundedRectangle (getSelectionBounds(), 8.0f);

    const auto outline = getFadeOutline();

    if (! outline.isEmpty())
    {
        // Closes the outline along the area bottom to fill the region under the fade ramps.
        auto filled = outline;
        filled.lineTo ((float) endX, (float) area.getBottom());
        filled.lineTo ((float) startX, (float) area.getBottom());
        filled.closeSubPath();
        g.setColour (colourFadeFill);
        g.fillPath (filled);
        g.setColour (colourFadeLine);
        g.strokePath (outline, juce::PathStrokeType (1.5f));
    }

    // Each handle gets its letter in a 32-pixel-wide box centred on the handle, near the top.
    const auto drawHandle = [&] (bool startHandle, double x, const juce::String& letter) {
        g.setColour (colourAccent);
        g.fillRoundedRectangle (getHandleBounds (startHandle), 4.0f);
        g.setColour (colourHandleText.withAlpha (0.85f));
        g.setFont (boldFont (10.0f));
        g.drawText (letter, juce::Rectangle<int> ((int) x - 16, area.getY() + 6, 32, 14), juce::Justification::centred,
                    true);
    };

    drawHandle (true, startX, "S");
    drawHandle (false, endX, "E");
}

void TrimWaveformComponent::paintEmptyHint (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (colourTextSoft);
    g.setFont (boldFont (12.0f));
    // Shown for no file, for a file whose thumbnail has no length yet, and when the file is
    // missing but no missing path was set.
    g.drawText ("Load a sample for graphical trimming.", area, juce::Justification::centred, true);
}
} // namespace nebulor::ui
