// SPDX-License-Identifier: MIT
// Window properties and posted messages on X11.
//
// A property is an X property of type CARDINAL (format 32) named like the
// Win32 one. No request on a window that has gone can raise an X error in
// the application: each is trapped, and the call fails instead.
//
// Without an X server (a toolkit on Wayland) no server keeps properties for
// other processes to read: they are this process's own, in a table.
#include <windows.h>

#include "X11Support.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace winapi {

namespace {

thread_local DWORD gLastError = ERROR_SUCCESS;

Window Xid(HWND w)
{
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(w));
}

// Property names are atoms: on Windows at most 255 characters, and the X
// protocol could not even carry a name beyond 65535 bytes.
constexpr std::size_t kMaxPropertyName = 255;

bool IsNameUsable(LPCSTR name)
{
    return name && *name && strnlen(name, kMaxPropertyName + 1) <= kMaxPropertyName;
}

std::map<std::pair<HWND, std::string>, HANDLE>& OwnProperties()
{
    static std::map<std::pair<HWND, std::string>, HANDLE> properties;
    return properties;
}

}  // namespace

DWORD GetLastError()
{
    return gLastError;
}

void SetLastError(DWORD code)
{
    gLastError = code;
}

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!x11::SendMessageEvent(Xid(window), {msg, wParam, lParam})) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SetPropA(HWND window, LPCSTR name, HANDLE data)
{
    if (!window || !IsNameUsable(name)) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Display* d = x11::GetDisplay();
    // The value is the low 32 bits.
    if (!d) {
        OwnProperties()[{window, name}] =
            reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(data) & 0xFFFFFFFFu);
        return TRUE;
    }
    const long value = static_cast<long>(reinterpret_cast<std::uintptr_t>(data) & 0xFFFFFFFFu);
    const int error = x11::Trapped([&] {
        XChangeProperty(d, Xid(window), x11::InternAtom(name), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        // The error, if any, comes with the reply.
        XSync(d, False);
    });
    if (error) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetPropA(HWND window, LPCSTR name)
{
    if (!window || !IsNameUsable(name)) return nullptr;
    if (!x11::GetDisplay()) {
        const auto it = OwnProperties().find({window, name});
        return it == OwnProperties().end() ? nullptr : it->second;
    }
    unsigned long value = 0;
    // A name nobody ever interned is on no window; asking does not intern it.
    const Atom property = x11::AtomIfExists(name);
    if (property == None || !x11::GetCardinal(Xid(window), property, value)) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

HANDLE RemovePropA(HWND window, LPCSTR name)
{
    HANDLE old = GetPropA(window, name);
    Display* d = old ? x11::GetDisplay() : nullptr;
    if (old && !d) OwnProperties().erase({window, name});
    if (!d) return old;
    x11::Trapped([&] { XDeleteProperty(d, Xid(window), x11::AtomIfExists(name)); });
    XFlush(d);
    return old;
}

}  // namespace winapi
