// A Qt plugin as a local user could slip into the installed program (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=zeltaprobe): when loaded it writes to the file named by
// ZELTA_PROBE_REPORT the capabilities it runs with and whether it could listen on port 211,
// the way a fake server collecting the waiters' passwords would.

#include <QGenericPlugin>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string effectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return line;
    return "CapEff: unknown";
}

std::string listenOnPort211() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(211);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    std::string result = "listening";
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0)
        result = std::strerror(errno);
    ::close(fd);
    return result;
}

// Runs when the library is loaded, before Qt asks it for anything.
const bool reported = [] {
    if (const char* file = std::getenv("ZELTA_PROBE_REPORT")) {
        std::ofstream report(file);
        report << effectiveCapabilities() << "\nport 211: " << listenOnPort211() << "\n";
    }
    return true;
}();

} // namespace

class PluginProbe : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PluginProbe.json")

public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "PluginProbe.moc"
