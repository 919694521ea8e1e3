// The real bundle's window, opened the way a host opens it: through the
// framework's VST3 hosting, in a top-level window on the (virtual) display,
// while another thread runs the audio callback with a note held.

#include "TestSounds.h"
#include "host/XSession.h"
#include "render/HostedPlugin.h"
#include "render/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

using namespace tavrolith::test;
using tavrolith::render::HostedPlugin;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

constexpr int editorWidth = 1640;
constexpr int editorHeight = 760;

// Generous: the sanitized build draws and decodes several times slower.
constexpr int patienceMilliseconds = 15000;

// Places in the window, in editor coordinates: the help button, the morph
// pad's top-left corner button, the first slot's LOAD button, and a spot of
// bare backdrop above the cards.
const juce::Point<int> helpButtonCentre { 33, 25 };
const juce::Point<int> topLeftCornerButtonCentre { 67, 73 };
const juce::Point<int> firstLoadButtonCentre { 60, 442 };
const juce::Point<int> bareBackdrop { 1000, 4 };

// The manual's viewer, and the smallest box the framework's own file chooser takes.
constexpr int manualWidth = 560;
constexpr int manualHeight = 620;
constexpr int smallestChooserSide = 300;

// Runs the plug-in's audio callback as a host's audio thread would: one block
// every few milliseconds, a note held from the first block on.
class AudioCallbackThread final : private juce::Thread
{
public:
    explicit AudioCallbackThread (juce::AudioPluginInstance& instanceToRun)
        : juce::Thread ("host audio"), instance (instanceToRun)
    {
        startThread (juce::Thread::Priority::high);
    }

    ~AudioCallbackThread() override { stopThread (10000); }

    int getBlockCount() const noexcept { return blocks.load(); }
    float getPeak() const noexcept { return peak.load(); }

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (64);
        bool noteSent = false;

        while (! threadShouldExit())
        {
            buffer.clear();
            midi.clear();

            if (! std::exchange (noteSent, true))
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);

            instance.processBlock (buffer, midi);

            auto blockPeak = 0.0f;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                blockPeak = std::max (blockPeak, buffer.getMagnitude (channel, 0, blockSize));

            peak.store (std::max (peak.load(), blockPeak));
            blocks.fetch_add (1);
            wait (5);
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<int> blocks { 0 };
    std::atomic<float> peak { 0.0f };
};

// A host's plug-in window: owns the editor, as hosts do, and deletes it with itself.
class HostWindow final : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Tavrolith", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (false);
        setContentOwned (editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }
};

bool pumpUntil (const std::function<bool()>& done, int milliseconds = patienceMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The hosted editor paints black until the plug-in's own window shows over it.
bool showsMoreThanBlack (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (image.getPixelAt (x, y).getARGB() != juce::Colours::black.getARGB())
                return true;

    return false;
}

// Where two grabs of the same area differ, in that area's coordinates (empty when nowhere).
// Redrawing a part of the window can shift the antialiasing of a line by a few levels;
// only a change larger than that counts.
juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after)
{
    constexpr int redrawTolerance = 24;
    const auto differs = [] (juce::Colour a, juce::Colour b) {
        const auto red = std::abs (a.getRed() - b.getRed());
        const auto green = std::abs (a.getGreen() - b.getGreen());
        const auto blue = std::abs (a.getBlue() - b.getBlue());
        return std::max ({ red, green, blue }) > redrawTolerance;
    };

    juce::Rectangle<int> changed;

    for (int y = 0; y < std::min (before.getHeight(), after.getHeight()); ++y)
    {
        for (int x = 0; x < std::min (before.getWidth(), after.getWidth()); ++x)
        {
            if (differs (before.getPixelAt (x, y), after.getPixelAt (x, y)))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                changed = changed.isEmpty() ? pixel : changed.getUnion (pixel);
            }
        }
    }

    return changed;
}

