#pragma once
// The control window as every in-process server of the tests has it: it only records what the
// sessions ask of it, in order.

#include "session/WindowOperations.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zelta::test {

class RecordingWindow : public session::WindowOperations {
public:
    struct Message {
        std::string title;
        session::MessageIcon icon;
        std::string text;
        std::string source = {}; // a notice's terminal
        std::string logged = {}; // a notice as the log writes it
    };

    void setCaption(const std::string& caption) override {
        std::lock_guard lock(mutex_);
        events_.push_back({Kind::Caption, {caption, session::MessageIcon::None, ""}});
    }
    void showMessage(const std::string& title, session::MessageIcon icon,
                     const std::string& text) override {
        std::lock_guard lock(mutex_);
        events_.push_back({Kind::Message, {title, icon, text}});
    }
    void showNotice(const session::Notice& notice) override {
        std::lock_guard lock(mutex_);
        events_.push_back({Kind::Message,
                           {notice.title, notice.icon, notice.text, notice.source, notice.logged}});
    }
    void requestTerminate() override {
        std::lock_guard lock(mutex_);
        events_.push_back({Kind::Terminate, {}});
    }

    // Everything asked, in order: "caption: <caption>", "message: <title> <text>" (with
    // "(error)" between them for an error box) and "terminate".
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const Event& e : copy()) {
            if (e.kind == Kind::Caption)
                out.push_back("caption: " + e.message.title);
            else if (e.kind == Kind::Message)
                out.push_back("message: " + e.message.title +
                              (e.message.icon == session::MessageIcon::Error ? " (error) " : " ") +
                              e.message.text);
            else
                out.push_back("terminate");
        }
        return out;
    }
    // The message boxes, in order, and their texts.
    std::vector<Message> messages() const {
        std::vector<Message> out;
        for (const Event& e : copy())
            if (e.kind == Kind::Message)
                out.push_back(e.message);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Message& m : messages())
            out.push_back(m.text);
        return out;
    }
    // Messages ("message <title>: <text>") and terminate requests, in order: a healthy server
    // makes none.
    std::vector<std::string> complaints() const {
        std::vector<std::string> out;
        for (const Event& e : copy()) {
            if (e.kind == Kind::Message)
                out.push_back("message " + e.message.title + ": " + e.message.text);
            else if (e.kind == Kind::Terminate)
                out.push_back("terminate");
        }
        return out;
    }
    // Captions set: one for each connect, the first and every reattach.
    std::size_t captions() const {
        std::size_t count = 0;
        for (const Event& e : copy())
            count += e.kind == Kind::Caption;
        return count;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    enum class Kind { Caption, Message, Terminate };
    struct Event {
        Kind kind;
        Message message; // the caption in `title`
    };
    std::vector<Event> copy() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

} // namespace zelta::test
