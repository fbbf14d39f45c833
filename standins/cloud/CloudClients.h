#pragma once

// Test control for the clients table: POST /__test/clients {"partner", "count", "prefix"} adds count
// client rows to the firm in one transaction, named prefix + a five-digit number (from 1), each a
// QuickBooks Desktop client with its own company file under the demo company folder. Answers
// {"inserted": count}. At most 100,000 rows a call.

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installClientControls(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