std::vector<XSession::Window> windowsOutside (const std::vector<XSession::Window>& all, const std::vector<XSession::Window>& known)
{
    std::vector<XSession::Window> others;

    for (const auto& window : all)
        if (std::find (known.begin(), known.end(), window) == known.end())
            others.push_back (window);

    return others;
}

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (x.isOpen()) << "the window tests need an X display with XTest (scripts/test.sh starts Xvfb)";

        try
        {
            plugin = std::make_unique<HostedPlugin> (juce::File (TAVROLITH_VST3_BUNDLE), sampleRate, blockSize);
        }
        catch (const tavrolith::render::ToolFailure& failure)
        {
            FAIL() << failure.what();
        }

        loadSounds();

        auto& instance = plugin->getInstance();
        instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance.prepareToPlay (sampleRate, blockSize);
        audio = std::make_unique<AudioCallbackThread> (instance);

        desktopBefore = x.getShownTopLevelWindows();
    }

    void TearDown() override
    {
        // As a host's loop would, let the plug-in's last messages arrive before it goes.
        window.reset();
        pumpFor (100);
        audio.reset();

        if (plugin != nullptr)
            plugin->getInstance().releaseResources();

        plugin.reset();
    }

    // Four slots filled through the saved state, as a project would bring them,
    // so the slot panels draw waveforms while windows come and go.
    void loadSounds()
    {
        const juce::File files[] = {
            sounds.write ("one.wav", 44100.0, 2, 8000),
            sounds.write ("two.wav", 48000.0, 1, 4000, [] (int frame, int) { return (float) (frame % 64) / 32.0f - 1.0f; }),
            sounds.write ("three.aiff", 96000.0, 2, 12000),
            sounds.write ("four.flac", 22050.0, 1, 3000),
        };

        const auto ownState = plugin->getOwnState();
        auto xml = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize());
        ASSERT_NE (xml, nullptr);

        for (int slot = 0; slot < 4; ++slot)
        {
            const auto key = "slot" + juce::String (slot + 1) + "Path";
            xml->setAttribute (key, files[slot].getFullPathName());

            if (auto* samples = xml->getChildByName ("SAMPLES"))
                samples->setAttribute (key, files[slot].getFullPathName());
        }

        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        plugin->setOwnState (state);
    }

    juce::AudioProcessorEditor* openWindow()
    {
        auto* editor = plugin->getInstance().createEditorIfNeeded();

        if (editor == nullptr)
        {
            ADD_FAILURE() << "the plug-in made no editor";
            return nullptr;
        }

        window = std::make_unique<HostWindow> (editor);

        const auto shown = pumpUntil ([&] { return showsMoreThanBlack (x.grab (getEditorScreenBounds())); });
        EXPECT_TRUE (shown) << "the plug-in's window never drew over the host's";
        return editor;
    }

    void closeWindow() { window.reset(); }

    juce::AudioProcessorEditor* getEditor() const
    {
        return window != nullptr ? dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent()) : nullptr;
    }

    juce::Rectangle<int> getEditorScreenBounds() const
    {
        auto* editor = getEditor();
        return editor != nullptr ? editor->getScreenBounds() : juce::Rectangle<int>();
    }

    juce::Point<int> toScreen (juce::Point<int> editorPosition) const
    {
        return getEditorScreenBounds().getPosition() + editorPosition;
    }

    // The plug-in's own top-level windows: whatever shows on screen besides
    // what showed before the test and the host's window.
    std::vector<XSession::Window> getPluginTopLevelWindows()
    {
        auto known = desktopBefore;

        if (window != nullptr)
            if (auto* peer = window->getPeer())
                known.push_back ({ (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), {} });

        return windowsOutside (x.getShownTopLevelWindows(), known);
    }

    // Waits for one more window of the plug-in than `before` holds, and returns it.
    std::optional<XSession::Window> waitForNewPluginWindow (const std::vector<XSession::Window>& before,
                                                            int milliseconds = patienceMilliseconds)
    {
        std::optional<XSession::Window> found;
        pumpUntil (
            [&] {
                const auto added = windowsOutside (getPluginTopLevelWindows(), before);

                if (! added.empty())
                    found = added.back();

                return found.has_value();
            },
            milliseconds);
        return found;
    }

    // Clicks where a window of the plug-in should open, the way a user does:
    // points first, then clicks, and clicks again when nothing came of it
    // (a menu takes a click that follows its opening too closely as the end of
    // the click that opened it; a call-out box takes the first click elsewhere
    // to close itself).
    std::optional<XSession::Window> clickForNewPluginWindow (juce::Point<int> screenPosition)
    {
        constexpr int attempts = 3;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const auto before = getPluginTopLevelWindows();
            x.moveMouse (screenPosition);
            pumpFor (300);
            x.click (screenPosition);

            if (auto opened = waitForNewPluginWindow (before, patienceMilliseconds / attempts))
                return opened;
        }

        return std::nullopt;
    }

    // Audio must keep flowing whatever the window does.
    void expectAudioRuns()
    {
        const auto before = audio->getBlockCount();
        const auto advanced = pumpUntil ([&] { return audio->getBlockCount() >= before + 10; });
        EXPECT_TRUE (advanced) << "the audio callback stalled";
    }

    XSession x;
    TestSoundFolder sounds;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<AudioCallbackThread> audio;
    std::unique_ptr<HostWindow> window;
    std::vector<XSession::Window> desktopBefore;
};
} // namespace

