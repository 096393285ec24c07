// ZeltaMobileServer: start-up, event loop and shutdown of the mobile order server.

#include "app/ApplicationTitle.h"
#include "app/Desktop.h"
#include "app/EventLog.h"
#include "app/Settings.h"
#include "app/StartupFailure.h"
#include "app/TerminationSignals.h"
#include "app/UiHandOver.h"
#include "platform/EngineLockFolder.h"
#include "platform/Memory.h"
#include "platform/OpenFiles.h"
#include "server/ServerContainer.h"
#include "session/ServerClass.h"

#include <memory>
#include <string>
#include <string_view>

using namespace zelta;

namespace {

// Creates the window and the server, runs the event loop and tears both down; returns the
// exit status. Everything a session thread reaches is declared before the server, so that it
// outlives the server's destructor, which ends every session. They go in reverse order: the
// server, the hand-over, the window (which writes the address history).
int run(app::Desktop& desktop, app::SharedSettings& settings, app::EventLog& log) {
    std::unique_ptr<app::ProgramWindow> window;
    try {
        window = desktop.controlWindow(settings);
    } catch (const std::exception& failure) {
        log.startupFailed("creating the control window", failure.what());
        app::showStartupFailure(desktop, "creating the control window", failure);
        return 1;
    }
    auto& panel = window->panel();
    app::UiHandOver handOver(desktop, panel.handOverTarget([&desktop, &log] {
        log.endRequested("a session asked it to end");
        desktop.quit(0);
    }));
    // Closing the window or a termination request ends the program at once: requests still
    // queued for the window are dropped. Declared before the server, so that it goes after it:
    // Windows ends the process once the session's end is answered, which is at its destruction.
    auto endProgram = [&handOver, &desktop, &log](std::string_view why) {
        log.endRequested(why);
        handOver.end();
        desktop.quit(0);
    };
    app::TerminationSignals terminationSignals(desktop, [&endProgram](const char* what) {
        endProgram(std::string("the system asked it to end (") + what + ")");
    });
    server::ServerContainer server(
        [&settings, &handOver, &server, &log] {
            session::SessionEnvironment environment;
            environment.settings = &settings;
            environment.window = &handOver;
            // The container itself, not a handle to it: it answers until its destructor has
            // ended the last session.
            environment.transportPort = [&server] { return server.port(); };
            environment.databaseEvents = &log;
            return session::serverMethodsClass(std::move(environment));
        },
        [&log] {
            server::ContainerOptions options;
            options.port = 211;
            options.autoStart = false; // started below, once the container exists
            options.events = &log;
            // Beside the log: the keys of retried calls outlive a restart of the program.
            options.idempotency.journal = app::executableDirectory() / "ZeltaMobileServer.replies";
            return options;
        }());
    try {
        server.start();
    } catch (const std::exception& failure) {
        log.startupFailed("starting the server", failure.what());
        app::showStartupFailure(desktop, "starting the server", failure);
        return 1;
    }

    panel.attachServer(&server);
    app::ControlPanelEvents events;
    events.closed = [&endProgram] { endProgram("the control window was closed"); };
    events.settingsLoaded = [&log, &settings] {
        const auto loaded = settings.current();
        log.settingsLoaded(app::executableDirectory() / "Config.ini", *loaded);
        // Said now, not first when a terminal's call fails.
        if (auto folder = platform::unusableEngineLockFolder(loaded->databasePath))
            log.engineLockFolderUnusable(*folder, loaded->databasePath);
    };
    events.errorShown = [&log](const std::string& text) {
        log.noticeShown(app::applicationTitle, text);
    };
    panel.setEvents(std::move(events));
    app::HandOverEvents handOverEvents;
    handOverEvents.messageShown = [&log](const std::string& title, const std::string& text) {
        log.noticeShown(title, text);
    };
    handOverEvents.terminateRequested = [&log] { log.terminateRequested(); };
    handOver.setEvents(std::move(handOverEvents));
    window->showCentred();
    // The sessions' requests, a terminate request among them, are carried out from the event
    // loop on: one made before it runs waits for it instead of being lost.
    handOver.begin();
    desktop.run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::raiseOpenFileLimit();      // a socket for each terminal, up to the server's bound
    platform::returnLargeBlocksAtOnce(); // a terminal's huge request leaves nothing behind
    app::TerminationSignals::blockInProcess();
    app::SharedSettings settings;
    // Before everything that reports to it, so that it goes last; after the signals are
    // blocked, so that its thread inherits that.
    app::EventLog log(app::EventLog::besideExecutable(), &settings);
    log.programStarting(ZELTA_FILE_VERSION);
    auto desktop =
        app::Desktop::open(argc, argv, [&log](const std::string& title, const std::string& text) {
            log.noticeShown(title, text);
        });

    const int status = run(*desktop, settings, log);
    log.programEnding(status);
    return status;
}
