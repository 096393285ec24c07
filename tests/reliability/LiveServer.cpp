/*
 * Runs a real server container on a kernel-chosen port, serving sessions built from a test session
 * on a database owned by this object, and offers probes that query that database and read
 * /proc/self. The container's factory builds each session environment from session_ and the shared
 * DatabaseTurns. Descriptor limits are raised through getrlimit and setrlimit.
 */
#include "tests/reliability/LiveServer.h"

#include "session/ServerClass.h"

#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>

namespace zelta::reliability {

namespace fs = std::filesystem;

LiveServer::LiveServer(test::TestDatabase database, server::ContainerOptions options,
                       std::shared_ptr<session::DatabaseTurns> turns)
    : database_(std::move(database)), session_(database_) {
    // Port 0 makes the kernel pick a free port; port() reads it back from the container.
    options.port = 0;
    options.autoStart = false;
    container_ = std::make_unique<server::ServerContainer>(
        [this, turns] {
            // The container itself: the pointer is null while its destructor ends the sessions.
            auto env = session_.environment([server = container_.get()] { return server->port(); });
            // The shared_ptr is copied into the factory, so every session environment shares one
            // DatabaseTurns object.
            env.databaseTurns = turns;
            return session::serverMethodsClass(env);
        },
        options);
    // The container is started only after make_unique has returned, so container_ already holds it
    // while the server runs.
    container_->start();
}

LiveServer::~LiveServer() {
    // Ends the server and its sessions while session_ and database_ still exist; after shutDown()
    // the pointer is already empty and this does nothing.
    container_.reset();
}

client::RpcConnection LiveServer::terminal(std::chrono::milliseconds timeout) const {
    return client::RpcConnection("127.0.0.1", port(), timeout);
}

// current_connection leaves out the attachment running this query, and MON$SYSTEM_FLAG = 0 keeps
// user attachments only.
std::int64_t LiveServer::userAttachments() const {
    return std::get<std::int64_t>(
        database_.scalar("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0 "
                         "and MON$ATTACHMENT_ID <> current_connection"));
}

std::int64_t LiveServer::count(const std::string& table) const {
    // The argument is spliced into the SQL text, so it must be a table name, not a value.
    return std::get<std::int64_t>(database_.scalar("select count(*) from " + table));
}

std::int64_t LiveServer::openTable(const std::string& name) const {
    database_.execute("insert into MESAS_ABERTAS (COD_CAIXA, MESA_CARTAO, STATUS, RECEBIDO, TIPO) "
                      "values (1, ?, 'A', 'N', 'M')",
                      {name});
    // Several open tables with the same name all match; max(CODIGO) returns the highest key among
    // them.
    return std::get<std::int64_t>(
        database_.scalar("select max(CODIGO) from MESAS_ABERTAS where MESA_CARTAO = ?", {name}));
}

std::size_t threadCount() {
    std::size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    // The iterator's own open handle on the directory is among the entries counted.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string descriptorList() {
    std::string list;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error_code overload does not throw, so a descriptor that closes during the listing
        // shows an empty target.
        list +=
            entry.path().filename().string() + " -> " + fs::read_symlink(entry, ec).string() + "\n";
    }
    return list;
}

std::size_t raiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("getrlimit(RLIMIT_NOFILE) failed");
    if (limit.rlim_cur < wanted) {
        // For example, with a soft limit of 1024, a hard limit of 4096 and wanted 10000, the soft
        // limit becomes 4096. A limit already at or above wanted is returned unchanged.
        limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("setrlimit(RLIMIT_NOFILE) failed");
    }
    return limit.rlim_cur;
}

} // namespace zelta::reliability
