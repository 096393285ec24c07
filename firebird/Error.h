#pragma once

#include <stdexcept>
#include <string>

namespace zelta::firebird {

// An error reported by Firebird: what() is Firebird's own message text.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, std::string sqlState, int sqlCode, long gdsCode)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), sqlCode_(sqlCode),
          gdsCode_(gdsCode) {}
    const std::string& sqlState() const noexcept { return sqlState_; }
    int sqlCode() const noexcept { return sqlCode_; }
    long gdsCode() const noexcept { return gdsCode_; }

private:
    std::string sqlState_;
    int sqlCode_;
    long gdsCode_;
};

// Text that the database's single-byte code page cannot hold. Raised before anything is sent.
class TextEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelta::firebird
