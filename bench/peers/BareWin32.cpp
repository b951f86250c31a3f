// SPDX-License-Identifier: MIT
// Peer for the Windows build: a bare program that shows the same message box.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    MessageBoxW(nullptr, L"\x3053\x306E\x30A2\x30D7\x30EA\x306F\x4E8C\x91CD\x8D77\x52D5\x3067\x304D\x307E\x305B\x3093",
                L"bare-win32", MB_OK | MB_ICONINFORMATION);
    return 0;
}
