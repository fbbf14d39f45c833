#pragma once

// Opening the Academy: the user's first click, the "hello" call, the member's personal link, the
// join card, and the Academy web page when the service cannot be reached; the dock badge's refresh
// in the background; the relay of the web dashboard's Team Academy requests.
//
// GUI thread, except where a function says otherwise.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include "uAcademyClient.h"

// One service call made from the GUI thread: the call runs on a worker while the GUI thread waits in
// the program's wait loop (painting only; the slow-connection toast from 6.5 s). No call and no
// answer when the firm's access key is blank.
std::optional<QJsonObject> AcademyRun(const QString &action, const TAcademyMembers &extra = {});

// The user opens the Academy (the dock item, What's new, the native dashboard). A call while another
// one runs does nothing.
void OpenAcademy();

// Refreshes the badge values on a worker (at most one in flight, none without an access key); the
// answer is applied on the GUI thread.
void AcademyRefreshBadge();
bool AcademyBadgeCallInFlight();   // for tests

// Opens a link in the user's browser (logged as HELP link without its query). The opener is
// QDesktopServices::openUrl unless a test or the wiring sets another one.
void OpenAcademyLink(const QString &link);
void OpenAcademyPage();
void SetAcademyLinkOpener(std::function<void(const QString &url)> opener);   // test seam

// The relay of the web dashboard's Team Academy tab. Data is the page's message (a JSON object with
// "academy", the action, "rid", the page's request number, and the action's fields); Done gets the
// answer text on the GUI thread later, at most once. Malformed messages and actions outside the
// table get no call and no answer. Returns at once; each request runs on its own worker.
void AcademyDashRequest(const QString &data, std::function<void(const QString &answer)> done);
// The seven actions the relay passes on, in order.
const QStringList &AcademyDashActions();
// The offline answer the page receives when the service cannot be reached.
QJsonObject AcademyOfflineAnswer();
// The answer object stamped with the request number (0 when not a number) and the action.
QByteArray StampDashAnswer(QJsonObject answer, const QString &rid, const QString &action);

// Tests: waits for the workers started so far, clears the in-flight and opening flags.
void JoinAcademyWorkersForTests();
