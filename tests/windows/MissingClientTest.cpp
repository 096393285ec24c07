// A Windows machine without Firebird's client (Wine has none): attaching says which file is
// missing, and the next attempt tries again.

#include "firebird/Attachment.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(MissingClientLibrary, AttachingNamesTheFile) {
    try {
        zelta::firebird::master();
        GTEST_SKIP() << "fbclient.dll is installed here";
    } catch (const zelta::firebird::DatabaseError&) {
    }
    zelta::firebird::AttachmentParams params;
    params.database = "localhost:C:\\zelta\\dados.fdb";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            zelta::firebird::Attachment attachment(params);
            FAIL() << "attached without a client library";
        } catch (const zelta::firebird::DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot load fbclient.dll (", 0), 0) << e.what();
            EXPECT_FALSE(e.attachmentLost());
        }
    }
}

} // namespace
