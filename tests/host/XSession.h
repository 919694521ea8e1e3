#pragma once

// A second connection to the X server the tests run on: it sees the windows
// as the server does and clicks and types through XTest, the way a user's
// input arrives, so it reaches windows of a plug-in whose components this
// process cannot touch.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace tavrolith::test
{
class XSession
{
public:
    XSession();
    ~XSession();

    // False when there is no display or the server lacks XTest.
    bool isOpen() const noexcept;

    struct Window
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds; // on screen

        bool operator== (const Window& other) const { return id == other.id; }
    };

    // The top-level windows that are shown, in the server's stacking order.
    std::vector<Window> getShownTopLevelWindows();

    void moveMouse (juce::Point<int> screenPosition);
    void click (juce::Point<int> screenPosition);
    void pressKey (const char* keySymbolName);

    // What the screen shows in that area, as the server composed it.
    juce::Image grab (juce::Rectangle<int> screenArea);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace tavrolith::test
