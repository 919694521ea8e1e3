/*
 * Exercises TrimWaveformComponent through its setters, getters, callbacks, synthetic mouse events
 * and rendered pixels. The selection tests check how setTrim clamps against the length limits. The
 * view tests check how the visible window fits, scrolls and widens around the selection. The mouse
 * tests check drag modes, clicks and the view holding still during a drag. The later tests load
 * generated sound files, wait for the overview to load and probe painted colours at known
 * coordinates. Most cases are table rows, each run on a fresh component so that no state carries
 * over between them.
 */
#include "ui/TrimWaveformComponent.h"

#include "TestSounds.h"
#include "ui/ComponentTestSupport.h"
#include "ui/SlotTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using nebulor::ui::TrimWaveformComponent;
using tavrolith::test::SyntheticMouse;

// This tolerance for normalised positions is far below the 0.0002 trim change that
// NegligibleTrimChangesAreIgnored expects to be applied.
constexpr double tolerance = 1.0e-9;

// These are the expected paint colours; the translucent ones are layered over the backdrop with
// overlaidWith before comparing.
const juce::Colour backdrop { 12, 18, 26 };
const juce::Colour accent { 110, 231, 255 };
const juce::Colour outsideSelection = juce::Colour::fromRGBA (8, 13, 18, 198);
const juce::Colour selectionTint = juce::Colour::fromRGBA (110, 231, 255, 36);
const juce::Colour fadeTint = juce::Colour::fromRGBA (110, 231, 255, 26);

// A distance of at most 3 only allows for blending rounding, which is much tighter than the
// default of 24 in countPixelsNear.
bool isCloseTo (juce::Colour actual, juce::Colour expected) { return tavrolith::test::colourDistance (actual, expected) <= 3; }

juce::Image render (TrimWaveformComponent& waveform, const juce::String& name)
{
    auto image = tavrolith::test::renderOver (waveform, juce::Colours::black);
    tavrolith::test::keepRender (image, name);
    return image;
}

bool waitForOverview (TrimWaveformComponent& waveform)
{
    // Polls up to 400 times, pumping messages for 5 each time, and returns false if the overview
    // still has not fully loaded; callers assert on the result.
    for (int attempt = 0; attempt < 400 && ! waveform.isWaveformFullyLoaded(); ++attempt)
        tavrolith::test::pumpMessages (5);

    return waveform.isWaveformFullyLoaded();
}

// A 400 x 160 strip: the area is (8, 8, 384, 144).
struct WaveformFixture : public ::testing::Test
{
    // At 400 x 160 the waveform area is (8, 8, 384, 144), which the coordinate arithmetic in these
    // tests relies on.
    WaveformFixture() { waveform.setSize (400, 160); }

    // A file has arrived and the first trim fitted the view around it.
    void showSilentFile (double start, double end)
    {
        // 22050 silent mono samples at 44100 Hz make a half-second file, so the overview draws
        // only its centre line.
        const auto file = sounds.write ("silence.wav", 44100.0, 1, 22050, [] (int, int) { return 0.0f; });
        waveform.setAudioFile (file);
        // The constraints are set before the trim so that setTrim clamps against them.
        waveform.setSelectionConstraints (0.002, 1.0);
        waveform.setTrim (start, end);
        ASSERT_TRUE (waitForOverview (waveform));
    }

    tavrolith::test::TestSoundFolder sounds;
    TrimWaveformComponent waveform;
};

