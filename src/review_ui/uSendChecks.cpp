/*
 * Decides whether a statement leaves the review for QuickBooks or stays for the user to look at.
 * ConfirmAccountsAtSend runs AskReadyToSendCards and, when no card stops the send, the split by
 * account. The checks run in a fixed order: unreadable dates, mixed accounts, doubtful rules,
 * sweep lines and totals, and a check that finds something asks on a card. In the functions that
 * answer with a bool, true means stop, while RuleDoubtCheck has a third answer for a send the user
 * has agreed to. The line walks and the card texts are kept apart from the checks, which join them
 * with the window, the model and the banner's state.
 */
#include "uSendChecks.h"

#include "data/uTableFields.h"

#include "uAccountsBanner.h"
#include "uAcctDestUi.h"
#include "uDestinationUi.h"
#include "uGridActions.h"
#include "uLineFind.h"
#include "uReviewExtensions.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"
#include "uSplitAtSend.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "processing/uReviewHost.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uAcctPicks.h"
#include "review/uAcctProofs.h"
#include "review/uAcctState.h"
#include "review/uGapAnalysis.h"
#include "review/uReviewModel.h"
#include "review/uReviewRows.h"
#include "review/uRuleCheck.h"
#include "review/uStatementTotals.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uAppFiles.h"
#include "ui/uAskCards.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QPointer>
#include <QTableView>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kWaits = QStringLiteral("Vizi Duviz waits for you on this statement.");
const QString kBackNothingSent = QStringLiteral("Back to the review. Nothing was sent.");

// A table without a Send field counts as unticked, so the walks below pass over its lines.
bool Ticked(const TMemTable &lines)
{
    const TField *send = lines.FindField(QStringLiteral("Send"));
    return send && send->AsBoolean();
}

