// Plays the operator at the installed program's window, from inside the same Wine (or Windows)
// session: zelta-window-probe COMMAND...
//   texts           prints the window's texts, one "name=value" line each
//   press [PORT]    types PORT into the port edit (if given) and clicks the real button
//   box TITLE       waits for a message box of that title, prints its text, presses its OK
//   close           closes the window as its close button does
//   shot FILE.bmp   saves a picture of the window as the screen shows it
// Each command waits up to 30 s for the window (and the box); exit status 0 when done, 1 when
// not found, 2 for a wrong command line.

#include "platform/windows/WideText.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using zelta::platform::utf8;
using zelta::platform::wide;

namespace {

constexpr int tries = 300; // of 100 ms

HWND findWindow() {
    for (int i = 0; i < tries; ++i) {
        if (HWND window = FindWindowW(L"TFrmPrincipal", nullptr); window && IsWindowVisible(window))
            return window;
        Sleep(100);
    }
    return nullptr;
}

std::string textOf(HWND window) {
    wchar_t buffer[1024] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK,
                        5000, nullptr);
    return utf8(buffer);
}

// The status bar's panes live in the program's memory: the text is fetched through a buffer
// allocated there.
std::string paneText(HWND statusBar, int part) {
    DWORD processId = 0;
    GetWindowThreadProcessId(statusBar, &processId);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return "?";
    constexpr SIZE_T size = 1024 * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    std::wstring text(1024, L'\0');
    if (remote) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part),
                            reinterpret_cast<LPARAM>(remote), SMTO_BLOCK, 5000, &ignored);
        SIZE_T read = 0;
        ReadProcessMemory(process, remote, text.data(), size - sizeof(wchar_t), &read);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    text.resize(wcsnlen(text.c_str(), text.size()));
    return utf8(text);
}

struct Controls {
    std::vector<HWND> edits, labels, buttons;
    HWND statusBar = nullptr;
};

// A named CALLBACK, not a lambda: on 32-bit Windows the system calls it as __stdcall, which a
// lambda's function pointer is not.
BOOL CALLBACK collectControl(HWND child, LPARAM data) {
    auto& controls = *reinterpret_cast<Controls*>(data);
    wchar_t kind[64] = {};
    GetClassNameW(child, kind, 64);
    const std::wstring name = kind;
    if (_wcsicmp(name.c_str(), L"Edit") == 0)
        controls.edits.push_back(child);
    else if (_wcsicmp(name.c_str(), L"Static") == 0)
        controls.labels.push_back(child);
    else if (_wcsicmp(name.c_str(), L"Button") == 0)
        controls.buttons.push_back(child);
    else if (_wcsicmp(name.c_str(), STATUSCLASSNAMEW) == 0)
        controls.statusBar = child;
    return TRUE;
}

Controls controlsOf(HWND window) {
    Controls found;
    EnumChildWindows(window, collectControl, reinterpret_cast<LPARAM>(&found));
    return found;
}

int texts(HWND window) {
    auto controls = controlsOf(window);
    std::printf("caption=%s\n", textOf(window).c_str());
    for (auto* button : controls.buttons)
        std::printf("button=%s\n", textOf(button).c_str());
    for (auto* label : controls.labels)
        std::printf("label=%s\n", textOf(label).c_str());
    for (auto* edit : controls.edits)
        std::printf("edit=%s\n", textOf(edit).c_str());
    if (controls.statusBar)
        for (int part = 0; part < 4; ++part)
            std::printf("pane%d=%s\n", part, paneText(controls.statusBar, part).c_str());
    return 0;
}

int press(HWND window, const char* port) {
    auto controls = controlsOf(window);
    if (controls.buttons.empty() || controls.edits.size() < 2)
        return 1;
    if (port) {
        auto text = wide(port);
        SendMessageTimeoutW(controls.edits[1], WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(text.c_str()), SMTO_BLOCK, 5000, nullptr);
    }
    // Posted: a failing press shows a box, which would hold a sent click until it is closed.
    PostMessageW(controls.buttons[0], BM_CLICK, 0, 0);
    return 0;
}

int box(const char* title) {
    const auto wanted = wide(title);
    for (int i = 0; i < tries; ++i) {
        if (HWND dialog = FindWindowW(L"#32770", wanted.c_str())) {
            // The message is the dialog's static text with id 0xFFFF.
            HWND message = GetDlgItem(dialog, 0xFFFF);
            std::printf("%s\n", message ? textOf(message).c_str() : "");
            std::fflush(stdout);
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}

int shot(HWND window, const char* file) {
    SetForegroundWindow(window);
    Sleep(500);
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ before = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    BITMAPFILEHEADER header{0x4D42, headers + imageSize, 0, 0, headers};
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), imageSize);
    SelectObject(memory, before);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
    if (command == "box")
        return argc == 3 ? box(argv[2]) : 2;
    HWND window = findWindow();
    if (!window) {
        std::fprintf(stderr, "zelta-window-probe: no ZeltaMobileServer window\n");
        return 1;
    }
    if (command == "texts")
        return texts(window);
    if (command == "press")
        return press(window, argc > 2 ? argv[2] : nullptr);
    if (command == "close")
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == "shot" && argc == 3)
        return shot(window, argv[2]);
    return 2;
}
