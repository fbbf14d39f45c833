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

struct WhatsNewState
{
    std::mutex lock;
    QByteArray manifest;   // empty: the built-in one
    int status = 200;
    QString ready = QStringLiteral("now");
    int readyMs = 2500;
};

QByteArray builtInManifest()
{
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

QByteArray entryPage(const QString &ready, int readyMs)
{
    QString when = QStringLiteral("post({ready: true});");
    if (ready == QLatin1String("later"))
        when = QStringLiteral("setTimeout(function () { post({ready: true}); }, %1);").arg(readyMs);
    else if (ready == QLatin1String("never"))
        when.clear();
    QString page = QStringLiteral(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>What's new in Tavrel</title>
<style>
 body { font-family: "Segoe UI", sans-serif; color: #303030; margin: 32px 48px; }
 h1 { color: #002DA5; font-size: 28px; margin: 0 0 12px; }
 li { font-size: 17px; margin: 10px 0; }
 button { font: inherit; padding: 8px 18px; margin-right: 10px; border: 0; border-radius: 6px; background: #E8E8E8; }
 .hero { height: 140px; border-radius: 12px; margin: 18px 0; background: linear-gradient(90deg, #144AC8, #2F5FA5); }
</style></head>
<body>
<h1>Smarter rules and a quicker review</h1>
<div class="hero"></div>
<ul>
 <li>Rules now learn from the accounts you pick in the review.</li>
 <li>The Processing Center shows each statement's progress as it happens.</li>
 <li>Statements from more banks are read without a template.</li>
</ul>
<p>
 <button id="site" onclick="post({open: 'https://www.tavrel.com/blog/2-26'})">Read the blog</button>
 <button id="academy" onclick="post({academy: true})">Tavrel Academy</button>
 <button id="close" onclick="post({close: true})">Close</button>
 <button id="both" onclick="post({esc: true, close: true})">Esc and close</button>
</p>
<p><a id="outside" href="https://example.org/tavrel">Another site</a>
 <a id="file" href="file:///etc/hostname">A file</a>
 <a id="popup" href="https://example.org/popup" target="_blank">A new window</a></p>
<script>
function post(message) {
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(message));
}
%1
</script>
</body></html>
)HTML");
    return page.arg(when).toUtf8();
}

} // namespace

void installWhatsNewRoutes(standin::Server &server)
{
    auto state = std::make_shared<WhatsNewState>();
    server.http().Get("/whats-new/manifest.json", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        if (state->status != 200)
            return standin::sendError(res, state->status, QStringLiteral("manifest not available"));
        standin::sendJsonText(res, 200, state->manifest.isEmpty() ? builtInManifest() : state->manifest);
    });
    server.http().Get(R"(/whats-new/([A-Za-z0-9_-]+)\.html)", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        const QByteArray page = entryPage(state->ready, state->readyMs);
        res.status = 200;
        res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
    });
    server.testPost("/__test/whats-new", [state](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        std::lock_guard hold(state->lock);
        if (body->contains("manifest"))
            state->manifest = body->value("manifest").toString().toUtf8();
        if (body->contains("status"))
            state->status = body->value("status").toInt(200);
        if (body->contains("ready")) {
            const QString ready = body->value("ready").toString();
            if (ready != QLatin1String("now") && ready != QLatin1String("later") && ready != QLatin1String("never"))
                return standin::sendError(res, 400, QStringLiteral("ready must be now, later or never"));
            state->ready = ready;
        }
        if (body->contains("ready_ms"))
            state->readyMs = body->value("ready_ms").toInt(2500);
        standin::sendJson(res, 200, QJsonObject{{"status", state->status}, {"ready", state->ready}});
    });
}

} // namespace cloud
