// A Windows machine without Firebird's client (Wine has none): attaching says which file is
// missing, and the next attempt tries again.

#include "firebird/Attachment.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(MissingClientLibrary, AttachingNamesTheFile) {
    try {
        zelta::firebird::client();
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
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot load fbclient.dll (", 0), 0) << message;
            // Which program this is, where it looked and which client it needs.
            const std::string kind = sizeof(void*) == 8 ? "64-bit" : "32-bit";
            EXPECT_NE(message.find("This is the " + kind + " program: it needs the " + kind +
                                   " client of Firebird 2.5 or later"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("gds32.dll"), std::string::npos) << message;
            EXPECT_NE(message.find("in the Firebird installation"), std::string::npos) << message;
            EXPECT_FALSE(e.attachmentLost());
        }
    }
}

} // namespace
