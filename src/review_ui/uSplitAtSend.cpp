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
#include "ui/uWaitCursor.h"

#include <QTableView>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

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
    t.Body += kCrLf + kCrLf + QStringLiteral("Tavrel sends the lines under Sent now first.");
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

bool SplitAccountsBeforeSend(TfReviewTransactions &window)
{
    TAccountsBanner *banner = FindAccountsBanner(window);
    TMemTable *lines = window.Tables().Lines;
    TMemTable *task = window.Tables().Completed;
    // 1. Nothing to split.
    if (!banner || !banner->FState.HasMap() || !lines || !lines->Active() || !lines->FindField(QStringLiteral("AcctIx")) || !task)
        return true;
    TAcctState &state = banner->FState;
    const int n = state.N();
    const bool card = window.HostMarksCard();
    const QString box = ReviewDestinationBox(window);
    const bool hasBox = window.Host() != nullptr;
    const auto isCard = [&state, card](int i) { return AcctIsCard(state, i, true, card); };
    // 2. The destinations first.
    if (state.Dest.size() != n)
        InitAcctDestinationsFor(window, state);
    // 3. Lines per account.
    if (lines->State() == dsEdit || lines->State() == dsInsert)
        lines->Post();
    TAcctLineCounts counts = CountAccountLines(state, *lines);
    // 4. One account only.
    if (counts.AccountsWithLines() <= 1)
        return true;
    // 5. One bill to one QuickBooks account.
    if (BillPostsAsOne(state, box, hasBox, isCard)) {
        QBDTimeNote(QStringLiteral("RT.Accounts one bill, one QuickBooks account: sent as one statement"));
        return true;
    }
    TSplitAccounts accounts;
    accounts.Dest = [&](int i) { return AcctDestination(state, i, box, hasBox); };
    accounts.Kind = [&](int i) { return AcctKindOf(state, i, true, card); };
    const QString bank = ReviewBankName(window);
    accounts.FileName = [&](int i) { return AcctWaitingName(state, i, bank); };

    // 6. Ticked accounts without a destination.
    const std::vector<int> missing = AccountsWithoutDestination(state, counts, accounts);
    if (!missing.empty()) {
        QString body, ok;
        if (missing.size() == 1) {
            const int a = missing.front();
            const int t = counts.Ticked[size_t(a)];
            const QString word = AcctKindWord(accounts.Kind(a));
            body = QStringLiteral("You ticked ") + QString::number(t) + (t == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                   QStringLiteral(" of ") + state.Labels[a] + QStringLiteral(", but this account has no QuickBooks ") + word +
                   QStringLiteral(" to go to yet.") + kCrLf + kCrLf + QStringLiteral("Nothing was sent.") + kCrLf + kCrLf +
                   QStringLiteral("Choose its QuickBooks ") + word +
                   QStringLiteral(" now, and Tavrel sends each account to its own QuickBooks account.");
            ok = QStringLiteral("Choose the account");
        } else {
            body = QStringLiteral("You ticked lines of ") + QString::number(missing.size()) +
                   QStringLiteral(" accounts that have no QuickBooks account to go to yet.") + kCrLf + kCrLf +
                   QStringLiteral("Nothing was sent.") + kCrLf + kCrLf +
                   QStringLiteral("Choose their QuickBooks accounts now, one after the other, and Tavrel sends each account to its "
                                  "own QuickBooks account.");
            ok = QStringLiteral("Choose the accounts");
        }
        QStringList blocks;
        for (int a : missing) {
            const int t = counts.Ticked[size_t(a)];
            blocks << QStringLiteral("<b>") + HtmlEscape(state.Labels[a]) + QStringLiteral("</b><br>") + QString::number(t) +
                          (t == 1 ? QStringLiteral(" line ticked") : QStringLiteral(" lines ticked")) +
                          QStringLiteral("&nbsp; \u00B7 &nbsp;<font color=\"#9A5B00\">no QuickBooks ") +
                          AcctKindWord(accounts.Kind(a)) + QStringLiteral(" yet</font>");
        }
        if (!AskCardOwned(QStringLiteral("Choose where these lines go"), {}, body, ok, QStringLiteral("Not now"), AcctBannerArt(n),
                          CardDarkInk(blocks.join(QStringLiteral("<br><br>"))), &window, QStringLiteral("acct_split_choose"))) {
            banner->FlagAttention(missing);
            return false;
        }
        for (int a : missing)
            ChooseAcctDestination(window, a);
        if (!FindAccountsBanner(window))
            return false;
        for (int a : missing)
            if (accounts.Dest(a).trimmed().isEmpty()) {
                banner->FlagAttention(missing);
                return false;
            }
    }

    // 7, 8. The parts.
    std::vector<TPart> parts = BuildParts(state, counts, accounts);
    if (parts.size() <= 1)
        return true;
    // 9. The part that goes first.
    const TAcctKind statementKind = card ? akCreditCard : akBank;
    const int first = ChooseFirstPart(parts, statementKind, box);
    if (first < 0) {
        const QString other = card ? QStringLiteral("bank account") : QStringLiteral("credit card");
        const QString word = AcctKindWord(statementKind);
        const QString type = card ? QStringLiteral("Bank Statement") : QStringLiteral("Credit Card Statement");
        const QString body = QStringLiteral("You sent this file as a ") + word + QStringLiteral(" statement, but every line you ticked belongs to a ") +
                             other + QStringLiteral(" (below).") + kCrLf + kCrLf + QStringLiteral("Nothing was sent.") + kCrLf + kCrLf +
                             QStringLiteral("What you can do:") + kCrLf + QStringLiteral("\u2022  Tick at least one line of the ") + word +
                             QStringLiteral(" too. Tavrel sends the ") + word + QStringLiteral(" first and the other account right after.") +
                             kCrLf + QStringLiteral("\u2022  Or send the file again and choose ") + type + QStringLiteral(" as its type.");
        QStringList rows;
        for (const TPart &part : parts)
            if (part.Ticked)
                for (int a : part.Accts)
                    rows << QStringLiteral("<b>") + HtmlEscape(state.Labels[a]) + QStringLiteral("</b>&nbsp; \u00B7 &nbsp;") +
                                AcctKindWord(part.Kind);
        InformCard(QStringLiteral("Only ") + other + QStringLiteral(" lines are ticked"), window.Model().AlreadyInQBText(), body,
                   QStringLiteral("OK"), AcctBannerArt(n), CardDarkInk(rows.join(QStringLiteral("<br>"))), QStringLiteral("acct_kind_first"));
        return false;
    }
    // 10 to 13. Plan order, the parts' tables and summaries.
    parts = PlanOrder(std::move(parts), first);
    QByteArray stored;
    {
        TWaitCursor hourglass;
        const TField *blob = task->FindField(QStringLiteral("TRANSACTIONS_TABLE"));
        stored = blob ? blob->AsBytes() : QByteArray();
        if (!stored.isEmpty())
            FillPartTables(parts, state, *lines, stored);
    }
    if (stored.isEmpty()) {
        // Without the statement's stored table no part can get a table of its own; sent whole, every
        // account's lines would go to the first part's QuickBooks account.
        QBDTimeNote(QStringLiteral("RT.Accounts split: the statement has no stored table, nothing sent"));
        InformCard(QStringLiteral("The accounts could not be kept apart"), window.Model().AlreadyInQBText(),
                   QStringLiteral("Tavrel keeps no copy of this statement's transactions to make a statement of its own for "
                                  "each account, so nothing was sent.") + kCrLf + kCrLf +
                       QStringLiteral("Send the file again from the dock, then send it to QuickBooks from there."),
                   QStringLiteral("Got it"));
        return false;
    }
    FillPartSummaries(parts, state);

    // 14. The plan card.
    const bool oneBill = state.Valid(state.BillMain);
    const TSplitPlanTexts plan = SplitPlanTexts(parts, state, oneBill, [](const QString &row) {
        return HtmlTextWidth(QStringLiteral("<font color=\"#262626\">") + row + QStringLiteral("</font>"), -14) < 407;
    });
    if (!AskCardOwned(plan.Title, {}, plan.Body, QStringLiteral("Send"), QStringLiteral("Review"), AcctBannerArt(n), plan.Details,
                      &window, QStringLiteral("acct_split_plan")))
        return false;

    // 15. The service makes the later parts.
    const QString uid = task->FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
    const QString accountNumber = task->FindField(QStringLiteral("ACCOUNT_NUMBER"))
                                      ? task->FieldByName(QStringLiteral("ACCOUNT_NUMBER")).AsString()
                                      : QString();
    TSplitAnswer answer;
    try {
        answer = PostSplitRequest(SplitBody(uid, parts, state, accountNumber));
    } catch (const std::exception &e) {
        answer.Ok = false;
        answer.Text = QString::fromUtf8(e.what());
        QBDTimeNote(QStringLiteral("RT.Accounts split failed: ") + answer.Text);
    }
    if (!answer.Ok) {
        if (answer.Status > 0)
            QBDTimeNote(QStringLiteral("RT.Accounts split refused ") + QString::number(answer.Status) + QStringLiteral(": ") + answer.Text.left(300));
        else
            QBDTimeNote(QStringLiteral("RT.Accounts split failed: ") + answer.Text);
        ServerLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"), QStringLiteral("statement of several accounts could not be split"),
                  QStringLiteral("uid ") + uid + QLatin1Char(' ') + answer.Text.left(200));
        InformCard(QStringLiteral("The accounts could not be kept apart"), window.Model().AlreadyInQBText(),
                   QStringLiteral("Tavrel could not make a statement of its own for each account just now, so nothing was sent.") + kCrLf +
                       kCrLf + QStringLiteral("Try again in a moment.") + kCrLf + kCrLf +
                       QStringLiteral("If it keeps happening, send the lines of one account at a time."),
                   QStringLiteral("Got it"));
        return false;
    }

    // 16. The statement's own row becomes the first part.
    const TPart &head = parts.front();
    try {
        task->Edit();
        task->FieldByName(QStringLiteral("TRANSACTIONS_TABLE")).SetAsBytes(head.Blob);
        task->FieldByName(QStringLiteral("TRANSACTIONS")).SetAsInteger(head.Lines);
        SetText(*task, "ACCOUNTS_NOTE", QString());
        SetText(*task, "VALIDATION_SUMMARY", head.Summ);
        SetText(*task, "VALIDATION", head.Valid);
        SetText(*task, "ACCOUNT_NAME", head.Dest.left(250));
        SetFigure(*task, "ENTRIES_FOUND", Currency::FromUnits(head.Lines));
        SetFigure(*task, "CREDITS", Currency());
        SetFigure(*task, "DEBITS", Currency());
        SetFigure(*task, "CHECKS", Currency());
        SetFigure(*task, "CREDITS_TOTAL", head.Dep);
        SetFigure(*task, "DEBITS_TOTAL", head.Deb);
        SetText(*task, "CALCULATED_CREDITS", head.Dep.ToFixed(2));
        SetText(*task, "CALCULATED_DEBITS", head.Deb.ToFixed(2));
        const bool one = head.Accts.size() == 1;
        const int a = one ? head.Accts.front() : -1;
        const TAcctFigures &f = state.Figures;
        const auto known = [a](const std::vector<bool> &has) { return a >= 0 && a < int(has.size()) && has[size_t(a)]; };
        SetFigure(*task, "STARTING_BALANCE", known(f.HasOpen) ? f.Open[size_t(a)] : Currency());
        SetFigure(*task, "ENDING_BALANCE", known(f.HasClose) ? f.Close[size_t(a)] : Currency());
        task->Post();
        window.FSplitAtSend = true;
    } catch (const std::exception &e) {
        QBDTimeNote(QStringLiteral("RT.Accounts split: own row not updated here: ") + QString::fromUtf8(e.what()));
        if (task->State() == dsEdit || task->State() == dsInsert)
            task->Cancel();
    }

    // 17. Ticks move to the parts.
    TReviewModel &model = window.Model();
    const TPartTicks ticks = MoveTicksToParts(parts, state, *lines, model.Marks.InQB, [&model](const QString &key, int recNo) {
        if (model.AddTicks)
            model.AddTicks(-1);
        model.SyncRowTick(key, false, recNo);
    });
    if (auto *dash = dynamic_cast<TfDashboard *>(window.Host())) {
        TStatementContext context = StatementContextOf(dash->Posting);
        TWorkState work(context);
        for (size_t p = 1; p < parts.size(); ++p) {
            if (p >= ticks.Off.size() || ticks.Off[p].isEmpty())
                continue;
            try {
                work.SavePartTicks(PartId(uid, int(p)), ticks.Off[p]);
            } catch (const std::exception &e) {
                QBDTimeNote(QStringLiteral("RT.Accounts split: part ticks not kept: ") + QString::fromUtf8(e.what()));
            }
        }
    }

    // 18. The first part's destination becomes the statement's.
    if (NormaliseAcctName(head.Dest) != NormaliseAcctName(box))
        ApplyReviewDestination(window, head.Dest, head.NewAcct, true);

    // 19. The later parts.
    int total = 0;
    for (const TPart &part : parts)
        total += part.Lines;
    for (size_t p = 1; p < parts.size(); ++p) {
        const TPart &part = parts[p];
        const QString id = PartId(uid, int(p));
        if (part.Ticked) {
            if (!SendNextParts().contains(id))
                SendNextParts() << id;
            QStringList &accounts = NextPartAccounts();
            for (int i = accounts.size() - 1; i >= 0; --i)
                if (accounts[i].startsWith(id + QLatin1Char('=')))
                    accounts.removeAt(i);
            accounts << id + QLatin1Char('=') + PartAccountValue(part);
            CommAddLine(part.Dest + QStringLiteral(" goes right after, in this send."));
        } else {
            CommAddLine(QString::number(part.Lines) + (part.Lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
                        QStringLiteral(" now wait in the Processing Center as a statement of their own: ") + part.Dest + QLatin1Char('.'));
        }
    }
    // 20. Trace, log, balance.
    QBDTimeNote(QStringLiteral("RT.Accounts send next: ") + SendNextParts().join(QLatin1Char(',')));
    QBDTimeNote(QString::asprintf("RT.Accounts split %s into %d parts (%d lines): %s", qPrintable(uid), int(parts.size()), total,
                                  qPrintable(QString(answer.Text).replace(kCrLf, QStringLiteral(" ")))));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("ACCOUNTS"),
              QString::asprintf("statement of %d accounts split into %d statements", n, int(parts.size())), QStringLiteral("uid ") + uid);
    model.BalanceCompute();
    if (window.Grid_Quickbooks)
        window.Grid_Quickbooks->viewport()->update();
    return true;
}
