/*
 * Serves a manifest and a release notes page, both shaped by one WhatsNewState that the handlers
 * share under its lock. The test control changes that state, and the next request for the manifest
 * or the page shows the change, since both are built anew for each request. The page is plain HTML
 * whose script reports to the program hosting it: when it is ready, and what the user clicked.
 */
#include "CloudWhatsNew.h"

#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace cloud {

namespace {

// Handlers run on the server's worker threads, so fields are read and written only with the lock
// held. The mutex makes the struct impossible to copy, so the handlers share it through a
// shared_ptr.
struct WhatsNewState
{
    std::mutex lock;
    QByteArray manifest;   // empty: the built-in one
    int status = 200;
    QString ready = QStringLiteral("now");
    int readyMs = 2500;
    bool trials = false;   // the tests' links and buttons on the entry page
    int closeMs = -1;      // the page posts "close" itself this long after it loads (-1: never)
};

QByteArray builtInManifest()
{
    // The url has to fit the page route's pattern below: the name 2-26 does, while one with a dot,
    // such as 2.26, would not.
    const QJsonObject entry{
        {"id", "whats-new-2-26"},
        {"min_version", "2.0"},
        {"url", "/whats-new/2-26.html"},
        {"title", QJsonObject{{"en", "Smarter rules and a quicker review"}}},
        {"subtitle", "What's new in Tavrel 2.26"},
        {"show_days", 60},
        {"academy", true},
        {"summary", QJsonArray{"Rules now learn from the accounts you pick in the review.",
                               "The Processing Center shows each statement's progress as it happens.",
                               "Statements from more banks are read without a template."}}};
    return QJsonDocument(QJsonObject{{"entries", QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

// The release notes of 2.26 as the maker's site shows them inside the program: what changed, in
// three parts, the blog post and the Academy. With trials (tests only) the page also carries the
// links and buttons the window's tests click: a link to another site, a file: link, a new window,
// its own "Close" and a button that posts "esc" and "close" at once.
QByteArray entryPage(const QString &ready, int readyMs, bool trials, int closeMs)
{
    // Becomes the page's closing script. The default posts ready as soon as the script runs,
    // "later" delays the post and "never" leaves it out.
    QString when = QStringLiteral("post({ready: true});");
    if (ready == QLatin1String("later"))
        when = QStringLiteral("setTimeout(function () { post({ready: true}); }, %1);").arg(readyMs);
    else if (ready == QLatin1String("never"))
        when.clear();
    // Independent of ready: with "later", 2500 and a closeMs of 4000 the page posts ready after
    // 2.5 seconds and close after 4. A closeMs of 0 still closes the page; only a negative one
    // turns this off.
    if (closeMs >= 0)
        when += QStringLiteral("\nsetTimeout(function () { post({close: true}); }, %1);").arg(closeMs);
    // The HTML delimiter of the raw string is needed because the onclick attributes contain a
    // parenthesis followed by a quote, which would end a plain raw string.
    const QString trialLinks = trials ? QStringLiteral(R"HTML(
<p class="trials">
 <button id="close" onclick="post({close: true})">Close</button>
 <button id="both" onclick="post({esc: true, close: true})">Esc and close</button>
 <a id="outside" href="https://example.org/tavrel">Another site</a>
 <a id="file" href="file:///etc/hostname">A file</a>
 <a id="popup" href="https://example.org/popup" target="_blank">A new window</a>
</p>)HTML")
                                      : QString();
    // Here %2 takes the trial links and %1 the script; the numbers count, not their order in the
    // text. The post function hands over a JSON string, not an object, and does nothing outside a
    // WebView, so the page also opens in an ordinary browser.
    QString page = QStringLiteral(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>What's new in Tavrel 2.26</title>
<style>
 body { font-family: "Segoe UI", "Open Sans", sans-serif; color: #303030; margin: 28px 48px 40px; line-height: 1.45; }
 .hero { border-radius: 12px; padding: 26px 32px; color: white; background: linear-gradient(90deg, #002DA5, #2F5FA5); }
 .hero .kicker { font-size: 13px; letter-spacing: 1px; text-transform: uppercase; color: #D2E2F0; }
 .hero h1 { font-size: 28px; margin: 6px 0 8px; }
 .hero p { font-size: 16px; margin: 0; color: #E8F4FD; max-width: 760px; }
 .parts { display: flex; gap: 20px; margin: 26px 0 10px; }
 .part { flex: 1; border: 1px solid #DAE0E6; border-radius: 10px; padding: 16px 20px; }
 .part h2 { font-size: 17px; color: #002DA5; margin: 0 0 8px; }
 .part ul { margin: 0; padding-left: 18px; }
 .part li { font-size: 15px; margin: 6px 0; }
 .more { margin-top: 22px; font-size: 15px; }
 .more a, .more button { font: inherit; color: #002DA5; background: none; border: 0; padding: 0; cursor: pointer; text-decoration: underline; }
 .trials { margin-top: 18px; }
</style></head>
<body>
<div class="hero">
 <div class="kicker">Tavrel 2.26 &middot; December 2026</div>
 <h1>Smarter rules and a quicker review</h1>
 <p>Your rules now learn from the accounts you choose, the Processing Center shows where each statement is, and statements from more banks are read without a template.</p>
</div>
<div class="parts">
 <div class="part"><h2>Rules that learn</h2><ul>
  <li>Rules now learn from the accounts you pick in the review.</li>
  <li>A quick rule is made from the line you are on (Ctrl+U).</li>
  <li>Every change to a client's rules is in the rules history, with undo.</li>
 </ul></div>
 <div class="part"><h2>A clearer Processing Center</h2><ul>
  <li>The Processing Center shows each statement's progress as it happens.</li>
  <li>The Advanced View lists every statement of this workstation.</li>
  <li>A send that stops picks up where it left off.</li>
 </ul></div>
 <div class="part"><h2>More banks read</h2><ul>
  <li>Statements from more banks are read without a template.</li>
  <li>Statements that hold two accounts are split into both.</li>
  <li>The file preview shows a CSV statement as a table before it is sent.</li>
 </ul></div>
</div>
<p class="more">Read the whole story on <button id="site" onclick="post({open: 'https://www.tavrel.com/blog/2-26'})">the Tavrel blog</button>,
 or learn the new review step by step in <button id="academy" onclick="post({academy: true})">Tavrel Academy</button>.</p>%2
<script>
function post(message) {
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(message));
}
%1
</script>
</body></html>
)HTML");
    // Both texts go in with one arg call, so a percent sign inside the first is not taken as a
    // marker for the second.
    return page.arg(when, trialLinks).toUtf8();
}

} // namespace

void installWhatsNewRoutes(standin::Server &server)
{
    auto state = std::make_shared<WhatsNewState>();
    server.http().Get("/whats-new/manifest.json", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        // Any status but 200 sends an error in place of the manifest, which lets a test play a
        // site that is down.
        if (state->status != 200)
            return standin::sendError(res, state->status, QStringLiteral("manifest not available"));
        // The test's text goes out as it was given, without being parsed, so a broken manifest can
        // be served too.
        standin::sendJsonText(res, 200, state->manifest.isEmpty() ? builtInManifest() : state->manifest);
    });
    // The name in the path is matched but not used: each name that fits gets the same page.
    server.http().Get(R"(/whats-new/([A-Za-z0-9_-]+)\.html)", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        const QByteArray page = entryPage(state->ready, state->readyMs, state->trials, state->closeMs);
        res.status = 200;
        // The size is passed along and the bytes are copied into the response, so the local page
        // may go out of scope.
        res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
    });
    server.testPost("/__test/whats-new", [state](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        std::lock_guard hold(state->lock);
        // null, an empty text or a value that is no string all become empty bytes here, which the
        // manifest route takes as the built-in one.
        if (body->contains("manifest"))
            state->manifest = body->value("manifest").toString().toUtf8();
        // A value that is not a number falls back to the default, here 200; ready_ms and close_ms
        // below do the same with 2500 and -1.
        if (body->contains("status"))
            state->status = body->value("status").toInt(200);
        if (body->contains("ready")) {
            const QString ready = body->value("ready").toString();
            // entryPage treats any unknown word as "now", so a misspelt one is refused here
            // instead of passing unnoticed.
            if (ready != QLatin1String("now") && ready != QLatin1String("later") && ready != QLatin1String("never"))
                return standin::sendError(res, 400, QStringLiteral("ready must be now, later or never"));
            state->ready = ready;
        }
        if (body->contains("ready_ms"))
            state->readyMs = body->value("ready_ms").toInt(2500);
        if (body->contains("trials"))
            state->trials = body->value("trials").toBool();
        if (body->contains("close_ms"))
            state->closeMs = body->value("close_ms").toInt(-1);
        standin::sendJson(res, 200, QJsonObject{{"status", state->status}, {"ready", state->ready}, {"trials", state->trials}});
    });
}

} // namespace cloud
