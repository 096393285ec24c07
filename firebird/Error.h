#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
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

// A value that the parameter it goes to cannot hold: a text longer than its column, a number
// outside its range. Raised before anything is sent; what() names the parameter by position,
// and callers that know the value by another name say it with `sayingOf`.
class ValueOutOfRange : public std::invalid_argument {
public:
    ValueOutOfRange(std::size_t index, std::string limit, std::string got)
        : std::invalid_argument("Parameter " + std::to_string(index + 1) + " " + limit + "; " +
                                got),
          index_(index), limit_(std::move(limit)), got_(std::move(got)) {}
    std::size_t index() const noexcept { return index_; }        // 0-based position of the marker
    const std::string& limit() const noexcept { return limit_; } // "holds at most 50 characters"
    const std::string& got() const noexcept { return got_; }     // "got 300"
    // "NAME holds at most 50 characters; got 300"
    std::string sayingOf(std::string_view name) const {
        return std::string(name) + " " + limit_ + "; " + got_;
    }

private:
    std::size_t index_;
    std::string limit_;
    std::string got_;
};

} // namespace zelta::firebird
