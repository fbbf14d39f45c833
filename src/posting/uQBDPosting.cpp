#include "uQBDPosting.h"

#include "posting/uPostingSession.h"
#include "uJournalParts.h"
#include "uRowText.h"
#include "posting/uPostingRoutines.h"
#include "uSendLoop.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uTableFields.h"
#include "posting/uPostMarks.h"
#include "data/uPostingGuard.h"
#include "posting/uGuardCheck.h"
#include "posting/uPostingHooks.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDSend.h"
#include "posting/uStatementClaim.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uAtomicFile.h"
#include "platform/uClock.h"
#include "platform/uControlsHeld.h"
#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uUniversalName.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uQBDAddRetry.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBListCache.h"
#include "quickbooks/uQBSdkLog.h"
#include "rules/uAdvPosting.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleWalk.h"

#include <stdexcept>
#include <vector>

#include <QDate>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>
#include <QDir>

namespace {

QString IniPath(TPostingSession &session)
{
    return QDir(session.Data()->FDataDir).filePath(QStringLiteral("tavrel.ini"));
}

// --- rules ------------------------------------------------------------------------------------------

enum TPage { pgJournal, pgDeposit, pgDebit, pgBySide };

// A page's answer for a line. Its texts are the defaults the lookup was given, the rule snapshot's
// values of the deciding row, or the walk's own reading of that row: good until the next lookup.
struct TRuleAnswer
{
    TRuleAnswer() = default;
    TRuleAnswer(const TRuleAnswer &) = delete;
    TRuleAnswer &operator=(const TRuleAnswer &) = delete;

