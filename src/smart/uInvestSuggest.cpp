/*
 * Suggests an account for each kind of investment line on a statement and saves the accepted ones
 * as rules. OpenInvestSuggestFor drives it: it checks the statement, groups its lines into rows,
 * reads the client's chart, proposes accounts and runs the dialog. Ticks and pick boxes change the
 * dialog's own copy of the rows, which the painters draw. Accepting passes row indexes to
 * SaveInvestRules, which asks its questions first, then creates new accounts and saves the rules
 * naming them. FSaved and FSavedKinds carry the outcome back, and the flow then rechecks the rules
 * and shows a note.
 */
#include "uInvestSuggest.h"

#include "uSmartKit.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uMemTable.h"
#include "platform/uNaturalOrder.h"
#include "processing/uDashboard.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uClientChart.h"
#include "review/uInvestment.h"
#include "review_ui/uReviewTransactions.h"
#include "rules/uOlderStations.h"
#include "rules/uRulesFeatures.h"
#include "rules/uRuleSide.h"
#include "rules_ui/uRuleAskCard.h"
#include "rules_ui/uRuleCards.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardText.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uPickBox.h"
#include "ui/uWaitCursor.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSet>
#include <QTableView>

#include <algorithm>

namespace {

// Amber marks an account that would still have to be created, green one that is already in the
// chart.
const QColor kAmber(0xB2, 0x6B, 0x00);
const QColor kGreen(0x1E, 0x7B, 0x34);
// Edges of a row card in pixels. The right edge is exclusive: a card covers x 28 to 851, so
// RowRect subtracts one for its corner point.
constexpr int kRowLeft = 28;
constexpr int kRowRight = 852;
constexpr int kPickWidth = 330;

QString Dot()
{
    return InvDot();
}

// The text cut from its end one character at a time until it fits the width.
QString CutToWidth(const QFontMetrics &fm, QString text, int width)
{
    // A negative width ends the loop at the empty string, so callers may pass whatever room their
    // layout leaves.
    while (!text.isEmpty() && fm.horizontalAdvance(text) > width)
        text.chop(1);
    return text;
}

// The example line: the part before its amount is shortened with "…" until the whole fits.
QString FitExample(const QFontMetrics &fm, const QString &example, int width)
{
    if (fm.horizontalAdvance(example) <= width)
        return example;
    // The amount is the last part of an example, so the last separator is where the tail begins.
    // The tail keeps that separator: "date  ·  LONG DESCRIPTION  ·  amount" becomes "date  ·  LONG
    // DES…  ·  amount".
    const qsizetype cut = example.lastIndexOf(Dot());
    if (cut < 0)
        return CutToWidth(fm, example, width);
    QString head = example.left(cut);
    const QString tail = example.mid(cut);
    // The amount is never cut. With no room left the head becomes empty and "…" plus the tail is
    // returned, even if that is still wider than asked.
    while (!head.isEmpty() && fm.horizontalAdvance(head + QChar(0x2026) + tail) > width)
        head.chop(1);
    return head + QChar(0x2026) + tail;
}

QFont Font(int px, bool bold = false)
{
    return UiFont(px, bold);
}

// The whole flow's activity events: category RULES, no duration.
void LogInvest(const QString &action, const QString &target, const QString &details, const QString &result)
{
    ActLog(QStringLiteral("RULES"), action, target, details, result, -1);
}

// Reads the chart through ReadClientChart and keeps active accounts with a name, trimmed and with
// the type turned into its key. On failure it returns before clearing, so the caller's list stays
// as it was.
bool DefaultReadChart(QList<TChartItem> &chart, QString &error)
{
    QList<TChartAcct> accounts;
    if (!ReadClientChart(accounts, error))
        return false;
    chart.clear();
    for (const TChartAcct &a : accounts)
        if (a.Active && !a.Name.trimmed().isEmpty())
            chart << TChartItem{a.Name.trimmed(), AccountTypeKey(a.AType)};
    return true;
}

// The three outside effects of the flow, reading the chart, creating an account and saving a rule,
// go through this table of functions, so a test can replace them one by one.
TInvestCalls DefaultCalls()
{
    TInvestCalls calls;
    calls.ReadChart = DefaultReadChart;
    calls.CreateAccount = [](const QString &name, const QString &type, QString &error) {
        return CreateClientAccount(name, type, error);
    };
    calls.SaveRule = [](const TAdvRule &rule, qint64 clientId, QString &error, bool &asKeyword, const TRetrySave &retry) {
        return SaveAdvRule(rule, clientId, 0, error, asKeyword, {}, QString(), QLatin1Char('Q'), retry);
    };
    return calls;
}

void InformPlain(QWidget *owner, const QString &title, const QString &body, const QString &icon)
{
    ShowRuleCardPlain(title, body, QString(), QString(), QString(), icon, {QStringLiteral("Got it")}, owner);
}

// Moves the clients table to the client of the current queue row. It does nothing when a table is
// missing or closed, the queue is empty, its CLIENT_ID is blank, or that client is already the
// current one.
void SyncClientToQueue()
{
    if (!DataModule1 || !DataModule1->Table_Queue || !DataModule1->Table_Quickbooks)
        return;
    TMemTable *queue = DataModule1->Table_Queue;
    TMemTable *clients = DataModule1->Table_Quickbooks;
    if (!queue->Active() || queue->IsEmpty() || !clients->Active())
        return;
    const TField *queued = queue->FindField(QStringLiteral("CLIENT_ID"));
    const QString id = queued ? queued->AsString().trimmed() : QString();
    if (id.isEmpty() || id == QString::number(ClientRowId()))
        return;
    // A table that cannot move raises here and ends the flow: its chart, new accounts and rules
    // would be another client's.
    clients->Locate(QStringLiteral("ID"), id.toLongLong());
}

} // namespace

