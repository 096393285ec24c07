// The program's toolkit on Windows: the system's own controls (user32, comctl32, shell32).

#include "app/Desktop.h"

#include "app/win32/ControlWindow.h"
#include "app/win32/Win32Text.h"

#include <commctrl.h>

#include <stdexcept>

namespace zelta::app {

namespace {

constexpr wchar_t wakeupClass[] = L"ZeltaMobileServerWakeup";
constexpr UINT wakeMessage = WM_APP + 2;

// A wake is a message posted to a message-only window of its own, which the event loop (or a
// message box's) delivers on the UI thread. Destroying the window drops a message still
// posted to it.
class Win32Wakeup final : public UiWakeup {
public:
    explicit Win32Wakeup(std::function<void()> onUiThread) : onUiThread_(std::move(onUiThread)) {
        window_ = CreateWindowExW(0, wakeupClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (!window_)
            throw std::runtime_error("The UI thread's wakeup window could not be created");
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Win32Wakeup() override { DestroyWindow(window_); }
    Win32Wakeup(const Win32Wakeup&) = delete;
    Win32Wakeup& operator=(const Win32Wakeup&) = delete;

    void wake() override { PostMessageW(window_, wakeMessage, 0, 0); }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == wakeMessage) {
            if (auto* self =
                    reinterpret_cast<Win32Wakeup*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                self->onUiThread_();
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

private:
    std::function<void()> onUiThread_;
    HWND window_ = nullptr;
};

UINT boxFlags(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Error:
        return MB_OK | MB_ICONERROR;
    case BoxIcon::Warning:
        return MB_OK | MB_ICONWARNING;
    case BoxIcon::Information:
        return MB_OK | MB_ICONINFORMATION;
    case BoxIcon::None:
        break;
    }
    return MB_OK;
}

class Win32Desktop final : public Desktop {
public:
    Win32Desktop() {
        // Drawn at the screen's resolution; the manifest says so too, this covers a program
        // started without it.
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = &Win32Wakeup::procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = wakeupClass;
        RegisterClassExW(&kind);
    }

    std::unique_ptr<UiWakeup> wakeup(std::function<void()> onUiThread) override {
        return std::make_unique<Win32Wakeup>(std::move(onUiThread));
    }
    std::unique_ptr<ProgramWindow> controlWindow(SharedSettings& settings) override {
        auto window = std::make_unique<Win32ControlWindow>(*this, settings);
        main_ = window->handle();
        return window;
    }
    void showBox(const std::string& title, BoxIcon icon, const std::string& text) override {
        MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(),
                    boxFlags(icon) | MB_SETFOREGROUND);
    }
    int run() override {
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Tab and Shift+Tab between the edits and the button, as in a dialog.
            if (main_ && IsWindow(main_) && IsDialogMessageW(main_, &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    }
    void quit(int status) override { PostQuitMessage(status); }

private:
    HWND main_ = nullptr;
};

} // namespace

std::unique_ptr<Desktop>
Desktop::open(int&, char**, std::function<void(const std::string&, const std::string&)>) {
    return std::make_unique<Win32Desktop>();
}

} // namespace zelta::app