    const QString &Account() const { return *FAccount; }
    const QString &Party() const { return *FParty; }
    bool Matched = false;
    bool PageHasRows = false;
    bool Held = false;   // the account's text is held once for every line: a default's or the rows' own

private:
    friend void LookupRule(const TRulePage &, const QString &, const QString &, const QString &, const QString &,
                           TRuleAnswer &);
    const QString *FAccount = nullptr;
    const QString *FParty = nullptr;
    QString FWalkAccount, FWalkParty;
};

// The walk of one keyword-rule page for a line: the first row in visiting order whose keyword is the
// line's takes it; else the defaults. The fast path answers the deciding row without the walk.
void LookupRule(const TRulePage &rules, const QString &upperDesc, const QString &defAccount, const QString &defParty,
                const QString &emptyParty, TRuleAnswer &a)
{
    TMemTable &page = rules.Table;
    const TRuleFields &rule = rules.Fields;
    a.FAccount = &defAccount;
    a.FParty = &defParty;
    a.Matched = false;
    a.Held = true;
    a.PageHasRows = page.Active() && !page.IsEmpty();
    if (!a.PageHasRows)
        return;
    const TRuleLocation at = LocateRuleValues(page, upperDesc, rule);
    if (at.Decided) {
        if (at.Rule) {
            a.FAccount = &at.Rule->Account;
            a.FParty = at.Rule->EmptyParty ? &emptyParty : &at.Rule->Party;
            a.Matched = true;
        }
        return;
    }
    const int first = at.First, last = at.Last;
    for (int r = first; r <= last && !page.Eof(); ++r, page.Next()) {
        if (MatchKeywordRowFast(page, rule.Word.AsString(), upperDesc) <= 0)
            continue;
        a.FWalkAccount = rule.Account.AsString();
        a.FAccount = &a.FWalkAccount;
        if (rule.EmptyParty.AsBoolean()) {
            a.FParty = &emptyParty;
        } else {
            a.FWalkParty = rule.Party.AsString();
            a.FParty = &a.FWalkParty;
        }
        a.Matched = true;
        a.Held = false;
        return;
    }
}

// --- the three tables ----------------------------------------------------------------------------

enum TObj { obDeposit, obCheck0, obCheck1, obCharge, obCredit };
enum TMark { mkSingle, mkCheck };

// How one work table of one kind of statement posts line by line.
struct TTablePlan
{
    TObj Obj;
    TPage Page;
    bool IncomeDefault;   // INCOME_ACCOUNT, else EXPENSE_ACCOUNT
    bool CustomerParty;   // CUSTOMER_NAME, else VENDOR_NAME
    bool Absolute;        // the amount without its sign
    TMark Mark;
    int LabelNoRules, LabelRules;
    const char *ObjName;
    const char *BankHeading;
    const char *BankSuffix;
    const char *CardHeading;
    const char *CardSuffix;
};

const TTablePlan kBankPlans[3] = {
    {obDeposit, pgDeposit, true, true, false, mkSingle, 993, 959, "iqbDeposit1", "Deposits...", " Deposits...", nullptr, nullptr},
    {obCheck0, pgBySide, false, false, true, mkCheck, 1480, 1426, "iqbCheck0", "Checks...", " Checks...", nullptr, nullptr},
    {obCheck1, pgBySide, false, false, true, mkSingle, 1948, 1909, "iqbCheck1", "Debits...", " Debits...", nullptr, nullptr},
};
const TTablePlan kCardPlans[3] = {
    {obCharge, pgDebit, false, false, false, mkSingle, 1190, 1153, "iqbCCCharge1", nullptr, nullptr, "Charges...", " charges..."},
    {obCredit, pgBySide, false, true, true, mkCheck, 1720, 1666, "iqbCCCredit1", nullptr, nullptr, "Checks...", " Checks..."},
    {obCredit, pgBySide, false, true, true, mkSingle, 2147, 2111, "iqbCCCredit1", nullptr, nullptr, "Payments and credits...",
     " payments and credits..."},
};

// The three keyword-rule pages in memory.
struct TRulePages
{
    explicit TRulePages(TDataModule1 &dm)
        : Journal(*dm.Table_Rules_Mem), Deposit(*dm.Table_Deposit_Rules_Mem), Debit(*dm.Table_Debit_Rules_Mem)
    {
    }
    TRulePage Journal, Deposit, Debit;
};

struct TPostRun
{
    TPostingSession &Session;
    TDataModule1 &Dm;
    TStatementContext Context;
    bool Card = false;
    bool Journal = false;
    QString Bank;              // Statement.Account
    QString Income, Expense, Customer, Vendor;
    int NextLine = 1;          // the next journal line
    TRulePages Rules;
    // The accounts of the journal's lines that the walk read from the rows, each text held once: a
    // few dozen accounts serve the thousands of lines of an entry (the fast path's are held so).
    QSet<QString> LineAccounts;
    QString NoParty;           // a journal line's party when no rule decides it: none
};

const QString &HeldOnce(QSet<QString> &texts, const QString &text)
{
    auto at = texts.constFind(text);
    if (at == texts.cend())
        at = texts.insert(text);
    return *at;
}

// "MM/dd/yyyy" by hand: QDate::toString reads its format again for every one of thousands of lines.
QString MonthDayYear(QDate d)
{
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (year < 1 || year > 9999)
        return d.toString(QStringLiteral("MM/dd/yyyy"));
    const auto digit = [](int n) { return QChar(char16_t(u'0' + n % 10)); };
    const QChar text[10] = {digit(month / 10), digit(month),       QLatin1Char('/'), digit(day / 10),  digit(day),
                            QLatin1Char('/'),  digit(year / 1000), digit(year / 100), digit(year / 10), digit(year)};
    return QString(text, 10);
}

// A check's date as its memo shows it, each of a statement's few dates read and written once. The
// work table keeps a text that repeats down its column once, so a date seen before is found by
// where its text is, and its text is compared to make sure.
class TCheckDates
{
public:
    QStringView MemoDate(QStringView date)
    {
        for (const TDate &d : FDates)
            if (d.At == date.data() && QStringView(d.Text) == date)
                return d.Memo;
        if (FDates.size() >= kKept)
            FDates.clear();
        const QDate d = TLocaleService::ParseDate(date);
        const QString text = date.toString();
        return FDates.emplace_back(TDate{date.data(), text, d.isValid() ? MonthDayYear(d) : text}).Memo;
    }

private:
    static constexpr size_t kKept = 64;
    struct TDate
    {
        const QChar *At;
        QString Text;
        QString Memo;
    };
    std::vector<TDate> FDates;
};

// A journal line's memo: the description with the line's date in brackets, made in one piece.
QString JournalMemo(QStringView desc, QStringView date)
{
    return desc % QLatin1String(" (") % date % QLatin1Char(')');
}

// The description upper-cased as toUpper does it; a line of plain ASCII text, as nearly every
// statement line is, without the Unicode tables. A description that is upper-case already is given
// as it is, borrowed: good while its row is unchanged.
QString UpperDescription(QStringView desc)
{
    char16_t bits = 0;
    bool lower = false;
    const QChar *text = desc.data();
    for (qsizetype i = 0; i < desc.size(); ++i) {
        const char16_t c = text[i].unicode();
        bits |= c;
        lower |= char16_t(c - u'a') < 26;
    }
    if (bits >= 0x80)
        return desc.toString().toUpper();
    if (!lower)
        return desc.isNull() ? QString() : QString::fromRawData(text, desc.size());
    QString upper(desc.size(), Qt::Uninitialized);
    QChar *to = upper.data();
    for (qsizetype i = 0; i < desc.size(); ++i) {
        const char16_t c = text[i].unicode();
        to[i] = QChar(char16_t(c - u'a') < 26 ? char16_t(c - (u'a' - u'A')) : c);
    }
    return upper;
}

// The journal line of a row: account and entity from the journal page, type and amount by the sign.
void FillJournalLine(TPostRun &run, int table, int line, const QString &upper, Currency total)
{
    TJELineBuffer &je = JournalBuffer();
    const bool customer = run.Card ? table != 0 : table == 0;
    TRuleAnswer a;
    LookupRule(run.Rules.Journal, upper, run.Expense, run.NoParty, customer ? run.Customer : run.Vendor, a);
    je.SetJournalLineAccountName(line, a.Held ? a.Account() : HeldOnce(run.LineAccounts, a.Account()));
    if (a.Matched && !a.Party().isEmpty())
        je.SetJournalLineEntityName(line, a.Party());
    const bool minus = total < Currency();
    bool debit = false;
    if (table == 1)
        debit = !run.Card;
    else
        debit = run.Card ? !minus : minus;
    je.SetJournalLineType(line, debit ? jltDebit : jltCredit);
    je.SetJournalLineAmount(line, QBDAmountText(total, true));
}

void SetExpenseFields(TiqbExpenseTxn &t, const QString &bank, const QString &account, const QString &party,
                      const QString &desc, const QString &date, const QString &amount)
{
    t.SetExpenseCount(1);
    t.SetAccountName(bank);
    t.SetExpenseAccountName(0, account);
    t.SetPayeeName(party);
    t.SetExpenseMemo(0, desc);
    t.SetMemo(desc);
    t.SetTransactionDate(date);
    t.SetExpenseAmount(0, amount);
}

// Fills, adds and marks one row of a table in separate mode.
void PostSeparateRow(TPostRun &run, const TTablePlan &plan, const TWorkLineFields &row, const QString &upper, Currency total)
{
    TPostingSession &session = run.Session;
    const QString date = row.Date.AsString();
    const QString desc = row.Description.AsString();
    const QString totalText = row.Total.AsString();
    const bool depositPage = plan.Page == pgDeposit
                             || (plan.Page == pgBySide && IsMoneyIn(run.Card, desc, total));
    const TRulePage &page = depositPage ? run.Rules.Deposit : run.Rules.Debit;
    const QString defParty = plan.CustomerParty ? run.Customer : run.Vendor;
    TRuleAnswer rule;
    LookupRule(page, upper, plan.IncomeDefault ? run.Income : run.Expense, defParty, defParty, rule);
    const QString amount = QBDAmountText(total, plan.Absolute);
    const QString requestId = NewQBDRequestId();

    TiqbComponent *obj = nullptr;
    std::function<void()> add;
    switch (plan.Obj) {
    case obDeposit: {
        TiqbDeposit &d = *session.iqbDeposit1;
        d.Reset();
        d.SetDepositLineCount(1);
        d.SetDepositToAccountName(run.Bank);
        d.SetDepositLineAccountName(0, rule.Account());
        d.SetDepositLineEntityName(0, rule.Party());
        d.SetDepositLineMemo(0, desc);
        d.SetMemo(desc);
        d.SetTransactionDate(date);
        d.SetDepositLineAmount(0, amount);
        d.SetQBRequestId(requestId);
        ApplyAdvSplitsToDeposit(d);
        obj = &d;
        add = [&d] { d.Add(); };
        break;
    }
    case obCheck0:
    case obCheck1: {
        TiqbCheck &c = plan.Obj == obCheck0 ? *session.iqbCheck0 : *session.iqbCheck1;
        c.Reset();
        SetExpenseFields(c, run.Bank, rule.Account(), rule.Party(), desc, date, amount);
        c.SetIsToBePrinted(false);
        c.SetRefNumber(plan.Obj == obCheck0 ? QBDCheckRefNumber(upper, session.Statement.AdvancedRead) : QStringLiteral(" "));
        c.SetQBRequestId(requestId);
        ApplyAdvSplitsToCheck(c);
        obj = &c;
        add = [&c] { c.Add(); };
        break;
    }
    case obCharge: {
        TiqbCCCharge &c = *session.iqbCCCharge1;
        c.Reset();
        c.SetItemCount(1);
        SetExpenseFields(c, run.Bank, rule.Account(), rule.Party(), desc, date, amount);
        c.SetQBRequestId(requestId);
        ApplyAdvSplitsToCardCharge(c);
        obj = &c;
        add = [&c] { c.Add(); };
        break;
    }
    case obCredit: {
        TiqbCCCredit &c = *session.iqbCCCredit1;
        c.Reset();
        SetExpenseFields(c, run.Bank, rule.Account(), rule.Party(), desc, date, amount);
        c.SetQBRequestId(requestId);
        ApplyAdvSplitsToCardCredit(c);
        obj = &c;
        add = [&c] { c.Add(); };
        break;
    }
    }
    const QString label = QStringLiteral("uDashboard:%1 %2.Add")
                              .arg(rule.PageHasRows ? plan.LabelRules : plan.LabelNoRules)
                              .arg(QLatin1String(plan.ObjName));
    QBDTimeBegin(label);
    // The frame ends however the add and its mark end: the line's record is handed to the disk
    // first, and the timing log's line is written while it goes there.
    const auto frameEnd = qScopeGuard([] { QBDTimeEnd(); });
    QBDAddRetry(session, *obj, [obj, add, requestId] {
        obj->SetQBRequestId(requestId);
        add();
    });
    TPostMarks &marks = CurrentPostMarks();
    if (!marks.Active())
        marks.Begin(run.Context, TMarkFlush::BeforeNextLine);
    // Every work row was made from a ticked line of the statement, so the line QuickBooks just took
    // has a ticked line to untick.
    const bool marked = plan.Mark == mkCheck ? marks.MarkCheckSent(date, totalText) : marks.MarkSent(date, desc, totalText);
    TAVREL_CHECK(marked, return);
}

void PostTable(TPostRun &run, int index, TMemTable &table)
{
    TPostingSession &session = run.Session;
    const TTablePlan &plan = run.Card ? kCardPlans[index] : kBankPlans[index];
    const int rows = table.RecordCount();
    DataActivityLine(QString());
    DataActivityLine(QLatin1String(run.Card ? plan.CardHeading : plan.BankHeading));
    if (rows == 0) {
        session.Progress().SetProgressHeading(QString());
        session.Progress().SetProgressDone(0);
        session.Progress().ShowProgress(false);
    } else {
        session.Progress().SetProgressHeading(QStringLiteral("Sending %1%2").arg(rows).arg(QLatin1String(run.Card ? plan.CardSuffix : plan.BankSuffix)));
        session.Progress().SetProgressTotal(rows);
        session.Progress().SetProgressDone(0);
        session.Progress().ShowProgress(true);
    }
    TJELineBuffer &je = JournalBuffer();
    const TWorkLineFields row(table);
    TCheckDates checkDates;
    table.First();
    int stepped = 0;
    const auto barAtTheEnd = qScopeGuard([&] { CatchUpLineProgress(session, stepped); });
    for (int k = 0; k < rows && !table.Eof(); ++k, table.Next()) {
        // Between two separate lines: the last one is in and marked, the next not yet sent.
        if (!run.Journal)
            HonourSendStop(session);
        PrepareAdvancedForLine(&table, run.Card, run.Bank);
        // The row's texts are read in place: nothing changes the work table while its line is made.
        const QStringView desc = row.Description.TextView();
        const QStringView date = row.Date.TextView();
        const Currency total = row.Total.AsCurrency();
        const QString upper = UpperDescription(desc);
        const int line = run.NextLine++;
        je.SetJournalLineMemo(line, JournalMemo(desc, index == 1 ? checkDates.MemoDate(date) : date));
        if (run.Journal)
            FillJournalLine(run, index, line, upper, total);
        else
            PostSeparateRow(run, plan, row, upper, total);
        StepLineProgress(session, k + 1);
        stepped = k + 1;
    }
    PrepareAdvancedForLine(nullptr, run.Card, run.Bank);
}

QString LastDayOfMonthText(const QString &datedTo)
{
    const QDate d = TLocaleService::ParseDate(datedTo);
    if (!d.isValid())
        return {};
    return TLocaleService::FormatDate(QDate(d.year(), d.month(), d.daysInMonth()));
}

// The journal log tail: the lines as the Activity memo shows them, also written to
// LastTransactionsLog.txt in the data root. Before a journal entry the file is part of the phase: a
// data root that cannot take it cannot take the work state saved next as all sent either, so the
// entry is not added (the error stops the send, nothing has gone to QuickBooks yet). Separate lines
// are in QuickBooks and marked sent when the tail comes: a file not written then is a warning in the
// server log, and the statement ends as sent rather than as stopped with every line in.
void WriteJournalTail(TPostingSession &session, bool beforeEntry)
{
    TJELineBuffer &je = JournalBuffer();
    QBDTimeNote(QStringLiteral("Tail: journal log start, %1 lines").arg(je.JournalLineCount()));
    QStringList lines;
    for (int i = 0; i < je.JournalLineCount(); ++i)
        lines.append(QStringLiteral("%1\t%2\t%3\t %4 \t%5")
                         .arg(i)
                         .arg(je.JournalLineAmount(i), je.JournalLineMemo(i),
                              je.JournalLineType(i) == jltDebit ? QStringLiteral("Debit") : QStringLiteral("Credit"),
                              je.JournalLineAccountName(i)));
    session.Journal.Log = lines;
    const QString path = LastTransactionsLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString err;
    TAtomicWriteOptions options;
    options.OwnerOnly = true;
    if (!AtomicWriteText(path, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), options, &err)) {
        if (beforeEntry)
            throw std::runtime_error(
                QStringLiteral("The journal log %1 could not be written: %2").arg(QDir::toNativeSeparators(path), err).toStdString());
        ServerLog(QStringLiteral("WARN"), QStringLiteral("QB_EXPORT"),
                  QStringLiteral("journal log tail not written: ") + err, path);
    }
    QBDTimeNote(QStringLiteral("Tail: journal log written"));
    if (session.Journal.LinesWork) {
        session.Journal.LinesWork = false;
        session.Cards().EndWork();
    }
}