// --- decisions ------------------------------------------------------------------------------------

QString InvestAcceptCaption(int ticked)
{
    // The caption tells what AcceptClick will do: with nothing ticked it takes all rows, with
    // three ticked it reads "Accept 3".
    if (ticked <= 0)
        return QStringLiteral("Accept all");
    return QStringLiteral("Accept %1").arg(ticked);
}

QString InvestSavedTitle(int saved)
{
    return saved == 1 ? QStringLiteral("Rule saved") : QStringLiteral("%1 rules saved").arg(saved);
}

QString InvestSavedLine(const QString &savedKinds)
{
    return QStringLiteral("Accounts for the %1 lines").arg(savedKinds);
}

// The centre's account wins and the Review's is the fallback. Both are trimmed, and "---" counts
// as no choice: "---" in the centre and " Checking " in the Review give "Checking". When neither
// is chosen the result is empty, which OpenInvestSuggestFor answers with a card.
QString InvestStatementAccount(const QString &centreAccount, const QString &reviewAccount)
{
    const auto chosen = [](const QString &text) {
        const QString t = text.trimmed();
        return t == QLatin1String("---") ? QString() : t;
    };
    const QString centre = chosen(centreAccount);
    return centre.isEmpty() ? chosen(reviewAccount) : centre;
}

QString InvestTitle(const QString &clientName, const QString &stmtAccount)
{
    return clientName.isEmpty() ? stmtAccount : clientName + Dot() + stmtAccount;
}

// Builds the chart from the client lists already in memory, which spares a call to QuickBooks. The
// chart table is walked before the deposit accounts, and a name met twice, ignoring case, keeps
// its first entry and type. False comes back with an empty list, so the caller can go on to
// QuickBooks.
bool InvestChartFromLists(TMemTable *chart, TMemTable *deposits, QList<TChartItem> &out)
{
    out.clear();
    int typed = 0;
    QSet<QString> seen;
    try {
        for (TMemTable *table : {chart, deposits}) {
            if (!table || !table->Active())
                continue;
            TMemTable walk;
            // The walk moves a cloned cursor, so the shared table keeps its current row.
            walk.CloneCursor(*table, true);
            const TField *name = walk.FindField(QStringLiteral("Account_Name"));
            const TField *type = walk.FindField(QStringLiteral("Account_Type"));
            if (!name)
                continue;
            for (walk.First(); !walk.Eof(); walk.Next()) {
                const QString n = name->AsString().trimmed();
                if (n.isEmpty() || seen.contains(n.toUpper()))
                    continue;
                seen.insert(n.toUpper());
                const QString t = type ? AccountTypeKey(type->AsString()) : QString();
                if (!t.isEmpty())
                    ++typed;
                out << TChartItem{n, t};
            }
        }
    } catch (const std::exception &e) {
        qWarning("investment suggestions: the list tables could not be read: %s", e.what());
        out.clear();
        return false;
    }
    // The lists are good enough only when at least half of the accounts have a type, because the
    // types decide how accounts are ranked. Of 10 accounts, 5 typed pass (10 <= 10) and 4 do not
    // (10 <= 8 fails). An empty list fails too.
    if (!out.isEmpty() && out.size() <= 2 * typed)
        return true;
    out.clear();
    return false;
}

// Turns the chart into the choices of one row's pick box. The suggested account comes first, then
// types that suit the kind (rank 0), then the other types (rank 1), then receivable and payable
// accounts (rank 2), which are switched off. Within a rank the names are in natural order.
QList<TPickEntry> InvestPickEntries(const TInvRow &row, const QList<TChartItem> &chart)
{
    QList<TPickEntry> entries;
    for (const TChartItem &item : chart) {
        TPickEntry e;
        e.Name = item.Name;
        e.Info = item.AType.isEmpty() ? QString() : AccountTypeCaption(item.AType);
        if (item.AType == QLatin1String("AccountsReceivable") || item.AType == QLatin1String("AccountsPayable")) {
            e.Off = true;
            e.Rank = 2;
        } else {
            e.Rank = AccountTypeFitsKind(row.Kind, item.AType) ? 0 : 1;
        }
        // A row that proposes a new account gets no mark, since its name is not meant to be an
        // entry of the chart.
        if (!row.IsNew && item.Name.compare(row.Account, Qt::CaseInsensitive) == 0)
            e.Mark = QStringLiteral("suggested");
        entries << e;
    }
    // The mark is compared before the rank, so a suggested account leads the list even if its type
    // does not suit the kind.
    std::stable_sort(entries.begin(), entries.end(), [](const TPickEntry &a, const TPickEntry &b) {
        if (a.Mark.isEmpty() != b.Mark.isEmpty())
            return !a.Mark.isEmpty();
        if (a.Rank != b.Rank)
            return a.Rank < b.Rank;
        return NaturalCompareNames(a.Name, b.Name) < 0;
    });
    return entries;
}

