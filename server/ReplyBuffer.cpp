/*
 * Gathers reply text as a list of string pieces: short texts are joined onto the last piece, and
 * moved-in texts of 16 KiB or more stay pieces of their own, so joined() and pieces() keep append
 * order.
 */
#include "server/ReplyBuffer.h"

namespace zelta::server {

void ReplyBuffer::append(std::string_view text) {
    if (text.empty())
        return;
    size_ += text.size();
    appended_ += text.size();
    // A moved-in piece is never extended, so the next short text starts a new piece after it.
    if (pieces_.empty() || lastIsOwnPiece_) {
        pieces_.emplace_back(text);
        lastIsOwnPiece_ = false;
    } else {
        pieces_.back() += text;
    }
}

void ReplyBuffer::append(std::string&& text) {
    if (text.size() < ownPieceSize) {
        append(std::string_view(text));
        return;
    }
    size_ += text.size();
    appended_ += text.size();
    pieces_.push_back(std::move(text));
    lastIsOwnPiece_ = true;
}

void ReplyBuffer::append(ReplyBuffer&& other) {
    for (std::string& piece : other.pieces_)
        append(std::move(piece));
    other.clear();
}

std::string ReplyBuffer::joined() const {
    std::size_t size = 0;
    for (const std::string& p : pieces_)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string& p : pieces_)
        out += p;
    return out;
}

void ReplyBuffer::clear() {
    pieces_.clear();
    // appended_ stays as it is: it counts every byte ever appended.
    size_ = 0;
    lastIsOwnPiece_ = false;
}

} // namespace zelta::server