void AddJournalEntry(TPostRun &run, const QString &uid)
{
    TPostingSession &session = run.Session;
    TJELineBuffer &je = JournalBuffer();
    if (JEOverLineLimit(je.JournalLineCount())) {
        int parts = 0, sent = 0;
        PostJournalInParts(session, uid, parts, sent);
        return;
    }
    if (session.Journal.EntryWork) {
        session.Cards().StepWork(QStringLiteral("QuickBooks is taking in %1 transactions").arg(FormatCounts(QStringLiteral("%s"), {session.Journal.EntryTotal})),
                     -1, -1);
        session.Cards().SetStepsLiveText(FormatCounts(QStringLiteral("QuickBooks is taking in %s lines"), {session.Journal.EntryTotal}));
        if (session.Journal.EntryTotal > 99)
            session.Cards().ShowWorkNow();
    }
    TiqbJournalEntry &entry = *session.iqbJournalEntry1;
    entry.Reset();
    je.CopyTo(entry);
    TWorkState(run.Context).PreSaveAllAsUnchecked();
    AddJournalEntry(session, QStringLiteral("uDashboard:2304 iqbJournalEntry1.Add"));
}

} // namespace

void AddJournalEntry(TPostingSession &session, const QString &timingLabel)
{
    TiqbJournalEntry &entry = *session.iqbJournalEntry1;
    const QString requestId = NewQBDRequestId();
    entry.SetQBRequestId(requestId);
    QBDTimeBegin(timingLabel);
    try {
        QBDAddRetry(session, entry, [&entry, requestId] {
            entry.SetQBRequestId(requestId);
            entry.Add();
        });
    } catch (...) {
        QBDTimeEnd();
        throw;
    }
    QBDTimeEnd();
}

