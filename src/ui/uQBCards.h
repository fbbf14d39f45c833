#pragma once

#include "platform/uQBDiagnosis.h"

#include "platform/uUniversalName.h"

#include <QString>

class QDialog;

// The cards and text routines that explain QuickBooks Desktop trouble: QuickBooks not running, the
// two classifiers of error texts (not ready, access refused), the refusal card, the diagnosis card
// for "not ready" with its one-click fixes, the company-file comparison and the wrong-account-type
// card. Main thread only (the classifiers and text routines: any thread).

// True unless the user chose "Exit Tavrel".
bool QBNotDetectedCard();

// IsQBNotReady and IsQBAccessDenied: platform/uQBDiagnosis.h.

void QBAccessDeniedCard();

// The texts of the diagnosis card for a verdict and an error text.
struct TQBNotReadyTexts
{
    QString Sentence;
    QString Steps;
    QString Action;        // empty: no fix button
    QString SupportCode;   // the leading digits of "NNN:" errors, else empty
};
TQBNotReadyTexts QBNotReadyTexts(const TQBDiagResult &diagnosis, const QString &errorText);
// The part of an account after its first backslash (the whole account without one).
QString QBAccountUserName(const QString &account);

// The diagnosis card: diagnoses, logs, shows what is wrong with the fix when one exists, and runs
// the fix only when its button was clicked.
void QBNotReadyCard(const QString &errorText);
// Builds the card window without showing it (screenshots, tests); the caller owns it.
QDialog *BuildQBNotReadyCard(const TQBDiagResult &diagnosis, const QString &errorText);

// Company files.
QString CompanyFileDiffHtml(const QString &openPath, const QString &neededPath);
QString OpenClientFileText(const QString &extra);
// The "Wrong company file open" card of a send: the file open against the one the client needs,
// with "Try again" as the main button (CardResult::Ok) and the note that the statement (or
// statements, when not oneStatement) stays queued. True for "Stop for now", Esc and the close box.
bool SendWrongCompanyFileCard(const QString &openPath, const QString &neededPath, bool oneStatement,
                              QWidget *owner = nullptr, const QString &cardKey = {});
// SameCompanyFile: platform/uUniversalName.h.

// True for "Remove and send again".
bool WrongAccountTypeCard(const QString &where, const QString &account, const QString &sentAs,
                          const QString &accountType);
// The advice of that card for an account type.
QString WrongAccountTypeAdvice(const QString &where, const QString &accountType);
