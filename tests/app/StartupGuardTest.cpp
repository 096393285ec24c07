// A terminal that reaches the database step before the window's first show has loaded the
// settings: the session hands over its box and a terminate request without waiting; once the
// event loop runs, the box shows, and the program ends only after the operator closed it.

#include "app/Settings.h"
#include "app/UiHandOver.h"
#include "app/qt/QtUiThread.h"
#include "server/ServerContainer.h"
#include "session/ServerClass.h"

#include "ModalBoxes.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace zelta;
using zelta::testing::BoxCloser;
using zelta::testing::SeenBox;

std::string call(std::uint16_t port, const std::string& line) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        auto request = line + "\n";
        send(fd, request.data(), request.size(), 0);
        char c;
        while (recv(fd, &c, 1, 0) == 1 && c != '\n')
            reply += c;
    }
    close(fd);
    return reply;
}

TEST(StartupGuard, SessionBeforeTheFirstShowEndsTheProgramAfterTheBox) {
    app::SharedSettings settings; // not loaded yet
    QWidget window;
    window.setWindowTitle("ZeltaMobileServer");
    int terminations = 0;
    app::UiHandOver handOver(app::qtUiThread(),
                             zelta::testing::windowTarget(window, [&] { ++terminations; }));

    server::ContainerOptions options;
    options.port = 0;
    options.autoStart = false;
    std::unique_ptr<server::ServerContainer> container;
    container = std::make_unique<server::ServerContainer>(
        [&] {
            session::SessionEnvironment environment;
            environment.settings = &settings;
            environment.window = &handOver;
            environment.transportPort = [server = container.get()] { return server->port(); };
            return session::serverMethodsClass(std::move(environment));
        },
        options);
    container->start();

    // The session is answered although nobody has looked at the window yet.
    auto reply = call(container->listeningPort(),
                      R"({"jsonrpc":"2.0","id":7,"method":"TServerMethods1.Con1BeforeConnect",)"
                      R"("params":[null]})");
    EXPECT_NE(reply.find(R"("id":7)"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("error"), std::string::npos) << reply;

    int terminationsWhileOpen = -1;
    BoxCloser boxes([&](const SeenBox&) { terminationsWhileOpen = terminations; });
    handOver.begin(); // the event loop runs: first show done
    QTest::qWait(50);

    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Erro");
    EXPECT_EQ(boxes.seen()[0].text, QString::fromUtf8("Arquivo de dados não pôde ser localizado!"));
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(terminationsWhileOpen, 0);
    EXPECT_EQ(terminations, 1);
    container.reset();
}

} // namespace