QList<TSentRowRef> SentRowRefs(const QList<TJERowRef> &rows)
{
    QList<TSentRowRef> refs;
    refs.reserve(rows.size());
    for (const TJERowRef &r : rows)
        refs.append({r.Valid, r.Date, r.Desc, r.Total, r.IsCheck});
    return refs;
}

void RunKitCall(const std::function<void()> &call)
{
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    RunOnWorkerAndWait(call, options);
}

void QBDAddRetry(TPostingSession &session, TiqbComponent &sender, const std::function<void()> &add)
{
    // The line before this one is on disk as sent before this one goes: the add's thread waits for
    // its record just before the request leaves, so the flush runs on while the GUI thread hands
    // the add over and the add's qbXML is made. A record that did not reach the disk holds the add
    // back (nothing went); the file is written whole first, which stops the send when it cannot
    // be, and the add goes then.
    sender.SetBeforeRequest([] { CurrentPostMarks().AwaitRecord(); });
    const auto noGate = qScopeGuard([&sender] { sender.SetBeforeRequest({}); });
    const QString ini = IniPath(session);
    TQBDRetrySteps steps;
    steps.Add = [add] {
        try {
            RunKitCall(add);
        } catch (const EMarkNotOnDisk &) {
            CurrentPostMarks().Settle();
            RunKitCall(add);
        }
    };
    steps.Reconnect = [&sender] { sender.CloseQBConnection(); };
    steps.PolicySource = [ini](TQBDRetryPolicy &policy) { policy = ReadQBDRetryPolicy(ini); };
    steps.Log = [](const QString &level, const QString &message, const QString &details) {
        ServerLog(level, QStringLiteral("POSTING"), message, details);
    };
    steps.Notice = [](const QString &text) {
        DataActivityLine(text);
        PumpPaintMessages();
    };
    steps.Detail = [] { return ReadSdkLogExcerpt(10, 2000); };
    steps.Sleep = [](int ms) { RunKitCall([ms] { TClock::SleepMs(ms); }); };
    RunQBDAddWithRetry(steps);
}