//==============================================================================
TEST (TrimWaveformSelection, SetTrimAppliesTheLengthLimits)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, start, end;
        double expectedStart, expectedEnd;
    };

    // Each row holds a name, the minimum, the maximum, the requested start and end, and the
    // expected start and end. For example, 0.2..0.21 with a minimum of 0.05 grows the end to 0.25,
    // and 0.2..0.9 with a maximum of 0.3 cuts the end to 0.5. A start of 0.98 with a minimum of
    // 0.05 pushes the end to 1.03, past the file, but a requested end above 1.0 is cut to 1.0
    // instead.
    const Case cases[] = {
        { "inside the limits", 0.01, 0.5, 0.2, 0.4, 0.2, 0.4 },
        { "start below the file", 0.01, 0.5, -0.3, 0.1, 0.0, 0.1 },
        { "shorter than the minimum", 0.05, 0.5, 0.2, 0.21, 0.2, 0.25 },
        { "longer than the maximum", 0.01, 0.3, 0.2, 0.9, 0.2, 0.5 },
        { "end past the file", 0.01, 0.8, 0.5, 1.4, 0.5, 1.0 },
        { "minimum reaching past the file, end below it", 0.05, 0.5, 0.98, 0.99, 0.98, 1.03 },
        { "minimum reaching past the file, end above it", 0.05, 0.5, 0.98, 1.5, 0.98, 1.0 },
        { "start past the file", 0.05, 0.5, 1.7, 2.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        // Each case uses a fresh component with no file loaded.
        TrimWaveformComponent waveform;
        waveform.setSelectionConstraints (c.minimum, c.maximum);
        waveform.setTrim (c.start, c.end);
        EXPECT_NEAR (waveform.getSelectionStart(), c.expectedStart, tolerance) << c.name;
        EXPECT_NEAR (waveform.getSelectionEnd(), c.expectedEnd, tolerance) << c.name;
    }
}

