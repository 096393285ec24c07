#pragma once
// The data messages of a statement: describing its columns and parameters, building an input
// message from values, and reading an output row into values. Internal to this library.

#include "firebird/AttachmentImpl.h"
#include "firebird/Value.h"

#include <vector>

namespace zelta::firebird {

// Columns or parameters as the database describes them.
std::vector<ColumnInfo> describe(Firebird::IMessageMetadata* metadata);
// For each column or parameter: whether it is Unicode text (UTF8, UNICODE_FSS), which holds
// any character; every other text holds only those of Windows-1252.
std::vector<bool> takesAnyCharacter(Firebird::IMessageMetadata* metadata);

// Parameter values laid out for one execution. Each non-null value goes with its own type so
// that the database converts it to the parameter's declared type; a null or missing value keeps
// the described type. Text and bytes for blob parameters are written into new blobs in `tx`.
class InputMessage {
public:
    InputMessage(Attachment::Impl& attachment, Firebird::ITransaction* tx,
                 Firebird::IMessageMetadata* described, const std::vector<Value>& values);
    Firebird::IMessageMetadata* metadata() const { return metadata_.get(); }
    unsigned char* buffer() { return buffer_.data(); }

private:
    Handle<Firebird::IMessageMetadata> metadata_;
    std::vector<unsigned char> buffer_;
};

// Reads rows of one output layout; blobs are read whole in the row's transaction.
class RowReader {
public:
    explicit RowReader(Firebird::IMessageMetadata* metadata);
    unsigned messageLength() const { return messageLength_; }
    std::vector<Value> read(Attachment::Impl& attachment, Firebird::ITransaction* tx,
                            const unsigned char* buffer) const;

private:
    struct Field {
        unsigned type, subType, length, charSet, offset, nullOffset;
        int scale;
    };
    Value readField(Attachment::Impl& attachment, Firebird::ITransaction* tx, const Field& field,
                    const unsigned char* data) const;
    std::vector<Field> fields_;
    unsigned messageLength_ = 0;
};

} // namespace zelta::firebird
