// kxserver: a reference meeting service for running and testing the client on one machine.
#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <cstdio>

#include "Deployment.h"
#include "KxServer.h"
#include "base/Trace.h"

// Reads the options, loads the deployment, starts the server, then blocks until SIGINT or SIGTERM
// and stops it.
int main(int argc, char** argv) {
    CLI::App app{
        "kxserver - reference entrance, front and meeting server, media relay, screen-sharing "
        "relay, file server and whiteboard server on one loopback port"};
    std::string config;
    kxserver::KxServerOptions options;
    bool verbose = false;
    // ExistingFile rejects a path that does not exist while the arguments are parsed.
    app.add_option("-c,--config", config,
                   "deployment file (JSON); without it a demo room 1001 open to anonymous joins")
        ->check(CLI::ExistingFile);
    // capture_default_str shows the value already in the options as the default in the help.
    app.add_option("-l,--listen", options.address, "address to listen on")->capture_default_str();
    app.add_option("-p,--port", options.port, "port to listen on")->capture_default_str();
    app.add_option("--advertise", options.advertisedHost,
                   "host named to clients as the meeting server (default: the listen address)");
    app.add_option("--entrance-app", options.apps.entrance, "application id of the entrance server")
        ->capture_default_str();
    app.add_option("--front-app", options.apps.front, "application id of the front server")
        ->capture_default_str();
    app.add_option("--meeting-app", options.apps.meeting, "application id of the meeting server")
        ->capture_default_str();
    app.add_option("--media-app-id", options.apps.media,
                   "application id of the media relay (named to clients in the room login answer)")
        ->capture_default_str();
    app.add_option("--screen-app-id", options.apps.screen,
                   "application id of the screen-sharing relay (named to clients in the room "
                   "login answer)")
        ->capture_default_str();
    app.add_option("--files-app-id", options.apps.files,
                   "application id of the file server (named to clients in the room login "
                   "answer)")
        ->capture_default_str();
    app.add_option("--files-dir", options.files.folder,
                   "folder of the shared files, one folder per room (default: a temporary "
                   "folder removed at exit)");
    // PositiveNumber rejects zero and negative numbers.
    app.add_option("--file-max-size", options.files.maxFileSize, "largest file in bytes")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--room-file-quota", options.files.roomQuota,
                   "bytes of files one room may hold, uploads under way counted")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--wb-app-id", options.apps.whiteboard,
                   "application id of the whiteboard server (named to clients in the room login "
                   "answer)")
        ->capture_default_str();
    app.add_option("--send-queue-limit", options.limits.maxSendQueue,
                   "most bytes waiting to be sent to one session; a session whose peer reads "
                   "too slowly to keep within it is closed")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--max-connections", options.maxConnections,
                   "connections held at once, handshakes included; one more is closed at once")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    // Read in seconds and converted after parsing; 60 matches the 60000 ms default of
    // SeatBook::Settings.
    unsigned seatLifetime = 60;
    app.add_option("--seat-lifetime", seatLifetime,
                   "seconds a seat's token waits for its meeting login")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    // Unlike the other numbers this one is not checked for being positive, so 0 is accepted.
    unsigned seatGrace = 15;
    app.add_option("--seat-grace", seatGrace,
                   "seconds the place of a user whose meeting session dropped (without leaving) "
                   "waits for the user to log in again; 0 lets such a user leave at once")
        ->capture_default_str();
    app.add_flag("-v,--verbose", verbose, "log every message received and sent");
    // Returns from main on a parse error or after printing the help.
    CLI11_PARSE(app, argc, argv);
    options.seatLifetime = std::chrono::seconds(seatLifetime);
    options.seatGrace = std::chrono::seconds(seatGrace);

    // The demo deployment is used unless a file is named; a file that fails to load ends the
    // program with status 1 and its path.
    kxserver::Deployment deployment = kxserver::DemoDeployment();
    if (!config.empty()) {
        std::string error;
        if (!kxserver::LoadDeploymentFile(config, deployment, error)) {
            std::fprintf(stderr, "kxserver: %s: %s\n", config.c_str(), error.c_str());
            return 1;
        }
    }
    WBASELIB::SetTraceEcho(verbose);

    // Signals are caught from before the "listening" line on, so a supervisor that waits for
    // that line can always stop the server cleanly.
    asio::io_context signals_context;
    asio::signal_set signals(signals_context, SIGINT, SIGTERM);
    signals.async_wait([](const asio::error_code&, int number) {
        std::fprintf(stderr, "kxserver: signal %d, shutting down\n", number);
    });

    // Built only after the signal set is in place, so a signal during startup is not lost.
    kxserver::KxServer server(std::move(deployment), options);
    std::string error;
    // A failed start exits with status 1 before any "listening" line.
    if (!server.Start(error)) {
        std::fprintf(stderr, "kxserver: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        stderr,
        "kxserver: listening on %s:%u (entrance %u, front %u, meeting %u, media relay "
        "%u, screen-sharing relay %u, file server %u, whiteboard server %u)\n",
        options.address.c_str(), static_cast<unsigned>(server.Port()),
        static_cast<unsigned>(options.apps.entrance), static_cast<unsigned>(options.apps.front),
        static_cast<unsigned>(options.apps.meeting), static_cast<unsigned>(options.apps.media),
        static_cast<unsigned>(options.apps.screen), static_cast<unsigned>(options.apps.files),
        static_cast<unsigned>(options.apps.whiteboard));

    // Returns once the signal handler has run, since nothing else waits in this context; then the
    // server stops.
    signals_context.run();
    server.Stop();
    return 0;
}
