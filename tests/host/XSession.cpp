/*
 * Opens a second X display connection at construction, notes whether the server has XTest, and
 * uses it to list shown top-level windows, fake pointer and key input, and read back screen
 * pixels. The private Connection holds the display pointer and XTest flag that every method reads;
 * input calls do nothing unless both are present, while listing and grabbing need only the
 * display. Each input call ends with XSync, so the server has handled the events before the call
 * returns.
 */
#include "host/XSession.h"

// After the framework's headers: Xlib defines macros that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tavrolith::test
{
namespace
{
// The framework leaves X error handling to the application when it is not one
// of its own, as a host's is not; without a handler Xlib ends the process on
// the first refused request, such as a window-manager property asked of a
// display that has no window manager.
int ignoreXError (Display*, XErrorEvent*)
{
    // Returning zero lets a refused request just fail, so callers see it only through that call's
    // own result.
    return 0;
}

bool isShown (const XWindowAttributes& attributes)
{
    // InputOnly windows have no pixels, and unmapped ones are not on screen, so both are left out.
    return attributes.map_state == IsViewable && attributes.c_class == InputOutput;
}

juce::Colour toColour (const XImage& image, unsigned long pixel)
{
    // The virtual display's 24-bit visual: eight bits each, red highest.
    const auto channel = [pixel] (unsigned long mask, int shift) { return (juce::uint8) ((pixel & mask) >> shift); };
    // Example: pixel 0x336699 gives red 0x33, green 0x66, blue 0x99.
    return { channel (image.red_mask, 16), channel (image.green_mask, 8), channel (image.blue_mask, 0) };
}
} // namespace

struct XSession::Connection
{
    Display* display = nullptr;
    bool hasXTest = false;
};

XSession::XSession() : connection (std::make_unique<Connection>())
{
    // The handler is process-wide and set before the first request, so no refused request can end
    // the process.
    XSetErrorHandler (ignoreXError);
    connection->display = XOpenDisplay (nullptr);

    if (connection->display != nullptr)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Only the extension's presence is kept; the version and base numbers are discarded.
        connection->hasXTest = XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor) != 0;
    }
}

XSession::~XSession()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool XSession::isOpen() const noexcept
{
    return connection->display != nullptr && connection->hasXTest;
}

std::vector<XSession::Window> XSession::getShownTopLevelWindows()
{
    std::vector<Window> shown;
    auto* display = connection->display;

    if (display == nullptr)
        return shown;

    XSync (display, False);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    // Zero means the query failed, and an empty list is returned; children come back bottom to
    // top.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return shown;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        // A window gone since the query fails here and is skipped, the error being ignored.
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && isShown (attributes))
            shown.push_back ({ children[i], { attributes.x, attributes.y, attributes.width, attributes.height } });
    }

    if (children != nullptr)
        XFree (children);

    return shown;
}

void XSession::moveMouse (juce::Point<int> screenPosition)
{
    if (! isOpen())
        return;

    // Screen -1 is the current screen; CurrentTime sends the event without delay.
    XTestFakeMotionEvent (connection->display, -1, screenPosition.x, screenPosition.y, CurrentTime);
    XSync (connection->display, False);
}

void XSession::click (juce::Point<int> screenPosition)
{
    if (! isOpen())
        return;

    auto* display = connection->display;
    XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
    // Press then release, a single left click where the pointer was just moved.
    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
}

void XSession::pressKey (const char* keySymbolName)
{
    if (! isOpen())
        return;

    auto* display = connection->display;
    const auto code = XKeysymToKeycode (display, XStringToKeysym (keySymbolName));

    // A name with no keysym, or a keysym on no key of the keyboard, gives code 0 and sends
    // nothing.
    if (code == 0)
        return;

    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
}

juce::Image XSession::grab (juce::Rectangle<int> screenArea)
{
    auto* display = connection->display;

    if (display == nullptr || screenArea.isEmpty())
        return {};

    // AllPlanes with ZPixmap returns each pixel whole, ready for toColour's masks.
    auto* image = XGetImage (display, DefaultRootWindow (display), screenArea.getX(), screenArea.getY(),
                             (unsigned int) screenArea.getWidth(), (unsigned int) screenArea.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false);

    for (int y = 0; y < screenArea.getHeight(); ++y)
    {
        for (int x = 0; x < screenArea.getWidth(); ++x)
        {
            result.setPixelAt (x, y, toColour (*image, XGetPixel (image, x, y)));
        }
    }

    XDestroyImage (image);
    return result;
}
} // namespace tavrolith::test
