#pragma once
// Con1: the session module's one database connection. It opens on the first operation that
// needs the database, running its before-connect step first, and stays open until the module
// is destroyed. A failed connect leaves it closed; the next operation tries again.

#include "firebird/Attachment.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelta::session {

class Connection {
public:
    // `beforeConnect` runs before every connect; it rebuilds params() (Con1BeforeConnect).
    explicit Connection(std::function<void()> beforeConnect);
    ~Connection();

    // The open attachment, connecting first when closed. Throws the database's error.
    firebird::Attachment& attachment();
    bool connected() const;

    // The name=value parameter list. The attachment takes its settings from it.
    std::vector<std::string>& params() { return params_; }
    const std::vector<std::string>& params() const { return params_; }

    // The database password comes from the settings, never from the list (it is never shown).
    void setPassword(std::string password) { password_ = std::move(password); }

private:
    std::function<void()> beforeConnect_;
    std::vector<std::string> params_;
    std::string password_;
    std::unique_ptr<firebird::Attachment> attachment_;
};

} // namespace zelta::session