bool OpenCompanyFileIsTheClients(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    TiqbCompany &company = *session.iqbCompany1;
    for (;;) {
        QBDTimeBegin(QStringLiteral("uDashboard iqbCompany1.Get (company file check per statement)"));
        try {
            RunKitCall([&company] { company.Get(); });
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("iqbCompany1.Get failed: ") + QString::fromUtf8(e.what()));
        }
        QBDTimeEnd();
        QString open;
        try {
            RunKitCall([&company, &open] { open = company.Config(QStringLiteral("QBOpencompanyFile")); });
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("QBOpencompanyFile not read: ") + QString::fromUtf8(e.what()));
        }
        open = open.toUpper();
        const TClientFields client(*dm.Table_Quickbooks);
        const QString needs = (client.QbFilePath.AsString() + client.QbFileName.AsString()).toUpper();
        SetOpenListCompany(open);
        if (open.isEmpty() || SameCompanyFile(open, needs))
            return true;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("POSTING"), QStringLiteral("wrong company file open at the statement"),
                  QStringLiteral("open=") + open + QStringLiteral(" needs=") + needs);
        if (session.Cards().StopAtWrongCompanyFile(open, needs, QueuedStatementCount(dm.Table_Completed) == 1,
                                                  QStringLiteral("qbd_wrong_company_file")))
            return false;
    }
}

