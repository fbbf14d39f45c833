// tavrel-qbd: stands in for QuickBooks Desktop and its request processor.
//
// Own flags (after the common command line):
//   --company-file PATH   the company file open at the first start (default: DATA/Tavrel Demo
//                         Company.qbw); later starts keep what the data folder remembers
//   --seed-demo           gives a new company a small chart of accounts and two names, and keeps
//                         one such company for each demo client of tavrel-cloud --seed-demo
//                         (/srv/quickbooks/BlueFernCafe.QBW, CedarRidgeDental.QBW,
//                         NorthwindHardware.QBW, HarborBakery.QBW)
//
// The request processor's paths (see src/platform/qbd/uQBRequestProcessor.cpp):
//   POST   /qbxmlrp/session   {"app": name}   -> {"ticket", "file"}
//   DELETE /qbxmlrp/session/<ticket>
//   POST   /qbxmlrp/request   X-QB-Ticket, qbXML body -> qbXML answer
//   GET    /qbxmlrp/company-file              -> {"file"}
// Failures answer {"code": QuickBooks' number, "message": text} with a non-200 status. A message
// that breaks qbXML 13.0's schema answers 400 with QuickBooks' parse error (-2147220480, i.e.
// 0x80040400) and "detail": what broke it, as QuickBooks' SDK log would say.
//
//   --windows             with a display, the company window "<file> - QuickBooks Desktop" (with
//                         --seed-demo a left click on it opens the next demo company's file) and, while
//                         an approval waits, the "Access Confirmation" dialog owned by it (a left
//                         click answers "always", a right click "no"); without it a hidden copy
//   --require-approval    a new application's first session to a company file waits for the user's
//                         answer (the dialog or POST /__test/qbd/approval), kept per file; "no" then
//                         gives 611
//
// Test controls (with --test-controls):
//   POST /__test/qbd/approval    {"answer": "always" | "no"}: answers the waiting approval (409 when
//                                none waits); describe's "approval_pending" names the waiting app
//   POST /__test/qbd/hang        {"ms"}: QuickBooks answers no session, request or window ping for
//                                that long
//   POST /__test/qbd/state       {"running", "busy", "access_denied", "open_file", "closing_date"}
//                                (any of them; closing_date "yyyy-MM-dd", "" for none: adds dated on
//                                or before it are refused as QuickBooks refuses them)
//   POST /__test/qbd/fail        {"code": 699, "count": 1, "after": 0, "stored": false, "message": "..."}:
//                                after `after` adds that go through, the next count adds fail
//                                with code; "stored" carries the add out
//                                first (QuickBooks took it but the answer was lost); with "kind"
//                                ("Account", "Vendor", ...) and/or "name" (one account level or
//                                name) only the adds of that kind and name fail, others go through
//   POST /__test/qbd/hold        {"count": 1, "after": 0, "carry_out": true}: after `after` messages
//                                with an add, the next count such messages are held until POST
//                                /__test/qbd/release (or the server stops): carried out with the
//                                answer kept back, or with carry_out false never run and their
//                                connection dropped at the release
//   POST /__test/qbd/times       {"txn_id", "created", "modified"} local "yyyy-MM-ddTHH:mm:ss"
//   POST /__test/qbd/active      {"kind": "Account", "name": full name, "active": false}
//   POST /__test/qbd/list-entries {"kind": "Vendor", "prefix": "Vendor ", "first": 1, "count": 10000,
//                                "width": 5, "account_type": "Bank"}: adds that many entries to a list
//                                in one go (accounts of the qbXML type given, Expense when none)
//   GET  /__test/qbd/describe    the state, the open company's counts and "refusals": every
//                                message refused by the schema check and every too-long text,
//                                {"code", "request", "detail"}, since the start or the last reset
//   GET  /__test/qbd/transactions every transaction of the open company in the order taken: kind,
//                                account, date, ref, memo, payee, to_be_printed, request_id and its
//                                lines (account, entity, memo, side, amount "0.00")
//   POST /__test/reset           also puts QuickBooks back to running with the main file open
#include "QbdCompany.h"
#include "QbdWindow.h"

#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDir>

#include <cstdio>
#include <memory>

