#pragma once
// The things a session may ask of the control window. The program's implementation hands each
// request to the UI thread and returns at once, in the order the requests were made; a
// session never waits for the window.

#include <string>

namespace zelta::session {

enum class MessageIcon { None, Error, Warning, Information };

// A message box on a terminal's behalf. The window may merge a flood of them from one
// terminal into one box, and cuts long texts; the log writes `logged`, never `text`.
struct Notice {
    std::string source; // the terminal's address; empty when not known
    std::string title;
    MessageIcon icon = MessageIcon::None;
    std::string text;   // plain text, as the operator reads it
    std::string logged; // the same with the terminal's values masked ("registro atualizado***")
};

class WindowOperations {
public:
    virtual ~WindowOperations() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void showMessage(const std::string& title, MessageIcon icon,
                             const std::string& text) = 0;
    virtual void requestTerminate() = 0;
    // A window that merges nothing shows a notice as a plain message.
    virtual void showNotice(const Notice& notice) {
        showMessage(notice.title, notice.icon, notice.text);
    }
};

} // namespace zelta::session
