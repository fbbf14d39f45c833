#pragma once

// A fake Processing Center for the review window's tests, the tables of one statement, and the
// card hook that answers the window's cards by title (recording every card shown).

#include "Artifacts.h"
#include "ReviewFixture.h"

#include "data/uDataHooks.h"
#include "processing/uDashboard.h"
#include "posting/uReviewHandOff.h"
#include "processing/uReviewHost.h"
#include "review/uSetAccount.h"
#include "review_ui/uCardPaymentsUi.h"
#include "review_ui/uGridActions.h"
#include "review_ui/uLeaveReview.h"
#include "review_ui/uLineRuleFits.h"
#include "review_ui/uQuickRuleNames.h"
#include "review_ui/uReviewExtensions.h"
#include "review_ui/uReviewTransactions.h"
#include "review_ui/uRuleEntries.h"
#include "app/uProgramWiring.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

// The hooks the program's WireReview fills, emptied so that the next test starts without them.
inline void UnwireReviewForTest()
{
    ReviewExtensions() = {};
    LeaveReviewHooks() = {};
    ReviewGridHooks() = {};
    QuickRuleHooks() = {};
    CardPayHooks() = {};
    RuleInfoHooks() = {};
    QuickNameHooks() = {};
    DashboardHooks().AcctMapPrefetch = {};
    SetAccountUndoStack().clear();   // what the wired line menu offers to undo
}

// The review's parts filled in as the program fills them (its own WireReview). A window made
// before this call has no grid painter: make the window after it.
inline void WireReviewForTest()
{
    UnwireReviewForTest();
    WireReview();
}

class TFakeReviewHost : public TReviewWindowHost
{
public:
    QWidget *HostWindow() override { return &Window; }
    QWidget *MainWindow() override { return nullptr; }
    QString CreditCardMark() const override { return Card; }
    QString AutopilotMark() const override { return Autopilot; }
    QString AskToCheckSign() const override { return SignAsk; }
    void SetAskToCheckSign(const QString &value) override { SignAsk = value; }
    bool ReviewOpenedBySend() const override { return BySend; }
    bool SendRunning() const override { return Posting; }
    bool RefreshTimerEnabled() const override { return RefreshOn; }
    void SetRefreshTimerEnabled(bool enabled) override { RefreshOn = enabled; }
    QString WorkingOnText() const override { return WorkingOn; }
    QString DestinationAccount() const override { return Destination; }
    // Every recalculation switches the Processing Center's grids off once while it walks the lines.
    void SetDataControls(bool enabled) override { DataControlsOff += enabled ? 0 : 1; }
    bool ResumeConfirmedFor(const QString &, QString &account, bool &create) override
    {
        account = ResumeAccount;
        create = false;
        return Resume;
    }
    void ResumeReviewDone() override { ++ResumeDone; }
    bool LinesKept() override { return Kept; }
    void BeginSendWork() override { ++SendWorkBegun; }
    void EndSendWork() override { ++SendWorkEnded; }
    void EndReviewWork() override { ++ReviewWorkEnded; }
    void ComeBackWhole() override {}
    void DeleteAllClick() override { ++DeleteAll; }

    QWidget Window;
    QString Card = QStringLiteral("No");
    QString Autopilot = QStringLiteral("False");
    QString SignAsk;
    bool BySend = true;
    bool Posting = false;
    bool RefreshOn = true;
    QString WorkingOn = QStringLiteral("Active Client: Blue Fern Cafe  /  Account: Checking 0042");
    QString Destination = QStringLiteral("Checking 0042");
    bool Resume = false;
    QString ResumeAccount;
    bool Kept = false;
    int DataControlsOff = 0;
    int ResumeDone = 0, SendWorkBegun = 0, SendWorkEnded = 0, ReviewWorkEnded = 0, DeleteAll = 0;
};

// Answers cards by title; a title without an answer closes the card with its cancel result (2).
// Every text the card shows, one a line: body, box and note of a rule card, or a message card's text.
inline QString CardTexts(const TCardShowing &card)
{
    QStringList texts;
    for (const QLabel *label : card.Window->findChildren<QLabel *>())
        texts << label->text();
    if (const auto *body = card.Window->findChild<TCardLabel *>(QStringLiteral("CardText")))
        texts << body->Caption();
    return texts.join(QLatin1Char('\n'));
}

