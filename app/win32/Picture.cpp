/*
 * Loads a picture resource, decodes it with GDI+, shrinks it proportionally to fit the given
 * rectangle and centres it there. The result is kept as a GDI bitmap that paint copies one to one.
 * GDI+ runs only while the constructor runs, and every failure along the way leaves the bitmap
 * null, so paint then draws nothing.
 */
#include "app/win32/Picture.h"

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <gdiplus.h>

namespace zelta::app {

namespace {

// GDI+ for as long as a picture is being made.
class GdiPlus {
public:
    GdiPlus() {
        Gdiplus::GdiplusStartupInput input;
        // ok_ records whether startup succeeded, so the destructor shuts down only what was
        // started.
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiPlus() {
        if (ok_)
            Gdiplus::GdiplusShutdown(token_);
    }
    bool ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

} // namespace

Win32Picture::Win32Picture(int resourceId, RECT bounds) {
    HMODULE module = GetModuleHandleW(nullptr);
    // A resource that is not found, cannot be loaded or cannot be locked leaves bitmap_ null and
    // the picture blank.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return;
    GdiPlus gdiPlus;
    if (!gdiPlus.ok())
        return;
    IStream* stream =
        SHCreateMemStream(static_cast<const BYTE*>(bytes), SizeofResource(module, found));
    if (!stream)
        return;
    {
        // Both bitmaps live in this block, so they are destroyed before the stream is released and
        // before GdiPlus shuts down at the end of the constructor.
        Gdiplus::Bitmap image(stream);
        if (image.GetLastStatus() == Gdiplus::Ok && image.GetWidth() > 0 && image.GetHeight() > 0) {
            const int boundsWidth = bounds.right - bounds.left;
            const int boundsHeight = bounds.bottom - bounds.top;
            int width = static_cast<int>(image.GetWidth());
            int height = static_cast<int>(image.GetHeight());
            // It only shrinks: a 400×300 image in 200×200 bounds gets scale min(0.5, 0.667) = 0.5,
            // so 200×150, placed 25 pixels below the top. A smaller image keeps its size, and the
            // max with 1 keeps a tiny result from rounding to zero.
            if (width > boundsWidth || height > boundsHeight) {
                const double scale =
                    std::min(double(boundsWidth) / width, double(boundsHeight) / height);
                width = std::max(1, static_cast<int>(width * scale + 0.5));
                height = std::max(1, static_cast<int>(height * scale + 0.5));
            }
            target_ = {bounds.left + (boundsWidth - width) / 2,
                       bounds.top + (boundsHeight - height) / 2, 0, 0};
            target_.right = target_.left + width;
            target_.bottom = target_.top + height;
            Gdiplus::Bitmap scaled(width, height, PixelFormat32bppARGB);
            {
                Gdiplus::Graphics graphics(&scaled);
                // The white fill shows wherever the decoded image has transparent pixels.
                graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
                graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
                graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
                graphics.DrawImage(&image, 0, 0, width, height);
            }
            scaled.GetHBITMAP(Gdiplus::Color(255, 255, 255, 255), &bitmap_);
        }
    }
    stream->Release();
}

Win32Picture::~Win32Picture() {
    if (bitmap_)
        DeleteObject(bitmap_);
}

void Win32Picture::paint(HDC dc) const {
    if (!bitmap_)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(memory, bitmap_);
    BitBlt(dc, target_.left, target_.top, target_.right - target_.left,
           target_.bottom - target_.top, memory, 0, 0, SRCCOPY);
    SelectObject(memory, before);
    DeleteDC(memory);
}

} // namespace zelta::app
