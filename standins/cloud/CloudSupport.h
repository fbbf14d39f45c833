#pragma once

// The support lock of the access-key section: the service keeps a code of the day that support
// staff read out, and checks a code the program sends. Ten wrong codes in a row lock every code
// out for fifteen minutes. POST /v1/support/code {"code"} answers 200 or 403 with the reason.

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

// Installs the route and its test control (POST /__test/support-code {"code"} sets the code and
// clears the lock-out; {"locked_minutes": n} moves the lock-out's end for a test), and prints the
// code of the day on standard error.
void installSupportRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
