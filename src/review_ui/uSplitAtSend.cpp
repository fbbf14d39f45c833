#include "uSplitAtSend.h"

#include "uAccountsBanner.h"
#include "uAcctDestUi.h"
#include "uDestinationUi.h"
#include "uReviewTransactions.h"

#include "bridge/uServerLog.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "posting/uQBDPosting.h"
#include "processing/uReviewHost.h"
#include "posting/uSendLoop.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uAcctState.h"
#include "review/uGapAnalysis.h"
#include "review/uReviewModel.h"
#include "review/uSplitRequest.h"
#include "review/uStatementTotals.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uPalette.h"
#include "ui/uWaitCursor.h"

#include <QTableView>

namespace {

const QString kSplitCrLf = QStringLiteral("\r\n");

// "0.##" with the invariant settings.
QString ShortNumber(Currency value)
{
    QString text = value.ToFixed(2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// Sets a figure of the task row when the column exists: as text in a text column, else as a number.
void SetFigure(TMemTable &task, const char *name, Currency value)
{
    TField *f = task.FindField(QLatin1String(name));
    if (!f)
        return;
    if (f->DataType() == ftString || f->DataType() == ftWideString || f->DataType() == ftMemo || f->DataType() == ftWideMemo)
        f->SetAsString(ShortNumber(value));
    else
        f->SetAsCurrency(value);
}

void SetText(TMemTable &task, const char *name, const QString &value)
{
    if (TField *f = task.FindField(QLatin1String(name)))
        f->SetAsString(value);
}

QString KindCaptionLower(TAcctKind kind)
{
    return AcctKindCaption(kind).toLower();
}

QString PartRow(const TPart &part, bool first, const TAcctState &state, bool kinds, const QString &dest)
{
    QString count;
    if (first && part.TickLines < part.Lines)
        count = QString::number(part.TickLines) + QStringLiteral(" of ") + QString::number(part.Lines) + QStringLiteral(" lines");
    else
        count = QString::number(part.Lines) + (part.Lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
    QStringList names;
    for (int a : part.Accts)
        names << AcctShortLabel(state, a);
    QString suffix;
    if (kinds)
        suffix = QStringLiteral(", ") + KindCaptionLower(part.Kind) + (part.NewAcct ? QStringLiteral(", new") : QString());
    else if (part.NewAcct)
        suffix = QStringLiteral(", new");
    return count + QStringLiteral("&nbsp; \u00B7 &nbsp;") + HtmlEscape(names.join(QStringLiteral(" and "))) +
           QStringLiteral("&nbsp; \u2192 &nbsp;") + HtmlEscape(dest) + HtmlEscape(suffix);
}

} // namespace

TSplitPlanTexts SplitPlanTexts(const std::vector<TPart> &parts, const TAcctState &state, bool oneBill,
                               const std::function<bool(const QString &row)> &rowFits)
{
    TSplitPlanTexts t;
    const int n = state.N();
    if (oneBill) {
        t.Title = QStringLiteral("The cards go to different QuickBooks accounts");
        t.Body = QStringLiteral("This statement is one bill with ") + QString::number(n) +
                 QStringLiteral(" cards, and not every card goes to the same QuickBooks account.");
    } else {
        t.Title = QStringLiteral("Each account goes to its own QuickBooks account");
        t.Body = QStringLiteral("This statement holds ") + QString::number(n) +
                 QStringLiteral(" accounts, and each one goes to its own QuickBooks account.");
    }
    t.Body += kSplitCrLf + kSplitCrLf + QStringLiteral("Tavrel sends the lines under Sent now first.");
    int ticked = 0, waiting = 0;
    for (size_t p = 1; p < parts.size(); ++p)
        (parts[p].Ticked ? ticked : waiting) += 1;
    const QString unit = oneBill ? QStringLiteral("card") : QStringLiteral("account");
    if (ticked > 0)
        t.Body += QStringLiteral(" Then it sends ") + (ticked == 1 ? QStringLiteral("the next ") : QStringLiteral("each next ")) + unit +
                  QStringLiteral(" the same way, with the lines you ticked, in this same send.");
    if (waiting > 0)
        t.Body += QStringLiteral(" The ") + (waiting == 1 ? unit + QStringLiteral(" you left out waits") : unit + QStringLiteral("s you left out wait")) +
                  QStringLiteral(" in the Processing Center, ready to send later.");

    // The kinds show in every row when every row fits with them, else in none.
    bool kinds = true;
    for (size_t p = 0; p < parts.size() && kinds; ++p)
        kinds = rowFits(PartRow(parts[p], p == 0, state, true, parts[p].Dest));
    const auto row = [&](size_t p) {
        const TPart &part = parts[p];
        if (rowFits(PartRow(part, p == 0, state, kinds, part.Dest)))
            return PartRow(part, p == 0, state, kinds, part.Dest);
        QString dest = part.Dest;
        const auto cut = [](QString d) {
            while (d.endsWith(QLatin1Char(' ')))
                d.chop(1);
            return d + QStringLiteral("\u2026");
        };
        while (!rowFits(PartRow(part, p == 0, state, kinds, cut(dest))) && dest.size() >= 2)
            dest.chop(1);
        return PartRow(part, p == 0, state, kinds, cut(dest));
    };
    QStringList groups;
    if (!parts.empty())
        groups << QStringLiteral("<b>Sent now</b><br>") + row(0);
    QStringList next, later;
    for (size_t p = 1; p < parts.size(); ++p)
        (parts[p].Ticked ? next : later) << row(p);
    if (!next.isEmpty())
        groups << QStringLiteral("<b>Sent right after, in this send</b><br>") + next.join(QStringLiteral("<br>"));
    if (!later.isEmpty())
        groups << QStringLiteral("<b>Waits in the Processing Center</b><br>") + later.join(QStringLiteral("<br>"));
    t.Details = CardDarkInk(groups.join(QStringLiteral("<br><br>")));
    return t;
}

namespace {

// "1 line", "3 lines".
QString LinesText(int n)
{
    return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n);
}

// What one split at send works on, from the accounts banner's map to the later parts queued.
struct TSplitRun
{
    explicit TSplitRun(TfReviewTransactions &window) : Window(window) {}
    TSplitRun(const TSplitRun &) = delete;
    TSplitRun &operator=(const TSplitRun &) = delete;

    TfReviewTransactions &Window;
    TAccountsBanner *Banner = nullptr;
    TAcctState *State = nullptr;
    int Accts = 0;   // the accounts of the map, as it was found
    TMemTable *Lines = nullptr;
    TMemTable *Task = nullptr;
    bool Card = false;
    QString Box;   // the statement's QuickBooks account as the review shows it
    bool HasBox = false;
    TAcctLineCounts Counts;
    TSplitAccounts Accounts;
    std::vector<TPart> Parts;
    QString Uid;
    TSplitAnswer Answer;

    int N() const { return Accts; }
};

// The review holds a statement of several accounts, mapped by the banner, with its task row.
bool HoldsAccountsMap(const TAccountsBanner *banner, TMemTable *lines, const TMemTable *task)
{
    return banner && banner->FState.HasMap() && lines && lines->Active() && lines->FindField(QStringLiteral("AcctIx")) && task;
}

// Steps 1 to 5: false when there is nothing to split (no map, one account with lines, or one bill to
// one QuickBooks account); the send then goes on as one statement.
bool SeveralAccountsToSplit(TSplitRun &run)
{
    TfReviewTransactions &window = run.Window;
    run.Banner = FindAccountsBanner(window);
    run.Lines = window.Tables().Lines;
    run.Task = window.Tables().Completed;
    if (!HoldsAccountsMap(run.Banner, run.Lines, run.Task))
        return false;
    run.State = &run.Banner->FState;
    TAcctState &state = *run.State;
    run.Accts = state.N();
    run.Card = window.HostMarksCard();
    run.Box = ReviewDestinationBox(window);
    run.HasBox = window.Host() != nullptr;
    // The destinations first.
    if (state.Dest.size() != run.Accts)
        InitAcctDestinationsFor(window, state);
    if (run.Lines->State() == dsEdit || run.Lines->State() == dsInsert)
        run.Lines->Post();
    run.Counts = CountAccountLines(state, *run.Lines);
    if (run.Counts.AccountsWithLines() <= 1)
        return false;
    const bool card = run.Card;
    const auto isCard = [&state, card](int i) { return AcctIsCard(state, i, true, card); };
    if (BillPostsAsOne(state, run.Box, run.HasBox, isCard)) {
        QBDTimeNote(QStringLiteral("RT.Accounts one bill, one QuickBooks account: sent as one statement"));
        return false;
    }
    run.Accounts.Dest = [&run](int i) { return AcctDestination(*run.State, i, run.Box, run.HasBox); };
    run.Accounts.Kind = [&run](int i) { return AcctKindOf(*run.State, i, true, run.Card); };
    run.Accounts.FileName = [&run, bank = ReviewBankName(window)](int i) { return AcctWaitingName(*run.State, i, bank); };
    return true;
}

// The card asking for the QuickBooks accounts of the ticked accounts that have none; true: choose.
bool AskToChooseDestinations(const TSplitRun &run, const std::vector<int> &missing)
{
    const TAcctState &state = *run.State;
    QString body, ok;
    if (missing.size() == 1) {
        const int a = missing.front();
        body = QStringLiteral("You ticked %1 of %2, but this account has no QuickBooks %3 to go to yet.\r\n\r\n"
                              "Nothing was sent.\r\n\r\n"
                              "Choose its QuickBooks %3 now, and Tavrel sends each account to its own QuickBooks account.")
                   .arg(LinesText(run.Counts.Ticked[size_t(a)]), state.Labels[a], AcctKindWord(run.Accounts.Kind(a)));
        ok = QStringLiteral("Choose the account");
    } else {
        body = QStringLiteral("You ticked lines of %1 accounts that have no QuickBooks account to go to yet.\r\n\r\n"
                              "Nothing was sent.\r\n\r\n"
                              "Choose their QuickBooks accounts now, one after the other, and Tavrel sends each account to its "
                              "own QuickBooks account.")
                   .arg(missing.size());
        ok = QStringLiteral("Choose the accounts");
    }
    QStringList blocks;
    for (int a : missing)
        blocks << QStringLiteral("<b>%1</b><br>%2 ticked&nbsp; \u00B7 &nbsp;<font color=\"#9A5B00\">no QuickBooks %3 yet</font>")
                      .arg(HtmlEscape(state.Labels[a]), LinesText(run.Counts.Ticked[size_t(a)]), AcctKindWord(run.Accounts.Kind(a)));
    return AskCardOwned(QStringLiteral("Choose where these lines go"), {}, body, ok, QStringLiteral("Not now"), AcctBannerArt(run.N()),
                        CardDarkInk(blocks.join(QStringLiteral("<br><br>"))), &run.Window, QStringLiteral("acct_split_choose"));
}

// Step 6: every ticked account has a QuickBooks account to go to, chosen now where it had none.
// False: the user left one without, and the banner flags them.
bool EveryTickedAccountHasADestination(TSplitRun &run)
{
    const std::vector<int> missing = AccountsWithoutDestination(*run.State, run.Counts, run.Accounts);
    if (missing.empty())
        return true;
    if (!AskToChooseDestinations(run, missing)) {
        run.Banner->FlagAttention(missing);
        return false;
    }
    for (int a : missing)
        ChooseAcctDestination(run.Window, a);
    if (!FindAccountsBanner(run.Window))
        return false;
    for (int a : missing)
        if (run.Accounts.Dest(a).trimmed().isEmpty()) {
            run.Banner->FlagAttention(missing);
            return false;
        }
    return true;
}

// The card of a statement whose ticked lines all belong to an account of the other kind.
void TellOnlyOtherKindTicked(const TSplitRun &run, TAcctKind statementKind)
{
    const QString other = run.Card ? QStringLiteral("bank account") : QStringLiteral("credit card");
    const QString type = run.Card ? QStringLiteral("Bank Statement") : QStringLiteral("Credit Card Statement");
    const QString body =
        QStringLiteral("You sent this file as a %1 statement, but every line you ticked belongs to a %2 (below).\r\n\r\n"
                       "Nothing was sent.\r\n\r\n"
                       "What you can do:\r\n"
                       "\u2022  Tick at least one line of the %1 too. Tavrel sends the %1 first and the other account right after.\r\n"
                       "\u2022  Or send the file again and choose %3 as its type.")
            .arg(AcctKindWord(statementKind), other, type);
    QStringList rows;
    for (const TPart &part : run.Parts)
        if (part.Ticked)
            for (int a : part.Accts)
                rows << QStringLiteral("<b>%1</b>&nbsp; \u00B7 &nbsp;%2").arg(HtmlEscape(run.State->Labels[a]), AcctKindWord(part.Kind));
    InformCard(QStringLiteral("Only %1 lines are ticked").arg(other), run.Window.Model().AlreadyInQBText(), body, QStringLiteral("OK"),
               AcctBannerArt(run.N()), CardDarkInk(rows.join(QStringLiteral("<br>"))), QStringLiteral("acct_kind_first"));
}

// Step 9 and 10: the part that goes first leads the plan. False: no ticked part is of the
// statement's kind, and the user was told.
bool PlanFromTheFirstPart(TSplitRun &run)
{
    const TAcctKind statementKind = run.Card ? akCreditCard : akBank;
    const int first = ChooseFirstPart(run.Parts, statementKind, run.Box);
    if (first < 0) {
        TellOnlyOtherKindTicked(run, statementKind);
        return false;
    }
    run.Parts = PlanOrder(std::move(run.Parts), first);
    return true;
}

// The card of a split that could not be made; nothing was sent.
void TellAccountsNotKeptApart(const TSplitRun &run, const QString &body)
{
    InformCard(QStringLiteral("The accounts could not be kept apart"), run.Window.Model().AlreadyInQBText(), body, QStringLiteral("Got it"));
}

// Steps 11 to 13: each part's table cut from the statement's stored table, and its summary. False:
// the statement keeps no stored table, and the user was told (sent whole, every account's lines
// would go to the first part's QuickBooks account).
bool PartTablesMade(TSplitRun &run)
{
    QByteArray stored;
    {
        TWaitCursor hourglass;
        const TField *blob = run.Task->FindField(QStringLiteral("TRANSACTIONS_TABLE"));
        stored = blob ? blob->AsBytes() : QByteArray();
        if (!stored.isEmpty())
            FillPartTables(run.Parts, *run.State, *run.Lines, stored);
    }
    if (stored.isEmpty()) {
        QBDTimeNote(QStringLiteral("RT.Accounts split: the statement has no stored table, nothing sent"));
        TellAccountsNotKeptApart(run, QStringLiteral("Tavrel keeps no copy of this statement's transactions to make a statement "
                                                     "of its own for each account, so nothing was sent.\r\n\r\n"
                                                     "Send the file again from the dock, then send it to QuickBooks from there."));
        return false;
    }
    FillPartSummaries(run.Parts, *run.State);
    return true;
}

// Step 14: the plan card; true when the user sends.
bool PlanAccepted(const TSplitRun &run)
{
    const TAcctState &state = *run.State;
    const bool oneBill = state.Valid(state.BillMain);
    const TSplitPlanTexts plan = SplitPlanTexts(run.Parts, state, oneBill, [](const QString &row) {
        return HtmlTextWidth(QStringLiteral("<font color=\"" TAVREL_HEX_DETAILS_INK "\">") + row + QStringLiteral("</font>"), -14) < 407;
    });
    return AskCardOwned(plan.Title, {}, plan.Body, QStringLiteral("Send"), QStringLiteral("Review"), AcctBannerArt(run.N()),
                        plan.Details, &run.Window, QStringLiteral("acct_split_plan"));
}

// Step 15: the service makes the later parts. False: it did not, and the user was told.
bool ServiceMadeTheLaterParts(TSplitRun &run)
{
    TMemTable &task = *run.Task;
    run.Uid = task.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    const QString accountNumber =
        task.FindField(QStringLiteral("ACCOUNT_NUMBER")) ? task.FieldByName(QStringLiteral("ACCOUNT_NUMBER")).AsString() : QString();
    TSplitAnswer &answer = run.Answer;
    try {
        answer = PostSplitRequest(SplitBody(run.Uid, run.Parts, *run.State, accountNumber));
    } catch (const std::exception &e) {
        answer.Ok = false;
        answer.Text = QString::fromUtf8(e.what());
        QBDTimeNote(QStringLiteral("RT.Accounts split failed: ") + answer.Text);
    }
    if (answer.Ok)
        return true;
    if (answer.Status > 0)
        QBDTimeNote(QStringLiteral("RT.Accounts split refused %1: %2").arg(answer.Status).arg(answer.Text.left(300)));
    else
        QBDTimeNote(QStringLiteral("RT.Accounts split failed: ") + answer.Text);
    ServerLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"), QStringLiteral("statement of several accounts could not be split"),
              QStringLiteral("uid %1 %2").arg(run.Uid, answer.Text.left(200)));
    TellAccountsNotKeptApart(run, QStringLiteral("Tavrel could not make a statement of its own for each account just now, so "
                                                 "nothing was sent.\r\n\r\n"
                                                 "Try again in a moment.\r\n\r\n"
                                                 "If it keeps happening, send the lines of one account at a time."));
    return false;
}

// Step 16: the statement's own row becomes the first part: its table, its counts and figures, and
// the balances of its one account. A row that cannot be written stays as it was.
void StatementBecomesTheFirstPart(TSplitRun &run)
{
    TMemTable &task = *run.Task;
    const TPart &head = run.Parts.front();
    try {
        task.Edit();
        task.FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).SetAsBytes(head.Blob);
        task.FieldByName(QStringLiteral("TRANSACTIONS")).SetAsInteger(head.Lines);
        SetText(task, "ACCOUNTS_NOTE", QString());
        SetText(task, "VALIDATION_SUMMARY", head.Summ);
        SetText(task, "VALIDATION", head.Valid);
        SetText(task, "ACCOUNT_NAME", head.Dest.left(250));
        SetFigure(task, "ENTRIES_FOUND", Currency::FromUnits(head.Lines));
        SetFigure(task, "CREDITS", Currency());
        SetFigure(task, "DEBITS", Currency());
        SetFigure(task, "CHECKS", Currency());
        SetFigure(task, "CREDITS_TOTAL", head.Dep);
        SetFigure(task, "DEBITS_TOTAL", head.Deb);
        SetText(task, "CALCULATED_CREDITS", head.Dep.ToFixed(2));
        SetText(task, "CALCULATED_DEBITS", head.Deb.ToFixed(2));
        const int a = head.Accts.size() == 1 ? head.Accts.front() : -1;
        const TAcctFigures &f = run.State->Figures;
        const auto known = [a](const std::vector<bool> &has) { return a >= 0 && a < int(has.size()) && has[size_t(a)]; };
        SetFigure(task, "STARTING_BALANCE", known(f.HasOpen) ? f.Open[size_t(a)] : Currency());
        SetFigure(task, "ENDING_BALANCE", known(f.HasClose) ? f.Close[size_t(a)] : Currency());
        task.Post();
        run.Window.FSplitAtSend = true;
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("RT.Accounts split: own row not updated here: ") + QString::fromUtf8(e.what()));
        if (task.State() == dsEdit || task.State() == dsInsert)
            task.Cancel();
        return;
    }
    // The statement is read from now on as its lines stand, edits and all: its ticks are kept so.
    try {
        TStatementContext context = ReviewStatementContext(run.Window);
        TWorkState(context).LinesStoredAsTheyStand();
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("RT.Accounts split: ticks not kept under the lines as they stand: ") + QString::fromUtf8(e.what()));
    }
}