TEST (TrimWaveformSelection, ConstraintsAndFadesAreClamped)
{
    struct Case
    {
        double minimum, maximum, expectedMinimum, expectedMaximum;
    };

    // Both limits are clamped to 0..1, and a maximum below the minimum is raised to it: 0.5 and
    // 0.2 give 0.5 and 0.5, while 2.0 and 0.0 give 1.0 and 1.0.
    for (const auto& c : { Case { -1.0, 2.0, 0.0, 1.0 }, Case { 0.5, 0.2, 0.5, 0.5 }, Case { 2.0, 0.0, 1.0, 1.0 } })
    {
        TrimWaveformComponent waveform;
        waveform.setSelectionConstraints (c.minimum, c.maximum);
        EXPECT_DOUBLE_EQ (waveform.getMinSelection(), c.expectedMinimum) << c.minimum << " " << c.maximum;
        EXPECT_DOUBLE_EQ (waveform.getMaxSelection(), c.expectedMaximum) << c.minimum << " " << c.maximum;
    }

    TrimWaveformComponent waveform;
    // Each fade is clamped to 0..0.5, so 0.7 becomes 0.5.
    waveform.setFadeAmounts (-1.0, 0.7);
    EXPECT_DOUBLE_EQ (waveform.getFadeInAmount(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getFadeOutAmount(), 0.5);
}

TEST (TrimWaveformSelection, NegligibleTrimChangesAreIgnored)
{
    TrimWaveformComponent waveform;
    waveform.setTrim (0.2, 0.4);
    // Moves of 0.00005 and 0.00009 are dropped while the 0.0002 move below is applied, so the
    // threshold lies between them.
    waveform.setTrim (0.20005, 0.40009);
    EXPECT_DOUBLE_EQ (waveform.getSelectionStart(), 0.2);
    EXPECT_DOUBLE_EQ (waveform.getSelectionEnd(), 0.4);

    waveform.setTrim (0.2, 0.4002);
    EXPECT_DOUBLE_EQ (waveform.getSelectionEnd(), 0.4002);
}

//==============================================================================
TEST (TrimWaveformView, FollowsTheSelection)
{
    struct Case
    {
        const char* name;
        double minimum;
        double fittedStart, fittedEnd; // the view is first fitted around this selection
        double start, end;             // then this trim arrives
        double expectedViewStart, expectedViewWidth;
    };

    // Fitting 0.3..0.4 leaves 0.01 on each side, giving a view start of 0.29 and a width of 0.12.
    // With the view at 0.19..0.31, the selection 0.25..0.35 crosses the right keep-out of 8 %
    // (0.0096), so the view ends at 0.3596 and starts 0.12 earlier. A selection 0.2 wide exceeds
    // the 0.12 view, so the width becomes 0.24 centred on 0.3, starting at 0.18. Widening stops at
    // 1.0, and scrolling stops at either end of the file, so 0.95..1.0 gives a start of 0.88.
    const Case cases[] = {
        { "fit leaves a tenth of the selection each side", 0.002, 0.3, 0.4, -1.0, -1.0, 0.29, 0.12 },
        { "a selection inside the margins keeps the view", 0.002, 0.2, 0.3, 0.22, 0.28, 0.19, 0.12 },
        { "scrolls right keeping 8 % of the view", 0.002, 0.2, 0.3, 0.25, 0.35, 0.35 + 0.0096 - 0.12, 0.12 },
        { "scrolls left keeping 8 % of the view", 0.002, 0.5, 0.6, 0.45, 0.55, 0.45 - 0.0096, 0.12 },
        { "widens to 1.2 times a selection wider than the view", 0.002, 0.2, 0.3, 0.2, 0.4, 0.18, 0.24 },
        { "widens at most to the whole file", 0.002, 0.1, 0.2, 0.0, 0.9, 0.0, 1.0 },
        { "stops at the end of the file", 0.002, 0.8, 0.9, 0.95, 1.0, 0.88, 0.12 },
        { "stops at the start of the file", 0.002, 0.1, 0.2, 0.0, 0.05, 0.0, 0.12 },
        { "never narrower than 0.00005", 0.0, 0.5, 0.5, 0.5, 0.5, 0.5 - 0.000025, 0.00005 },
    };

    for (const auto& c : cases)
    {
        TrimWaveformComponent waveform;
        waveform.setSelectionConstraints (c.minimum, 1.0);
        waveform.setTrim (c.fittedStart, c.fittedEnd);
        waveform.fitSelectionToView();

        // A start of -1 marks the fit-only case, in which no second trim arrives.
        if (c.start >= 0.0)
            waveform.setTrim (c.start, c.end);

        EXPECT_NEAR (waveform.getViewStart(), c.expectedViewStart, 1.0e-9) << c.name;
        EXPECT_NEAR (waveform.getViewWidth(), c.expectedViewWidth, 1.0e-9) << c.name;
    }
}

TEST_F (WaveformFixture, ANewFileShowsTheWholeFileThenFitsAtTheFirstTrim)
{
    // The view is narrowed first so that the reset caused by loading a file can be seen.
    waveform.setTrim (0.1, 0.2);
    waveform.fitSelectionToView();
    ASSERT_NEAR (waveform.getViewWidth(), 0.12, tolerance);

    const auto file = sounds.write ("tone.wav", 44100.0, 1, 4410);
    // Loading a new file shows the whole file, 0..1, whatever the view was before.
    waveform.setAudioFile (file);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (waveform.getViewWidth(), 1.0);

    // Inside the margins, yet the view fits because the file is new.
    waveform.setTrim (0.45, 0.55);
    EXPECT_NEAR (waveform.getViewWidth(), 0.12, tolerance);
    EXPECT_NEAR (waveform.getViewStart(), 0.44, tolerance);

    // The same file again changes nothing.
    waveform.setTrim (0.5, 0.6);
    const auto viewStart = waveform.getViewStart();
    // Setting the same file again keeps the view that the last trim produced.
    waveform.setAudioFile (file);
    EXPECT_DOUBLE_EQ (waveform.getViewStart(), viewStart);
}

//==============================================================================
TEST (TrimWaveformMouse, DragModesMoveTheSelection)
{
    // 400 x 160, no file, view 0..1: x = 8 + position x 384.
    struct Case
    {
        const char* name;
        double minimum, maximum, start, end;
        float pressX;
        int dx;
        double expectedStart, expectedEnd;
        bool expectCallback;
    };

    // Here 96 px is 0.25 of the file. The start handle sits at x 8 (pressed at 12), the end at
    // 142.4 (pressed at 140), and x 80 lies between them. In the both-near case, 0.5 maps to 200
    // and 0.51 to 203.84, so a press at 202 hits both handles and the start takes it. Pulling the
    // start from 0.5 to 0.25 with a maximum of 0.2 drags the end to 0.45. Dragging the start from
    // 0.2 by 0.5 stops at 0.35, 0.05 before the end. Dragging the end from 0.4 by 0.5 stops at
    // 0.5, 0.3 after the start.
    const Case cases[] = {
        { "start handle", 0.002, 1.0, 0.0, 0.35, 12.0f, 96, 0.25, 0.35, true },
        { "end handle", 0.002, 1.0, 0.0, 0.35, 140.0f, 96, 0.0, 0.6, true },
        { "whole selection", 0.002, 1.0, 0.0, 0.35, 80.0f, 96, 0.25, 0.6, true },
        { "outside selection and handles", 0.002, 1.0, 0.0, 0.35, 300.0f, 96, 0.0, 0.35, false },
        { "both handles near: the start wins", 0.002, 1.0, 0.5, 0.51, 202.0f, -96, 0.25, 0.51, true },
        { "start pulled left drags the end to the maximum length", 0.002, 0.2, 0.5, 0.6, 200.0f, -96, 0.25, 0.45,
          true },
        { "start stops at the minimum length before the end", 0.05, 1.0, 0.2, 0.4, 85.0f, 192, 0.35, 0.4, true },
        { "end stops at the maximum length", 0.002, 0.3, 0.2, 0.4, 161.6f, 192, 0.2, 0.5, true },
        { "move stops at the end of the file", 0.002, 1.0, 0.5, 0.7, 250.0f, 192, 0.8, 1.0, true },
        { "move stops at the start of the file", 0.002, 1.0, 0.5, 0.7, 250.0f, -384, 0.0, 0.2, true },
    };

    for (const auto& c : cases)
    {
        TrimWaveformComponent waveform;
        waveform.setSize (400, 160);
        waveform.setSelectionConstraints (c.minimum, c.maximum);
        waveform.setTrim (c.start, c.end);
        // With no file the view stays 0..1, which the pixel positions in the table depend on.
        ASSERT_DOUBLE_EQ (waveform.getViewWidth(), 1.0) << c.name;

        int callbacks = 0;
        double reportedStart = -1.0, reportedEnd = -1.0;
        waveform.onTrimChanged = [&] (double s, double e) {
            ++callbacks;
            reportedStart = s;
            reportedEnd = e;
        };

        SyntheticMouse mouse (waveform);
        const juce::Point<float> from { c.pressX, 80.0f };
        mouse.press (from);
        // There are two drag events, half way and then the full distance with a 3 px vertical
        // drift, so each moving case reports two callbacks and the drift leaves the result
        // unchanged.
        mouse.drag (from.translated ((float) c.dx / 2.0f, 0.0f));
        mouse.drag (from.translated ((float) c.dx, 3.0f));

        EXPECT_NEAR (waveform.getSelectionStart(), c.expectedStart, 1.0e-6) << c.name;
        EXPECT_NEAR (waveform.getSelectionEnd(), c.expectedEnd, 1.0e-6) << c.name;
        // No callback fires when the press misses both the selection and its handles.
        EXPECT_EQ (callbacks, c.expectCallback ? 2 : 0) << c.name;

        if (c.expectCallback)
        {
            EXPECT_DOUBLE_EQ (reportedStart, waveform.getSelectionStart()) << c.name;
            EXPECT_DOUBLE_EQ (reportedEnd, waveform.getSelectionEnd()) << c.name;
        }

        // The release comes after the checks, so the counts above cover the drags only.
        mouse.release (from.translated ((float) c.dx, 3.0f), {}, true);
    }
}

TEST (TrimWaveformMouse, TheViewHoldsStillWhileDraggingAndCatchesUpAtTheRelease)
{
    TrimWaveformComponent waveform;
    waveform.setSize (400, 160);
    waveform.setTrim (0.3, 0.4);
    waveform.fitSelectionToView(); // view 0.29..0.41, 3200 px per file length

    int dragEnds = 0;
    waveform.onDragEnded = [&] { ++dragEnds; };

    SyntheticMouse mouse (waveform);
    // The end at 0.4 maps to 8 + (0.4 - 0.29) x 3200 = 360.
    const auto endX = (float) waveform.normalisedToX (0.4);
    mouse.press ({ endX, 80.0f });
    EXPECT_TRUE (waveform.isDragging());

    for (int step = 1; step <= 5; ++step)
    {
        // Each 6 px step moves the end by 6 / 3200 = 0.001875, so five steps take it to 0.409375,
        // past the 8 % keep-out that starts at 0.4004.
        mouse.drag ({ endX + 6.0f * (float) step, 80.0f });

        // Neither the drag itself nor a refresh from outside moves the view.
        waveform.setTrim (0.3, 0.4);
        waveform.fitSelectionToView();
        EXPECT_NEAR (waveform.getViewStart(), 0.29, tolerance);
        EXPECT_NEAR (waveform.getViewWidth(), 0.12, tolerance);
        // The end stays under the pointer, so the setTrim call made during the drag does not
        // replace the dragged end.
        EXPECT_NEAR (waveform.normalisedToX (waveform.getSelectionEnd()), endX + 6.0f * (float) step, 1.0e-3);
    }

    mouse.release ({ endX + 30.0f, 80.0f }, {}, true);
    EXPECT_FALSE (waveform.isDragging());
    EXPECT_EQ (dragEnds, 1);

    // Released: the view scrolls to keep 8 % beside the end, and the refresh applies once more.
    EXPECT_NEAR (waveform.getViewWidth(), 0.12, tolerance);
    // The end at 0.409375 plus 0.0096 puts the view's right edge at 0.418975.
    EXPECT_NEAR (waveform.getViewStart(), waveform.getSelectionEnd() + 0.0096 - 0.12, tolerance);
    waveform.setTrim (0.3, 0.4);
    waveform.fitSelectionToView();
    EXPECT_NEAR (waveform.getSelectionEnd(), 0.4, tolerance);
    EXPECT_NEAR (waveform.getViewWidth(), 0.12, tolerance);
}

TEST_F (WaveformFixture, AClickIsAPressMovedAtMostOnePixel)
{
    struct Case
    {
        const char* name;
        const char* file; // "" none, "audio", "text": a file that cannot be decoded
        float pressX;
        juce::Point<float> move;
        bool expectClick;
    };

    // With a sound loaded, the first trim fits the view around 0.25..0.5, so those ends map to x
    // 40 and x 360: x 200 is inside the selection, x 40 is on the start handle and x 380 is
    // outside. A move of 1 px on each axis is still a click, but 2 px on either axis is a drag. A
    // press outside the selection stays a click even when moved 30 px. With no file there is no
    // click, while a file that cannot be decoded still gives one.
    const Case cases[] = {
        { "still press on a sound", "audio", 200.0f, { 0.0f, 0.0f }, true },
        { "1 px each way is still a click", "audio", 200.0f, { 1.0f, 1.0f }, true },
        { "2 px across is a drag", "audio", 200.0f, { 2.0f, 0.0f }, false },
        { "2 px down is a drag", "audio", 200.0f, { 0.0f, -2.0f }, false },
        { "on a handle", "audio", 40.0f, { 0.0f, 0.0f }, true },
        { "outside the selection, moved far", "audio", 380.0f, { 30.0f, 0.0f }, true },
        { "no file", "", 200.0f, { 0.0f, 0.0f }, false },
        { "a file that cannot be decoded", "text", 200.0f, { 0.0f, 0.0f }, true },
    };

    for (const auto& c : cases)
    {
        TrimWaveformComponent strip;
        strip.setSize (400, 160);
        const juce::String kind (c.file);

        if (kind == "audio")
            strip.setAudioFile (sounds.write ("click.wav", 44100.0, 1, 22050));
        else if (kind == "text")
            strip.setAudioFile (sounds.writeText ("text.wav", "not a sound"));

        strip.setSelectionConstraints (0.002, 1.0);
        strip.setTrim (0.25, 0.5);

        int clicks = 0;
        strip.onWaveformClicked = [&] { ++clicks; };

        SyntheticMouse mouse (strip);
        const juce::Point<float> from { c.pressX, 80.0f };
        mouse.press (from);

        // Only a non-zero move sends a drag event; the release lands on the moved point in both
        // cases.
        if (c.move != juce::Point<float>())
            mouse.drag (from + c.move);

        mouse.release (from + c.move);
        EXPECT_EQ (clicks, c.expectClick ? 1 : 0) << c.name;
    }
}

//==============================================================================
TEST_F (WaveformFixture, ReloadingReadsAFileRewrittenInPlace)
{
    // One pass moves the modification time 5 s later and the other restores the original time,
    // showing that setAudioFile ignores the rewrite in both cases while reloadAudioFile rereads
    // it.
    for (const bool keepModificationTime : { false, true })
    {
        const auto file = sounds.write ("rendered.wav", 44100.0, 1, 22050);
        waveform.setAudioFile (file);
        ASSERT_TRUE (waitForOverview (waveform));
        // 22050 samples at 44100 Hz last 0.5 s, and the rewrite with 44100 samples lasts 1.0 s.
        ASSERT_NEAR (waveform.getWaveformLengthSeconds(), 0.5, 1.0e-6);

        const auto firstTime = file.getLastModificationTime();
        sounds.write ("rendered.wav", 44100.0, 1, 44100);

        if (keepModificationTime)
            file.setLastModificationTime (firstTime);
        else
            file.setLastModificationTime (firstTime + juce::RelativeTime::seconds (5.0));

        waveform.setAudioFile (file); // the same file: nothing to do
        EXPECT_NEAR (waveform.getWaveformLengthSeconds(), 0.5, 1.0e-6);

        waveform.reloadAudioFile (file);
        ASSERT_TRUE (waitForOverview (waveform));
        EXPECT_NEAR (waveform.getWaveformLengthSeconds(), 1.0, 1.0e-6) << keepModificationTime;

        // Clearing the file makes the next pass's setAudioFile treat the file as new rather than
        // as the same one.
        waveform.setAudioFile ({});
    }
}

//==============================================================================
TEST_F (WaveformFixture, PaintsSelectionHandlesAndFades)
{
    // Silence, so only the centre line of the overview is drawn.
    showSilentFile (0.25, 0.5); // view 0.225..0.525: start at x 40, end at x 360
    // A fade-in of 0.5 covers half the selection, from x 40 to x 200, with no fade-out.
    waveform.setFadeAmounts (0.5, 0.0);

    EXPECT_NEAR (waveform.normalisedToX (0.25), 40.0, 1.0e-9);
    EXPECT_NEAR (waveform.normalisedToX (0.5), 360.0, 1.0e-9);
    // Each handle is 8 px wide, centred on the x of its end, and spans the full 144 px height of
    // the area.
    EXPECT_EQ (waveform.getHandleBounds (true), juce::Rectangle<float> (36.0f, 8.0f, 8.0f, 144.0f));
    EXPECT_EQ (waveform.getHandleBounds (false), juce::Rectangle<float> (356.0f, 8.0f, 8.0f, 144.0f));
    EXPECT_EQ (waveform.getSelectionBounds(), juce::Rectangle<float> (40.0f, 8.0f, 320.0f, 144.0f));

    const auto image = render (waveform, "waveform-selection-fades");

    // The expected colours stack the same tints the paint should leave: the selection tint inside
    // the selection, with the fade tint added on top under the ramp.
    const auto inSelection = backdrop.overlaidWith (selectionTint);
    const auto underFade = inSelection.overlaidWith (fadeTint);

    struct Probe
    {
        const char* name;
        int x, y;
        juce::Colour expected;
    };

    // The fade-in ramp runs from (40, 152) up to (200, 20), then flat to (360, 20), then down at 360.
    const Probe probes[] = {
        { "margin", 3, 3, backdrop },
        { "left of the selection", 20, 120, backdrop.overlaidWith (outsideSelection) },
        { "right of the selection", 380, 120, backdrop.overlaidWith (outsideSelection) },
        { "start handle", 40, 120, accent },
        { "end handle", 360, 120, accent },
        { "above the fade-in ramp", 100, 40, inSelection },
        { "under the fade-in ramp", 100, 140, underFade },
        { "under the flat top", 280, 120, underFade },
    };

    for (const auto& probe : probes)
        EXPECT_TRUE (isCloseTo (image.getPixelAt (probe.x, probe.y), probe.expected))
            << probe.name << ": " << image.getPixelAt (probe.x, probe.y).toDisplayString (false);

    // The outline is stroked along the flat top.
    int brightest = 0;

    // y 17..23 brackets the flat top at y 20, so the brightest green there should stand well above
    // the plain selection fill.
    for (int y = 17; y <= 23; ++y)
        brightest = juce::jmax (brightest, (int) image.getPixelAt (280, y).getGreen());

    EXPECT_GT (brightest, inSelection.getGreen() + 60);
}

TEST_F (WaveformFixture, AVeryNarrowSelectionIsTwoPixelsWide)
{
    // Fitting 0.0..0.9 asks for a width of 1.08, which is capped at 1.0, so positions map at 384
    // px per file length.
    showSilentFile (0.0, 0.9); // the whole file is in view
    waveform.setSelectionConstraints (0.0, 1.0);
    // 0.0005 of 384 px is under 0.2 px, yet the selection is drawn 2 px wide from x 200.
    waveform.setTrim (0.5, 0.5005);
    ASSERT_DOUBLE_EQ (waveform.getViewWidth(), 1.0);

    const auto selection = waveform.getSelectionBounds();
    EXPECT_FLOAT_EQ (selection.getWidth(), 2.0f);
    EXPECT_NEAR (selection.getX(), 8.0 + 0.5 * 384.0, 1.0e-4);
}

TEST_F (WaveformFixture, EndsOutsideTheViewAreDrawnWhereTheyMap)
{
    waveform.setSelectionConstraints (0.05, 1.0);
    // With no file the view stays 0..1, so the end's handle centres at 8 + 1.03 x 384 = 403.52,
    // right of the area's edge at 392.
    waveform.setTrim (0.98, 0.99); // ends at 1.03, beyond the file
    EXPECT_NEAR (waveform.getSelectionEnd(), 1.03, tolerance);
    EXPECT_GT (waveform.getHandleBounds (false).getCentreX(), (float) waveform.getWaveformArea().getRight());
}

TEST_F (WaveformFixture, ShowsTheMissingSampleOrTheHint)
{
    const juce::Colour missingTint = backdrop.overlaidWith (juce::Colour (212, 132, 120).withAlpha (0.18f));
    const juce::Colour hintText { 110, 122, 138 };
    const juce::Colour missingTitle { 232, 238, 245 };

    struct Case
    {
        const char* name;
        bool existingFile;
        const char* missingPath;
        bool expectMissingPanel, expectHint, expectHandles;
    };

    // With neither a file nor a stored path, only the hint shows. A stored path with no loaded
    // file shows the missing panel. A file that loaded takes precedence over a stored path, and
    // its handles are drawn.
    const Case cases[] = {
        { "nothing loaded", false, "", false, true, false },
        { "a stored sample that failed to load", false, "/gone/kick.wav", true, false, false },
        { "a missing path beside a file that exists", true, "/gone/kick.wav", false, false, true },
    };

    for (const auto& c : cases)
    {
        TrimWaveformComponent strip;
        strip.setSize (400, 160);

        if (c.existingFile)
            strip.setAudioFile (sounds.write ("shown.wav", 44100.0, 1, 22050, [] (int, int) { return 0.0f; }));

        // The missing path is set after any file, so the third case checks that a loaded file
        // still shows instead of the panel.
        strip.setMissingSamplePath (c.missingPath);
        strip.setTrim (0.25, 0.5);

        const auto image = render (strip, "waveform-" + juce::String (c.name).replace (" ", "-"));

        const juce::Rectangle<int> textBand { 8, 40, 384, 80 };
        // Pixel (14, 140) sits just inside the area's lower-left corner, where the panel's tint is
        // expected only when the panel shows.
        EXPECT_EQ (isCloseTo (image.getPixelAt (14, 140), missingTint), c.expectMissingPanel) << c.name;
        EXPECT_EQ (tavrolith::test::countPixelsNear (image, textBand, missingTitle, 40) > 20, c.expectMissingPanel)
            << c.name;
        // More than 200 pixels in the lower band (y 100..140) within a distance of 3 of the accent
        // means the handles were drawn.
        EXPECT_EQ (tavrolith::test::countPixelsNear (image, { 8, 100, 384, 40 }, accent, 3) > 200, c.expectHandles)
            << c.name;

        if (c.expectHint)
        {
            // The hint is only checked where it is expected; its absence in the other cases is not
            // tested.
            EXPECT_GT (tavrolith::test::countPixelsNear (image, textBand, hintText, 30), 20) << c.name;
        }
    }
}
} // namespace
