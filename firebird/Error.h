#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zelta::firebird {

// An error reported by Firebird: what() is Firebird's own message text.
class DatabaseError : public std::runtime_error {
public:
    // `codes`: every error code of the status, the first (gdsCode) first.
    DatabaseError(const std::string& message, std::string sqlState, int sqlCode,
                  std::vector<long> codes)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), sqlCode_(sqlCode),
          codes_(std::move(codes)) {}
    const std::string& sqlState() const noexcept { return sqlState_; }
    int sqlCode() const noexcept { return sqlCode_; }
    long gdsCode() const noexcept { return codes_.empty() ? 0 : codes_.front(); }
    const std::vector<long>& codes() const noexcept { return codes_; }

    // The attachment the error came from is gone for good: the network connection to the
    // server broke, or the server or the database shut it down. Nothing more can be done on
    // it; a new attachment may work (once the server is back).
    bool attachmentLost() const noexcept;

private:
    std::string sqlState_;
    int sqlCode_;
    std::vector<long> codes_;
};

// Text that the database's single-byte code page cannot hold. Raised before anything is sent.
class TextEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelta::firebird