// A missing field reads as empty text, so callers need no check of their own.
QString Text(const TMemTable &lines, const char *name)
{
    const TField *f = lines.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

// "date   ·   description   ·   $total", the description cut to 48 characters.
QString ListLine(const TMemTable &lines)
{
    const QString date = Text(lines, "Date").trimmed();
    const TField *total = lines.FindField(QStringLiteral("Total"));
    return (date.isEmpty() ? QStringLiteral("no date") : date) + QStringLiteral("   \u00B7   ") +
           Text(lines, "Description").trimmed().left(48) + QStringLiteral("   \u00B7   ") +
           FormatDollars(total ? total->AsCurrency() : Currency());
}

// Lists the ticked lines the test picks: their number, the first's key and the first max lines
// of the list ("and N more" after them).
int ListTicked(TMemTable &lines, int max, const std::function<bool(const QString &key)> &picks, QString &list,
               QString &firstKey)
{
    // Cleared before the early return, so a caller that reuses its strings does not read an older
    // result.
    list.clear();
    firstKey.clear();
    if (!lines.Active() || lines.IsEmpty())
        return 0;
    int count = 0;
    QStringList rows;
    // A return inside the walk skips one line; the walk itself goes on, so the count covers the
    // whole table.
    WalkLines(lines, [&] {
        if (!Ticked(lines))
            return;
        const QString key = TReviewModel::LineKey(lines);
        if (!picks(key))
            return;
        if (++count == 1)
            firstKey = key;
        // The count runs on past max: with max 8 and 11 lines found, the list holds 8 lines and
        // "and 3 more". Callers that need just the number or the first key pass 0.
        if (count <= max)
            rows << ListLine(lines);
    });
    if (count > max)
        rows << QStringLiteral("and ") + QString::number(count - max) + QStringLiteral(" more");
    list = rows.join(kCrLf);
    return count;
}

QString EscapedLines(const QString &text)
{
    // Escaping comes first, or the br tags would be escaped as well. The two-character break is
    // replaced before the single one, or a stray carriage return would stay in the text.
    return HtmlEscape(text).replace(kCrLf, QStringLiteral("<br>")).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString ClientId()
{
    return ReviewClientText("ID");
}

// The QuickBooks account the statement posts to: the Processing Center's destination, else the
// account the header names.
QString Destination(TfReviewTransactions &window)
{
    const QString box = ReviewDestinationBox(window);
    return box.isEmpty() ? window.WorkingOnAccount() : box;
}

// The banner's accounts state when the window has a banner; null otherwise.
const TAcctState *AccountsState(TfReviewTransactions &window)
{
    const TAccountsBanner *banner = FindAccountsBanner(window);
    // Points into the banner itself, so it is good only as long as the banner lives.
    return banner ? &banner->FState : nullptr;
}

// Moves to the line, keeps the grid's place, shows and flashes it.
void ShowAndFlash(TfReviewTransactions &window, const QString &key)
{
    TMemTable *lines = window.Tables().Lines;
    // With no table, no key or a line that is gone, nothing moves and nothing flashes.
    if (!lines || key.isEmpty() || !GotoLineKey(*lines, key))
        return;
    // The table already stands on the line here, and both grid calls work from the table's
    // position.
    RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
    ShowCurrentRow(window.Grid_Quickbooks, lines);
    ReviewGridOf(window).Flash->Flash(key);
}

// After "Show me" on the date card: the date cell of the line opens for typing once the card is gone.
void QueueDateEditor(TfReviewTransactions &window, const QString &key)
{
    // The window can be closed and destroyed before the queued call runs; the guard is null then.
    QPointer<TfReviewTransactions> guard(&window);
    QueueOnMainThread(&window, [guard, key] {
        if (!guard || !guard->isVisible() || !guard->Grid_Quickbooks)
            return;
        QTableView *grid = guard->Grid_Quickbooks;
        TMemTable *lines = guard->Tables().Lines;
        // The line is looked up again, because the table may have moved or lost it since the call
        // was queued.
        if (!grid->isEnabled() || !lines || !GotoLineKey(*lines, key))
            return;
        RefreshGridKeepPlace(grid, lines);
        grid->setFocus();
        int dateColumn = -1;
        // The column is found by its header, first by the user role and then by the caption, so it
        // does not depend on a fixed position. The first match ends the loop.
        if (QAbstractItemModel *model = grid->model())
            for (int c = 0; c < model->columnCount() && dateColumn < 0; ++c)
                if (model->headerData(c, Qt::Horizontal, Qt::UserRole).toString() == QLatin1String("Date") ||
                    model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Date"))
                    dateColumn = c;
        // Read after the refresh, so that the row is the one the grid now shows for this line.
        const QModelIndex current = grid->currentIndex();
        if (dateColumn < 0 || !current.isValid())
            return;
        const QModelIndex cell = grid->model()->index(current.row(), dateColumn);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        // With the old date selected, the first key typed replaces it. The slot is called by name,
        // so the editor's class need not be known here.
        if (auto *editor = grid->indexWidget(cell))
            QMetaObject::invokeMethod(editor, "selectAll");
    });
}


} // namespace

// --- line walks -------------------------------------------------------------------------------------------

int BadDateLines(TMemTable &lines, QString &list, QString &firstKey)
{
    // The card lists at most 8 lines; the number returned still covers every ticked line with an
    // unreadable date.
    return ListTicked(
        lines, 8,
        [&lines](const QString &) { return !StatementDateReadable(Text(lines, "Date")); }, list, firstKey);
}

int TickedInsideWordCount(TMemTable &lines, const TRuleCheckNotes &notes)
{
    // Saves the walk when the rule check noted no such line.
    if (notes.Inside.isEmpty())
        return 0;
    QString list, first;
    return ListTicked(lines, 0, [&notes](const QString &key) { return notes.Inside.contains(key); }, list, first);
}

int MultiRuleTicked(TMemTable &lines, const TRuleCheckNotes &notes, QString &firstKey)
{
    QString list;
    // A key without an entry gives 0, so only lines noted with two or more rules are picked.
    return ListTicked(lines, 0, [&notes](const QString &key) { return notes.Multi.value(key) >= 2; }, list, firstKey);
}

bool FirstInsideKey(TMemTable &lines, const TRuleCheckNotes &notes, QString &key)
{
    QString list;
    // The caller's key is ListTicked's first-key output, so it is emptied when nothing is found.
    return ListTicked(lines, 0, [&notes](const QString &k) { return notes.Inside.contains(k); }, list, key) > 0;
}

int RulesToCheckList(TMemTable &lines, const TRuleCheckNotes &notes, int max, QString &list, QString &firstKey,
                     QString &firstWhy)
{
    // One test for both doubts counts a line that has both once: 3 inside-word lines and 2 with
    // several rules, one of them shared, give 4 and not 5.
    const int count = ListTicked(
        lines, max,
        [&notes](const QString &key) { return notes.Inside.contains(key) || notes.Multi.value(key) >= 2; }, list,
        firstKey);
    // The reason belongs to the first line found, so it describes the whole result only when the
    // count is 1.
    firstWhy = count > 0 ? notes.Why.value(firstKey) : QString();
    return count;
}

// --- texts ------------------------------------------------------------------------------------------------

TRuleDoubtTexts RuleDoubtTexts(int count, const QString &firstWhy)
{
    TRuleDoubtTexts t;
    const QStringList why = firstWhy.split(QChar(1));
    // The parts of the reason are separated by character 1. "I" is followed by the rule, the word
    // it was found in and the account; "R" by the rule used, its account, the other rule and its
    // account. The size is tested before the parts are read by index, and a shorter reason falls
    // through to the general text.
    if (count == 1 && why.value(0) == QLatin1String("I") && why.size() >= 4) {
        t.Body = QStringLiteral("The rule ") + why[1] + QStringLiteral(" was found inside the word ") + why[2] +
                 QStringLiteral(", so this line may not be for ") + why[1] + QStringLiteral(".");
        // A chip's parts are split by bars: caption, value, second text, style. The empty third
        // part in the last chip keeps "hi" in the fourth place.
        t.Chips = {QStringLiteral("Rule|") + why[1], QStringLiteral("Inside the word|") + why[2],
                   QStringLiteral("Account now|") + why[3] + QStringLiteral("||hi")};
    } else if (count == 1 && why.value(0) == QLatin1String("R") && why.size() >= 5) {
        t.Body = QStringLiteral("Two rules fit this line, and they give different accounts.");
        t.Chips = {QStringLiteral("Rule used|") + why[1] + QLatin1Char('|') + why[2] + QStringLiteral("|hi"),
                   QStringLiteral("Also fits|") + why[3] + QLatin1Char('|') + why[4] + QStringLiteral("|mute")};
    } else {
        t.Body = QStringLiteral("These ") + QString::number(count) + QStringLiteral(" lines may have the wrong account.");
    }
    t.Body += QStringLiteral(" If the account is right, click Send as it is. To change it, click Show me.");
    t.Title = count == 1 ? QStringLiteral("Please check this account")
                         : QStringLiteral("Please check ") + QString::number(count) + QStringLiteral(" accounts");
    t.BoxCaption = count == 1 ? QStringLiteral("Line to check") : QStringLiteral("Lines to check");
    return t;
}

QString RuleDoubtSubtitle(const QString &alreadyInQB, int countdown)
{
    QString s = alreadyInQB.trimmed();
    // The full stop is added only when it is missing, so that the waiting sentence can follow as a
    // new one.
    if (!s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('.');
    if (countdown > 0)
        s += QLatin1Char(' ') + kWaits;
    return s;
}

TDateCardTexts BadDateTexts(int n, int countdown)
{
    TDateCardTexts t;
    const bool one = n == 1;
    // One line and several lines differ in more than the number, so each text has its own full
    // wording for both instead of a plural put together from pieces.
    t.Title = one ? QStringLiteral("Fix the date of one line first")
                  : QStringLiteral("Fix the dates of ") + QString::number(n) + QStringLiteral(" lines first");
    t.Body = (one ? QStringLiteral("This line has a date that does not exist, so QuickBooks cannot take it.")
                  : QStringLiteral("These lines have dates that do not exist, so QuickBooks cannot take them.")) +
             QStringLiteral(" Nothing was sent to QuickBooks.");
    t.BoxCaption = one ? QStringLiteral("Line to fix") : QStringLiteral("Lines to fix");
    const QString advice =
        one ? QStringLiteral("What to do: click Show me, type the right date, like 10/31/2026 (month, day, year), then press Enter.") +
                  kCrLf + kCrLf + QStringLiteral("Then click Continue again.")
            : QStringLiteral("What to do: click Show me, type the right date of the first line, like 10/31/2026 (month, day, "
                             "year), then press Enter.") +
                  kCrLf + kCrLf + QStringLiteral("Then click Continue again: Tavrel shows the next line the same way.");
    const QString hint = one ? QStringLiteral("To delete the line instead, right-click it, then click Create or delete "
                                              "transactions, then Delete selected transaction.")
                             : QStringLiteral("To delete a line instead, right-click it, then click Create or delete "
                                              "transactions, then Delete selected transaction.");
    t.Further = advice + kCrLf + hint;
    if (countdown > 0)
        t.Further += kCrLf + kCrLf + kWaits;
    // This text goes to the activity lines, not onto the card, so it has to make sense after the
    // card is closed.
    t.Progress = QStringLiteral("Not sent yet: ") +
                 (one ? QStringLiteral("one line has a date that does not exist. Fix the date or delete the line")
                      : QString::number(n) + QStringLiteral(" lines have dates that do not exist. Fix the dates or delete the lines")) +
                 QStringLiteral(", then click Continue.");
    return t;
}

// --- the checks -------------------------------------------------------------------------------------------

namespace {

// 1. Ticked lines whose date cannot be read. True: the send stops here.
bool DateCheck(TfReviewTransactions &window, TMemTable &lines, int countdown)
{
    // The total kept by the window saves the walk in the usual case of no bad date.
    if (window.Totals().DateBad <= 0)
        return false;
    QString list, badKey;
    const int n = BadDateLines(lines, list, badKey);
    // The walk decides, not the total: when it finds no ticked line with a bad date, the send goes
    // on to the next check.
    if (n < 1)
        return false;
    QBDTimeNote(QString::asprintf("RT.Dates the posting cannot read at send: %d", n));
    // The list is logged with bars in place of its line breaks, so it stays on one line.
    ServerLog(QStringLiteral("WARN"), QStringLiteral("REVIEW_DATE"),
              QString::asprintf("%d ticked lines have a date that cannot be read; the send waits for the fix", n),
              QString(list).replace(kCrLf, QStringLiteral(" | ")));
    const TDateCardTexts t = BadDateTexts(n, countdown);
    // The card has one button, so 1 means "Show me"; any other answer means it was closed in
    // another way.
    const int answer = ShowRuleCardPlain(t.Title, t.Body, t.BoxCaption, list, t.Further, QStringLiteral("TVWARN"),
                                         {QStringLiteral("Show me")}, &window);
    CommAddLine(t.Progress);
    // The line is shown and flashed whatever the answer was; its date cell opens for typing only
    // after "Show me".
    if (!badKey.isEmpty() && GotoLineKey(lines, badKey)) {
        ShowAndFlash(window, badKey);
        if (answer == 1)
            QueueDateEditor(window, badKey);
    }
    // Stops on every answer: unlike the later checks, this one offers no way to send as it is.
    return true;
}

// 3. Lines whose rule is in doubt. 0: none; 1: stop; 2: "Send as it is".
int RuleDoubtCheck(TfReviewTransactions &window, TMemTable &lines, int countdown)
{
    const TRuleCheckNotes &notes = ReviewRuleState().Notes;
    // The two doubts are counted apart for the timing note; the card uses the joint count below.
    const int inside = TickedInsideWordCount(lines, notes);
    QString multiFirst;
    const int multi = MultiRuleTicked(lines, notes, multiFirst);
    if (inside <= 0 && multi <= 0)
        return 0;
    QBDTimeNote(QString::asprintf("RT.Rules to check at send: inside-word %d, more than one rule %d", inside, multi));
    QString list, firstKey, firstWhy;
    int c = RulesToCheckList(lines, notes, 5, list, firstKey, firstWhy);
    // If the joint walk finds nothing after all, the sum of the two counts keeps the card's number
    // above zero.
    if (c < 1)
        c = inside + multi;
    const TRuleDoubtTexts t = RuleDoubtTexts(c, firstWhy);
    TRuleCard card;
    card.Title = t.Title;
    card.Body = t.Body;
    card.Chips = t.Chips;
    card.BoxCaption = t.BoxCaption;
    card.BoxText = list;
    card.Subtitle = RuleDoubtSubtitle(window.Model().AlreadyInQBText(), countdown);
    card.Icon = QStringLiteral("TVWARN");
    card.Buttons = {QStringLiteral("Show me"), QStringLiteral("Send as it is")};
    card.Key = QStringLiteral("RULECHECK");
    // The second button is the only answer that lets the send go on, so closing the card stops it
    // as well.
    if (ShowRuleCard(card, &window) != 2) {
        CommAddLine(kBackNothingSent);
        QString key = firstKey;
        // The line to show is the first in the list, else the first with several rules, else the
        // first inside-word line.
        if (key.isEmpty())
            key = multiFirst;
        if (key.isEmpty())
            FirstInsideKey(lines, notes, key);
        ShowAndFlash(window, key);
        return 1;
    }
    CommAddLine(QStringLiteral("Send as it is chosen: ") +
                (c == 1 ? QStringLiteral("the line to check goes")
                        : QStringLiteral("the ") + QString::number(c) + QStringLiteral(" lines to check go")) +
                QStringLiteral(" to QuickBooks with the account shown."));
    // The caller keeps this answer: the totals are still checked, but the ready card is not asked
    // on top.
    return 2;
}

TProofInputs ProofInputs(TfReviewTransactions &window, const TAcctState &state)
{
    TReviewModel &model = window.Model();
    TProofInputs in;
    in.Completed = window.Tables().Completed;
    in.Lines = window.Tables().Lines;
    // The inputs keep a pointer to the state, and AcctIsCard below a reference to it, so the
    // caller's state must outlive them.
    in.State = &state;
    in.IsCard = model.IsCard();
    in.IsInvestment = model.IsInvestmentAccount();
    in.RemovedIn = model.RemovedIn;
    in.RemovedOut = model.RemovedOut;
    // Copied so that the function below can capture it by value; a reference to the local inputs
    // would dangle once they are returned.
    const bool card = in.IsCard;
    in.AcctIsCard = [&state, card](int i) { return AcctIsCard(state, i, true, card); };
    return in;
}

// The held send: what it knows of the statement, and the totals card it shows.
struct THeldSend
{
    // The window, the model and the proof are held by reference, so this object must not outlive
    // the call that made it.
    THeldSend(TfReviewTransactions &window, const TProofResult &proof, int countdown)
        : Window(window), Model(window.Model()), Proof(proof), Countdown(countdown)
    {
    }

    TfReviewTransactions &Window;
    TReviewModel &Model;
    const TProofResult &Proof;
    int Countdown = 0;
    bool Investment = false;
    bool Several = false;   // the statement's note lists several accounts
    int Accounts = 0;
    QStringList Labels;
    QString Uid;
    // The card.
    QString Title = QStringLiteral("The totals don't agree with the bank");
    QString Icon = QStringLiteral("TVTOTALS");
    QString Details;
    // The title, icon and text set here stand for a statement of one bank account; the card
    // functions below replace what differs.
    QString Body = QStringLiteral("The totals printed on this statement do not match the transactions in the list, so a line "
                                  "may be missing, doubled or misread.\r\n\r\n"
                                  "Review the list before it goes to QuickBooks, or send it as it is.");
    int Sweeps = 0;   // the investment's sweep lines, offered to untick

    // An investment account alone: its balance is the investments' value, so no list matches it.
    bool InvestmentAlone() const { return Investment && !Several; }
};

THeldSend HeldSendOf(TfReviewTransactions &window, const TProofResult &proof, int countdown)
{
    THeldSend held(window, proof, countdown);
    held.Investment = held.Model.IsInvestmentAccount();
    // Fills the number of accounts and their labels in the same call that tells whether there are
    // several.
    held.Several = ParseAccountsNote(window.StatementField(QStringLiteral("ACCOUNTS_NOTE")), held.Accounts, held.Labels);
    held.Uid = window.StatementField(QStringLiteral("UNIQUE_ID"));
    held.Details = proof.Detail;
    return held;
}

// The Activity window's lines and the service's log of a held send.
void NoteHeldSend(const THeldSend &held)
{
    const TfReviewTransactions &window = held.Window;
    const QString summary = window.StatementField(QStringLiteral("VALIDATION_SUMMARY"));
    // With a host, any mark other than "False" is logged as True; without a host it is False.
    const QString autopilot =
        window.Host() && window.Host()->AutopilotMark() != QLatin1String("False") ? QStringLiteral("True") : QStringLiteral("False");
    QBDTimeNote(QStringLiteral("RT.BalanceProof HELD ") + held.Proof.OneLine);
    CommAddLine(QString());
    if (held.InvestmentAlone())
        CommAddLine(QStringLiteral("Not sent yet: this is an investment account, so its list cannot be checked against the bank's figures."));
    else
        CommAddLine(QStringLiteral("Not sent yet: the totals of this statement do not agree with the bank. %1").arg(held.Proof.OneLine));
    if (held.Countdown > 0)
        CommAddLine(QStringLiteral("Vizi Duviz is waiting for you on this statement."));
    // The values go in through one arg call, so a percent sign with a digit inside the summary is
    // not taken for a placeholder.
    ServerLog(QStringLiteral("WARN"), QStringLiteral("BALANCEPROOF"), QStringLiteral("send held: the totals do not agree with the bank"),
              QStringLiteral("uid=%1 client=%2 autopilot=%3%4 %5 | summary=%6")
                  .arg(held.Uid, ClientId(), autopilot, held.Investment ? QStringLiteral(" investment") : QString(),
                       held.Proof.OneLine, summary));
}

// The card of an investment account, with its sweep lines (which count the same cash twice).
void InvestmentCard(THeldSend &held)
{
    TReviewModel &model = held.Model;
    held.Title = QStringLiteral("This is an investment account");
    held.Body = QStringLiteral("The balance on this statement is the value of the investments.\r\n\r\n"
                               "It goes up and down with the market, so Tavrel cannot check the list against it the way it "
                               "checks a bank account.\r\n\r\n"
                               "Before you send, compare the list with the cash activity on the statement: purchases, sales, "
                               "dividends, interest, taxes and fees.");
    QString html, sweepKey;
    Currency sweepSum;
    // One call gives the number of sweep lines, their description and their sum; the number
    // decides whether the card later gets its third button.
    held.Sweeps = model.DescribeSweepLines(html, sweepKey, sweepSum);
    // Replaces the proof's detail set by HeldSendOf, also with empty text when there are no sweep
    // lines, as the bank's figures are no measure for this list.
    held.Details = html.isEmpty() ? html : CardDarkInk(html);
    if (held.Sweeps <= 0)
        return;
    const bool one = held.Sweeps == 1;
    // A trial sum with nothing unticked yet: a ticked total of 1,500 with 500 of sweep lines is
    // compared as 1,000. The card promises a match only if this one holds.
    const bool matchesWithout = model.NetMatchesBalances(model.TickedTotal() - sweepSum);
    if (one) {
        held.Body += QStringLiteral("\r\n\r\nOne line says Automatic Investment or Automatic Redemption. That money stays in the "
                                    "account, so this line counts the same cash twice.");
        if (matchesWithout)
            held.Body += QStringLiteral(" Without it, the list matches the cash balance on the statement.");
        held.Body += QStringLiteral(" This line is highlighted in amber in the list. Untick it before you send.");
        return;
    }
    held.Body += QStringLiteral("\r\n\r\n%1 lines say Automatic Investment or Automatic Redemption. That money stays in the "
                                "account, so these lines count the same cash twice.")
                     .arg(held.Sweeps);
    if (matchesWithout)
        held.Body += QStringLiteral(" Without them, the list matches the cash balance on the statement.");
    held.Body += QStringLiteral(" These lines are highlighted in amber in the list. Untick them before you send.");
}

// The card of a difference within one account of the statement.
void OneAccountCard(THeldSend &held)
{
    const TAcctState *state = AccountsState(held.Window);
    const int acct = held.Proof.Gap.Acct;
    // Without a banner there is no account state to name the account from, so the text says "this
    // account".
    const QString phrase =
        state ? AcctPhraseOrThis(*state, acct, AcctIsCard(*state, acct, true, held.Model.IsCard())) : QStringLiteral("this account");
    held.Body = QStringLiteral("The totals printed on this statement for %1 do not match its lines in the list, so a line may be "
                               "missing, doubled or misread.\r\n\r\n"
                               "Review the list before it goes to QuickBooks, or send it as it is.")
                    .arg(phrase);
    if (!held.Proof.OkWords.isEmpty())
        held.Body += QLatin1Char(' ') + held.Proof.OkWords;
}

// The card of a statement whose printed totals add up several accounts or cards.
void SeveralAccountsCard(THeldSend &held)
{
    held.Icon = AcctBannerArt(held.Accounts);
    // The account labels take the place of the proof's detail, because a difference against totals
    // of several accounts says little about this list.
    held.Details = held.Labels.join(kCrLf);
    const QString destination = Destination(held.Window);
    // The leading space and the brackets belong to the inserted text, so the sentence stays whole
    // when no destination is known.
    const QString postTo = destination.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(destination);
    // Bank and investment statements are told that the totals cannot match; for cards the text
    // says only that they may not, since card totals do not have to add up every card.
    if (!held.Model.IsCard() || held.Investment) {
        held.Title = (held.Investment ? QStringLiteral("This statement holds %1 accounts")
                                      : QStringLiteral("This statement holds %1 bank accounts"))
                         .arg(held.Accounts);
        held.Body = QStringLiteral("The totals printed on it add up every account, so they cannot match this list.\r\n\r\n"
                                   "Check that the list holds only the transactions of the account you post to%1, or send it as "
                                   "it is.")
                        .arg(postTo);
        return;
    }
    held.Title = QStringLiteral("This statement holds %1 cards").arg(held.Accounts);
    held.Body = QStringLiteral("The totals printed on it can add up every card, so they may not match this list.\r\n\r\n"
                               "Check that the list holds the lines of the cards you post to%1, or send it as it is.")
                    .arg(postTo);
}

// The lines that may explain the difference, highlighted in the list and named on the card; or
// where to look when no single line does.
void ExplainingLines(THeldSend &held)
{
    TReviewModel &model = held.Model;
    const TProofResult &proof = held.Proof;
    // The model takes over the proof's gap and rebuilds its rows before the lines are described,
    // so the amber lines and the ones named on the card come from the same difference.
    model.Gap = proof.Gap;
    model.RebuildRows();
    QString gapHtml;
    if (model.DescribeGapLines(gapHtml) > 0) {
        held.Body += QStringLiteral("\r\n\r\nThe lines that may explain the difference are highlighted in amber in the list.");
        // The detail is plain text and is escaped before it is joined to the gap lines, which are
        // HTML already.
        held.Details = CardDarkInk(EscapedLines(proof.Detail) + QStringLiteral("<br><br>") + gapHtml);
        return;
    }
    // With no explaining line and no difference marked by the gap analysis, the card keeps its
    // text as it is.
    if (!model.GapLines.Off)
        return;
    // A detail that holds a "<" is left as HeldSendOf set it, so existing markup is not escaped
    // into visible tags.
    if (!proof.Detail.isEmpty() && !proof.Detail.contains(QLatin1Char('<')))
        held.Details = CardDarkInk(EscapedLines(proof.Detail));
    // Over means that the list adds up to more than the bank, which points to an extra line;
    // otherwise a missing one is the likelier cause.
    held.Body += model.GapLines.Over ? QStringLiteral("\r\n\r\nNo single line explains the difference.\r\n\r\n"
                                                      "The list adds up to more than the bank, so a line may be extra or counted twice.")
                                     : QStringLiteral("\r\n\r\nNo single line explains the difference, so a line is probably missing.");
    held.Body += QStringLiteral("\r\n\r\nThe Balance column shows the running balance: compare it with the daily balances on the "
                                "statement to find the day where they stop agreeing.");
}

// The totals card: 1 "Send anyway", 2 "Untick" the sweep lines, 0 "Review".
int AskHeldCard(const THeldSend &held)
{
    TfReviewTransactions &window = held.Window;
    const QString subtitle = held.Model.AlreadyInQBText();
    // Sweep lines need a third button, so they get the choice card; the plain card knows yes or
    // no, which is turned into 1 or 0. The answer 2 can therefore come only when there are sweep
    // lines.
    if (held.Sweeps > 0) {
        const QString third =
            held.Sweeps == 1 ? QStringLiteral("Untick this line") : QString::asprintf("Untick these %d lines", held.Sweeps);
        return ChoiceCard(held.Title, subtitle, held.Body, QStringLiteral("Send anyway"), QStringLiteral("Review"), third, held.Icon,
                          held.Details, &window, QStringLiteral("investment_sweep_lines"));
    }
    return ConfirmCard(held.Title, subtitle, held.Body, QStringLiteral("Send anyway"), QStringLiteral("Review"), held.Icon, held.Details,
                       &window)
               ? 1
               : 0;
}

// The sweep lines unticked once the card has gone; the user stays in the review.
void UntickSweepLinesLater(TfReviewTransactions &window, int sweeps)
{
    QBDTimeNote(QString::asprintf("RT.Investment untick %d sweep lines chosen", sweeps));
    CommAddLine(kBackNothingSent);
    QPointer<TfReviewTransactions> guard(&window);
    // Queued so that the lines change after the card has closed; the guard covers a window
    // destroyed in between.
    QueueOnMainThread(&window, [guard] {
        if (!guard)
            return;
        // The queued call runs from the event loop, with no caller here to catch an error, so a
        // failure is logged and ends at this point.
        try {
            guard->Model().UntickSweepLines();
        } catch (const std::exception &e) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("INVESTMENT"), QStringLiteral("untick sweep lines failed"),
                      ErrorTypeName(e) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    });
}

// 6. The held send: the totals card. True: stop.
bool HeldSend(TfReviewTransactions &window, const TProofResult &proof, int countdown)
{
    THeldSend held = HeldSendOf(window, proof, countdown);
    // Noted before the card is shown, so the hold is on record whatever the user answers.
    NoteHeldSend(held);
    // The first case that fits wins. A difference found within one account goes before the
    // several-accounts card, because it can name the account. When none fits, the default text
    // stays.
    if (held.InvestmentAlone())
        InvestmentCard(held);
    else if (proof.Gap.OneAcct)
        OneAccountCard(held);
    else if (held.Several)
        SeveralAccountsCard(held);
    // Single lines are searched for only where the printed totals can be compared with this list:
    // not for investments, and for several accounts only when the gap lies within one of them.
    if (!held.Investment && (proof.Gap.OneAcct || !held.Several))
        ExplainingLines(held);
    // Added last, so that the waiting sentence closes the text whichever card was built.
    if (countdown > 0)
        held.Body += kCrLf + kCrLf + kWaits;

    const int answer = AskHeldCard(held);
    // Unticking also stops the send: the user comes back to the changed list and has to continue
    // again.
    if (answer == 2) {
        UntickSweepLinesLater(window, held.Sweeps);
        return true;
    }
    // Any answer but "Send anyway" stops, closing the card included.
    if (answer != 1) {
        CommAddLine(kBackNothingSent);
        return true;
    }
    QBDTimeNote(QStringLiteral("RT.BalanceProof SEND ANYWAY"));
    CommAddLine(QStringLiteral("Send anyway chosen: this statement goes to QuickBooks with totals that do not agree with the bank."));
    ServerLog(QStringLiteral("WARN"), QStringLiteral("BALANCEPROOF"), QStringLiteral("send anyway: the totals do not agree with the bank"),
              QStringLiteral("uid=%1 client=%2 %3").arg(held.Uid, ClientId(), proof.OneLine));
    return false;
}

} // namespace

bool AskReadyToSendCards(TfReviewTransactions &window, int countdown)
{
    TMemTable *lines = window.Tables().Lines;
    TReviewModel &model = window.Model();
    // First, because QuickBooks cannot take such a line at all, so there is no point in asking
    // about the rest before it is fixed.
    if (lines && DateCheck(window, *lines, countdown))
        return true;

    // 2. Lines of several accounts ticked where the statement cannot be split.
    const TAcctState none;
    const TAcctState *state = AccountsState(window);
    // Without a banner the empty state stands in. It is a named local because this reference and
    // the proof inputs below refer to it until the function ends.
    const TAcctState &acct = state ? *state : none;
    QString perAccount;
    // True means that lines of more than one account are ticked; the text per account is then
    // filled for the card and the timing note.
    if (lines && TickedPerAccountText(acct, *lines, perAccount)) {
        const bool investment = model.IsInvestmentAccount();
        const QString bank = investment ? QString() : QStringLiteral("bank ");
        QBDTimeNote(QStringLiteral("RT.Accounts mixed at send: ") + QString(perAccount).replace(kCrLf, QStringLiteral(" | ")));
        const QString to = Destination(window).isEmpty() ? QStringLiteral("the same account") : Destination(window);
        QString body = QStringLiteral("This PDF holds more than one account, and lines of each are still ticked. They all go to ") + to +
                       QStringLiteral(".") + kCrLf + kCrLf +
                       QStringLiteral("Click an account at the top of the review to keep only its lines, or send them all as they are.");
        if (countdown >= 1)
            body += kCrLf + kCrLf + kWaits;
        if (ConfirmCard(QStringLiteral("Lines of more than one ") + bank + QStringLiteral("account are ticked"), model.AlreadyInQBText(),
                        body, QStringLiteral("Send anyway"), QStringLiteral("Review"), AcctBannerArt(acct.N()), perAccount, &window)) {
            CommAddLine(QStringLiteral("Send anyway chosen: lines of more than one ") + bank + QStringLiteral("account go to QuickBooks."));
            // This answer ends the checks: the rule and totals cards below are not shown after it.
            return false;
        }
        CommAddLine(kBackNothingSent);
        return true;
    }

    // 3. Lines whose rule is in doubt.
    const int doubt = lines ? RuleDoubtCheck(window, *lines, countdown) : 0;
    if (doubt == 1)
        return true;
    // Remembered instead of returned, so that agreeing to a doubtful rule does not pass over the
    // totals check.
    const bool sendAsItIs = doubt == 2;

    // 4. Investment sweep lines hold the send.
    bool held = false;
    if (model.IsInvestmentAccount()) {
        QString html, first;
        Currency sum;
        // One ticked-off question is enough here: any sweep line holds the send, even when the
        // totals agree, because the totals card is where unticking is offered.
        held = model.DescribeSweepLines(html, first, sum) > 0;
    }

    // 5. The totals.
    const TProofResult proof = TotalsOffTheBank(ProofInputs(window, acct), [](const QString &line) { QBDTimeNote(line); });
    int count = 0;
    QStringList labels;
    const bool several = ParseAccountsNote(window.StatementField(QStringLiteral("ACCOUNTS_NOTE")), count, labels);
    // The ready card is reached when no sweep line holds the send and either the totals are not
    // off or the investment's cash matches. Everything else goes to HeldSend.
    if (!held && (!proof.Off || model.InvestCashMatches(several))) {
        // The note stays empty when there were bank totals to compare with. A statement without
        // totals is tested first, so a CSV file among those gets the statement's wording.
        QString note;
        if (proof.Unchecked)
            note = QStringLiteral("This statement shows no bank totals, so Tavrel had nothing to compare with. Please take a quick "
                                  "look at the totals before you send.");
        else if (TaskCameAsCsvFile(window.Tables().Completed))
            note = QStringLiteral("A CSV file has no bank totals, so Tavrel had nothing to compare with. Please take a quick look "
                                  "at the totals before you send.");
        if (!note.isEmpty())
            CommAddLine(QStringLiteral("Totals not checked: this statement has no bank totals to compare with."));
        // Set before the early returns and before the card is asked, so the destination belongs to
        // this statement and not to the one before.
        ReadyCardDestAccount = Destination(window);
        ReadyCardDestLink.clear();
        // The link is given only when an alias matched and the file's account differs from the
        // destination. Its origin, when known, follows after character 1.
        if (window.FAliasHit && !window.FFileAcct.isEmpty() && window.FFileAcct != ReadyCardDestAccount)
            ReadyCardDestLink = window.FFileAcct + (window.FLinkOrigin.isEmpty() ? QString() : QChar(1) + window.FLinkOrigin);
        // The user has just agreed to this send on the rule card, so the ready card would ask the
        // same thing twice.
        if (sendAsItIs)
            return false;
        // Asked once per statement: after "Review transactions", the user's Continue is the answer.
        if (window.FReviewChosen && window.FContinueClose)
            return false;
        bool reviewChosen = false;
        const bool review = ReadyToSendCard(countdown, LocateAppFile(QStringLiteral("QB.png")), &window, note, &reviewChosen);
        // Once set, the choice stays set: a later card without it does not clear it.
        window.FReviewChosen = window.FReviewChosen || reviewChosen;
        return review;
    }
    return HeldSend(window, proof, countdown);
}

bool ConfirmAccountsAtSend(TfReviewTransactions &window, int countdown)
{
    // The split comes after the checks, so a send that a card stops leaves the accounts unsplit.
    bool stop = AskReadyToSendCards(window, countdown);
    if (!stop) {
        try {
            // False from the split stops the send just as a card does.
            if (!SplitAccountsBeforeSend(window))
                stop = true;
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("RT.Accounts split raised ") + ErrorTypeName(e) + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
            // After an error the state of the split is not known, so the statement stays in the
            // review instead of being sent.
            stop = true;
        }
    }
    // Needed only when the user stays: the checks walk the table and may move it, and the grid is
    // brought back in step with it.
    if (stop && window.Tables().Lines)
        RefreshGridKeepPlace(window.Grid_Quickbooks, window.Tables().Lines);
    return stop;
}

TBankTotalsCheck BankTotalsCheck(const TfReviewTransactions &window)
{
    // The helpers take a window that is not const, though this function is offered on a const one.
    auto &w = const_cast<TfReviewTransactions &>(window);
    const TAcctState none;
    const TAcctState *state = AccountsState(w);
    // Both sides of the choice are const objects of one type, so the inputs refer to the state
    // itself and not to a temporary that would be gone before the proof reads it.
    const TProofResult proof = TotalsOffTheBank(ProofInputs(w, state ? *state : none));
    // Tested before Unchecked, so a difference that was found outweighs totals that could not be
    // checked.
    if (proof.Off)
        return TBankTotalsCheck::Differ;
    return proof.Unchecked ? TBankTotalsCheck::Unchecked : TBankTotalsCheck::Agree;
}
