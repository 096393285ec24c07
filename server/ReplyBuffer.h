#pragma once
// The reply text of one request line, gathered for a single write. Small pieces are joined;
// a large pre-serialised result travels as a piece of its own, never copied.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::server {

class ReplyBuffer {
public:
    void append(std::string_view text);
    void append(const char* text) { append(std::string_view(text)); }
    // Takes over a text; large ones become a piece of their own.
    void append(std::string&& text);
    // Takes over every piece of another buffer, in order.
    void append(ReplyBuffer&& other);

    bool empty() const { return pieces_.empty(); }
    std::size_t size() const { return size_; }
    // Every byte ever appended, those cleared since included.
    std::size_t appended() const { return appended_; }
    const std::vector<std::string>& pieces() const { return pieces_; }
    std::string joined() const;
    void clear();

private:
    static constexpr std::size_t ownPieceSize = 16 * 1024;
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
    std::size_t appended_ = 0;
    bool lastIsOwnPiece_ = false;
};

} // namespace zelta::server
