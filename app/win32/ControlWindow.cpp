/*
 * Builds a fixed-size top-level window with the Win32 API, laid out in 96-dots-per-inch design
 * units scaled to the system's DPI: two edits with labels, a button, a four-pane status bar, two
 * pictures painted on the background, and an icon in the notification area. The static procedure
 * finds the object through the window's user data and forwards messages to handle only once panel_
 * exists. Handle turns painting, clicks, showing, minimising, closing and icon clicks into calls
 * on the ControlPanel. The setters and showBox change what the window shows, and the destructor
 * undoes construction in reverse.
 */
#include "app/win32/ControlWindow.h"

#include "app/win32/Picture.h"
#include "app/win32/ResourceIds.h"
#include "app/win32/Win32Text.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zelta::app {

namespace {

// The same name both registers the class and creates the window.
constexpr wchar_t windowClass[] = L"TFrmPrincipal";
// The button's control id, reported in the low word of WM_COMMAND's w; the edits get id 0.
constexpr int buttonId = 1001;
// A message in the application's private range; the shell sends it for the icon, with the mouse
// message in l's low word.
constexpr UINT iconMessage = WM_APP + 1;
// Names the icon in both the add and the delete calls to the shell.
constexpr UINT iconId = 1;

// The layout's design, at 96 dots per inch: left, top, width, height.
struct Bounds {
    int left, top, width, height;
};
constexpr Bounds buttonBounds{8, 8, 87, 72};
constexpr Bounds hostBounds{101, 20, 116, 21};
constexpr Bounds portBounds{101, 59, 116, 21};
// Negative tops place the pictures partly above the client area, so their upper rows fall outside
// it.
constexpr Bounds pdaBounds{242, -10, 98, 110};
constexpr Bounds logoBounds{323, -17, 103, 122};
constexpr Bounds statusBounds{0, 89, 439, 19};
// The client area, not the outer window; the frame is added in the constructor.
constexpr int clientWidth = 439;
constexpr int clientHeight = 108;
// The status bar's panes: "IP" 18 wide, the IP line the rest, "Versão" 40, the version 94.
constexpr int ipCaptionWidth = 18;
constexpr int versionCaptionWidth = 40;
constexpr int versionWidth = 94;
constexpr wchar_t versionCaption[] = L"Vers\u00e3o";

// A negative height asks for the character height in pixels, points times DPI over 72: 8 points at
// 96 DPI gives MulDiv(8, 96, 72) = 11, and at 144 DPI gives 16.
HFONT tahoma(int points, UINT dpi, bool bold) {
    return CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0,
                       bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

void registerClass() {
    // The static local registers the class once per process; a failed registration is remembered,
    // and every later call throws.
    static const bool registered = [] {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.style = CS_HREDRAW | CS_VREDRAW;
        // Messages sent during CreateWindowExW, before the swap in the constructor, go to the
        // default procedure.
        kind.lpfnWndProc = DefWindowProcW; // replaced once the window knows its object
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        kind.lpszClassName = windowClass;
        return RegisterClassExW(&kind) != 0;
    }();
    if (!registered)
        throw std::runtime_error("The control window's class could not be registered");
}

} // namespace

Win32ControlWindow::Win32ControlWindow(UiThread& ui, SharedSettings& settings,
                                       ControlWindowOptions options)
    : dpi_(GetDpiForSystem()) {
    registerClass();
    font_ = tahoma(8, dpi_, false);
    buttonFont_ = tahoma(12, dpi_, true);
    white_ = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A failed load leaves a null handle; the destructor checks for it before destroying.
    bigIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ZELTA_ICON_APP), IMAGE_ICON,
                                             GetSystemMetricsForDpi(SM_CXICON, dpi_),
                                             GetSystemMetricsForDpi(SM_CYICON, dpi_), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(ZELTA_ICON_APP), IMAGE_ICON,
        GetSystemMetricsForDpi(SM_CXSMICON, dpi_), GetSystemMetricsForDpi(SM_CYSMICON, dpi_), 0));

    // A fixed single border with the system menu, minimise and close, no maximise.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // Client size in device pixels; AdjustWindowRectExForDpi grows it by the caption and borders,
    // so the client area comes out at exactly the design size (439 x 108 at 96 DPI).
    RECT frame{0, 0, px(clientWidth), px(clientHeight)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi_);
    window_ = CreateWindowExW(0, windowClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, nullptr);
    if (!window_)
        throw std::runtime_error("The control window could not be created (error " +
                                 std::to_string(GetLastError()) + ")");
    // The object pointer must be stored before the procedure is swapped, so that procedure can
    // find it; until panel_ is set it still defers to the default.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

    buildControls();
    // Returns 0 on failure, which handle checks before comparing.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    placeIcon();

    // Made last: procedure forwards nothing to handle until panel_ is set, so no panel call
    // reaches a half-built window.
    panel_ = std::make_unique<ControlPanel>(*this, ui, settings, std::move(options));
}