// Lists each new account once for the question card, although several kinds may propose the same
// one. Names are compared without case, and the first row in index order supplies the spelling and
// type shown. The indexes must be valid positions in rows.
QStringList InvestNewAccountLines(const QList<TInvRow> &rows, const QList<int> &indexes)
{
    QStringList lines;
    QSet<QString> seen;
    for (const int i : indexes) {
        const TInvRow &row = rows.at(i);
        if (!row.IsNew || seen.contains(row.Account.toUpper()))
            continue;
        seen.insert(row.Account.toUpper());
        lines << row.Account + QStringLiteral("  (") + AccountTypeCaption(row.AType) + QLatin1Char(')');
    }
    return lines;
}

// Returns the live table by reference: an entry assigned through it stays in force for the whole
// program until ResetInvestCallsForTests puts the defaults back.
TInvestCalls &InvestCalls()
{
    static TInvestCalls calls = DefaultCalls();
    return calls;
}

void ResetInvestCallsForTests()
{
    InvestCalls() = DefaultCalls();
}

// Gathers what the flow needs from the Review window or, without one, from the data module. In the
// second case the window, grid, client name and rule check stay unset, and the flow later skips
// the check and the note.
TInvestReview InvestReviewOf(QWidget *review)
{
    TInvestReview r;
    // This has to run before ClientRowId below, which would otherwise give the client the table
    // stood on before instead of the queued one.
    SyncClientToQueue();
    auto *window = qobject_cast<TfReviewTransactions *>(review);
    r.Window = window;
    if (window) {
        r.Grid = window->Grid_Quickbooks;
        r.Completed = window->Tables().Completed;
        r.Lines = window->Tables().Lines;
        r.ClientName = window->WorkingOnClient().trimmed();
        // The callback holds a guarded pointer that turns null when the window is destroyed, so a
        // late call does nothing instead of reaching a deleted window.
        QPointer<TfReviewTransactions> guard(window);
        r.CheckRules = [guard] {
            if (guard)
                guard->B_Check_RulesClick();
        };
    } else if (DataModule1) {
        r.Completed = DataModule1->Table_Completed;
        r.Lines = DataModule1->Table_Client_Transactions;
    }
    // Without a dashboard the statement is not taken as a card. With one, every value other than
    // "No" counts as a card.
    r.IsCard = fDashboard && fDashboard->Posting.Statement.CreditCard.trimmed() != QLatin1String("No");
    r.StatementAccount = InvestStatementAccount(fDashboard ? fDashboard->Posting.Statement.Account : QString(),
                                                window ? window->WorkingOnAccount() : QString());
    r.Journal = ClientFlag("General_Journal");
    r.ClientID = ClientRowId();
    return r;
}

// Tries the lists in memory first and asks QuickBooks only if they belong to another client or
// InvestChartFromLists turns them down. The work card is shown just for the QuickBooks call. When
// the result is false, error holds what that call reported and the caller shows it.
bool ReadInvestChart(qint64 clientId, QList<TChartItem> &chart, QString &error)
{
    // The lists carry the id of the client they were loaded for. Without this comparison the
    // accounts of a previously loaded client could be proposed here.
    const bool listsAreThisClients =
        DataModule1 && clientId > 0 && ClientListsState().ListsClientID == QString::number(clientId);
    if (listsAreThisClients
        && InvestChartFromLists(DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts, chart))
        return true;
    TWorkCardTexts texts;
    texts.Title = QStringLiteral("Reading the accounts");
    texts.Step = QStringLiteral("Reading this client's chart of accounts from QuickBooks");
    BeginWorkCard(texts);
    const bool ok = InvestCalls().ReadChart(chart, error);
    EndWorkCard();
    return ok;
}

// --- the window -----------------------------------------------------------------------------------

int InvestWindowHeight(int rows)
{
    // The last 10 pixels are the same 10 that Build adds to the list's height, so the header, top
    // text, list and foot fill the window exactly. Change both together.
    return kInvestHeaderHeight + kInvestTopHeight + kInvestRowPitch * rows + kInvestFootHeight + 10;
}

TfInvestSuggest::TfInvestSuggest(const QList<TInvRow> &rows, const QList<TChartItem> &chart, const QString &title,
                                 const QString &bank, bool scoped, qint64 clientId, QWidget *parent)
    : QDialog(parent), FRows(rows), FChart(chart), FTitle(title), FBank(bank), FScoped(scoped), FClientID(clientId)
{
    // Sum of the lines over all rows, ticked or not, for the header's pill and the activity log.
    for (const TInvRow &row : FRows)
        FLines += row.Count;
}