TLineRule FindLineRule(const TRulePage &page, const QString &upperDesc, const QString &defAccount, const QString &defParty,
                       const QString &emptyParty)
{
    TRuleAnswer a;
    LookupRule(page, upperDesc, defAccount, defParty, emptyParty, a);
    return {a.Account(), a.Party(), a.Matched};
}

namespace {

void CreateStatementAccount(TPostingSession &session, TiqbAccount &account, TAcctKind kind)
{
    DataActivityLine(QStringLiteral("Creating the ") + AcctKindWord(kind) + QStringLiteral(" \"") + session.Statement.Account
                + QStringLiteral("\" in QuickBooks..."));
    account.SetAccountName(session.Statement.Account);
    QBDTimeBegin(QStringLiteral("uDashboard EnsureQBDAccountExists Add"));
    try {
        RunKitCall([&account] { account.Add(); });
    } catch (...) {
        QBDTimeEnd();
        throw;
    }
    QBDTimeEnd();
    NoteListAdded(QStringLiteral("the statement's account"));
}

} // namespace

bool EnsureQBDAccountExists(TPostingSession &session, TiqbObjSearch &search, TiqbAccount &account, int kind)
{
    const TAcctKind acctKind = kind == 1 ? akCreditCard : akBank;
    const QString wanted = session.Statement.Account;
    const QString key = NormaliseAcctName(wanted);
    search.SetQueryType(qtAccountSearch);
    search.SetAccountType(kind == 1 ? atCreditCard : atBank);
    search.SetActiveStatus(asAll);
    search.SetNameContains(wanted);
    QBDTimeBegin(QStringLiteral("uDashboard EnsureQBDAccountExists search"));
    bool searched = true;
    try {
        RunKitCall([&search] { search.Search(); });
    } catch (const std::exception &e) {
        searched = false;
        QBDTimeNote(QStringLiteral("account search failed: ") + QString::fromUtf8(e.what()));
    }
    QBDTimeEnd();
    bool found = false;
    for (int i = 0; searched && i < search.ResultCount(); ++i) {
        if (NormaliseAcctName(search.ResultName(i)) == key) {
            session.Statement.Account = search.ResultName(i);
            found = true;
            break;
        }
    }
    search.SetNameContains(QString());
    if (found)
        return true;
    if (session.Run.AccountCreateApproved) {
        CreateStatementAccount(session, account, acctKind);
        return true;
    }
    QStringList list;
    QString err;
    const QString needFile = CurrentClientQB().NeedFile;
    try {
        RunKitCall([&] {
            if (!ReadDestAccountsQBDFile(needFile, acctKind, list, err))
                list.clear();
        });
    } catch (const std::exception &) {
        // The pick below then offers none of the file's accounts.
        LogSwallowed("uQBDPosting: the company file's accounts");
        list.clear();
    }
    if (const int at = IndexOfAcctName(wanted, list); at >= 0) {
        session.Statement.Account = list.at(at);
        return true;
    }
    // The account links are the review's to apply, before the statement is posted: here, as on the
    // Online road, a name QuickBooks lacks is asked for, and a pick may be remembered as a link.
    TDestinationChoice choice;
    const bool answered = session.Cards().PickDestination(wanted, kind, list, choice);
    if (!answered || choice.Chosen.trimmed().isEmpty()) {
        DataActivityLine(QStringLiteral("Not sent: no QuickBooks ") + AcctKindWord(acctKind) + QStringLiteral(" was chosen for \"")
                    + wanted + QStringLiteral("\"."));
        return false;
    }
    if (choice.Remember)
        RememberAccountAlias(session.Data()->Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt(), wanted,
                             choice.Chosen, kind == 1);
    session.Statement.Account = choice.Chosen;
    if (choice.CreateNew)
        CreateStatementAccount(session, account, acctKind);
    return true;
}

