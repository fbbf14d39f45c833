#pragma once

// Repeats one QuickBooks Desktop add when QuickBooks fails it with one of its two passing errors:
// 699 (an unexpected error) and 822 (the connection was closed). QuickBooks reports errors as text
// that begins with the error number and a colon ("699: ...").
//
// Runs on the thread that posts; the add, reconnect and the other steps are the caller's.

#include <QString>

#include <functional>

struct TQBDRetryPolicy
{
    bool Retry822 = true;
    bool Retry699 = true;
    int Delay822Ms = 1500;
    int Delay699FirstMs = 3000;
    int Delay699SecondMs = 10000;
};

TQBDRetryPolicy DefaultQBDRetryPolicy();

// The defaults, then [Posting] Retry822 and Retry699 of the given tavrel.ini; a file that cannot
// be read keeps the defaults.
TQBDRetryPolicy ReadQBDRetryPolicy(const QString &iniPath);

// True when the error text, without leading blanks, begins with code + ":" ("699:" but not "6990:").
bool IsQBDErrorCode(const QString &errorText, const QString &code);

struct TQBDRetrySteps
{
    std::function<void()> Add;        // the kit object's add; raises QuickBooks' error
    std::function<void()> Reconnect;  // closes the kit object's connection (the next add opens anew)
    // May change the policy it is given (which starts as the defaults); an exception restores them.
    std::function<void(TQBDRetryPolicy &)> PolicySource;
    // (level, message, details): posting's server log, category POSTING.
    std::function<void(const QString &, const QString &, const QString &)> Log;
    std::function<void(const QString &)> Notice;   // a line in the Activity window
    std::function<QString()> Detail;               // posting passes ReadSdkLogExcerpt(10, 2000)
    // How the waits between tries are spent; empty: TClock::SleepMs (a test clock skips them).
    std::function<void(int)> Sleep;
};

// Runs steps.Add and retries it by the policy. The last failure reaches the caller as the
// exception Add raised. Log, Notice, Detail and Reconnect never let an exception out.
void RunQBDAddWithRetry(const TQBDRetrySteps &steps);