// Creates the child widgets and must run once, after the constructor and before the window is
// shown. Its callbacks keep row indexes, and the height is fixed here from the number of rows, so
// FRows must not be reordered, extended or shortened afterwards.
void TfInvestSuggest::Build()
{
    PrepareSmartDialog(this, QStringLiteral("Accounts for the investment lines"));
    FHot = -1;
    const int height = InvestWindowHeight(int(FRows.size()));
    resize(kInvestWidth, height);

    auto *header = new TSmartPaintBox(this);
    header->setGeometry(0, 0, kInvestWidth, kInvestHeaderHeight);
    header->OnPaint = [this](QPainter &p, const QRect &) { PaintHeader(p); };
    FHeader = header;

    FBody = new QWidget(this);
    FBody->setGeometry(0, kInvestHeaderHeight, kInvestWidth, height - kInvestHeaderHeight - kInvestFootHeight);
    auto *top = new TSmartPaintBox(FBody);
    top->setGeometry(0, 0, kInvestWidth, kInvestTopHeight);
    top->OnPaint = [this](QPainter &p, const QRect &) { PaintTop(p); };
    FTop = top;

    auto *list = new TSmartPaintBox(FBody);
    list->setGeometry(0, kInvestTopHeight, kInvestWidth, kInvestRowPitch * int(FRows.size()) + 10);
    list->OnPaint = [this](QPainter &p, const QRect &) { PaintRows(p); };
    list->OnPress = [this](QMouseEvent *e) {
        if (e->button() != Qt::LeftButton)
            return;
        // Passing true leaves out the part of the card around the pick box, so a click beside the
        // box does not change the tick. Hovering passes false and covers the whole card.
        const int row = RowAt(e->position().toPoint(), true);
        if (row >= 0)
            ToggleRow(row);
    };
    list->OnMove = [this](QMouseEvent *e) { SetHot(RowAt(e->position().toPoint(), false)); };
    list->OnLeave = [this] { SetHot(-1); };
    FList = list;

    for (int i = 0; i < FRows.size(); ++i) {
        const TInvRow &row = FRows[i];
        auto *box = new TPickBox(FList);
        const QRect r = RowRect(i);
        // The box begins 348 pixels before the card's right edge and is 330 wide, which leaves an
        // 18 pixel margin: x 504 to 834 in a card that ends at 852. PaintRow repeats the 348 for
        // the texts above and below the box.
        box->setGeometry(r.right() + 1 - 348, r.top() + 32, kPickWidth, 32);
        box->setProperty("row", i);
        box->SetAllowNew(true);
        box->SetInfoInBox(true);
        box->SetNewFormat(QStringLiteral("+ Create \"%s\" as a new account"));
        box->SetNewTag(QStringLiteral("NEW"));
        box->SetSearchHint(QStringLiteral("Type to find an account"));
        box->SetTextHint(QStringLiteral("The account for ") + InvKindTexts(row.Kind).RowTitle.toLower());
        // The entries are made once, so the "suggested" mark stays on the account first proposed,
        // even after the user picks another one.
        box->SetItems(InvestPickEntries(row, FChart));
        box->SetValue(row.Account, row.IsNew);
        connect(box, &TPickBox::Picked, this, [this, i](TPickBox *sender) {
            AccountPicked(i, sender->Value(), sender->ValueIsNew());
        });
        FPicks << box;
    }

    auto *foot = new TSmartPaintBox(this);
    foot->setGeometry(0, height - kInvestFootHeight, kInvestWidth, kInvestFootHeight);
    foot->OnPaint = [this](QPainter &p, const QRect &) { PaintFoot(p); };
    FFootNote = foot;
    const int buttonTop = (kInvestFootHeight - 40) / 2;
    FBtnAccept = SetupCardButton(new TCardButton(foot), foot, kInvestWidth - 28 - 150, buttonTop, 150, 40,
                                 InvestAcceptCaption(0), CardColors::Brand, Qt::white, [this] { AcceptClick(); });
    // The button carries no result of its own, because AcceptClick decides whether to close: a
    // cancelled question or a run that saved nothing leaves the window open.
    FBtnAccept->SetModalResult(0);
    FBtnLater = SetupCardButton(new TCardButton(foot), foot, kInvestWidth - 28 - 150 - 12 - 120, buttonTop, 120, 40,
                                QStringLiteral("Not now"), QColor(0xEE, 0xF0, 0xF4), CardColors::Text, [this] { reject(); });
    FBtnLater->SetModalResult(0);
    UpdateAcceptCaption();
}

// Both corner points belong to a QRect, so each card is 96 pixels high, from 4 to 99 within its
// pitch. The result is in the coordinates of the list, which is also the parent of the pick boxes.
QRect TfInvestSuggest::RowRect(int index) const
{
    return QRect(QPoint(kRowLeft, kInvestRowPitch * index + 4), QPoint(kRowRight - 1, kInvestRowPitch * index + 99));
}

int TfInvestSuggest::RowAt(const QPoint &pos, bool tickArea) const
{
    for (int i = 0; i < FRows.size(); ++i) {
        const QRect r = RowRect(i);
        if (!r.contains(pos))
            continue;
        // The excluded area starts at x 496, 8 pixels left of the pick box, and runs to the card's
        // edge.
        if (tickArea && pos.x() >= r.right() + 1 - 356)
            return -1;
        return i;
    }
    return -1;
}

void TfInvestSuggest::ToggleRow(int index)
{
    if (index < 0 || index >= FRows.size())
        return;
    FRows[index].Ticked = !FRows[index].Ticked;
    UpdateAcceptCaption();
    if (FList)
        FList->update();
}

void TfInvestSuggest::SetHot(int index)
{
    // Mouse moves arrive constantly; the list is repainted only when the row under the pointer
    // changes.
    if (index == FHot)
        return;
    FHot = index;
    if (FList)
        FList->update();
}