QString QBDCheckRefNumber(const QString &upperDesc, bool advancedRead)
{
    QString number;
    if (advancedRead) {
        number = CheckNumberFromText(upperDesc);
    } else {
        number = DigitsOnly(upperDesc);
        const int blank = upperDesc.lastIndexOf(QLatin1Char(' '));
        if (blank >= 0 && upperDesc.size() - blank - 1 >= 2)
            number = DigitsOnly(upperDesc.mid(blank));
    }
    return number.left(11);
}

QString QBDAmountText(Currency total, bool absolute)
{
    return (absolute ? total.Abs() : total).ToFixed(2);
}

QString LastTransactionsLogPath()
{
    return QDir(DefaultDataRoot()).filePath(QStringLiteral("LastTransactionsLog.txt"));
}

namespace {

// What a posting reads once: the client's mode, the statement's account, the firm's defaults.
TPostRun StartPostRun(TPostingSession &session)
{
    TDataModule1 &dm = *session.Data();
    TPostRun run{session, dm, StatementContextOf(session), false, false, {}, {}, {}, {}, {}, 1, TRulePages(dm), {}, {}};
    TMemTable &settings = *dm.Table_Settings;
    run.Card = session.Statement.CreditCard == QLatin1String("Yes");
    run.Journal = dm.Table_Quickbooks->FieldByName(QStringLiteral("General_Journal")).AsBoolean();
    run.Bank = session.Statement.Account.trimmed();
    run.Income = FieldText(settings, "INCOME_ACCOUNT");
    run.Expense = FieldText(settings, "EXPENSE_ACCOUNT");
    run.Customer = FieldText(settings, "CUSTOMER_NAME");
    run.Vendor = FieldText(settings, "VENDOR_NAME");
    return run;
}

// The work tables in their posting order: deposits, checks, the other withdrawals.
TMemTable *WorkTable(TDataModule1 &dm, int index)
{
    TMemTable *tables[3] = {dm.Table_Client_Deposits, dm.Table_Client_Checks, dm.Table_Client_Withdraws};
    return tables[index];
}

int WorkLineCount(TDataModule1 &dm)
{
    return WorkTable(dm, 0)->RecordCount() + WorkTable(dm, 1)->RecordCount() + WorkTable(dm, 2)->RecordCount();
}

// The three work tables in order under one rule match, each line's memo in the journal buffer with
// the statement's two account lines: in journal mode every line's account, side and amount as well,
// in separate mode every line added to QuickBooks as it comes. The buffer ends cut to its filled
// lines.
void RunWorkTables(TPostRun &run)
{
    TPostingSession &session = run.Session;
    TDataModule1 &dm = run.Dm;
    TMemTable &task = *dm.Table_Completed;
    const int d = WorkTable(dm, 0)->RecordCount();
    const int lines = WorkLineCount(dm);
    // A journal's lines are filled in memory: the rule match times their run as a whole.
    BeginRuleMatch(dm.FDataDir, run.Journal ? TRuleMatchTiming::WholeRun : TRuleMatchTiming::EachLine);
    DataActivityLine(QString());
    DataActivityLine(QStringLiteral("Sending Transactions to QB..."));
    DataActivityLine(QString());

    TJELineBuffer &je = JournalBuffer();
    session.iqbJournalEntry1->Reset();
    je.Reset();
    je.SetJournalLineCount(dm.Table_Client_Transactions->RecordCount() + 2);
    if (const QString date = LastDayOfMonthText(FieldText(task, "TRANSACTIONS_DATED_TO")); !date.isEmpty())
        je.SetTransactionDate(date);
    je.SetRefNumber(QStringLiteral("V.A.R.O."));
    je.SetJournalLineAccountName(0, run.Bank);
    je.SetJournalLineAmount(0, FieldText(task, "CREDITS_TOTAL"));
    je.SetJournalLineType(0, run.Card ? jltCredit : jltDebit);
    session.Window().ComeForward();

    // The statement and its client stay where they are until the last line is in.
    const TAdvancedLinesPass pass;
    try {
        run.NextLine = 1;
        PostTable(run, 0, *WorkTable(dm, 0));
        je.SetJournalLineAccountName(d + 1, run.Bank);
        je.SetJournalLineAmount(d + 1, FieldText(task, "DEBITS_TOTAL"));
        je.SetJournalLineType(d + 1, run.Card ? jltDebit : jltCredit);
        run.NextLine = d + 2;
        PostTable(run, 1, *WorkTable(dm, 1));
        PostTable(run, 2, *WorkTable(dm, 2));
    } catch (...) {
        EndRuleMatch();
        throw;
    }
    EndRuleMatch();
    // The unticked lines' places at the end stay out: QuickBooks refuses a line without an account.
    je.SetJournalLineCount(lines + 2);
}

// The journal entry's filling with its progress on the working card and the steps.
void FillJournal(TPostRun &run)
{
    TPostingSession &session = run.Session;
    TDataModule1 &dm = run.Dm;
    session.Journal.EntryDone = 0;
    session.Journal.EntryTotal = WorkLineCount(dm);
    session.Journal.EntryStepAt = TClock::CoarseTickCount();
    if (session.Journal.EntryWork) {
        session.Cards().SetWorkTitle(JEOverLineLimit(dm.Table_Client_Transactions->RecordCount() + 2)
                             ? QStringLiteral("Sending the journal entries")
                             : QStringLiteral("Sending the journal entry"));
        session.Cards().StepWork(QStringLiteral("Getting the transactions ready, 0 of %1").arg(FormatCounts(QStringLiteral("%s"), {session.Journal.EntryTotal})),
                     0, session.Journal.EntryTotal);
    }
    session.Cards().SetStepsLive(FormatCounts(QStringLiteral("Getting %s lines ready"), {session.Journal.EntryTotal}), 0, session.Journal.EntryTotal);
    RunWorkTables(run);
}

// A statement taken over from a computer that stopped, whose marker the review's duplicate guard
// did not see (the claim came after this send loaded its statements): the guard looks in
// QuickBooks now, before anything is sent.
void LookForLinesOfTheComputerThatStopped(TPostingSession &session)
{
    const int found = GuardReconcile(session, true);
    if (found == 1) {
        session.Run.StopNote = GuardUntickedStopText(session.AutoResume.Try);
        throw EPostingResume(session.Run.StopNote);
    }
    if (found == 2)
        StopPosting(session, GuardCouldNotCheckText());
}

} // namespace

