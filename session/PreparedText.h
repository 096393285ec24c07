#pragma once
// A statement prepared for one text and re-executed while the text stays the same; a new text
// is prepared once, on its first run.

#include "firebird/Attachment.h"

#include <optional>
#include <string>

namespace zelta::session {

class PreparedText {
public:
    firebird::Statement& get(firebird::Attachment& attachment, std::string sql) {
        if (!statement_ || sql != text_) {
            statement_.reset();
            statement_.emplace(attachment.prepare(sql));
            text_ = std::move(sql);
        }
        return *statement_;
    }
    // Forgets the statement (its attachment is gone); the next get() prepares it anew.
    void reset() { statement_.reset(); }

private:
    std::string text_;
    std::optional<firebird::Statement> statement_;
};

} // namespace zelta::session