// Takes over the choice made in a row's pick box and ticks the row, since choosing an account
// counts as wanting it. A blank value is ignored and the earlier account stays.
void TfInvestSuggest::AccountPicked(int index, const QString &value, bool isNew)
{
    if (index < 0 || index >= FRows.size() || value.trimmed().isEmpty())
        return;
    TInvRow &row = FRows[index];
    row.Account = value.trimmed();
    row.IsNew = isNew;
    // The kind's type for new accounts is the starting value. For an existing account the chart's
    // type replaces it, possibly an empty one; if the name is not in the chart, the starting value
    // remains.
    row.AType = InvKindTexts(row.Kind).NewType;
    if (!isNew)
        for (const TChartItem &item : FChart)
            if (item.Name.compare(row.Account, Qt::CaseInsensitive) == 0) {
                row.AType = item.AType;
                break;
            }
    row.Ticked = true;
    UpdateAcceptCaption();
    if (FList)
        FList->update();
}

void TfInvestSuggest::UpdateAcceptCaption()
{
    const int ticked = int(std::count_if(FRows.cbegin(), FRows.cend(), [](const TInvRow &r) { return r.Ticked; }));
    if (FBtnAccept) {
        FBtnAccept->setText(InvestAcceptCaption(ticked));
        FBtnAccept->setAccessibleName(FBtnAccept->text());
    }
}

// Saves the ticked rows, or all rows when none is ticked, as the caption promises. The window
// closes only if SaveInvestRules saved at least one rule.
void TfInvestSuggest::AcceptClick()
{
    QList<int> indexes;
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Ticked)
            indexes << i;
    if (indexes.isEmpty())
        for (int i = 0; i < FRows.size(); ++i)
            indexes << i;
    if (SaveInvestRules(*this, indexes))
        accept();
    else if (FList)
        FList->update();
}

