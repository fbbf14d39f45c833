#pragma once

// The maker's What's new pages, as the program reads them (no firm key: a public web site):
//   GET /whats-new/manifest.json   the manifest ({"entries": [...]}), newest entry first
//   GET /whats-new/<name>.html     an entry's page, the release notes of 2.26: it posts "ready" to
//                                  the program through chrome.webview.postMessage and has links that
//                                  post "open" (the blog) and "academy"
// Test controls: POST /__test/whats-new {"manifest": text, "status": n, "ready": "now" | "later" |
// "never", "ready_ms": n, "trials": bool, "close_ms": n} sets the manifest's text and status, when
// the page says it is ready, how long after its load the page posts "close" itself (-1, the default:
// never), and whether the page also carries the tests' trials (buttons that post "close" and "esc"
// with "close", a link to another site, a file: link, a link to a new window); members left out keep
// their value; "manifest": null brings back the built-in one.

namespace standin {
class Server;
}

namespace cloud {

void installWhatsNewRoutes(standin::Server &server);

} // namespace cloud
