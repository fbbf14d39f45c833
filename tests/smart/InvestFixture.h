/*
 * Sets up a finished review in memory and hands it to the flow through Review, which only points
 * at tables and widgets the fixture owns. When the flow shows its window, the OnWindow handler
 * lets the test act on it, copies its state into Window and answers with the window's result.
 * After the flow returns, a test reads that copy and the helpers for events, rule note and stored
 * rules. OnInvestWindow must be set before the flow runs, or the window is only recorded.
 */
#pragma once

// The accounts for the investment lines against the stand-ins (SmartStandins.h), from a review made
// of its lines and task row; the window is handed to OnInvestWindow and what it held is kept.

#include "SmartStandins.h"

#include "smart/uInvestSuggest.h"

#include "activity/uActivity.h"
#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardWidgets.h"

#include <QDialog>
#include <QTableView>

#include <memory>

class InvestJourneyTest : public SmartStandinTest
{
protected:
    void SetUp() override
    {
        SmartStandinTest::SetUp();
        ResetInvestCallsForTests();
        ResetActivityForTests();
        ResetRuleNotesForTests();

        Task = std::make_unique<TMemTable>();
        Task->AddField(QStringLiteral("ACCOUNT_TYPE"), ftString, 80);
        Task->AddField(QStringLiteral("BANK"), ftString, 80);
        Task->AddField(QStringLiteral("VERSION"), ftInteger);
        Task->CreateDataSet();
        Task->Append();
        Task->FieldByName(QStringLiteral("ACCOUNT_TYPE")).SetAsString(QStringLiteral("Individual Brokerage"));
        Task->FieldByName(QStringLiteral("BANK")).SetAsString(QStringLiteral("Harbor Securities"));
        Task->FieldByName(QStringLiteral("VERSION")).SetAsInteger(4);
        Task->Post();

        // The lines table as the data module defines it.
        Lines = std::make_unique<TMemTable>();
        DefineStatementLines(*Lines);
        Lines->CreateDataSet();
        AddLine(u"QUALIFIED DIVIDEND ACME CORP", u"41.25");
        AddLine(u"ADVISORY FEE Q1", u"-375.00");
        AddLine(u"FOREIGN TAX WITHHELD NESTLE", u"-6.19");
        AddLine(u"BANK DEPOSIT PROGRAM AUTOMATIC INVESTMENT", u"-850.00");
        // The one line that already carries a rule, 7; the four before it have an empty Rule_ID.
        AddLine(u"VERIZON WIRELESS", u"-84.00", u"7");

        ReviewWindow = std::make_unique<QDialog>();
        // Owned by ReviewWindow as its child, so the fixture keeps a plain pointer and must not
        // delete it.
        Grid = new QTableView(ReviewWindow.get());
        Review.Window = ReviewWindow.get();
        Review.Grid = Grid;
        Review.Completed = Task.get();
        Review.Lines = Lines.get();
        Review.StatementAccount = QStringLiteral("Joint Brokerage");
        Review.ClientName = QStringLiteral("Northwind Hardware");
        Review.ClientID = 41;
        // Counts how often the flow asks for the rules to be checked again.
        Review.CheckRules = [this] { ++RuleChecks; };

        // The order matters: the test's callback acts first, so that Seen copies what it changed
        // and the result it set becomes the answer.
        OnWindow = [this](const TCardShowing &card) -> std::optional<int> {
            auto *window = qobject_cast<TfInvestSuggest *>(card.Window);
            if (OnInvestWindow)
                OnInvestWindow(*window);
            Seen(*window);
            return window->result();
        };
    }
    bool WindowCard(const TCardShowing &card) const override
    {
        // The cast gives null for a window of another class and for no window at all, so both
        // answer false.
        return qobject_cast<TfInvestSuggest *>(card.Window) != nullptr;
    }
    void TearDown() override
    {
        ResetInvestCallsForTests();
        ResetRuleNotesForTests();
        ResetActivityForTests();
        SmartStandinTest::TearDown();
    }

    // What the window held when it closed (it is gone once the flow returns).
    struct TSeenWindow
    {
        // Stays false when no window was recorded, which tells that case from a window closed with
        // result 0.
        bool Shown = false;
        int Result = 0;
        int Saved = 0;
        QString Kinds;
        bool Abandoned = false;
        QList<TInvRow> Rows;
        QList<TChartItem> Chart;
    };
    void Seen(const TfInvestSuggest &w)
    {
        // The values are matched to the fields by position, so a field added to TSeenWindow needs
        // its value at the same place here.
        Window = {true, w.result(), w.FSaved, w.FSavedKinds, w.FAbandoned, w.FRows, w.FChart};
    }

    void AddLine(const char16_t *desc, const char16_t *total, const char16_t *rule = u"")
    {
        Lines->Append();
        // The day follows from the record count: a count of 4 gives 03/5/2024, without a leading
        // zero. A count above 30 would give a day that March does not have.
        Lines->FieldByName(QStringLiteral("Date")).SetAsString(QStringLiteral("03/%1/2024").arg(Lines->RecordCount() + 1));
        Lines->FieldByName(QStringLiteral("Description")).SetAsString(QString::fromUtf16(desc));
        Lines->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(total));
        Lines->FieldByName(QStringLiteral("Rule_ID")).SetAsString(QString::fromUtf16(rule));
        Lines->Post();
    }
    // The flow's activity events logged so far (taken from the queue): action, target, details and
    // result of each.
    struct TInvestEvent
    {
        QString Act, Target, Result;
        QJsonObject Details;
    };
    static QList<TInvestEvent> TakeInvestEvents()
    {
        std::vector<TActRec> taken;
        int dropped = 0;
        {
            // The lock is held just while the queue is taken; the parsing below works on the local
            // copy.
            const std::lock_guard<std::mutex> guard(ActQueueLock());
            ActTakeQueueLocked(taken, dropped);
        }
        QList<TInvestEvent> events;
        for (const TActRec &rec : taken) {
            // Events of other kinds are left out of the answer but have been taken from the queue
            // as well, so a later call cannot find them.
            if (rec.Cat == QLatin1String("RULES") && rec.Act.startsWith(QLatin1String("invest_suggest_")))
                events.append({rec.Act, rec.Target, rec.Result, QJsonDocument::fromJson(rec.Details.toUtf8()).object()});
        }
        return events;
    }
    // The program's rule note: its title and line, empty when none was shown.
    static QStringList NoteShown()
    {
        const TRuleToast *note = RuleNoteWidget();
        return note ? QStringList{note->Title(), note->Line()} : QStringList();
    }

    // The rows the saves stored on the service.
    static QJsonArray StoredAdvRules()
    {
        // A reply that is not a JSON array ends as an empty array, so a failed read looks the same
        // as no stored rules.
        return QJsonDocument::fromJson(
                   BridgeGet(QStringLiteral("/v1/data/TV_ADV_RULES?partner=%1").arg(rulecloud::kPartner)).toUtf8())
            .array();
    }

    // Members are destroyed from the last to the first: Review goes before the objects it points
    // at, and the window with its grid before the tables.
    std::unique_ptr<TMemTable> Task, Lines;
    std::unique_ptr<QDialog> ReviewWindow;
    QTableView *Grid = nullptr;
    TInvestReview Review;
    int RuleChecks = 0;
    TSeenWindow Window;
    std::function<void(TfInvestSuggest &)> OnInvestWindow;
};