struct TCardScript
{
    QHash<QString, int> Answers;
    QStringList Shown;
    QHash<QString, QString> Texts;   // the texts of the last card of each title (CardTexts)
    // When set, every card shown is also drawn to build/artifacts/review/<prefix><title>.png.
    QString PicturePrefix;

    void Install()
    {
        SetCardAnswerHook([this](const TCardShowing &card) -> std::optional<int> {
            Shown << card.Title;
            Texts.insert(card.Title, CardTexts(card));
            if (!PicturePrefix.isEmpty())
                RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("review"), CardPictureName(PicturePrefix, card.Title)));
            return Answers.value(card.Title, 2);
        });
    }
    int Count(const QString &title) const { return int(Shown.count(title)); }
};

// A statement's lines as the rule check reads them: date, description, total and rule id each.
inline std::unique_ptr<TMemTable> MakeRuleLines(std::initializer_list<std::array<QString, 4>> rows)
{
    std::unique_ptr<TMemTable> t = MakeLinesTable();
    for (const auto &r : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("Send")).SetAsBoolean(true);
        t->FieldByName(QStringLiteral("Date")).SetAsString(r[0]);
        t->FieldByName(QStringLiteral("Description")).SetAsString(r[1]);
        t->FieldByName(QStringLiteral("Total")).SetAsCurrency(Currency::FromText(r[2]));
        t->FieldByName(QStringLiteral("Rule_ID")).SetAsString(r[3]);
        t->FieldByName(QStringLiteral("Order")).SetAsInteger(t->RecordCount() + 1);
        t->Post();
    }
    t->First();
    return t;
}

// One statement: its lines, its task row (as Completed and as Queue) and the window over them.
struct TReviewStatement
{
    std::unique_ptr<TMemTable> Lines = MakeLinesTable();
    std::unique_ptr<TMemTable> Task = MakeTaskTable();

    // version: none = as the upload writes it (a CSV file none, a PDF read the newer way 2).
    void AddRow(const QString &uid, bool csv, const char *credits, const char *debits, std::optional<int> version = {},
                const QString &from = QStringLiteral("02/01/2026"), const QString &to = QStringLiteral("02/28/2026"))
    {
        AddTask(*Task, uid,
                {{"CSV", csv ? 1 : 0},
                 {"VERSION", version ? QVariant(*version) : csv ? QVariant() : QVariant(2)},
                 {"CREDITS_TOTAL", QString::fromLatin1(credits)},
                 {"DEBITS_TOTAL", QString::fromLatin1(debits)},
                 {"TRANSACTIONS_DATED_FROM", from},
                 {"TRANSACTIONS_DATED_TO", to},
                 {"BANK", QStringLiteral("Harbor Savings")}});
        Task->First();
    }
    // The summary of the newer reading names the totals the row carries as printed on the statement
    // (a statement without them carries the reading's own sums, which the list is not held to).
    void SummaryNamesThePrintedTotals()
    {
        Task->Edit();
        Task->FieldByName(QStringLiteral("VALIDATION_SUMMARY"))
            .SetAsString(QStringLiteral("Deposits: Original $%1; Debits: Original $%2")
                             .arg(Task->FieldByName(QStringLiteral("CREDITS_TOTAL")).AsCurrency().ToFixed(2),
                                  Task->FieldByName(QStringLiteral("DEBITS_TOTAL")).AsCurrency().ToFixed(2)));
        Task->Post();
    }
    TReviewTables Tables() { return {Lines.get(), Task.get(), nullptr}; }
};

// The review window over the statement, shown at the size given.
inline std::unique_ptr<TfReviewTransactions> ShowReviewWindow(TFakeReviewHost &host, TReviewStatement &stmt, int width,
                                                              int height)
{
    auto window = std::make_unique<TfReviewTransactions>();
    window->SetHost(&host);
    window->SetTables(stmt.Tables());
    window->SetWorkingOnCaption(host.WorkingOn);
    window->resize(width, height);
    window->show();
    QApplication::processEvents();
    return window;
}