Win32ControlWindow::~Win32ControlWindow() {
    // The panel goes first; with panel_ null, procedure sends any later message to the default.
    panel_.reset();
    if (iconShown_) {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = window_;
        icon.uID = iconId;
        Shell_NotifyIconW(NIM_DELETE, &icon);
    }
    // Cleared before DestroyWindow, so messages during destruction no longer reach this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    // Fonts are deleted only after the window and its controls, which were given them with
    // WM_SETFONT, are destroyed.
    DeleteObject(font_);
    DeleteObject(buttonFont_);
    if (bigIcon_)
        DestroyIcon(bigIcon_);
    if (smallIcon_)
        DestroyIcon(smallIcon_);
}

int Win32ControlWindow::px(int designPixels) const {
    // Rounds half away from zero: 87 design pixels become 109 at 120 DPI (108.75) and 131 at 144
    // DPI (130.5).
    return static_cast<int>(std::lround(designPixels * (dpi_ / 96.0)));
}

HWND Win32ControlWindow::child(const wchar_t* kind, const std::wstring& text, DWORD style, int id,
                               int left, int top, int width, int height, HFONT font) {
    // For a child window the HMENU slot carries the control id; WM_SETFONT is sent with FALSE
    // because the new control has not been drawn yet.
    HWND made = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, px(left),
                                px(top), px(width), px(height), window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    if (!made)
        throw std::runtime_error("A control of the window could not be created (error " +
                                 std::to_string(GetLastError()) + ")");
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return made;
}

