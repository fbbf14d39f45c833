#pragma once

// The server every stand-in program is built on.
//
// Command line (the same for all stand-ins):
//   PROGRAM --host 127.0.0.1 --port N --data DIR [--test-controls] [--allow-non-loopback] [own flags]
// --port 0 takes any free port. A host that is not a loopback address is refused unless
// --allow-non-loopback is given: the stand-ins speak plain HTTP.
//
// Start-up: the program builds a Server, registers its routes on http(), and calls run(), which
// binds, prints exactly one line "ready http://HOST:PORT" on standard output (flushed) once the
// socket accepts connections, and serves until SIGTERM or SIGINT; then it wakes everything waiting
// in sleepFor() or registered with onStopping(), lets running requests finish, and returns 0.
//
// Request log: every request except the test-control paths is kept in DIR/requests.sqlite (method,
// path, query, headers, body up to 256 KiB, status, arrival time, milliseconds). The newest 20000
// rows are kept. The HTTP library hands over parsed headers: their order on the wire and headers
// sent with an empty value are not seen. Idle kept-alive connections are closed after 1 s.
//
// Test controls, only with --test-controls (paths under /__test/, no key needed):
//   POST /__test/script    {"path":"/v1/ping", "method":"GET", "count":2, "status":429,
//                           "retry_after":"3", "delay_ms":0, "gzip":false, "body":"...",
//                           "content_type":"...", "headers":{"Name":"value"}}
//                          or {"path":..., "method":..., "answers":[{...}, {...}]}:
//                          queues answers for the next calls of that path (exact path without the
//                          query, or a prefix ending in "*"; method optional). An answer without
//                          "status" lets the real handler answer, after delay_ms, gzip-compressed
//                          when "gzip" is true and with the extra headers. A scripted body is sent
//                          as given ("" when absent; "body_base64" gives its bytes, any bytes);
//                          with "gzip" it is compressed. With
//                          "carried_out": true the real handler carries the request out and the
//                          scripted status, body and content type then take the place of its answer
//                          (a service that saved a row but answered 204, a blank 200, or a proxy's
//                          page).
//   POST /__test/script/clear  drops every scripted answer not given yet.
//   GET  /__test/requests  [?path=P][&since=ID] → JSON array of logged requests, oldest first:
//                          {"id","at","method","path","query","headers":{...},"body","status","ms"}
//   POST /__test/reset     clears the scripts and the request log, then runs the reset hook.
// Programs add their own test controls with testGet()/testPost().

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

namespace standin {

struct Options
{
    QString program;   // the program's name, for messages
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString dataDir;
    bool testControls = false;
    bool allowNonLoopback = false;
    QStringList extra;   // arguments the common line does not know, in order, for the program

    // Parses the arguments after the program name. False with *error on a missing value, a bad
    // port, a missing --data or a refused host.
    static bool parse(const QStringList &args, Options *out, QString *error);
    static bool isLoopbackHost(const QString &host);
};

class Server
{
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    const Options &options() const;
    // Routes are registered here before run(). Handlers run on the server's worker threads.
    httplib::Server &http();

    // Registers a test-control route; does nothing without --test-controls.
    void testGet(const std::string &pattern, httplib::Server::Handler handler);
    void testPost(const std::string &pattern, httplib::Server::Handler handler);
    // Run by POST /__test/reset after the scripts and the request log are cleared. Several hooks
    // run in the order they were set.
    void setResetHook(std::function<void()> hook);

    // A request the gate refuses is answered 404 {"error":"not found"} before any route or script
    // sees it (test-control paths pass by). The program's own interface check; none by default.
    void setRequestGate(std::function<bool(const httplib::Request &req)> gate);

    // Keeps an object (the program's service behind the routes) alive as long as the server.
    void own(std::shared_ptr<void> object);

    // Called once, from the stopping thread, when the server begins to stop: wake long polls here.
    void onStopping(std::function<void()> hook);
    bool isStopping() const;
    // Waits up to ms milliseconds; false when it returned early because the server is stopping.
    bool sleepFor(int ms);

    // Binds, prints the ready line and serves until SIGTERM/SIGINT or stop(). Returns the exit code
    // (0 after a clean stop; 1 when the address cannot be bound). Call from the main thread.
    int run();
    void stop();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The whole main of a stand-in: parses the common line, makes the data folder, builds the server,
// lets setup register routes (setup may read options().extra and fail with a message), and runs.
int runStandin(int argc, char **argv, const QString &program,
               const std::function<bool(Server &server, QString *error)> &setup);

} // namespace standin
