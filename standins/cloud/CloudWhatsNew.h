#pragma once

// The maker's What's new pages, as the program reads them (no firm key: a public web site):
//   GET /whats-new/manifest.json   the manifest ({"entries": [...]}), newest entry first
//   GET /whats-new/<name>.html     an entry's page: it posts "ready" to the program through
//                                  chrome.webview.postMessage and has buttons that post "open",
//                                  "academy" and "close", a link to another site and a file: link
// Test controls: POST /__test/whats-new {"manifest": text, "status": n, "ready": "now" | "later" |
// "never", "ready_ms": n} sets the manifest's text and status and when the page says it is ready
// (members left out keep their value; "manifest": null brings back the built-in one).

namespace standin {
class Server;
}

namespace cloud {

void installWhatsNewRoutes(standin::Server &server);

} // namespace cloud
