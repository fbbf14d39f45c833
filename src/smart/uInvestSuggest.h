#pragma once

// Accounts for the investment lines: from the review of an investment statement, the lines without
// a rule are sorted into kinds (uInvestLines), an account is proposed per kind, and the window
// "Accounts for the investment lines" lets the user tick the kinds to take, change their accounts,
// and save them: missing accounts are created in the client's QuickBooks once each, then one rule
// per kind and side is saved, limited to the statement's QuickBooks account; the review then checks
// its lines against the rules again. Everything runs on the GUI thread inside the modal review;
// QuickBooks and the service are reached through the calls below, which wait in the one wait loop.

#include "uInvestLines.h"

#include "rules/uAdvRuleSave.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QPushButton;
class TCardButton;
class TMemTable;
class TPickBox;
struct TPickEntry;

// --- decisions, without a window ------------------------------------------------------------------

// "Accept all" with no row ticked, "Accept 1", "Accept N".
QString InvestAcceptCaption(int ticked);
// "Rule saved" for one, "N rules saved".
QString InvestSavedTitle(int saved);
// "Accounts for the " + kinds + " lines".
QString InvestSavedLine(const QString &savedKinds);
// The Processing Center's account, else the review's; trimmed, "---" counting as none.
QString InvestStatementAccount(const QString &centreAccount, const QString &reviewAccount);
// Client name + "  ·  " + statement account, or the account alone.
QString InvestTitle(const QString &clientName, const QString &stmtAccount);
// The chart held by the clients window's list tables ("Account_Name", "Account_Type"): distinct
// names (upper-case comparison), trimmed, with AccountTypeKey types. Answers true when there is at
// least one account and at least half have a type; the tables keep their rows.
bool InvestChartFromLists(TMemTable *chart, TMemTable *deposits, QList<TChartItem> &out);
// The pick box entries of a row: the chart's accounts, receivable and payable listed but not
// choosable, the proposed one marked "suggested", sorted marked first, by fit, by natural name order.
QList<TPickEntry> InvestPickEntries(const TInvRow &row, const QList<TChartItem> &chart);
// The lines of the new-accounts card: account + "  (" + type caption + ")", each account once.
QStringList InvestNewAccountLines(const QList<TInvRow> &rows, const QList<int> &indexes);

// --- what the flow reaches outside ---------------------------------------------------------------

// QuickBooks and the rule service as the flow uses them. Default: the client's chart through the
// QuickBooks link, its account creation, and SaveAdvRule. Tests set their own and reset them.
struct TInvestCalls
{
    std::function<bool(QList<TChartItem> &chart, QString &error)> ReadChart;
    std::function<bool(const QString &name, const QString &type, QString &error)> CreateAccount;
    std::function<bool(const TAdvRule &rule, qint64 clientId, QString &error, bool &asKeyword, const TRetrySave &retry)>
        SaveRule;
};
TInvestCalls &InvestCalls();
void ResetInvestCallsForTests();

// What the flow needs of the review it was opened from.
struct TInvestReview
{
    QWidget *Window = nullptr;     // owner of the window; nullptr when there is no review
    QWidget *Grid = nullptr;       // the anchor of the rule note
    TMemTable *Completed = nullptr;
    TMemTable *Lines = nullptr;
    bool IsCard = false;
    bool Journal = false;          // the client posts by journal entries
    QString StatementAccount;      // empty when none is chosen
    QString ClientName;
    qint64 ClientID = 0;
    std::function<void()> CheckRules;  // the review's rule check of every line
};
// The review window as the flow sees it, after the clients table was moved to the queue's client.
TInvestReview InvestReviewOf(QWidget *review);

// ReadInvestChart: the clients window's lists when they are this client's and typed enough, else
// the chart read from QuickBooks under the working card.
bool ReadInvestChart(qint64 clientId, QList<TChartItem> &chart, QString &error);

// --- the window ------------------------------------------------------------------------------------

class TfInvestSuggest : public QDialog
{
    Q_OBJECT
public:
    TfInvestSuggest(const QList<TInvRow> &rows, const QList<TChartItem> &chart, const QString &title,
                    const QString &bank, bool scoped, qint64 clientId, QWidget *parent = nullptr);

    void Build();
    // Accept: the ticked rows, or all when none is ticked, are saved; the window closes with OK
    // when at least one rule was saved.
    void AcceptClick();
    void ToggleRow(int index);
    void SetHot(int index);
    // A pick box's choice: the row's account, its new flag and type, and a tick.
    void AccountPicked(int index, const QString &value, bool isNew);
    // The row at a point of the row area; -1 for none (also right of the row's tick area).
    int RowAt(const QPoint &pos, bool tickArea) const;
    QRect RowRect(int index) const;

    QList<TInvRow> FRows;
    QList<TChartItem> FChart;
    QString FTitle;
    QString FBank;
    bool FScoped = true;
    int FLines = 0;
    qint64 FClientID = 0;
    QWidget *FHeader = nullptr, *FTop = nullptr, *FList = nullptr, *FFootNote = nullptr;
    QWidget *FBody = nullptr;
    QList<TPickBox *> FPicks;
    TCardButton *FBtnAccept = nullptr, *FBtnLater = nullptr;
    int FHot = -1;
    int FSaved = 0;
    QString FSavedKinds;
    bool FAbandoned = false;

private:
    void UpdateAcceptCaption();
    void PaintHeader(QPainter &p);
    void PaintTop(QPainter &p);
    void PaintRows(QPainter &p);
    void PaintRow(QPainter &p, int index);
    void PaintFoot(QPainter &p);
};

inline constexpr int kInvestWidth = 880;
inline constexpr int kInvestHeaderHeight = 84;
inline constexpr int kInvestTopHeight = 96;
inline constexpr int kInvestRowPitch = 106;
inline constexpr int kInvestFootHeight = 68;
int InvestWindowHeight(int rows);

// Creates missing accounts and saves the rules of the rows at the indexes; true when at least one
// rule was saved (FSaved, FSavedKinds and the apply event say what).
[[nodiscard]] bool SaveInvestRules(TfInvestSuggest &window, const QList<int> &indexes);

// The whole flow from the review's menu item.
void OpenInvestSuggestFor(const TInvestReview &review);
void OpenInvestSuggest(QWidget *review);
// The statement under review is an investment statement (the review menu shows the item).
bool IsInvestmentStatement();
