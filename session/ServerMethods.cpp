#include "session/ServerMethods.h"

#include "db/InsertMt.h"
#include "session/ProviderSet.h"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace zelta::session {

namespace {

constexpr std::string_view captionPrefix = "ZeltaMobileServer -> ";

// How long a connect waits for the settings: they load within milliseconds of the server's
// start, so a program that has not loaded them by then never will.
constexpr std::chrono::seconds settingsWait{5};

// The parameter list of Con1, line by line. Lines 2 to 12 select the driver on the platforms
// the suite first ran on and mean nothing here; lines 13 to 28 are the attachment's settings.
// Line 13 gets the database path, line 15 the password.
constexpr std::array<std::string_view, 28> connectionLines = {
    "",
    "DriverName=Firebird",
    "DriverUnit=Data.DBXFirebird",
    "DriverPackageLoader=TDBXDynalinkDriverLoader,DbxCommonDriver210.bpl",
    "DriverAssemblyLoader=TDBXDynalinkDriverLoader,DbxCommonDriver.dll",
    "MetaDataPackageLoader=TDBXFirebirdMetaDataCommandFactory,DbxFirebirdDriver210.bpl",
    "MetaDataAssemblyLoader=TDBXFirebirdMetaDataCommandFactory,DbxFirebirdDriver.dll",
    "LibraryName=dbxfb.dll",
    "LibraryNameOsx=libsqlfb.dylib",
    "VendorLib=fbclient.dll",
    "VendorLibWin64=fbclient.dll",
    "VendorLibOsx=/Library/Frameworks/Firebird.framework/Firebird",
    "Database=",
    "User_Name=DUZADAD",
    "Password=",
    "Role=RoleName",
    "MaxBlobSize=-1",
    "LocaleCode=0000",
    "IsolationLevel=ReadCommitted",
    "SQLDialect=3",
    "CommitRetain=False",
    "WaitOnLocks=True",
    "TrimChar=False",
    "BlobSize=-1",
    "ErrorResourceFile=",
    "RoleName=RoleName",
    "ServerCharSet=",
    "Trim Char=False",
};
constexpr std::size_t databaseLine = 12; // 0-based
constexpr std::size_t passwordLine = 14;

} // namespace

TServerMethods1::TServerMethods1(SessionEnvironment env)
    : env_(std::move(env)),
      Con1([this] { Con1BeforeConnect(); }, env_.databaseEvents, env_.databaseTurns), qExec(Con1),
      ProcInsertMT(Con1, std::string(db::insert_mt::procedureName), db::insert_mt::parameters()),
      providers_(std::make_unique<ProviderSet>(*this)) {}

// The providers go first (they read through Con1), then the statements, then Con1 itself,
// which detaches.
TServerMethods1::~TServerMethods1() {
    providers_.reset();
}

void TServerMethods1::callEnded() noexcept {
    Con1.endCall();
}

ProviderSet& TServerMethods1::providers() {
    return *providers_;
}

std::string TServerMethods1::terminalAddress() const {
    return session() ? session()->address() : std::string();
}

void TServerMethods1::Con1BeforeConnect() {
    // A call that lands while the program starts waits the few milliseconds until the
    // settings are loaded; only a program whose settings never load meets the guard below.
    std::optional<DatabaseSettings> loaded;
    if (env_.settings)
        loaded = env_.settings->awaitDatabaseSettings(settingsWait);
    const DatabaseSettings current = loaded.value_or(DatabaseSettings{});
    WindowOperations* window = env_.window;

    // Settings not loaded: tell the operator and ask the program to end, then carry on, so the
    // terminal still gets the database's own error for the connect that follows.
    if (!loaded && window) {
        const std::string text = "Arquivo de dados não pôde ser localizado!";
        window->showNotice({terminalAddress(), "Erro", MessageIcon::Error, text, text});
        window->requestTerminate();
    }

    // A failure from here on must not stop the connect: the program is asked to end instead.
    try {
        if (window)
            window->setCaption(std::string(captionPrefix) + current.databasePath);
        auto& params = Con1.params();
        params.clear();
        for (std::size_t i = 0; i < connectionLines.size(); ++i) {
            std::string line(connectionLines[i]);
            if (i == databaseLine)
                line += current.databasePath;
            else if (i == passwordLine)
                line += current.databasePassword;
            params.push_back(std::move(line));
        }
    } catch (...) {
        if (window)
            window->requestTerminate();
    }
}

} // namespace zelta::session
