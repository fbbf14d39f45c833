#pragma once

// Test controls of the suggestion board (with --test-controls):
//   POST /__test/smart/ready    {"partner", "client_id", "title", "kind" (SMART), "items"}: a READY
//                               session of those items, held where it is → {"session"}. Members
//                               that hold JSON (ROWS_JSON, SPLIT_JSON, FINAL_JSON, SAMPLES) are
//                               given as text, as the service stores them.
//   POST /__test/smart/generate {"partner", "client_id", "title", "items": N, "lines": M}: the same
//                               with N items spread over the lines "r1".."rM" → {"session"}.
// Decisions, apply (APPLIED) and undo (UNDONE) go through the ordinary routes.

#include <QJsonArray>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

// N items over the lines r1..rM: every item names its own lines, in order.
QJsonArray generatedBoardItems(int items, int lines);

void installSmartBoardControls(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
