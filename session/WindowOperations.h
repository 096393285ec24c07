#pragma once
// The three things a session may ask of the control window. The program's implementation
// hands each request to the UI thread and returns at once, in the order the requests were
// made; a session never waits for the window.

#include <string>

namespace zelta::session {

enum class MessageIcon { None, Error, Warning, Information };

class WindowOperations {
public:
    virtual ~WindowOperations() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void showMessage(const std::string& title, MessageIcon icon,
                             const std::string& text) = 0;
    virtual void requestTerminate() = 0;
};

} // namespace zelta::session
