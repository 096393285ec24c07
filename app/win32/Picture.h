#pragma once
// A JPEG picture from the program's resources, scaled down proportionally to fit its bounds
// and centred (GDI+ decodes and scales it once; painting copies the result).

#include <windows.h>

namespace zelta::app {

class Win32Picture {
public:
    // `bounds` in the window's pixels. A picture that cannot be read draws nothing.
    Win32Picture(int resourceId, RECT bounds);
    ~Win32Picture();
    Win32Picture(const Win32Picture&) = delete;
    Win32Picture& operator=(const Win32Picture&) = delete;

    // Onto a white background (the window's).
    void paint(HDC dc) const;

private:
    HBITMAP bitmap_ = nullptr;
    RECT target_{};
};

} // namespace zelta::app
