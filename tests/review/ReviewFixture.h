#pragma once

// Small in-memory tables shaped like the data module's lines table and task row, a model over them
// and a view that records what the model would show, for the review's headless tests.

#include "review/uReviewInputs.h"
#include "review/uReviewModel.h"
#include "review/uReviewView.h"
#include "review/uStatementTotals.h"

#include "data/uStatementTable.h"

#include "platform/uCurrency.h"
#include "platform/uMemTable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A host that answers "a bank statement, nothing kept" unless a test says otherwise.
class TPlainReviewHost : public TReviewHost
{
public:
    QString CreditCard() const override { return FCreditCard; }
    bool LinesKept() const override { return FLinesKept; }
    QString FCreditCard = QStringLiteral("No");
    bool FLinesKept = false;
};

// The review's views with no window: they keep the titles of the cards in the order shown, the
// notes at the lines ("title | line"), the clipboard's text and the lines shown; a question gets
// Answer, an input card Typed (none: cancelled).
class TRecordingReviewView final : public TReviewCardView, public TReviewWindowView
{
public:
    bool AskReviewCard(const TCardRequest &card) override
    {
        Cards << card.Title;
        return Answer;
    }
    void InformReviewCard(const TCardRequest &card) override { Cards << card.Title; }
    bool InputReviewCard(const QString &title, const QString &, QString &value) override
    {
        Cards << title;
        if (Typed)
            value = *Typed;
        return Typed.has_value();
    }
    void NoteAtLines(const QString &title, const QString &line) override { Notes << title + QStringLiteral(" | ") + line; }
    void StepBusyCard() override {}
    void PutOnClipboard(const QString &text) override { Clipboard = text; }
    void RepaintLines() override {}
    void RefreshTiles() override {}
    void RefreshInfoBox() override {}
    void RefreshLinesHint() override {}
    bool ShowLine(const QString &key) override
    {
        Shown << key;
        return true;
    }
    void FocusLines() override {}

    QStringList Cards;
    QStringList Notes;
    QString Clipboard;
    QStringList Shown;
    bool Answer = true;
    std::optional<QString> Typed;
};

struct TTestLine
{
    const char *Date;
    const char *Desc;
    const char *Total;
    bool Send = true;
};

// The lines table as the data module defines it (its columns, running total and order), so that a
// column the program adds is in the tests' tables too.
inline std::unique_ptr<TMemTable> MakeLinesTable()
{
    auto t = std::make_unique<TMemTable>();
    DefineStatementLines(*t);
    t->CreateDataSet();
    return t;
}

inline void AddLine(TMemTable &t, const TTestLine &line)
{
    t.Append();
    t.FieldByName(QStringLiteral("Send")).SetAsBoolean(line.Send);
    t.FieldByName(QStringLiteral("Date")).SetAsString(QString::fromUtf8(line.Date));
    t.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromUtf8(line.Desc));
    t.FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(QString::fromUtf8(line.Total)));
    t.FieldByName(QStringLiteral("Order")).SetAsInteger(t.RecordCount() + 1);
    t.Post();
}

inline void FillLines(TMemTable &t, std::initializer_list<TTestLine> lines)
{
    for (const TTestLine &line : lines)
        AddLine(t, line);
    t.First();
}

inline std::unique_ptr<TMemTable> MakeTaskTable()
{
    auto t = std::make_unique<TMemTable>();
    for (const char *name : {"UNIQUE_ID", "ACCOUNT_TYPE", "BANK", "VALIDATION", "VALIDATION_SUMMARY", "STATEMENT_FROM",
                             "STATEMENT_TO", "TRANSACTIONS_DATED_FROM", "TRANSACTIONS_DATED_TO", "ACCOUNT_NAME", "QB_ACCOUNT",
                             "ACCOUNTS_NOTE", "TRANSACTIONS_TABLE"})
        t->AddField(QLatin1String(name), ftString, 250);
    for (const char *name : {"CLIENT_ID", "VERSION", "CSV", "CREDITS", "DEBITS", "DELETE_REQUEST"})
        t->AddField(QLatin1String(name), ftInteger);
    for (const char *name : {"CREDITS_TOTAL", "DEBITS_TOTAL"})
        t->AddField(QLatin1String(name), ftBCD);
    for (const char *name : {"PARTNER_RECEIVED_FILE", "FILE_RECEIVED"})
        t->AddField(QLatin1String(name), ftTimeStamp);
    t->CreateDataSet();
    return t;
}

// One task row: uid, then name=value pairs.
inline void AddTask(TMemTable &t, const QString &uid, std::initializer_list<std::pair<const char *, QVariant>> values = {})
{
    t.Append();
    t.FieldByName(QStringLiteral("UNIQUE_ID")).SetAsString(uid);
    t.FieldByName(QStringLiteral("VERSION")).SetAsInteger(2);
    t.FieldByName(QStringLiteral("CSV")).SetAsInteger(0);
    t.FieldByName(QStringLiteral("DELETE_REQUEST")).SetAsInteger(0);
    for (const auto &[name, value] : values)
        t.FieldByName(QLatin1String(name)).SetAsVariant(value);
    t.Post();
}

inline Currency Money(const char *text)
{
    return Currency::FromText(QString::fromUtf8(text));
}

// A model over its own lines and task tables.
struct TModelFixture
{
    std::unique_ptr<TMemTable> Lines = MakeLinesTable();
    std::unique_ptr<TMemTable> Tasks = MakeTaskTable();
    TPlainReviewHost Host;
    TRecordingReviewView View;
    std::unique_ptr<TReviewModel> Model;

    explicit TModelFixture(const QString &uid = QStringLiteral("U-1"))
    {
        AddTask(*Tasks, uid);
        Model = std::make_unique<TReviewModel>(TReviewTables{Lines.get(), Tasks.get(), nullptr}, &Host);
        Model->SetView(&View, &View);
        // The lines in the review's own order: as read, then by date and description.
        Lines->SetIndexFieldNames(Model->DefaultLineOrder());
    }
};
