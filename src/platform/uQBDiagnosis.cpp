/*
 * Keeps the diagnosis and the ending of hidden copies as replaceable functions, runs them so that
 * no exception reaches the caller, and sorts error texts by known phrases. SetQBDiagnosis fills
 * one shared record that both Run functions read without a lock, so it has to be finished before
 * other threads call them. With nothing installed, they answer a default result and 0.
 */
#include "uQBDiagnosis.h"

#include "uErrors.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtDebug>

#include <algorithm>

#include <array>
#include <exception>

namespace {

struct TDiagnosis
{
    std::function<void(TQBDiagResult &)> Diagnose;
    std::function<int()> EndHidden;
};

TDiagnosis &Diagnosis()
{
    static TDiagnosis diagnosis;
    return diagnosis;
}

// The position in this list is the value of the TQBDiag kind: QaKind casts an index to the kind
// and QBDiagKindName does the reverse. A change to the order or number of kinds must be made in
// both places.
constexpr std::array<const char *, 8> KindNames = {"not_running", "tavrel_elevated", "qb_other_account",
                                                   "qb_elevated", "hidden_copy",     "hidden_locked",
                                                   "hung",        "one_visible"};

// The QA switch names a kind by its log name in any letter case; anything else is one visible.
TQBDiag QaKind(const QString &value)
{
    for (size_t i = 0; i < KindNames.size(); ++i) {
        if (value.compare(QLatin1String(KindNames[i]), Qt::CaseInsensitive) == 0)
            return TQBDiag(i);
    }
    return TQBDiag::qdOneVisible;
}

} // namespace

QString QBDiagKindName(TQBDiag kind)
{
    // A negative value becomes a very large size_t, so the single upper bound check covers it too.
    const auto ordinal = size_t(kind);
    return ordinal < KindNames.size() ? QLatin1String(KindNames[ordinal]) : QStringLiteral("one_visible");
}

void SetQBDiagnosis(std::function<void(TQBDiagResult &)> diagnose, std::function<int()> endHidden)
{
    Diagnosis().Diagnose = std::move(diagnose);
    Diagnosis().EndHidden = std::move(endHidden);
}

TQBDiagResult RunQBDiagnosis()
{
    TQBDiagResult result;
    // When set, this variable takes the place of the installed diagnosis. " HUNG " is trimmed,
    // matches index 6 and gives that kind; a value of blanks only gives one visible.
    const QString qa = qEnvironmentVariable("TAVREL_QA_QBDIAG");
    if (!qa.isEmpty()) {
        result.Kind = QaKind(qa.trimmed());
        result.Visible = 1;
        result.Hidden = 1;
        result.Account = QStringLiteral("QA-PC\\qa.user");
        result.Report = QStringLiteral("QA sample");
        return result;
    }
    if (!Diagnosis().Diagnose)
        return result;
    try {
        Diagnosis().Diagnose(result);
    } catch (...) {
        qWarning("QuickBooks diagnosis failed (the card words its advice from the error): %s",
                 qPrintable(CurrentErrorMessage()));
        // The function fills the result in place and may have thrown halfway, so a partly filled
        // result is dropped.
        result = TQBDiagResult();
    }
    return result;
}

int RunEndHiddenQuickBooks()
{
    if (!Diagnosis().EndHidden)
        return 0;
    try {
        return Diagnosis().EndHidden();
    } catch (...) {
        qWarning("Ending the hidden QuickBooks failed: %s", qPrintable(CurrentErrorMessage()));
        // The caller gets the same 0 as when nothing was ended; only the log tells a failure
        // apart.
        return 0;
    }
}

TQBFixHooks &QBFixHooks()
{
    static TQBFixHooks hooks;
    return hooks;
}

bool IsQBNotReady(const QString &errorText)
{
    // The phrases must be written in lower case, because they are sought in the lowered error
    // text; one match is enough.
    static const QStringList needles = {
        QStringLiteral("608:"),          QStringLiteral("cannot currently be accessed"),
        QStringLiteral("610:"),          QStringLiteral("no file is open"),
        QStringLiteral("could not start quickbooks"), QStringLiteral("beginsession"),
        QStringLiteral("company file"),  QStringLiteral("qbxmlrp")};
    const QString lower = errorText.toLower();
    return std::any_of(needles.begin(), needles.end(), [&lower](const QString &n) { return lower.contains(n); });
}

bool IsQBAccessDenied(const QString &errorText)
{
    const QString lower = errorText.toLower();
    if (lower.contains(QLatin1String("611:")))
        return true;
    // "Access denied" alone does not count, since a plain file error may say the same; a second
    // phrase must tie it to QuickBooks' own permission.
    return lower.contains(QLatin1String("access denied"))
        && (lower.contains(QLatin1String("integrated application")) || lower.contains(QLatin1String("denied by the user")));
}
