/*
 * Keeps every caption, message and terminate request a session sends as one line of text, in the
 * order received. A mutex guards the list so calls from several threads still append whole
 * entries; tests read a snapshot with events() and reset it with clear().
 */
#pragma once
// A control window that only records what sessions ask of it, in order.

#include "session/WindowOperations.h"

#include <mutex>
#include <string>
#include <vector>

namespace zelta::tests {

class RecordingWindow : public session::WindowOperations {
public:
    void setCaption(const std::string& caption) override { record("caption: " + caption); }
    void showMessage(const std::string& title, session::MessageIcon icon,
                     const std::string& text) override {
        // Only the error icon is marked, as " (error) "; every other icon leaves a single space
        // between title and text.
        record("message: " + title + (icon == session::MessageIcon::Error ? " (error) " : " ") +
               text);
    }
    void requestTerminate() override { record("terminate"); }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Mutable so that the const events() can still take the lock.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace zelta::tests
