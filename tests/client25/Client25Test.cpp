// The run on Firebird 2.5's entry points really has them only: the library the program loads
// by Firebird's name is the one with 2.5's names.

#include "firebird/ClientLibrary.h"
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(Firebird25Client, OnlyItsEntryPointsAreFound) {
    zelta::platform::SharedLibrary library(zelta::platform::firebirdClientLibraryName());
    EXPECT_NO_THROW(library.function<void()>("isc_dsql_execute2"));
    for (const char* added : {"fb_get_master_interface", "fb_get_database_handle",
                              "fb_get_transaction_handle", "fb_database_crypt_callback"})
        EXPECT_THROW(library.function<void()>(added), zelta::platform::SharedLibraryError)
            << added << " came with Firebird 3";
    // Every entry point the program uses is among them.
    EXPECT_NO_THROW(zelta::firebird::client());
}

} // namespace
