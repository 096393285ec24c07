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

class DatabaseConnection {
public:
    // `beforeConnect` runs before every connect; it rebuilds params() (Con1BeforeConnect).
    explicit DatabaseConnection(std::function<void()> beforeConnect);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // The open attachment, connecting first when closed. Throws the database's error.
    firebird::Attachment& attachment();
    bool connected() const { return attachment_ != nullptr; }

    // The name=value parameter list. The attachment takes its settings from it. It holds the
    // database password: never show it, log it or hand it to a terminal.
    std::vector<std::string>& params() { return params_; }
    const std::vector<std::string>& params() const { return params_; }

    // The attachment settings a parameter list describes: Database, User_Name, Password and
    // SQLDialect (names without regard to case, the first of each wins). The driver lines
    // have no meaning here, and the isolation, lock and commit lines describe what every
    // transaction of the attachment does anyway.
    static firebird::AttachmentParams attachmentParams(const std::vector<std::string>& params);

private:
    std::function<void()> beforeConnect_;
    std::vector<std::string> params_;
    std::unique_ptr<firebird::Attachment> attachment_;
};

} // namespace zelta::session