TEST_F (EditorWindow, OpensAtItsFixedSizeWhileAudioRuns)
{
    auto* editor = openWindow();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (std::pair (editor->getWidth(), editor->getHeight()), std::pair (editorWidth, editorHeight));
    EXPECT_FALSE (editor->isResizable()) << "the plug-in offers the host a resizable view";

    expectAudioRuns();
    EXPECT_GT (audio->getPeak(), 0.0f) << "the held note stayed silent: the loaded sounds did not play";

    closeWindow();
    expectAudioRuns();
    EXPECT_TRUE (getPluginTopLevelWindows().empty());
}

TEST_F (EditorWindow, ClosesAndOpensAgainTwentyTimes)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        auto* editor = openWindow();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (std::pair (editor->getWidth(), editor->getHeight()), std::pair (editorWidth, editorHeight));

        // Some rounds close at once, others after the window's timers have run.
        pumpFor (round % 3 == 0 ? 0 : 150);
        closeWindow();
        EXPECT_EQ (plugin->getInstance().getActiveEditor(), nullptr);
    }

    expectAudioRuns();
    EXPECT_TRUE (pumpUntil ([&] { return getPluginTopLevelWindows().empty(); }))
        << "the plug-in left windows on screen";
}

// The corner buttons' tooltips are the only place that says how many targets a
// corner holds: pointing at one brings its text up beside the pointer, in the
// plug-in's window, and pointing away takes it down.
TEST_F (EditorWindow, PointingAtACornerButtonShowsItsTooltip)
{
    ASSERT_NE (openWindow(), nullptr);

    // A user's first click in the window makes the plug-in the active application,
    // the only one whose tooltips the framework shows.
    x.click (toScreen (bareBackdrop));
    pumpFor (300);

    // Right of the button and below the pointer: the button's own highlight stays outside.
    const auto pointer = toScreen (topLeftCornerButtonCentre);
    const juce::Rectangle<int> besideThePointer (pointer.x + 22, pointer.y, 600, 120);
    const auto before = x.grab (besideThePointer);

    // The text is long: it wraps to more than one line of a wide box.
    x.moveMouse (pointer);
    juce::Rectangle<int> tip;
    pumpUntil (
        [&] {
            tip = changedArea (before, x.grab (besideThePointer));
            return tip.getWidth() >= 200 && tip.getHeight() >= 30;
        });

    EXPECT_GE (tip.getWidth(), 200) << "no tooltip showed beside the corner button: " << tip.toString();
    EXPECT_GE (tip.getHeight(), 30) << "no tooltip showed beside the corner button: " << tip.toString();
    EXPECT_LE (tip.getX(), 20) << "the tooltip is not beside the pointer";
    EXPECT_LE (tip.getY(), 20) << "the tooltip is not beside the pointer";
    EXPECT_TRUE (getPluginTopLevelWindows().empty()) << "the tooltip opened a desktop window of its own";

    x.moveMouse (toScreen (bareBackdrop));
    EXPECT_TRUE (pumpUntil ([&] { return changedArea (before, x.grab (besideThePointer)).isEmpty(); }))
        << "the tooltip stayed after the pointer left";
}

// Without a desktop file dialog, LOAD brings up the framework's own chooser,
// which is modal: it must show at a usable size where the user looks, over
// the plug-in's window, and closing it must give the window back.
TEST_F (EditorWindow, LoadOpensAUsableChooserAndEscapeGivesTheWindowBack)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed: the chooser is its window, not the framework's";

    ASSERT_NE (openWindow(), nullptr);
    const auto editorArea = getEditorScreenBounds();
    const auto load = toScreen (firstLoadButtonCentre);
    x.moveMouse (load);
    pumpFor (300);
    const auto before = x.grab (editorArea);

    x.click (load);
    juce::Rectangle<int> chooser;
    pumpUntil ([&] {
        chooser = changedArea (before, x.grab (editorArea));
        return chooser.getWidth() >= smallestChooserSide && chooser.getHeight() >= smallestChooserSide;
    });
    EXPECT_GE (chooser.getWidth(), smallestChooserSide) << "LOAD showed no chooser over the window";
    EXPECT_GE (chooser.getHeight(), smallestChooserSide) << "LOAD showed no chooser over the window";
    EXPECT_TRUE (getPluginTopLevelWindows().empty()) << "the chooser opened as a desktop window of its own";

    x.pressKey ("Escape");
    EXPECT_TRUE (pumpUntil ([&] { return changedArea (before, x.grab (editorArea)).isEmpty(); }))
        << "Escape did not close the chooser";

    // The window takes input again: the help button opens its menu.
    EXPECT_TRUE (clickForNewPluginWindow (toScreen (helpButtonCentre)).has_value()) << "the window stayed blocked";
    x.pressKey ("Escape");
    pumpFor (200);
    expectAudioRuns();
}

