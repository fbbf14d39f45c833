#pragma once

// The base of every QuickBooks Desktop kit object: the connection string, the connection to the
// company file QuickBooks has open, the request id of the next add, and the exchange of one qbXML
// request.
//
// A kit object belongs to one thread at a time. A call that needs QuickBooks opens the connection
// when it is not open and leaves it open; CloseQBConnection releases the company file, and the
// object's destruction closes it too.

#include "qbd/uQBKitTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class IQBRequestProcessor;

// One line of a deposit, a journal entry or an expense transaction. Amounts are texts as QuickBooks
// takes them ("100", "1234.50"); a line with no value set is not sent.
struct TiqbTxnLine
{
    QString AccountName, EntityName, Memo, Amount;
    TiqbJournalLineTypes Type = jltDebit;   // journal lines only

    bool IsEmpty() const
    {
        return AccountName.isEmpty() && EntityName.isEmpty() && Memo.isEmpty() && Amount.trimmed().isEmpty();
    }
};
using TiqbTxnLines = QList<TiqbTxnLine>;

class TiqbComponent
{
public:
    virtual ~TiqbComponent();
    TiqbComponent(const TiqbComponent &) = delete;
    TiqbComponent &operator=(const TiqbComponent &) = delete;

    // "ApplicationName=\"Tavrel\"": pairs of Name=value (a value may be in double quotes),
    // separated by blanks or semicolons. ApplicationName is the name QuickBooks asks the user about.
    QString QBConnectionString() const { return FConnectionString; }
    void SetQBConnectionString(const QString &value) { FConnectionString = value; }
    // The ApplicationName of the connection string; empty when it names none.
    QString ApplicationName() const;

    // The id QuickBooks records with the next add: an add that repeats an id QuickBooks has already
    // taken is refused with 511, so a resend never makes a second transaction.
    QString QBRequestId() const { return FRequestId; }
    void SetQBRequestId(const QString &value) { FRequestId = value; }

    // Called on the sending thread before each request of this object goes to QuickBooks (an add's
    // once its qbXML is made); an exception it raises keeps the request from going and reaches the
    // caller as it is. Empty: none. Reset leaves it.
    void SetBeforeRequest(std::function<void()> gate) { FBeforeRequest = std::move(gate); }

    // Raises this object's error (600 not running, 601 no application name, 608 busy, 611 refused).
    void OpenQBConnection();
    // Never raises.
    void CloseQBConnection() noexcept;
    bool QBConnected() const;

    // Clears the object's properties and the request id. The connection string and an open
    // connection stay: a retry that reconnects after a Reset still knows the application's name.
    virtual void Reset();

    // The kit's class name ("TiqbDeposit"); its errors are that name with E for T.
    virtual const char *ClassName() const = 0;

protected:
    TiqbComponent();

    // Raises this object's error class with "code: text" (text without the number).
    [[noreturn]] void Raise(int code, const QString &text) const;
    [[noreturn]] virtual void RaiseMessage(int code, const QString &message) const = 0;

    // Sends one qbXML request (opening the connection first when needed) and answers QuickBooks'
    // answer text. Errors of the connection raise this object's error.
    QByteArray Exchange(const QByteArray &request);

    void CheckIndex(int index, int count, const char *what) const;

    // A transaction's lines: setting the count keeps the lines below it and adds empty ones; a
    // negative count or an index out of range raises (what: "Deposit line").
    void SetLineCount(TiqbTxnLines &lines, int count) const;
    TiqbTxnLine &LineAt(TiqbTxnLines &lines, int index, const char *what) const;
    const TiqbTxnLine &LineAt(const TiqbTxnLines &lines, int index, const char *what) const;

private:
    QString FConnectionString;
    QString FRequestId;
    std::function<void()> FBeforeRequest;
    std::unique_ptr<IQBRequestProcessor> FProcessor;
};

// Declares a kit class's error plumbing: its class name and which exception it raises.
#define TAVREL_IQB_COMPONENT(ClassNameText, ErrorClass)                                        \
public:                                                                                        \
    const char *ClassName() const override { return ClassNameText; }                          \
                                                                                               \
protected:                                                                                     \
    [[noreturn]] void RaiseMessage(int code, const QString &message) const override           \
    {                                                                                          \
        throw ErrorClass(code, message);                                                       \
    }                                                                                          \
                                                                                               \
private:
