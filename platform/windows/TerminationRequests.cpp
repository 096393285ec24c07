#include "platform/TerminationRequests.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace zelta::platform {

namespace {

// How long a request to close the console or end the session waits for the program to shut
// down: Windows itself ends the process after about five seconds.
constexpr DWORD shutdownWaitMs = 4500;
constexpr UINT stopMessage = WM_APP + 1;
constexpr wchar_t windowClass[] = L"ZeltaMobileServerTerminationRequests";

} // namespace

struct TerminationRequests::Impl {
    explicit Impl(std::function<void()> onRequest) : onRequest(std::move(onRequest)) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event)
            throw std::runtime_error("Cannot watch the termination requests");
        finished.reset(event, CloseHandle);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ready)
            throw std::runtime_error("Cannot watch the termination requests");
        thread = std::thread([this, ready] { run(ready); });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
        if (!window) {
            // Without it the end of the operator's session would kill the program unasked.
            thread.join();
            throw std::runtime_error("Cannot watch the termination requests: Windows refused "
                                     "the hidden window (error " +
                                     std::to_string(windowError) + ")");
        }
        {
            std::lock_guard lock(currentMutex);
            current = this;
        }
        SetConsoleCtrlHandler(consoleHandler, TRUE);
    }

    ~Impl() {
        SetConsoleCtrlHandler(consoleHandler, FALSE);
        {
            std::lock_guard lock(currentMutex);
            current = nullptr;
        }
        SetEvent(finished.get()); // a request waiting for the shutdown is answered now
        if (window)
            PostMessageW(window, stopMessage, 0, 0);
        thread.join();
    }

    // The hidden window's thread: it must pump messages for the session's end to reach it.
    void run(HANDLE ready) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = windowClass;
        RegisterClassW(&wc); // fails harmlessly when registered already
        window = CreateWindowExW(0, windowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, this);
        if (!window)
            windowError = GetLastError();
        SetEvent(ready);
        if (!window)
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }

    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (w && self) {
                self->last = "the end of the operator's session";
                self->onRequest();
                WaitForSingleObject(self->finished.get(), shutdownWaitMs);
            }
            return 0;
        case WM_CLOSE: // taskkill without /F
            if (self) {
                self->last = "a request to close (taskkill)";
                self->onRequest();
            }
            return 0;
        case stopMessage:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, w, l);
        }
    }

    static BOOL WINAPI consoleHandler(DWORD event) {
        std::unique_lock lock(currentMutex);
        Impl* self = current;
        if (!self)
            return FALSE;
        self->last = consoleEventName(event);
        self->onRequest();
        const std::shared_ptr<void> finished = self->finished; // the watcher may go meanwhile
        lock.unlock();
        // Past these the process ends when the handler returns.
        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
            WaitForSingleObject(finished.get(), shutdownWaitMs);
        return TRUE;
    }

    // The console's handler has no context of its own: the one watcher of the process.
    static inline std::mutex currentMutex;
    static inline Impl* current = nullptr;

    static const char* consoleEventName(DWORD event) {
        switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "the console window closing";
        case CTRL_LOGOFF_EVENT:
            return "the end of the operator's session";
        case CTRL_SHUTDOWN_EVENT:
            return "the machine shutting down";
        default:
            return "a console event";
        }
    }

    std::function<void()> onRequest;
    std::atomic<const char*> last{""};
    std::shared_ptr<void> finished; // an event, set when the watcher goes
    HWND window = nullptr;
    DWORD windowError = 0;
    std::thread thread;
};

void TerminationRequests::prepareProcess() {}

TerminationRequests::TerminationRequests(std::function<void()> onRequest)
    : impl_(std::make_unique<Impl>(std::move(onRequest))) {}

TerminationRequests::~TerminationRequests() = default;

const char* TerminationRequests::lastRequest() const noexcept {
    return impl_->last.load();
}

} // namespace zelta::platform