void TfInvestSuggest::PaintHeader(QPainter &p)
{
    p.fillRect(QRect(0, 0, kInvestWidth, kInvestHeaderHeight), CardColors::Brand);
    const QString pill = InvLinesText(FLines);
    p.setFont(Font(13, true));
    // The pill is as wide as its text plus 14 pixels on each side, so it is measured after its own
    // bold font is set. Its right edge stays 28 pixels from the window's.
    const int pillWidth = p.fontMetrics().horizontalAdvance(pill) + 28;
    const QRectF pillRect(kInvestWidth - 28 - pillWidth, (kInvestHeaderHeight - 30) / 2.0, pillWidth, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(pillRect, 15, 15);
    p.setPen(CardColors::Brand);
    p.drawText(pillRect, Qt::AlignCenter, pill);
    p.setPen(Qt::white);
    p.setFont(Font(20, true));
    p.drawText(QRect(28, 14, 700, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Accounts for the investment lines"));
    p.setFont(Font(13));
    p.setPen(QColor(0xC8, 0xD4, 0xF2));
    // The title starts at x 28 and ends 52 pixels before the pill. A very wide pill could make the
    // room negative: the rectangle is then held at 0 and the text is cut to nothing.
    const int room = int(pillRect.left()) - 52 - 28;
    p.drawText(QRect(28, 46, std::max(0, room), 22), Qt::AlignLeft | Qt::AlignVCenter,
               CutToWidth(p.fontMetrics(), FTitle, room));
}

void TfInvestSuggest::PaintTop(QPainter &p)
{
    p.setPen(CardColors::Text);
    p.setFont(Font(15, true));
    p.drawText(QRect(28, 16, 824, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tavrel suggests an account for each kind of line"));
    p.setFont(Font(13));
    p.setPen(CardColors::Secondary);
    p.drawText(QRect(28, 42, 824, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Shares bought and sold go to an investments account, dividends and interest to income, "
                              "fees and taxes to expenses."));
    // The promise of "this account only" holds because OpenInvestSuggestFor does not open the
    // window unless the rules can be limited to the statement's account.
    p.drawText(QRect(28, 62, 824, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tick the ones you want and click Accept, or click Accept all. Each one saves a rule for "
                              "this account only."));
}

void TfInvestSuggest::PaintRows(QPainter &p)
{
    for (int i = 0; i < FRows.size(); ++i)
        PaintRow(p, i);
}

void TfInvestSuggest::PaintRow(QPainter &p, int index)
{
    const TInvRow &row = FRows[index];
    const QRect r = RowRect(index);
    // Moving the edges in by half a pixel puts a one pixel border on pixel centres, so it is drawn
    // sharp instead of smeared over two pixels.
    const QRectF card = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    // A ticked row keeps its look under the pointer, because the tick is tested before the hover.
    if (row.Ticked) {
        p.setBrush(CardColors::ChoiceFill);
        p.setPen(QPen(CardColors::Brand, 1.5));
    } else if (index == FHot) {
        p.setBrush(QColor(0xF7, 0xF9, 0xFD));
        p.setPen(QPen(QColor(0xC9, 0xD3, 0xE8), 1));
    } else {
        p.setBrush(Qt::white);
        p.setPen(QPen(CardColors::SoftBorder, 1));
    }
    p.drawRoundedRect(card, 12, 12);

    const QRectF tick(r.left() + 18, r.top() + 16, 20, 20);
    if (row.Ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::Brand);
        p.drawRoundedRect(tick, 5, 5);
        QPen check(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(check);
        p.setBrush(Qt::NoBrush);
        const QPointF pts[] = {{tick.left() + 5, tick.top() + 10.5}, {tick.left() + 8.5, tick.top() + 14},
                               {tick.left() + 15, tick.top() + 6.5}};
        p.drawPolyline(pts, 3);
    } else {
        p.setPen(QPen(CardColors::TickBorder, 1.4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(tick, 5, 5);
    }

    const int x = r.left() + 52;
    // The texts end 24 pixels before the pick box: 852 - 80 - 372 gives 400 pixels, x 80 to 480,
    // and the box begins at 504.
    const int width = r.right() + 1 - x - 372;
    const TInvKindTexts &texts = InvKindTexts(row.Kind);
    p.setPen(CardColors::Text);
    p.setFont(Font(15, true));
    p.drawText(QRect(x, r.top() + 10, width, 22), Qt::AlignLeft | Qt::AlignVCenter, texts.RowTitle);
    p.setFont(Font(13));
    p.setPen(CardColors::Secondary);
    p.drawText(QRect(x, r.top() + 33, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
               CutToWidth(p.fontMetrics(), InvLinesText(row.Count) + Dot() + FormatDollars(row.Total) + Dot()
                                               + QStringLiteral("to ") + texts.GoesTo, width));
    p.setPen(CardColors::Text);
    p.drawText(QRect(x, r.top() + 53, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
               FitExample(p.fontMetrics(), row.Example, width));
    QStringList quoted;
    for (const QString &w : InvRowWords(row))
        quoted << QLatin1Char('"') + w + QLatin1Char('"');
    p.setPen(CardColors::Secondary);
    p.setFont(Font(12));
    p.drawText(QRect(x, r.top() + 73, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
               CutToWidth(p.fontMetrics(), QStringLiteral("Lines with ") + quoted.join(QStringLiteral(", ")), width));

    const int boxLeft = r.right() + 1 - 348;
    DrawCapsRight(p, boxLeft + kPickWidth, r.top() + 12, QStringLiteral("ACCOUNT"), CardColors::Secondary);
    // This line follows IsNew. It turns from the amber question to the green text when the user
    // picks an existing account, or when SaveInvestRules has created the new one.
    if (row.IsNew) {
        p.setPen(kAmber);
        p.setFont(Font(12, true));
        const QString ask = QStringLiteral("Create ") + row.Account + QStringLiteral(" (") + AccountTypeCaption(row.AType)
                          + QStringLiteral(")?");
        p.drawText(QRect(boxLeft, r.top() + 68, kPickWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   CutToWidth(p.fontMetrics(), ask, kPickWidth));
    } else {
        p.setPen(kGreen);
        p.setFont(Font(12));
        p.drawText(QRect(boxLeft, r.top() + 68, kPickWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("In your chart of accounts"));
    }
}

void TfInvestSuggest::PaintFoot(QPainter &p)
{
    p.fillRect(QRect(0, 0, kInvestWidth, kInvestFootHeight), CardColors::ReadOnlyFill);
    p.fillRect(QRect(0, 0, kInvestWidth, 1), QColor(0xDD, 0xE0, 0xE6));
    p.setPen(CardColors::Secondary);
    p.setFont(Font(12));
    p.drawText(QRect(28, 14, 500, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Sweep lines and lines that have a rule stay as they are."));
    p.drawText(QRect(28, 34, 500, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("You can change or remove these rules later in the Rules window."));
}

// --- saving ---------------------------------------------------------------------------------------

namespace {

// Asks once for all new accounts of the chosen rows before QuickBooks is touched. With no new
// account it returns true without showing a card.
bool AskNewAccounts(TfInvestSuggest &window, const QList<int> &indexes)
{
    const QStringList lines = InvestNewAccountLines(window.FRows, indexes);
    if (lines.isEmpty())
        return true;
    const QString title = lines.size() == 1 ? QStringLiteral("Create this account in QuickBooks?")
                                            : QStringLiteral("Create these accounts in QuickBooks?");
    const int answer = ShowRuleCardPlain(
        title, QStringLiteral("Tavrel creates it in this client's QuickBooks first, then saves the rules that use it."),
        QStringLiteral("NEW ACCOUNTS"), lines.join(QStringLiteral("\r\n")), QString(), QStringLiteral("TVRULES"),
        {QStringLiteral("Create and save the rules"), QStringLiteral("Go back")}, &window);
    // Answer 1 is the first button, "Create and save the rules"; any other answer goes back to the
    // window.
    return answer == 1;
}

// Builds the same rules that SaveInvestRules will save and asks about older stations only if at
// least one of them does not fit as a plain keyword rule. The whole set gets one question, which
// also says whether any rule has spellings.
bool ConfirmOlderStationsForRows(const TfInvestSuggest &window, const QList<int> &indexes)
{
    bool plainOnly = true;
    bool spellings = false;
    for (const int i : indexes) {
        const TInvRow &row = window.FRows.at(i);
        for (const TInvGroup &group : row.Groups) {
            const TAdvRule rule = BuildInvRule(group, window.FBank, window.FScoped, row.Account, row.Kind);
            if (!FitsAsKeywordRule(rule, window.FClientID, {}))
                plainOnly = false;
            spellings = spellings || AdvRuleHasSpellings(rule);
        }
    }
    return plainOnly || ConfirmOlderStationsForRule(spellings);
}

TWorkCardTexts SavingTexts(const TfInvestSuggest &window)
{
    TWorkCardTexts texts;
    texts.Title = QStringLiteral("Saving the rules");
    texts.Step = QStringLiteral("For the investment lines");
    texts.Client = window.FTitle;
    return texts;
}

} // namespace

// Saves the rules of the given rows and returns whether at least one was saved. Both questions
// come before the first change, so going back from either leaves QuickBooks and the rules
// untouched. Within a row the account comes first, because its rules name it.
bool SaveInvestRules(TfInvestSuggest &window, const QList<int> &indexes)
{
    if (!AskNewAccounts(window, indexes))
        return false;
    if (!ConfirmOlderStationsForRows(window, indexes))
        return false;

    // Steps for the progress display, counted now because IsNew is cleared during the run. A row
    // with a new account and two groups plus a row with an existing account and one group give (1
    // + 2) + (0 + 1) = 4.
    int total = 0;
    for (const int i : indexes)
        total += (window.FRows[i].IsNew ? 1 : 0) + int(window.FRows[i].Groups.size());
    window.FSaved = 0;
    window.FSavedKinds.clear();
    window.FAbandoned = false;
    int done = 0;
    QSet<QString> created;
    const TWorkCardTexts texts = SavingTexts(window);
    // The working card closes for every card shown on the way and opens again after it.
    bool cardOpen = false;
    // The flag keeps BeginWorkCard and EndWorkCard in pairs: either helper may be called again
    // without opening or closing the card twice.
    const auto openCard = [&] {
        if (!cardOpen)
            BeginWorkCard(texts);
        cardOpen = true;
    };
    const auto closeCard = [&] {
        if (cardOpen)
            EndWorkCard();
        cardOpen = false;
    };
    openCard();
    for (const int i : indexes) {
        if (window.FAbandoned)
            break;
        TInvRow &row = window.FRows[i];
        const TInvKindTexts &kind = InvKindTexts(row.Kind);
        // The set of names, compared without case, ensures that rows sharing a new account create
        // it once.
        if (row.IsNew && !created.contains(row.Account.toUpper())) {
            StepWorkCard(QStringLiteral("Creating the account ") + row.Account + QStringLiteral(" in QuickBooks"), done,
                         total);
            QString error;
            const bool ok = InvestCalls().CreateAccount(row.Account, row.AType, error);
            ++done;
            // A refused account costs only its own row: the rules that would name it are skipped
            // and the run goes on with the next kind. The name is not added to the set, so a later
            // row proposing the same account tries again.
            if (!ok) {
                closeCard();
                TellQBCreateRefused(QStringLiteral("account"), row.Account, error, QStringLiteral("invest_suggest"));
                openCard();
                continue;
            }
            created.insert(row.Account.toUpper());
        }
        // Every row that proposed an account made in this run uses that account from now on.
        if (row.IsNew)
            for (TInvRow &other : window.FRows)
                if (other.IsNew && other.Account.compare(row.Account, Qt::CaseInsensitive) == 0)
                    other.IsNew = false;
        bool rowSaved = false;
        for (const TInvGroup &group : row.Groups) {
            StepWorkCard(QStringLiteral("Saving the rule for ") + kind.ShortName.toLower(), done, total);
            const TAdvRule rule = BuildInvRule(group, window.FBank, window.FScoped, row.Account, row.Kind);
            QString error;
            bool asKeyword = false;
            // Called when a save fails, to ask whether to try again. The work card has to make way
            // for the question and comes back only for another try; otherwise it stays closed
            // while the run ends.
            const TRetrySave retry = [&](const QString &err) {
                closeCard();
                const bool again = ReportServerFailure(QStringLiteral("while saving the rule"),
                                                       QStringLiteral("The rule was not saved"), err);
                if (again)
                    openCard();
                return again;
            };
            const bool ok = InvestCalls().SaveRule(rule, window.FClientID, error, asKeyword, retry);
            ++done;
            // A rule that could not be saved ends the whole run, unlike a refused account: this
            // break leaves the row's groups and FAbandoned stops the loop at the next row. Rules
            // saved before it stay.
            if (!ok) {
                window.FAbandoned = true;
                break;
            }
            // Only a rule stored as a keyword needs the rules of its side loaded again here.
            if (asKeyword)
                RefreshRulesMem(rule.Side);
            ++window.FSaved;
            rowSaved = true;
        }
        // A kind counts as saved once one of its rules is in place, also when a later save failed.
        if (rowSaved) {
            if (!window.FSavedKinds.isEmpty())
                window.FSavedKinds += QStringLiteral(", ");
            window.FSavedKinds += kind.ShortName.toLower();
        }
    }
    closeCard();
    LogInvest(QStringLiteral("invest_suggest_apply"), window.FTitle,
              ActDetails("saved", window.FSaved, "kinds", window.FSavedKinds, "scoped", window.FScoped),
              window.FAbandoned ? QStringLiteral("fail") : QStringLiteral("ok"));
    if (window.FList)
        window.FList->update();
    // True also after an abandoned run that had saved something, so the window closes and the note
    // reports what is in place.
    return window.FSaved > 0;
}

// --- the flow -------------------------------------------------------------------------------------

void OpenInvestSuggestFor(const TInvestReview &review)
{
    if (!IsInvestmentAccount(review.Completed))
        return;
    QWidget *owner = review.Window;
    const QString bank = review.StatementAccount;
    bool scoped = false;
    try {
        // If the features cannot be read, scoped stays false and the flow stops at the "Not
        // available" card instead of saving rules that apply to every account.
        scoped = GetRulesFeatures(false).AdvRules && !bank.isEmpty();
    } catch (const std::exception &e) {
        qWarning("investment suggestions: the rule features were not read: %s", e.what());
    }
    // This test must stay ahead of the one on scoped, which is also false when the account is
    // empty. The user would otherwise be told that the firm lacks the feature when only the
    // account is missing.
    if (bank.isEmpty()) {
        InformPlain(owner, QStringLiteral("Choose the QuickBooks account first"),
                    QStringLiteral("Tavrel saves these suggestions as rules for this statement's QuickBooks account.\r\n\r\n"
                                   "Choose the account at the top of the Review, then try again."),
                    QStringLiteral("TVINFO"));
        return;
    }
    if (!scoped) {
        InformPlain(owner, QStringLiteral("Not available for your firm yet"),
                    QStringLiteral("These suggestions save rules for one account only, and your firm's Tavrel does not "
                                   "offer that yet.\r\n\r\nTo turn it on, contact %1.")
                        .arg(DataHooks().SupportEmail),
                    QStringLiteral("TVINFO"));
        return;
    }
    QList<TInvRow> rows;
    {
        // The block ends the wait cursor before any card or window is shown.
        TWaitCursor wait;
        const QList<TInvTx> lines =
            review.Lines ? InvestLinesOf(*review.Lines, review.Journal, review.IsCard) : QList<TInvTx>();
        rows = BuildInvRows(lines, bank, scoped, review.IsCard);
    }
    if (rows.isEmpty()) {
        InformPlain(owner, QStringLiteral("No suggestions for this statement"),
                    QStringLiteral("Every trade, dividend, interest, fee and tax line already has a rule, or Tavrel did not "
                                   "find lines of those kinds without one.\r\n\r\nSweep lines are always left as they are."),
                    QStringLiteral("TVINFO"));
        return;
    }
    QList<TChartItem> chart;
    QString error;
    if (!ReadInvestChart(review.ClientID, chart, error)) {
        // This case is recognised by the wording of the error, compared in lower case. Any other
        // text gets the general card, so a change to that wording has to be made here as well.
        if (error.toLower().contains(QLatin1String("quickbooks has a different company file open")))
            InformPlain(owner, QStringLiteral("Open this client's company file"),
                        QStringLiteral("QuickBooks has another company file open, so Tavrel cannot read this client's "
                                       "accounts.\r\n\r\nOpen the right company file in QuickBooks and try again."),
                        QStringLiteral("TVWARN"));
        else
            InformPlain(owner, QStringLiteral("The accounts could not be read"),
                        QStringLiteral("Tavrel could not read this client's chart of accounts from QuickBooks just now."
                                       "\r\n\r\nCheck that QuickBooks is open and try again."),
                        QStringLiteral("TVWARN"));
        LogInvest(QStringLiteral("invest_suggest_chart"), review.ClientName, ActDetails("error", error.left(200)),
                  QStringLiteral("fail"));
        return;
    }
    // The accounts are proposed before the window is built, because Build fills the pick boxes and
    // their marks from them.
    for (TInvRow &row : rows)
        ProposeAccount(row, chart, bank);

    TfInvestSuggest window(rows, chart, InvestTitle(review.ClientName, bank), bank, scoped, review.ClientID, owner);
    window.Build();
    if (owner) {
        const QRect area = OwnerWorkArea(owner);
        CenterFormIn(&window, area, owner);
    }
    LogInvest(QStringLiteral("invest_suggest_open"), review.ClientName,
              ActDetails("kinds", int(window.FRows.size()), "lines", window.FLines, "scoped", scoped), QStringLiteral("ok"));
    ParentToTopForm(&window);
    const int result = ExecCard(&window, QStringLiteral("invest_suggest"), window.windowTitle());
    // Any rules are already saved here. What follows only refreshes and informs the Review, so it
    // is skipped when the window was dismissed, nothing was saved or there is no Review window.
    if (result != QDialog::Accepted || window.FSaved <= 0 || !review.Window)
        return;
    {
        TWaitCursor wait;
        // The rule check runs before the note, so the Review has been checked against the new
        // rules by the time it reports them as saved.
        if (review.CheckRules)
            review.CheckRules();
    }
    ShowRuleNote(review.Grid ? review.Grid : review.Window, InvestSavedTitle(window.FSaved),
                 InvestSavedLine(window.FSavedKinds), TRuleNoteKind::nkDone);
}

void OpenInvestSuggest(QWidget *review)
{
    OpenInvestSuggestFor(InvestReviewOf(review));
}

// Tells whether the current statement is an investment one, by the same test that opens the flow.
// An open Review window's own table goes before the data module's, and with neither the answer is
// false.
bool IsInvestmentStatement()
{
    if (fReviewTransactions)
        return IsInvestmentAccount(fReviewTransactions->Tables().Completed);
    return DataModule1 && IsInvestmentAccount(DataModule1->Table_Completed);
}