void Win32ControlWindow::buildControls() {
    // Each edit has its label just above it; the labels are as high as the font's line.
    HDC dc = GetDC(window_);
    // The font is selected only to measure its line height; the previous object is put back before
    // the DC is released.
    HGDIOBJ before = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(window_, dc);
    const int labelHeight = metrics.tmHeight;
    auto labelAbove = [&](const Bounds& edit, const wchar_t* text) {
        // Both labels are the host edit's width plus 20 and end 3 design pixels above their edit:
        // with a 13-pixel line at 96 DPI, the host label's top is 20 - 3 - 13 = 4.
        HWND label =
            CreateWindowExW(0, WC_STATICW, text, WS_CHILD | WS_VISIBLE | SS_LEFT, px(edit.left),
                            px(edit.top) - px(3) - labelHeight, px(hostBounds.width) + px(20),
                            labelHeight, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    };

    // Tab order is creation order: host name, port, button.
    labelAbove(hostBounds, L"IP ou Nome do Servidor");
    hostEdit_ = child(WC_EDITW, L"localhost", WS_TABSTOP | ES_AUTOHSCROLL, 0, hostBounds.left,
                      hostBounds.top, hostBounds.width, hostBounds.height, font_);
    // The sunken edge is added after creation; the SWP_FRAMECHANGED call below makes the new frame
    // take effect.
    SetWindowLongPtrW(hostEdit_, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    labelAbove(portBounds, L"Porta do Servidor");
    portEdit_ = child(WC_EDITW, L"211", WS_TABSTOP | ES_AUTOHSCROLL, 0, portBounds.left,
                      portBounds.top, portBounds.width, portBounds.height, font_);
    SetWindowLongPtrW(portEdit_, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    for (HWND edit : {hostEdit_, portEdit_})
        SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // Created without text; setButtonCaption supplies it.
    button_ = child(WC_BUTTONW, L"", WS_TABSTOP | BS_PUSHBUTTON, buttonId, buttonBounds.left,
                    buttonBounds.top, buttonBounds.width, buttonBounds.height, buttonFont_);

    // Flat along the bottom edge, without borders or a size grip; placed, not docked.
    statusBar_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, L"",
        WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
        px(statusBounds.left), px(statusBounds.top), px(statusBounds.width),
        px(statusBounds.height), window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // A tab before the text centres it, two align it right.
    SendMessageW(statusBar_, SB_SETTEXTW, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(L"\t\tIP"));
    // The parts must exist before pane 2 can take its caption.
    layoutPanes();
    SendMessageW(statusBar_, SB_SETTEXTW, 2 | SBT_NOBORDERS,
                 reinterpret_cast<LPARAM>(versionCaption));

    // Right and bottom are computed in design units before scaling; for the handheld picture that
    // is 242 to 340 across and -10 to 100 down.
    RECT pda{px(pdaBounds.left), px(pdaBounds.top), px(pdaBounds.left + pdaBounds.width),
             px(pdaBounds.top + pdaBounds.height)};
    pda_ = std::make_unique<Win32Picture>(ZELTA_PICTURE_PDA, pda);
    RECT logo{px(logoBounds.left), px(logoBounds.top), px(logoBounds.left + logoBounds.width),
              px(logoBounds.top + logoBounds.height)};
    logo_ = std::make_unique<Win32Picture>(ZELTA_PICTURE_LOGO, logo);
}

// The panes' designed widths; a caption or version that needs more with the system's font
// widens its pane (never cut), and the IP line takes what is left.
void Win32ControlWindow::layoutPanes() {
    HDC dc = GetDC(statusBar_);
    HGDIOBJ before = SelectObject(dc, font_);
    auto fit = [&](int designed, const std::wstring& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        // Eight design pixels are added for the pane's own margins.
        return std::max(px(designed), static_cast<int>(size.cx) + px(8)); // the pane's own margins
    };
    const int ipCaption = fit(ipCaptionWidth, L"IP");
    const int caption = fit(versionCaptionWidth, versionCaption);
    const int version = fit(versionWidth, versionText_);
    SelectObject(dc, before);
    ReleaseDC(statusBar_, dc);
    const int width = px(statusBounds.width);
    // Right edges of the panes, with -1 reaching the bar's right end: at 96 DPI with the designed
    // widths this gives {18, 305, 345, -1}, so the IP line runs from 18 to 305.
    int edges[4] = {ipCaption, width - version - caption, width - version, -1};
    SendMessageW(statusBar_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
}

// A failed add leaves iconShown_ false, so the destructor skips the delete; it is tried again when
// the task bar is made again.
void Win32ControlWindow::placeIcon() {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = iconId;
    icon.uFlags = NIF_ICON | NIF_MESSAGE;
    icon.uCallbackMessage = iconMessage;
    icon.hIcon = smallIcon_;
    iconShown_ = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
}

// Centres in the work area, which leaves out the task bar, with integer halves; focus then goes to
// the host edit.
void Win32ControlWindow::showCentred() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT frame{};
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(hostEdit_);
}

void Win32ControlWindow::setCaption(const std::string& caption) {
    SetWindowTextW(window_, wide(caption).c_str());
}

void Win32ControlWindow::setButtonCaption(const std::string& caption) {
    SetWindowTextW(button_, wide(caption).c_str());
}

std::string Win32ControlWindow::portText() const {
    return windowText(portEdit_);
}

// Pane 1 with no leading tab, so the line is left-aligned.
void Win32ControlWindow::setIpLine(const std::string& line) {
    SendMessageW(statusBar_, SB_SETTEXTW, 1 | SBT_NOBORDERS,
                 reinterpret_cast<LPARAM>(wide(line).c_str()));
}

void Win32ControlWindow::setVersion(const std::string& version) {
    // Stored first because layoutPanes measures versionText_; the single leading tab then centres
    // the text in pane 3.
    versionText_ = wide(version);
    layoutPanes();
    SendMessageW(statusBar_, SB_SETTEXTW, 3 | SBT_NOBORDERS,
                 reinterpret_cast<LPARAM>((L"\t" + versionText_).c_str()));
}

void Win32ControlWindow::showBox(const std::string& title, BoxIcon icon, const std::string& text) {
    UINT flags = MB_OK;
    switch (icon) {
    case BoxIcon::Error:
        flags |= MB_ICONERROR;
        break;
    case BoxIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case BoxIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case BoxIcon::None:
        break;
    }
    // Modal with the window as owner; returns once the box is closed.
    MessageBoxW(window_, wide(text).c_str(), wide(title).c_str(), flags);
}

void Win32ControlWindow::hideIntoNotificationArea() {
    // Only hides; the notification-area icon stays and can bring the window back.
    ShowWindow(window_, SW_HIDE);
}

void Win32ControlWindow::restoreToForeground() {
    // SW_RESTORE both shows a hidden window and un-minimises one.
    if (!IsWindowVisible(window_) || IsIconic(window_))
        ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
}

void Win32ControlWindow::paint() {
    PAINTSTRUCT paint{};
    // BeginPaint also validates the region, so WM_PAINT is not sent again for it.
    HDC dc = BeginPaint(window_, &paint);
    // Pictures first: the controls and the status bar lie over them (the window clips its
    // children).
    pda_->paint(dc);
    logo_->paint(dc);
    EndPaint(window_, &paint);
}

LRESULT CALLBACK Win32ControlWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Win32ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->panel_)
        return DefWindowProcW(window, message, w, l);
    return self->handle(message, w, l);
}

LRESULT Win32ControlWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_CTLCOLORSTATIC: // the labels on the window's white
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        // A stock brush, so it is never deleted.
        return reinterpret_cast<LRESULT>(white_);
    case WM_SHOWWINDOW:
        // A nonzero w means the window is being shown, not hidden.
        if (w)
            panel_->shown();
        break;
    case WM_COMMAND:
        if (LOWORD(w) == buttonId && HIWORD(w) == BN_CLICKED) {
            panel_->buttonPressed();
            return 0;
        }
        break;
    case WM_SIZE:
        if (w == SIZE_MINIMIZED)
            panel_->minimised();
        break;
    case WM_CLOSE:
        // The program ends; the window goes with it, after the server.
        panel_->closeRequested();
        // Returning 0 keeps the default procedure from destroying the window; the panel decides
        // what happens.
        return 0;
    case iconMessage:
        switch (LOWORD(l)) {
        case WM_LBUTTONDBLCLK:
            panel_->iconClicked(IconClick::Double);
            break;
        case WM_LBUTTONUP:
            panel_->iconClicked(IconClick::Single);
            break;
        case WM_RBUTTONUP:
            panel_->iconClicked(IconClick::Context);
            break;
        case WM_MBUTTONUP:
            panel_->iconClicked(IconClick::Middle);
            break;
        default:
            break;
        }
        return 0;
    default:
        // The shell's task bar was made again (Explorer restarted): the icon goes back.
        if (message == taskbarCreated_ && taskbarCreated_ != 0) {
            placeIcon();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, w, l);
}

} // namespace zelta::app
