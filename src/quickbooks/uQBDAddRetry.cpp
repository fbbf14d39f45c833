/*
 * Runs one add and, when it fails, decides by the number at the start of the error text whether it
 * is worth sending again. RunQBDAddWithRetry holds the failure as a value from TryAdd, asks for
 * the policy only then, and takes the 699 path (up to two more tries) or the 822 path (one more).
 * Before a repeat it logs, reconnects and waits, in that order. The optional steps go through
 * TSafeSteps, so a failing log or reconnect cannot take the place of QuickBooks' own error, which
 * is what the caller gets.
 */
#include "quickbooks/uQBDAddRetry.h"

#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uIniFile.h"

#include <exception>

namespace {

// The caller's steps, each kept from raising.
struct TSafeSteps
{
    // Held by reference: the steps must outlive this wrapper, which lives only inside
    // RunQBDAddWithRetry.
    const TQBDRetrySteps &S;

    void Log(const QString &level, const QString &message, const QString &details) const
    {
        if (!S.Log)
            return;
        try {
            S.Log(level, message, details);
        } catch (...) {
            LogSwallowed("uQBDAddRetry: the Log step");
        }
    }
    void Notice(const QString &text) const
    {
        if (!S.Notice)
            return;
        try {
            S.Notice(text);
        } catch (...) {
            LogSwallowed("uQBDAddRetry: the Notice step");
        }
    }
    QString Detail() const
    {
        if (!S.Detail)
            return {};
        try {
            return S.Detail();
        } catch (...) {
            LogSwallowed("uQBDAddRetry: the Detail step");
            // An empty detail still lets the warning go out, just without the excerpt.
            return {};
        }
    }
    // A failed close does not cancel the repeat: the next add is tried all the same, and its own
    // result counts.
    void Reconnect() const
    {
        if (!S.Reconnect)
            return;
        try {
            S.Reconnect();
        } catch (...) {
            LogSwallowed("uQBDAddRetry: the Reconnect step");
        }
    }
    void Wait(int ms) const
    {
        // A delay of 0 or less skips the Sleep step as well, so a policy can turn a wait off.
        if (ms <= 0)
            return;
        if (S.Sleep)
            S.Sleep(ms);
        else
            TClock::SleepMs(ms);
    }
};

// Runs Add; answers the failure, or null on success.
std::exception_ptr TryAdd(const TQBDRetrySteps &steps)
{
    // An empty Add raises std::bad_function_call, which comes back as a failure like any other.
    try {
        steps.Add();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TQBDRetryPolicy DefaultQBDRetryPolicy()
{
    return TQBDRetryPolicy{};
}

TQBDRetryPolicy ReadQBDRetryPolicy(const QString &iniPath)
{
    TQBDRetryPolicy policy = DefaultQBDRetryPolicy();
    try {
        const TIniFile ini(iniPath);
        // Only the two switches come from the file; the three delays keep the values of
        // TQBDRetryPolicy.
        policy.Retry822 = ini.ReadBool(QStringLiteral("Posting"), QStringLiteral("Retry822"), true);
        policy.Retry699 = ini.ReadBool(QStringLiteral("Posting"), QStringLiteral("Retry699"), true);
    } catch (const std::exception &) {
        LogSwallowed("uQBDAddRetry: the retry settings, the defaults are used");
        // Fresh defaults rather than the half-filled policy: Retry822 may already have been read
        // when the second read fails.
        return DefaultQBDRetryPolicy();
    }
    return policy;
}

bool IsQBDErrorCode(const QString &errorText, const QString &code)
{
    int i = 0;
    while (i < errorText.size() && errorText.at(i).isSpace())
        ++i;
    // The colon closes the number: "  699: text" matches the code "699" after two blanks are
    // skipped, while the code "69" does not match it.
    return QStringView(errorText).mid(i).startsWith(code + QLatin1Char(':'));
}

void RunQBDAddWithRetry(const TQBDRetrySteps &steps)
{
    const TSafeSteps safe{steps};
    std::exception_ptr failure = TryAdd(steps);
    if (!failure)
        return;

    // Asked for only after a failure, so an add that succeeds at once reads no settings.
    TQBDRetryPolicy policy = DefaultQBDRetryPolicy();
    if (steps.PolicySource) {
        try {
            steps.PolicySource(policy);
        } catch (...) {
            LogSwallowed("uQBDAddRetry: the PolicySource step, the defaults are used");
            // The step may have changed some fields before it raised, so all are set back.
            policy = DefaultQBDRetryPolicy();
        }
    }
    const QString first = ErrorMessage(failure);

    if (policy.Retry699 && IsQBDErrorCode(first, QStringLiteral("699"))) {
        QString e = first;
        // With the default delays the adds run at once, after 3000 ms and after another 10000 ms:
        // three in all.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            safe.Log(QStringLiteral("WARN"),
                     QStringLiteral("QuickBooks gave an unexpected error (699); the line is sent "
                                    "again on a new connection, try %1 of 2")
                         .arg(attempt),
                     e + safe.Detail());
            if (attempt == 1)
                safe.Notice(QStringLiteral("QuickBooks did not take one transaction on the first "
                                           "try. Tavrel is sending it again."));
            // The old connection is closed before the wait, so the next add opens a new one once
            // QuickBooks has had its pause.
            safe.Reconnect();
            safe.Wait(attempt == 1 ? policy.Delay699FirstMs : policy.Delay699SecondMs);
            failure = TryAdd(steps);
            if (!failure) {
                safe.Log(QStringLiteral("INFO"),
                         QStringLiteral("the line went into QuickBooks on try %1 after the "
                                        "unexpected error (699)")
                             .arg(attempt),
                         first);
                return;
            }
            const QString message = ErrorMessage(failure);
            // A 699 leaves open whether the line went in. A 511 on the repeat hints that it did,
            // so sending stops here.
            if (IsQBDErrorCode(message, QStringLiteral("511"))) {
                safe.Log(QStringLiteral("WARN"),
                         QStringLiteral("QuickBooks says it already has this line (511) after the "
                                        "unexpected error (699): posting stopped, the duplicate "
                                        "check on resume finds the line if it went in"),
                         first + QStringLiteral(" / ") + message);
                std::rethrow_exception(failure);
            }
            // A different error ends the tries, an 822 too: the branch below looks only at the
            // first error.
            if (attempt == 2 || !IsQBDErrorCode(message, QStringLiteral("699")))
                std::rethrow_exception(failure);
            e = message;
        }
        std::rethrow_exception(failure);
    }

    if (policy.Retry822 && IsQBDErrorCode(first, QStringLiteral("822"))) {
        safe.Log(QStringLiteral("WARN"),
                 QStringLiteral("QuickBooks closed the connection (822); the line is sent once more "
                                "on a new connection"),
                 first + safe.Detail());
        safe.Reconnect();
        safe.Wait(policy.Delay822Ms);
        // Called directly, not through TryAdd: a second failure goes straight to the caller and
        // there is no third try.
        steps.Add();
        return;
    }
    std::rethrow_exception(failure);
}
