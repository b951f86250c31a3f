// A plain Win32 program guarded by the library: the first copy shows a
// window, which carries the guard's mark; a later one hands its command line
// to it and ends with the status the first copy's handler returned.
//     win32-example [ARGUMENT...]   (EXAMPLE_NAME: the instance name)
// The first copy prints "request COUNT folder=HEX token=HEX :HEX..." for each
// request (folder, activation token, arguments), every string (UTF-8)
// hex-encoded, and answers with COUNT + 10.
#include <OneInstance/Instance.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}

LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// Made before the guard decides, so that the first copy's own window carries
// its mark; a later copy never shows it.
HWND MakeWindow(const std::string& title)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"Win32ExampleWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, Wide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 320, 160, nullptr, nullptr, module, nullptr);
    CreateWindowExW(0, L"STATIC", L"The first copy", WS_CHILD | WS_VISIBLE, 10, 10, 280, 20, window, nullptr, module,
                    nullptr);
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("EXAMPLE_NAME");
    const std::string name = env && *env ? env : "org.example.Win32Example";
    HWND window = MakeWindow(name);
    oneinstance::Options options;
    options.Window = window;
    oneinstance::Instance instance(name, options);
    if (instance.GetRole() == oneinstance::Role::Secondary) {
        DestroyWindow(window);
        const oneinstance::Result r = instance.HandOver(argc, argv);
        if (!r.Delivered) {
            std::fprintf(stderr, "win32-example: not delivered: %s\n", r.Error.c_str());
            return 1;
        }
        std::printf("delivered %d\n", r.ExitStatus);
        return r.ExitStatus;
    }
    if (!instance.Error().empty()) std::fprintf(stderr, "win32-example: %s\n", instance.Error().c_str());

    instance.OnRequest([window](const oneinstance::Request& r) {
        // The later copy passed its foreground right to this process before
        // it asked: the window may take the foreground now.
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
        // QUIRK: Wine (8.0) makes a window the foreground window without
        // moving it to the top of the z-order, as Windows does.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        std::string line = "request " + std::to_string(r.Arguments.size()) + " folder=" + Hex(r.Folder) +
                           " token=" + Hex(r.ActivationToken);
        for (const std::string& a : r.Arguments) line += " :" + Hex(a);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return static_cast<int>(r.Arguments.size()) + 10;
    });
    ShowWindow(window, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
