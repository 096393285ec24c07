#pragma once
// The data areas (XSQLDA) of a statement: describing its columns and parameters, laying out
// parameter values for one execution, and reading an output row into values. Internal to this
// library.

#include "firebird/AttachmentImpl.h"
#include "firebird/Value.h"

#include <ibase.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zelta::firebird {

// An XSQLDA with room for `count` variables, owned.
class Sqlda {
public:
    explicit Sqlda(int count);
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.get()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(storage_.get()); }
    int count() const { return get()->sqld; }
    XSQLVAR& operator[](int i) { return get()->sqlvar[i]; }
    const XSQLVAR& operator[](int i) const { return get()->sqlvar[i]; }

private:
    std::unique_ptr<std::max_align_t[]> storage_;
};

// Columns or parameters as the database describes them.
std::vector<ColumnInfo> describe(const Sqlda& described);
// For each column or parameter: whether it is Unicode text (UTF8, UNICODE_FSS), which holds
// any character; every other text holds only those of Windows-1252.
std::vector<bool> takesAnyCharacter(const Sqlda& described);

// Parameter values laid out for one execution. Each non-null value goes with its own type so
// that the database converts it to the parameter's declared type; a null or missing value keeps
// the described type. Text and bytes for blob parameters are written into new blobs in `tx`.
class InputMessage {
public:
    InputMessage(Attachment::Impl& attachment, isc_tr_handle* tx, const Sqlda& described,
                 const std::vector<Value>& values);
    XSQLDA* sqlda() { return sqlda_.get(); }

private:
    Sqlda sqlda_;
    std::vector<std::vector<unsigned char>> data_;
    std::vector<ISC_SHORT> nulls_;
};

// Reads rows of one output layout into its own data area; blobs are read whole in the row's
// transaction.
class RowReader {
public:
    explicit RowReader(const Sqlda& described);
    // Where the database writes a row.
    XSQLDA* sqlda() { return sqlda_.get(); }
    // The row last written there.
    std::vector<Value> read(Attachment::Impl& attachment, isc_tr_handle* tx) const;

private:
    Value readField(Attachment::Impl& attachment, isc_tr_handle* tx, const XSQLVAR& var) const;
    Sqlda sqlda_;
    std::vector<unsigned char> buffer_;
    std::vector<ISC_SHORT> nulls_;
};

} // namespace zelta::firebird