void FillQBDJournal(TPostingSession &session)
{
    TPostRun run = StartPostRun(session);
    run.Journal = true;
    FillJournal(run);
}

void PostQBDLines(TPostingSession &session)
{
    TPostRun run = StartPostRun(session);
    const int lines = WorkLineCount(run.Dm);
    const TPostingClaim claim = ConfirmStatementClaim(session, run.Context);
    if (claim.State == TClaimState::Stale && !claim.LoadedUnfinished)
        LookForLinesOfTheComputerThatStopped(session);
    if (run.Journal) {
        FillJournal(run);
        const QString uid = FieldText(*run.Dm.Table_Completed, "UNIQUE_ID").trimmed();
        JournalBalanceBeforeSend(session, uid);
        WriteJournalTail(session, lines > 0);
        session.Run.Split = {};
        if (lines == 0) {
            DataActivityLine(QStringLiteral("Nothing was left to send: no line of this statement is ticked."));
            return;
        }
        AddJournalEntry(run, uid);
        return;
    }
    // Separate lines are marked one by one as QuickBooks takes them; the state file is whole again
    // when the posting ends, however it ends.
    struct TMarksScope
    {
        ~TMarksScope() { CurrentPostMarks().End(); }
    } marksScope;
    // Each mark's record goes to disk while the next line is made ready, and is there before the
    // line goes (QBDAddRetry) and after the last one.
    CurrentPostMarks().Begin(run.Context, TMarkFlush::BeforeNextLine);
    // The review grid stays still for the pass and shows its marks once at the end.
    const TControlsHeld heldGrid(run.Context.Lines);
    RunWorkTables(run);
    CurrentPostMarks().Settle();
    WriteJournalTail(session, false);
    session.Run.Split = {};
}