namespace {

void sendSessionError(httplib::Response &res, const qbd::SessionError &e)
{
    QJsonObject body{{QStringLiteral("code"), e.code}, {QStringLiteral("message"), e.message}};
    if (!e.detail.isEmpty())
        body.insert(QStringLiteral("detail"), e.detail);
    standin::sendJson(res, e.httpStatus, body);
}

} // namespace

int main(int argc, char **argv)
{
    std::shared_ptr<qbd::Company> company;
    return standin::runStandin(argc, argv, QStringLiteral("tavrel-qbd"),
                               [&company](standin::Server &server, QString *error) {
        const standin::Options &o = server.options();
        QString mainFile = QDir(o.dataDir).absoluteFilePath(QStringLiteral("Tavrel Demo Company.qbw"));
        bool seed = false;
        bool windows = false;
        bool approval = false;
        for (int i = 0; i < o.extra.size(); ++i) {
            if (o.extra.at(i) == QLatin1String("--company-file") && i + 1 < o.extra.size()) {
                mainFile = o.extra.at(++i);
            } else if (o.extra.at(i) == QLatin1String("--seed-demo")) {
                seed = true;
            } else if (o.extra.at(i) == QLatin1String("--windows")) {
                windows = true;
            } else if (o.extra.at(i) == QLatin1String("--require-approval")) {
                approval = true;
            } else {
                *error = QStringLiteral("unknown argument: %1").arg(o.extra.at(i));
                return false;
            }
        }
        company = std::make_shared<qbd::Company>(o.dataDir, mainFile);
        company->requireApproval(approval);
        const QStringList demoFiles = {QStringLiteral("/srv/quickbooks/BlueFernCafe.QBW"),
                                       QStringLiteral("/srv/quickbooks/CedarRidgeDental.QBW"),
                                       QStringLiteral("/srv/quickbooks/NorthwindHardware.QBW"),
                                       QStringLiteral("/srv/quickbooks/HarborBakery.QBW")};
        // With the demo companies, a click on the company window opens the next one's file, so a
        // demo user can post every demo client's statement.
        std::function<QString()> openNext;
        if (seed)
            openNext = [company, demoFiles] {
                const QString open = company->describe().value(QStringLiteral("open_file")).toString();
                const qsizetype at = demoFiles.indexOf(open);
                const QString next = demoFiles.at((at + 1) % demoFiles.size());
                company->setState(QJsonObject{{QStringLiteral("open_file"), next}});
                return next;
            };
        // With a display, the open company shows its window as QuickBooks does.
        if (windows && !qbd::ShowCompanyWindow(mainFile, [company] { return company->hangLeft() > 0; }, openNext))
            std::fprintf(stderr, "tavrel-qbd: no display; running without the company window\n");
        if (seed)
            company->seedDemo(demoFiles);

        httplib::Server &http = server.http();
        http.Post("/qbxmlrp/session", [company, &server, windows](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            const QString app = body ? body->value(QStringLiteral("app")).toString() : QString();
            QString ticket, file;
            qbd::SessionError e;
            // A hung QuickBooks answers nothing until it comes back; a first session waits for the
            // user's approval.
            bool pending = true;
            while (true) {
                if (company->hangLeft() > 0) {
                    if (!server.sleepFor(20))
                        return;
                    continue;
                }
                if (company->openSession(app, &ticket, &file, &e, &pending))
                    break;
                if (!pending)
                    return sendSessionError(res, e);
                if (windows)
                    qbd::ShowAccessDialog(app, [company](const QString &answer) {
                        company->answerApproval(answer);
                        qbd::CloseAccessDialog();
                    });
                if (!server.sleepFor(50))
                    return;
            }
            standin::sendJson(res, 200, QJsonObject{{QStringLiteral("ticket"), ticket},
                                                    {QStringLiteral("file"), file}});
        });
        http.Delete(R"(/qbxmlrp/session/([^/]+))",
                    [company](const httplib::Request &req, httplib::Response &res) {
            company->closeSession(QString::fromStdString(req.matches[1]));
            standin::sendJson(res, 200, QJsonObject{});
        });
        http.Post("/qbxmlrp/request", [company, &server](const httplib::Request &req, httplib::Response &res) {
            while (company->hangLeft() > 0)
                if (!server.sleepFor(20))
                    return;
            QByteArray answer;
            qbd::SessionError e;
            qbd::Company::Held held = qbd::Company::NotHeld;
            const int releases = company->holdReleases();
            if (!company->process(standin::header(req, "X-QB-Ticket"),
                                  QByteArray::fromStdString(req.body), &answer, &e, &held))
                return sendSessionError(res, e);
            res.status = 200;
            if (held == qbd::Company::NotHeld)
                return res.set_content(answer.toStdString(), "application/xml; charset=utf-8");
            // A held answer waits for a release (or the server's stop); a held request is then
            // dropped unanswered, never run.
            res.set_chunked_content_provider(
                "application/xml; charset=utf-8",
                [company, &server, releases, held, body = answer.toStdString()](size_t, httplib::DataSink &sink) {
                    while (company->holdReleases() == releases) {
                        if (!server.sleepFor(50))
                            return false;
                    }
                    if (held == qbd::Company::HeldRequest)
                        return false;
                    sink.write(body.data(), body.size());
                    sink.done();
                    return true;
                });
        });
        http.Get("/qbxmlrp/company-file", [company](const httplib::Request &, httplib::Response &res) {
            QString file;
            qbd::SessionError e;
            if (!company->openFile(&file, &e))
                return sendSessionError(res, e);
            standin::sendJson(res, 200, QJsonObject{{QStringLiteral("file"), file}});
        });

        server.testPost("/__test/qbd/state", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            company->setState(*body);
            standin::sendJson(res, 200, company->describe());
        });
        server.testPost("/__test/qbd/approval", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            const QString answer = body ? body->value(QStringLiteral("answer")).toString() : QString();
            if (!company->answerApproval(answer))
                return standin::sendJson(res, 409, QJsonObject{{QStringLiteral("error"),
                                                                QStringLiteral("no approval is waiting, or the answer is not always or no")}});
            qbd::CloseAccessDialog();
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/hang", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            company->hangFor(body ? body->value(QStringLiteral("ms")).toInt() : 0);
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/fail", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            company->failNext(*body);
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/hold", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            company->holdNext(body->value(QStringLiteral("count")).toInt(1),
                              body->value(QStringLiteral("after")).toInt(0),
                              body->value(QStringLiteral("carry_out")).toBool(true));
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/release", [company](const httplib::Request &, httplib::Response &res) {
            company->releaseHolds();
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/times", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            if (!company->setTimes(body->value(QStringLiteral("txn_id")).toString(),
                                   body->value(QStringLiteral("created")).toString(),
                                   body->value(QStringLiteral("modified")).toString()))
                return standin::sendError(res, 404, QStringLiteral("no such transaction, or a time "
                                                                   "that does not read"));
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/active", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            if (!company->setActive(body->value(QStringLiteral("kind")).toString(),
                                    body->value(QStringLiteral("name")).toString(),
                                    body->value(QStringLiteral("active")).toBool()))
                return standin::sendError(res, 404, QStringLiteral("no such list element"));
            standin::sendJson(res, 200, QJsonObject{});
        });
        server.testPost("/__test/qbd/list-entries", [company](const httplib::Request &req, httplib::Response &res) {
            const auto body = standin::parseObject(req.body);
            if (!body)
                return standin::sendError(res, 400, QStringLiteral("a JSON object is expected"));
            const int added = company->addListEntries(body->value(QStringLiteral("kind")).toString(),
                                                      body->value(QStringLiteral("prefix")).toString(),
                                                      body->value(QStringLiteral("first")).toInt(1),
                                                      body->value(QStringLiteral("count")).toInt(),
                                                      body->value(QStringLiteral("width")).toInt(1),
                                                      body->value(QStringLiteral("account_type")).toString());
            if (added < 0)
                return standin::sendError(res, 400, QStringLiteral("kind must be Vendor, Customer, Employee, "
                                                                   "OtherName or Account, count not negative, "
                                                                   "account_type a qbXML account type"));
            standin::sendJson(res, 200, QJsonObject{{QStringLiteral("added"), added}});
        });
        server.testGet("/__test/qbd/describe", [company](const httplib::Request &, httplib::Response &res) {
            standin::sendJson(res, 200, company->describe());
        });
        server.testGet("/__test/qbd/transactions", [company](const httplib::Request &, httplib::Response &res) {
            standin::sendJson(res, 200, company->transactionsForTests());
        });
        server.setResetHook([company] { company->resetRuntime(); });
        return true;
    });
}