// The corner box and the manual are desktop windows of the plug-in's own that
// can outlive the editor. Whatever is left of them after the host closes the
// window must still be safe to use and to close, and must not hold a later
// window's input hostage. Both are modal, so they are never open together: a
// click beside an open box closes it, and the manual blocks the corner buttons.
enum class OpenWhenClosed
{
    cornerBox,
    manualOverCornerButton
};

class EditorWindowClosing : public EditorWindow, public ::testing::WithParamInterface<OpenWhenClosed>
{
};

TEST_P (EditorWindowClosing, LeavesNothingThatBreaksTheNextWindow)
{
    ASSERT_NE (openWindow(), nullptr);

    const auto cornerBox = clickForNewPluginWindow (toScreen (topLeftCornerButtonCentre));
    ASSERT_TRUE (cornerBox.has_value()) << "the corner button opened no box";
    EXPECT_GE (cornerBox->bounds.getWidth(), 380);
    EXPECT_GE (cornerBox->bounds.getHeight(), 520);

    if (GetParam() == OpenWhenClosed::manualOverCornerButton)
    {
        // The help button's menu (the box gives way), then its only item.
        const auto menu = clickForNewPluginWindow (toScreen (helpButtonCentre));
        ASSERT_TRUE (menu.has_value()) << "the help button opened no menu";
        const auto manual = clickForNewPluginWindow (menu->bounds.getCentre());
        ASSERT_TRUE (manual.has_value()) << "the menu item opened no manual";
        // No window manager runs here: the top-level window is the manual's own, and its size is
        // what a window manager would be asked to frame.
        EXPECT_EQ (std::pair (manual->bounds.getWidth(), manual->bounds.getHeight()),
                   std::pair (manualWidth, manualHeight));

        // Behind the manual, ask for the corner box again.
        x.click (toScreen (topLeftCornerButtonCentre));
        pumpFor (300);
    }

    const auto openWhenClosed = getPluginTopLevelWindows().size();
    EXPECT_GE (openWhenClosed, 1u);
    closeWindow();
    pumpFor (300);
    expectAudioRuns();

    // Use what stayed: click down the switch column of a box, then Escape.
    for (const auto& leftover : getPluginTopLevelWindows())
    {
        for (int y = 60; y < leftover.bounds.getHeight() - 20; y += 24)
        {
            x.click (leftover.bounds.getPosition() + juce::Point<int> (40, y));
            pumpFor (30);
        }
    }

    for (int i = 0; i < 4 && ! getPluginTopLevelWindows().empty(); ++i)
    {
        x.pressKey ("Escape");
        pumpFor (300);
    }

    EXPECT_TRUE (pumpUntil ([&] { return getPluginTopLevelWindows().empty(); }))
        << "windows of the closed editor stayed on screen (" << openWhenClosed << " were open when it closed)";
    expectAudioRuns();

    // A new window takes input at once: its help button opens the menu.
    ASSERT_NE (openWindow(), nullptr);
    EXPECT_TRUE (clickForNewPluginWindow (toScreen (helpButtonCentre)).has_value()) << "the reopened window does not take input";
    x.pressKey ("Escape");
    pumpFor (200);
    closeWindow();
    expectAudioRuns();
}

INSTANTIATE_TEST_SUITE_P (WithPluginWindowsOpen, EditorWindowClosing,
                          ::testing::Values (OpenWhenClosed::cornerBox, OpenWhenClosed::manualOverCornerButton),
                          [] (const ::testing::TestParamInfo<OpenWhenClosed>& param) {
                              return param.param == OpenWhenClosed::cornerBox ? std::string ("CornerBox") : std::string ("ManualOverCornerButton");
                          });