// Step 17: the ticks of the later parts' lines leave this statement; the work state keeps them for
// the parts, with the account the split named for each part, so that a part opened in a later send
// goes to it without asking again.
void TicksMoveToTheParts(TSplitRun &run)
{
    TReviewModel &model = run.Window.Model();
    const TPartTicks ticks = MoveTicksToParts(run.Parts, *run.State, *run.Lines, model.Marks.InQB, [&model](const QString &key, int recNo) {
        if (model.AddTicks)
            model.AddTicks(-1);
        model.SyncRowTick(key, false, recNo);
    });
    auto *dash = dynamic_cast<TfDashboard *>(run.Window.Host());
    if (!dash)
        return;
    TStatementContext context = StatementContextOf(dash->Posting);
    TWorkState work(context);
    for (size_t p = 1; p < run.Parts.size(); ++p) {
        const TPart &part = run.Parts[p];
        try {
            work.SavePartAccount(PartId(run.Uid, int(p)), part.Dest, PartCreatesAccount(part, *run.State));
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("RT.Accounts split: part account not kept: ") + QString::fromUtf8(e.what()));
        }
        if (p >= ticks.Off.size() || ticks.Off[p].isEmpty())
            continue;
        try {
            work.SavePartTicks(PartId(run.Uid, int(p)), ticks.Off[p]);
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("RT.Accounts split: part ticks not kept: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Step 19: the ticked later parts go right after in this send, with their accounts; the others
// wait in the Processing Center.
void QueueTheLaterParts(const TSplitRun &run)
{
    for (size_t p = 1; p < run.Parts.size(); ++p) {
        const TPart &part = run.Parts[p];
        const QString id = PartId(run.Uid, int(p));
        if (!part.Ticked) {
            CommAddLine(QStringLiteral("%1 now wait in the Processing Center as a statement of their own: %2.")
                            .arg(LinesText(part.Lines), part.Dest));
            continue;
        }
        if (!SendNextParts().contains(id))
            SendNextParts() << id;
        QStringList &accounts = NextPartAccounts();
        for (int i = accounts.size() - 1; i >= 0; --i)
            if (accounts[i].startsWith(id + QLatin1Char('=')))
                accounts.removeAt(i);
        accounts << id + QLatin1Char('=') + PartAccountValue(part);
        CommAddLine(QStringLiteral("%1 goes right after, in this send.").arg(part.Dest));
    }
}

// Step 20: the trace, the service's log, and the balance of what stays.
void NoteTheSplit(const TSplitRun &run)
{
    int total = 0;
    for (const TPart &part : run.Parts)
        total += part.Lines;
    QBDTimeNote(QStringLiteral("RT.Accounts send next: ") + SendNextParts().join(QLatin1Char(',')));
    QBDTimeNote(QString::asprintf("RT.Accounts split %s into %d parts (%d lines): %s", qPrintable(run.Uid), int(run.Parts.size()), total,
                                  qPrintable(QString(run.Answer.Text).replace(kSplitCrLf, QStringLiteral(" ")))));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("ACCOUNTS"),
              QString::asprintf("statement of %d accounts split into %d statements", run.N(), int(run.Parts.size())),
              QStringLiteral("uid ") + run.Uid);
    run.Window.Model().BalanceCompute();
    if (run.Window.Grid_Quickbooks)
        run.Window.Grid_Quickbooks->viewport()->update();
}

} // namespace

bool SplitAccountsBeforeSend(TfReviewTransactions &window)
{
    TSplitRun run(window);
    if (!SeveralAccountsToSplit(run))
        return true;
    if (!EveryTickedAccountHasADestination(run))
        return false;
    // Steps 7 and 8: the parts.
    run.Parts = BuildParts(*run.State, run.Counts, run.Accounts);
    if (run.Parts.size() <= 1)
        return true;
    if (!PlanFromTheFirstPart(run) || !PartTablesMade(run) || !PlanAccepted(run) || !ServiceMadeTheLaterParts(run))
        return false;
    StatementBecomesTheFirstPart(run);
    TicksMoveToTheParts(run);
    // Step 18: the first part's destination becomes the statement's.
    const TPart &head = run.Parts.front();
    if (NormaliseAcctName(head.Dest) != NormaliseAcctName(run.Box))
        ApplyReviewDestination(window, head.Dest, head.NewAcct, true);
    QueueTheLaterParts(run);
    NoteTheSplit(run);
    return true;
}
