#pragma once

// The split of a statement whose file holds several accounts:
//   POST /v1/tasks/split {"uid", "parts": [{"label", "account", "kind", "card", "transactions",
//        "table", "summary", "validation", "credits", "debits", ["number", "acct_type"],
//        ["start"], ["end"]}, ...]}
// Every part after the first becomes a read task "<uid>--P<n>" of the same client and workstation,
// holding the part's table, figures, summary, validation and account; a part task not yet posted
// is replaced, a posted one stays. All or nothing: the whole body is checked before any row is
// written (400 for a bad body, 404 for an unknown uid). Status and delay come from /__test/script.

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installSplitRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
