#pragma once
// The control window drawn with the system's own controls: a top-level window with a push
// button, two edits with their labels, the two pictures, a status bar, and the notification
// icon; the system's messages are reported to the window's logic (app/ControlPanel.h).

#include "app/ControlPanel.h"
#include "app/Desktop.h"

#include <windows.h>

#include <memory>
#include <string>

namespace zelta::app {

class Win32Picture;

class Win32ControlWindow final : public ControlView, public ProgramWindow {
public:
    Win32ControlWindow(UiThread& ui, SharedSettings& settings, ControlWindowOptions options = {});
    ~Win32ControlWindow() override;
    Win32ControlWindow(const Win32ControlWindow&) = delete;
    Win32ControlWindow& operator=(const Win32ControlWindow&) = delete;

    HWND handle() const { return window_; }

    // ProgramWindow
    ControlPanel& panel() override { return *panel_; }
    void showCentred() override;

    // ControlView
    void setCaption(const std::string& caption) override;
    void setButtonCaption(const std::string& caption) override;
    std::string portText() const override;
    void setIpLine(const std::string& line) override;
    void setVersion(const std::string& version) override;
    void showBox(const std::string& title, BoxIcon icon, const std::string& text) override;
    bool notificationIconShown() const override { return iconShown_; }
    void hideIntoNotificationArea() override;
    void restoreToForeground() override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void buildControls();
    HWND child(const wchar_t* kind, const std::wstring& text, DWORD style, int id, int left,
               int top, int width, int height, HFONT font);
    void layoutPanes();
    void placeIcon();
    void paint();
    int px(int designPixels) const;

    UINT dpi_ = 96;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT buttonFont_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HBRUSH white_ = nullptr;
    HWND button_ = nullptr;
    HWND hostEdit_ = nullptr;
    HWND portEdit_ = nullptr;
    HWND statusBar_ = nullptr;
    std::unique_ptr<Win32Picture> pda_;
    std::unique_ptr<Win32Picture> logo_;
    std::wstring versionText_;
    UINT taskbarCreated_ = 0;
    bool iconShown_ = false;

    // Last, so that it goes first: the watcher writes its history while the window exists.
    std::unique_ptr<ControlPanel> panel_;
};

} // namespace zelta::app
