/*
 * Offers a packed release to firms, serves its file and collects the reports sent back, with test
 * controls that make the release or the transfer go wrong. The handlers share one UpdateState:
 * publish() builds the check's answer and stores the file in the releases folder, the check route
 * hands that answer out, and sendFile() streams the file in the transfer mode set at that moment.
 * The state's lock covers the fields that change after set-up. Streaming itself works on copies,
 * so a slow download doesn't hold up the other routes.
 */
#include "CloudUpdate.h"

#include "CloudAuth.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include "update/release/uReleaseArchive.h"
#include "update/release/uReleaseSigning.h"
#include "update/release/uUpdateProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <mutex>
#include <thread>

namespace cloud {

namespace {

// The two paths are set before the routes are installed and only read afterwards; the other fields
// are used with the lock held.
struct UpdateState
{
    std::mutex lock;
    QString releaseKeyPath;
    QString releasesDir;
    bool published = false;
    QJsonObject answer;          // the check's answer while a release is published
    QString mode = QStringLiteral("whole");
    QString then;                // the mode after the next download; empty: the mode stays
    int trickleMs = 200;
    bool offerAlways = false;    // the release is offered to every version, older or not
    QJsonArray reports;
};

// Called with the state's lock held. Gives an empty object when packing or the first signing
// fails, which the caller takes as the failure sign; on success the object is never empty.
QJsonObject publish(UpdateState &state, const QJsonObject &body, QString *error)
{
    const QString folder = body.value("folder").toString();
    const QString version = body.value("version").toString().trimmed();
    const QString broken = body.value("broken").toString();
    // A program whose marker names another version than the release announces.
    const QString packedVersion = broken == QLatin1String("file_version")
                                      ? QStringLiteral("%1.%2").arg(version.section('.', 0, 2)).arg(version.section('.', 3).toInt() + 1)
                                      : version;
    QString file = QStringLiteral("tavrel-%1.tar").arg(version);
    QDir().mkpath(state.releasesDir);
    const QString path = QDir(state.releasesDir).filePath(file);
    if (!PackRelease(folder, packedVersion, path, error))
        return {};
    // Taken from the packed file, so it has to follow PackRelease. The signed text contains it, so
    // signing comes after both.
    QString sha = FileSha256(path);
    QString signature;
    if (!state.releaseKeyPath.isEmpty()) {
        signature = SignReleaseText(ReleaseSignedText(version, file, sha), state.releaseKeyPath, error);
        if (signature.isEmpty())
            return {};
    }
    if (broken == QLatin1String("digest")) {
        // Signed as announced, but the file is another: the digest check must catch it.
        sha = QString(64, QLatin1Char('0'));
        if (!state.releaseKeyPath.isEmpty())
            signature = SignReleaseText(ReleaseSignedText(version, file, sha), state.releaseKeyPath, error);
    } else if (broken == QLatin1String("signature")) {
        signature = SignReleaseText(ReleaseSignedText(version + QStringLiteral(".1"), file, sha), state.releaseKeyPath, error);
    } else if (broken == QLatin1String("name")) {
        // Changed after signing, so the signature still covers the plain name. The cleared digest
        // below is likewise missing only from the answer.
        file = QStringLiteral("../") + file;
    } else if (broken == QLatin1String("sha256")) {
        sha.clear();
    }
    return QJsonObject{{"update", true},
                       {"version", version},
                       {"download_file", file},
                       {"sha256", sha},
                       {"mandatory", body.value("mandatory").toBool(false)},
                       {"whats_new", body.value("whats_new").toString()},
                       {"signature", signature}};
}

// Takes the lock itself, so the caller must not hold it. The file is opened first: a missing one
// answers 404 and does not use up the mode meant for the next download.
void sendFile(UpdateState &state, const QString &path, httplib::Response &res)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return standin::sendError(res, 404, QStringLiteral("no such release file"));
    const qint64 size = file->size();
    std::lock_guard hold(state.lock);
    const QString mode = state.mode;
    const int pauseMs = state.trickleMs;
    // Mode and follow-up are read and switched in one locked step, so exactly one download gets
    // the current mode. With "cut" and then "whole", the first download breaks off and the later
    // ones are complete.
    if (!state.then.isEmpty()) {
        state.mode = state.then;
        state.then.clear();
    }
    // The full size is announced in every mode. For a cut file of 200000 bytes the limit is
    // 100000: pieces of 65536 and 34464 bytes go out, then the provider returns false at offset
    // 100000.
    const qint64 limit = mode == QLatin1String("cut") ? size / 2 : size;
    res.status = 200;
    // The provider runs after this function has returned and released the lock, so it captures
    // copies of the settings and shares ownership of the open file.
    res.set_content_provider(
        size_t(size), "application/x-tar",
        [file, limit, mode, pauseMs](size_t offset, size_t length, httplib::DataSink &sink) {
            if (qint64(offset) >= limit)
                return false;   // the connection ends before the announced length
            const qint64 piece = std::min<qint64>({qint64(length), qint64(64 * 1024), limit - qint64(offset)});
            if (mode == QLatin1String("trickle"))
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            file->seek(qint64(offset));
            const QByteArray bytes = file->read(piece);
            // An empty read ends the transfer; returning true without having written anything
            // would make the server ask for the same offset again.
            return !bytes.isEmpty() && sink.write(bytes.constData(), size_t(bytes.size()));
        });
}

} // namespace

void installUpdateRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &releaseKeyPath)
{
    auto state = std::make_shared<UpdateState>();
    state->releaseKeyPath = releaseKeyPath;
    state->releasesDir = QDir(server.options().dataDir).filePath(QStringLiteral("releases"));
    httplib::Server &http = server.http();

    http.Get("/v1/update/check", [state, store](const httplib::Request &req, httplib::Response &res) {
        if (!firmOfRequest(*store, req, res))
            return;
        const QString current = standin::param(req, "current");
        std::lock_guard hold(state->lock);
        // The release must be strictly newer than the caller's version, so a program already on it
        // gets "update": false, unless the release is offered to every version. After an unpublish
        // the old answer is still stored, and the published flag alone keeps it back.
        if (state->published &&
            (state->offerAlways || CompareUpdateVersions(state->answer.value("version").toString(), current) > 0))
            return standin::sendJson(res, 200, state->answer);
        standin::sendJson(res, 200, QJsonObject{{"update", false}, {"version", current}});
    });
    http.Get(R"(/download/([A-Za-z0-9._-]+))", [state, store](const httplib::Request &req, httplib::Response &res) {
        if (!firmOfRequest(*store, req, res))
            return;
        const QString name = QString::fromStdString(req.matches[1].str());
        // The route's pattern admits no slash but would match "..", so the name is checked before
        // it is joined to the folder. Whether a release is published is not asked here: a file
        // packed earlier can still be fetched after an unpublish.
        if (!IsPlainFileName(name))
            return standin::sendError(res, 404, QStringLiteral("no such release file"));
        sendFile(*state, QDir(state->releasesDir).filePath(name), res);
    });
    http.Post("/v1/update/report", [state, store](const httplib::Request &req, httplib::Response &res) {
        const auto call = firmCallOfRequest(*store, req, res);
        if (!call)
            return;
        std::lock_guard hold(state->lock);
        QJsonObject report = call->body;
        // Replaces any "partner" in the body, so a report carries the firm that its key belongs
        // to.
        report.insert("partner", call->firm.partner);
        state->reports.append(report);
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });

    server.testPost("/__test/update/publish", [state](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        std::lock_guard hold(state->lock);
        // The lock is held while packing and signing, so checks wait and see either the earlier
        // release or the new one. On failure the earlier answer stays in force.
        const QJsonObject answer = publish(*state, *body, &error);
        if (answer.isEmpty())
            return standin::sendError(res, 400, error);
        state->answer = answer;
        state->published = true;
        state->offerAlways = body->value("offer_always").toBool(false);
        standin::sendJson(res, 200, answer);
    });
    server.testPost("/__test/update/unpublish", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        state->published = false;
        state->offerAlways = false;
        // The pause between trickled pieces is not reset here; it keeps its last value until a
        // download control sets another.
        state->mode = QStringLiteral("whole");
        state->then.clear();
        state->reports = QJsonArray();
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testPost("/__test/update/download", [state](const httplib::Request &req, httplib::Response &res) {
        QString error;
        const auto body = standin::parseObject(req.body, &error);
        if (!body)
            return standin::sendError(res, 400, error);
        const QString mode = body->value("mode").toString(QStringLiteral("whole"));
        const QString then = body->value("then").toString();
        // Both values are checked before the state is touched, so a refused request changes
        // nothing. An empty "then" is accepted and drops a follow-up mode set earlier.
        for (const QString &m : {mode, then})
            if (!m.isEmpty() && m != QLatin1String("whole") && m != QLatin1String("cut") && m != QLatin1String("trickle"))
                return standin::sendError(res, 400, QStringLiteral("mode must be whole, cut or trickle"));
        std::lock_guard hold(state->lock);
        state->mode = mode;
        state->then = then;
        // Without "trickle_ms" the pause set before stays.
        state->trickleMs = body->value("trickle_ms").toInt(state->trickleMs);
        standin::sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    server.testGet("/__test/update/reports", [state](const httplib::Request &, httplib::Response &res) {
        std::lock_guard hold(state->lock);
        standin::sendJson(res, 200, state->reports);
    });
}

} // namespace cloud
