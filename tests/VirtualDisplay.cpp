#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace tavrolith::test
{
namespace
{
// A bare X server with no window manager has never heard of the window-manager
// atoms, and the framework asks for some of them only if they already exist; a
// window it then opens queries its state with atom 0 and the server's error ends
// the process. Creating the atoms first, on a connection that stays open until
// the tests end (so the server does not reset and forget them), avoids that.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS",
                                  "WM_TAKE_FOCUS",
                                  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",
                                  "WM_CHANGE_STATE",
                                  "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};
} // namespace

std::shared_ptr<void> prepareVirtualDisplay()
{
    return std::make_shared<WindowManagerAtoms>();
}
} // namespace tavrolith::test
