/*
 * Gathers one client's accounts, statements, removed statements and month marks into a snapshot.
 * BuildYearSnapshot brings the year memory up to date and then calls the TYGBuild methods in a
 * fixed order: links, task rows, dash rows, memory rows, legacy rows, removed rows, marks. The
 * order matters, because Seen and Keys, filled by the earlier steps, decide whether a later row
 * updates, adds or is left out. Accounts and statements refer to each other by list index, so
 * ApplyYear and Finish, which drop and reorder accounts, come last and rewrite those indexes. The
 * facts per account are gathered at the very end, over the final order.
 */
#include "uYearSnapshot.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "quickbooks/uAcctNames.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// The hash key is account times this plus month, unique for months from 0 to 999999: account 2 and
// month 24290 give 2024290.
constexpr qint64 kMarkKeyStride = 1000000;
// Up to this many account-months the latest marks are kept in a flat table.
constexpr qint64 kFlatMarkCells = 1 << 20;
// "No month yet" while looking for the earliest.
constexpr int kNoMonth = std::numeric_limits<int>::max();

// The most replacements AddRemoved follows for one statement; it also ends a chain that leads back
// to itself.
constexpr int kReplacementSteps = 6;

const QString kNoLinesWhy = QStringLiteral(
    "Tavrel could not read the lines of this statement. It sends the file to be read again the next time you use Send to Cloud.");
const QString kAccountsNoteWhy = QStringLiteral(
    "This file has more than one account in it. Check that the lines belong to this account before you send it to QuickBooks.");
const QString kValidationWhy = QStringLiteral(
    "The totals Tavrel read do not match the balances on the statement. Check the lines in the review before you send it to QuickBooks.");

// Empty text, "Passed" and "Unchecked" in any case need no check; any other text does, including
// one not known here.
bool ValidationNeedsCheck(const QString &validation)
{
    return !validation.isEmpty() && validation.compare(QLatin1String("Passed"), Qt::CaseInsensitive) != 0
           && validation.compare(QLatin1String("Unchecked"), Qt::CaseInsensitive) != 0;
}

} // namespace

// The suffix keeps a card and a bank account of the same name apart, so they become two rows. All
// lookups in Keys must go through this function.
QString YearAccountKey(const QString &name, bool isCC)
{
    return NormaliseAcctName(name) + (isCC ? QLatin1String("|C") : QLatin1String("|B"));
}

// Follows a link for one step only: normal stays that of the given name, so a linked name is not
// looked up in turn. When several links match, the last one wins. A name without a link comes back
// trimmed.
QString TYGBuild::Resolve(const QString &name, bool isCC) const
{
    QString result = name.trimmed();
    const QString normal = NormaliseAcctName(result);
    if (normal.isEmpty())
        return result;
    for (const TYGLink &link : Links)
        if (link.IsCC == isCC && NormaliseAcctName(link.FileAcct) == normal)
            result = link.QBAcct;
    return result;
}

// Finds the account or creates it, so it never returns -1. Use KnownAccount or AccountByLast4
// where a new row must not appear.
int TYGBuild::AccountFor(const QString &name, bool isCC, const QString &last4)
{
    QString shown = name.trimmed();
    // All nameless accounts of one kind share a single row under this made-up name.
    if (shown.isEmpty())
        shown = AccountKindText(isCC) + QStringLiteral(" with no name");
    const QString key = YearAccountKey(shown, isCC);
    const auto known = Keys.constFind(key);
    if (known != Keys.cend()) {
        TYGAccount &account = Snap.Accounts[known.value()];
        // The first digits that turn up are kept; later ones do not replace them.
        if (account.Last4.isEmpty())
            account.Last4 = last4;
        return known.value();
    }
    Snap.Accounts.append(TYGAccount{shown, isCC, last4.isEmpty() ? NameLast4(shown) : last4});
    const int index = int(Snap.Accounts.size()) - 1;
    Keys.insert(key, index);
    return index;
}

// Looks an account up without creating it: by name as a bank account, then as a card, and last by
// the four digits over both kinds. Returns -1 when nothing fits.
int TYGBuild::KnownAccount(const QString &name, const QString &last4) const
{
    if (!name.trimmed().isEmpty()) {
        for (const bool isCC : {false, true}) {
            const auto it = Keys.constFind(YearAccountKey(Resolve(name, isCC), isCC));
            if (it != Keys.cend())
                return it.value();
        }
    }
    if (last4.isEmpty())
        return -1;
    int found = -1;
    for (int i = 0; i < Snap.Accounts.size(); ++i) {
        if (Snap.Accounts.at(i).Last4 != last4)
            continue;
        // Two accounts with the same digits give no answer at all, as either one could be wrong.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

// The same search by digits as in KnownAccount, but within one kind, so a card and a bank account
// with equal digits do not block each other.
int TYGBuild::AccountByLast4(const QString &last4, bool isCC) const
{
    if (last4.isEmpty())
        return -1;
    int found = -1;
    for (int i = 0; i < Snap.Accounts.size(); ++i) {
        const TYGAccount &account = Snap.Accounts.at(i);
        if (account.IsCC != isCC || account.Last4 != last4)
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void TYGBuild::Add(const TYGStatement &statement)
{
    // The size before the append is the index the statement is about to get. One without an id is
    // added but not entered in Seen, so no later row can find it.
    if (!statement.UID.isEmpty())
        Seen.insert(statement.UID, int(Snap.Statements.size()));
    Snap.Statements.append(statement);
}

void TYGBuild::AddLinks(const QList<TYGLink> &links, qint64 clientId)
{
    for (const TYGLink &link : links) {
        if (link.ClientId != clientId)
            continue;
        Links.append(link);
        // Creates the linked account at once, so it has a row even when no statement of it exists.
        AccountFor(link.QBAcct, link.IsCC, QString());
    }
}

void TYGBuild::AddTask(const TMemTable &table, const QString &sender)
{
    const TYGTaskFields row(table);
    // Left out of Seen too, so a posted copy of the same statement can still come in through
    // AddDash or AddMemory.
    if (FieldInt(row.DeleteRequest) == 1)
        return;
    TYGStatement s;
    s.UID = FieldText(row.Uid);
    const bool isCC = FieldInt(row.CreditCard) != 0;
    QString name = FieldText(row.AccountName);
    if (name.isEmpty())
        name = FieldText(row.QBAccount);
    s.Acct = AccountFor(Resolve(name, isCC), isCC, NumberLast4(FieldText(row.AccountNumber)));

    const TYGTaskDates dates = TaskDates(row);
    s.MonthNo = StatementMonth(dates.StatementTo, dates.DatedTo);
    TaskPeriod(row, s.UID, dates, s.DateFrom, s.DateTo);
    TYGMemRow memory;
    // When the row's own dates give no month, the memory may know one, for example from the
    // statement's last line.
    if (s.MonthNo < 0 && MemFind(s.UID, memory) && memory.MonthNo >= 0)
        s.MonthNo = memory.MonthNo;

    s.Received = FieldTime(row.Received);
    s.Converted = FieldTime(row.Converted);
    const TUidUpload upload = UidUploaded(s.UID);
    s.Uploaded = upload.Time;
    s.UploadedBy = UserSpelling(&Users, upload.User);
    s.Lines = TaskLines(row, s.Converted.isValid());
    const TYGTime sent = FieldTime(row.Sent);
    // A sent time decides first, whatever the other fields say; without it, an unread file is
    // state 2 and a read one state 3.
    if (sent.isValid()) {
        s.State = 1;
        s.Sent = sent;
        s.SentBy = sender;
    } else if (!s.Converted.isValid()) {
        s.State = 2;
    } else {
        s.State = 3;
        // The first reason that applies is the one shown: no lines, then the accounts note, then
        // the validation. Any reason turns state 3 into 4.
        if (FieldBlobEmpty(row.Table))
            s.Why = kNoLinesWhy;
        else if (!FieldText(row.AccountsNote).isEmpty())
            s.Why = kAccountsNoteWhy;
        else if (ValidationNeedsCheck(FieldText(row.Validation)))
            s.Why = kValidationWhy;
        if (!s.Why.isEmpty())
            s.State = 4;
    }
    Add(s);
}

void TYGBuild::AddDash(const TYGDash &row)
{
    QString sender = Users.value(row.Ws);
    if (sender.isEmpty())
        sender = UidUser(row.UID);
    // An empty id is not looked up; it takes the end iterator and goes on as a new statement.
    const auto seen = row.UID.isEmpty() ? Seen.cend() : Seen.constFind(row.UID);
    if (seen != Seen.cend()) {
        // The statement is already there from the task table. It becomes sent and loses its
        // reason, and the row's sent time and sender win where it has them. Received and Converted
        // only fill gaps; account, month, period and lines stay as the task gave them.
        TYGStatement &s = Snap.Statements[seen.value()];
        s.State = 1;
        s.Why.clear();
        if (row.Sent.isValid())
            s.Sent = row.Sent;
        if (!sender.isEmpty())
            s.SentBy = sender;
        if (!s.Converted.isValid() && row.Converted.isValid())
            s.Converted = row.Converted;
        if (!s.Received.isValid() && row.Received.isValid())
            s.Received = row.Received;
        return;
    }
    TYGMemRow memory;
    const bool inMemory = MemFind(row.UID, memory);
    QString digits = NumberLast4(row.AcctNo);
    if (digits.isEmpty() && inMemory)
        digits = memory.Last4;
    TYGStatement s;
    s.UID = row.UID;
    s.Acct = AccountFor(Resolve(row.Account, row.IsCC), row.IsCC, digits);
    const QDate datedTo = StatementDate(row.DatedToS);
    // DatedToS decides the month, and DToS only when the first is no date.
    s.MonthNo = MonthOfDate(datedTo.isValid() ? datedTo : StatementDate(row.DToS));
    if (s.MonthNo >= 0) {
        s.DateFrom = StatementDate(row.DFromS);
        s.DateTo = StatementDate(row.DToS);
        // The memory's period is used only when the row has neither date and both agree on the
        // month; otherwise a period could appear under a month it does not belong to.
        if (!s.DateFrom.isValid() && !s.DateTo.isValid() && inMemory && memory.DFrom.isValid()
            && memory.MonthNo == s.MonthNo) {
            s.DateFrom = memory.DFrom;
            s.DateTo = memory.DTo;
        }
    } else if (inMemory) {
        // With no month of its own, the row takes month and period together from the memory, so
        // the two match.
        s.MonthNo = memory.MonthNo;
        s.DateFrom = memory.DFrom;
        s.DateTo = memory.DTo;
    }
    s.Lines = int(row.Lines);
    // A count of 0 or less gives way to the memory's count if that is above 0.
    if (row.Lines <= 0 && inMemory && memory.Lines > 0)
        s.Lines = memory.Lines;
    s.State = 1;
    s.Sent = row.Sent;
    s.Received = row.Received;
    s.Converted = row.Converted;
    s.SentBy = sender;
    const TUidUpload upload = UidUploaded(row.UID);
    s.Uploaded = upload.Time;
    s.UploadedBy = upload.User;
    Add(s);
}

void TYGBuild::AddMemory(const QString &key, const TYGMemRow &row, const QString &sender)
{
    TYGStatement s;
    s.UID = key;
    s.Acct = AccountFor(Resolve(row.Account, row.IsCC), row.IsCC, row.Last4);
    s.MonthNo = row.MonthNo;
    s.DateFrom = row.DFrom;
    s.DateTo = row.DTo;
    s.Lines = row.Lines;
    // Always sent: AddMemoryRows passes on only rows that have a sent time.
    s.State = 1;
    s.Sent = row.Sent;
    s.SentBy = sender;
    const TUidUpload upload = UidUploaded(key);
    s.Uploaded = upload.Time;
    s.UploadedBy = upload.User;
    Add(s);
}

void TYGBuild::AddLegacy(const TYGLegacy &row)
{
    const QDate dateTo = StatementDate(row.DToS);
    const int month = MonthOfDate(dateTo);
    // Without an end date there is no month to place the row in, so it is left out.
    if (month < 0)
        return;
    const QString name = Resolve(row.Account, row.IsCC);
    int acct = -1;
    // Before a new account is made for an unknown name, the digits in that name are tried against
    // the accounts of the same kind. A name already known skips this.
    if (!name.trimmed().isEmpty() && !Keys.contains(YearAccountKey(name, row.IsCC)))
        acct = AccountByLast4(NameLast4(name), row.IsCC);
    if (acct < 0)
        acct = AccountFor(name, row.IsCC, QString());
    // A statement from another source for the same account and month takes precedence, so this
    // must run after those are added. Legacy rows do not block each other: two of one month both
    // stay.
    for (const TYGStatement &other : std::as_const(Snap.Statements))
        if (!other.Legacy && other.Acct == acct && other.MonthNo == month)
            return;
    TYGStatement s;
    // The prefix keeps these numbers apart from the other statement ids: 57 becomes "v1:57".
    s.UID = QStringLiteral("v1:") + QString::number(row.LegacyId);
    s.Acct = acct;
    s.MonthNo = month;
    s.DateFrom = StatementDate(row.DFromS);
    s.DateTo = dateTo;
    s.Lines = int(row.Lines);
    s.State = 1;
    s.Received = row.Received;
    s.SentBy = row.User;
    s.Legacy = true;
    Add(s);
}

void TYGBuild::AddRemoved(const QList<TYGWd> &withdrawn, qint64 clientId)
{
    if (withdrawn.isEmpty())
        return;
    QHash<QString, QString> replacedBy;
    for (const TYGWd &row : withdrawn)
        if (row.ClientId == clientId && !row.ReplacedBy.isEmpty())
            replacedBy.insert(row.UID, row.ReplacedBy);
    for (const TYGWd &row : withdrawn) {
        // A statement that is still shown is not listed as removed. This and the search below rely
        // on Seen, so all statements must have been added before.
        if (row.ClientId != clientId || Seen.contains(row.UID))
            continue;
        TYGRemoved r;
        QString next = row.ReplacedBy;
        // Follows the replacements until one is shown. If A was replaced by B and B by C, and only
        // C is shown, the first step moves on from B to C and the second finds C's index.
        for (int step = 0; step < kReplacementSteps && !next.isEmpty(); ++step) {
            const auto shown = Seen.constFind(next);
            if (shown != Seen.cend()) {
                r.Instead = shown.value();
                break;
            }
            next = replacedBy.value(next);
        }
        TYGMemRow memory;
        const bool inMemory = MemFind(row.UID, memory);
        r.DateFrom = StatementDate(row.DFromS);
        r.DateTo = StatementDate(row.DToS);
        // Both dates come from the memory when the end date is missing, even if the row has a
        // start, so the pair belongs together.
        if (!r.DateTo.isValid() && inMemory && memory.MonthNo >= 0) {
            r.DateFrom = memory.DFrom;
            r.DateTo = memory.DTo;
        }
        // With no shown replacement the row must find its own place, from its own data first and
        // then from the memory. If account or month stays unknown, there is no cell to list it in
        // and it is left out.
        if (r.Instead < 0) {
            r.Acct = KnownAccount(Resolve(row.Account, false), NumberLast4(row.AcctNo));
            if (r.Acct < 0 && inMemory)
                r.Acct = KnownAccount(Resolve(memory.Account, memory.IsCC), memory.Last4);
            r.MonthNo = MonthOfDate(r.DateTo);
            if (r.MonthNo < 0 && inMemory)
                r.MonthNo = memory.MonthNo;
            if (r.Acct < 0 || r.MonthNo < 0)
                continue;
        } else {
            // Goes to the cell of the statement that replaced it, even if its own dates name
            // another month.
            r.Acct = Snap.Statements.at(r.Instead).Acct;
            r.MonthNo = Snap.Statements.at(r.Instead).MonthNo;
        }
        r.Lines = row.Lines > 0 ? int(row.Lines) : -1;
        const TUidUpload upload = UidUploaded(row.UID);
        r.Uploaded = upload.Time;
        r.UploadedBy = upload.User;
        r.Converted = row.Converted;
        r.Removed = row.Withdrawn;
        r.RemovedBy = UserSpelling(&Users, row.ByUser.isEmpty() ? Users.value(row.ByWs) : row.ByUser);
        r.Why = RemovalReasonText(row.Reason);
        Snap.Removed.append(r);
    }
}

void TYGBuild::AddMarks(const QList<TMonthMark> &marks, qint64 clientId)
{
    // The mark with the greatest id per account and month; on equal ids the earlier one stays. The
    // pointers go into marks, which must not change meanwhile.
    QHash<QString, const TMonthMark *> latest;
    for (const TMonthMark &mark : marks) {
        if (mark.ClientId != clientId)
            continue;
        const QString key = YearAccountKey(mark.Account, mark.IsCC) + QLatin1Char('|') + QString::number(mark.MonthNo);
        const TMonthMark *&slot = latest[key];
        if (!slot || mark.Id > slot->Id)
            slot = &mark;
    }
    // Accounts with at least one month whose latest mark still has a status. With id 5 at status 7
    // and id 9 at status 0 for the same month, that month does not count.
    QSet<QString> active;
    for (const TMonthMark *mark : std::as_const(latest))
        if (mark->Status != 0)
            active.insert(YearAccountKey(mark->Account, mark->IsCC));
    for (const TMonthMark &mark : marks) {
        if (mark.ClientId != clientId)
            continue;
        const QString key = YearAccountKey(mark.Account, mark.IsCC);
        // Marks may add a row for an account not seen so far, but only when one of them is in
        // force; cleared marks alone do not bring an account back.
        if (!Keys.contains(key) && !active.contains(key))
            continue;
        // The older marks go in as well, not just the latest, so the history of a month can be
        // listed.
        Snap.Marks.append(TYGMark{AccountFor(mark.Account, mark.IsCC, QString()), mark});
    }
}

bool TYGBuild::HasStatements(int acct) const
{
    return std::any_of(Snap.Statements.cbegin(), Snap.Statements.cend(),
                       [acct](const TYGStatement &s) { return s.Acct == acct; });
}

// Counts the statements per year, then, for a year above 0, drops the accounts that have nothing
// to show in it.
void TYGBuild::ApplyYear(int year, int currentYear)
{
    int first = 0;
    int last = 0;
    for (const TYGStatement &s : std::as_const(Snap.Statements)) {
        if (s.MonthNo < 0)
            continue;
        const int y = MonthYear(s.MonthNo);
        first = first == 0 ? y : std::min(first, y);
        last = std::max(last, y);
    }
    if (first > 0) {
        Snap.YearFirst = first;
        // One entry per year from the first statement to the current year, or to the last
        // statement if that is later: statements in 2021 and 2023 with 2024 as current year give
        // four entries, 2021 at index 0. Counted before accounts are dropped, so their statements
        // are included.
        Snap.YearStmts = QList<int>(std::max(currentYear, last) - first + 1, 0);
        for (const TYGStatement &s : std::as_const(Snap.Statements))
            if (s.MonthNo >= 0)
                ++Snap.YearStmts[MonthYear(s.MonthNo) - first];
    }
    if (year <= 0)
        return;
    QList<bool> keep(Snap.Accounts.size(), false);
    for (const TYGStatement &s : std::as_const(Snap.Statements)) {
        if (s.Acct < 0 || s.Acct >= keep.size())
            continue;
        // Only a dated legacy statement of another year fails to keep its account; one of any
        // other source, or without a month, keeps it in each year.
        if (!s.Legacy || s.MonthNo < 0 || MonthYear(s.MonthNo) == year)
            keep[s.Acct] = true;
    }
    for (const TYGRemoved &r : std::as_const(Snap.Removed))
        keep[r.Acct] = true;
    for (const TYGMark &m : std::as_const(Snap.Marks))
        keep[m.Acct] = true;
    // Accounts without a single statement, such as those from links, stay. Dropped are those whose
    // statements are all legacy ones of other years, with no removed statement or mark.
    for (int i = 0; i < keep.size(); ++i)
        if (!keep.at(i) && !HasStatements(i))
            keep[i] = true;
    DropAccounts(keep);
}

void TYGBuild::DropAccounts(const QList<bool> &keep)
{
    if (std::all_of(keep.cbegin(), keep.cend(), [](bool k) { return k; }))
        return;
    // Old index to new, -1 for a dropped account: keeping the first and third of three gives 0,
    // -1, 1.
    QList<int> newIndex(Snap.Accounts.size(), -1);
    QList<TYGAccount> accounts;
    for (int i = 0; i < Snap.Accounts.size(); ++i) {
        if (!keep.value(i, true))
            continue;
        newIndex[i] = int(accounts.size());
        accounts.append(Snap.Accounts.at(i));
    }
    const auto valid = [&](int acct) { return acct >= 0 && acct < newIndex.size(); };
    QList<int> newStatement(Snap.Statements.size(), -1);
    QList<TYGStatement> statements;
    for (int i = 0; i < Snap.Statements.size(); ++i) {
        TYGStatement s = Snap.Statements.at(i);
        // A statement with no valid account is carried over unchanged; one of a dropped account
        // goes with it.
        if (valid(s.Acct)) {
            if (newIndex.at(s.Acct) < 0)
                continue;
            s.Acct = newIndex.at(s.Acct);
        }
        // Records where each statement moved to, which the Instead of the removed ones needs
        // below.
        newStatement[i] = int(statements.size());
        statements.append(s);
    }
    QList<TYGRemoved> removed;
    for (TYGRemoved r : std::as_const(Snap.Removed)) {
        if (!valid(r.Acct) || newIndex.at(r.Acct) < 0)
            continue;
        r.Acct = newIndex.at(r.Acct);
        // The statement that replaced it moved too (or went with a dropped account).
        r.Instead = r.Instead >= 0 ? newStatement.value(r.Instead, -1) : -1;
        removed.append(r);
    }
    QList<TYGMark> marks;
    for (TYGMark m : std::as_const(Snap.Marks)) {
        if (!valid(m.Acct) || newIndex.at(m.Acct) < 0)
            continue;
        m.Acct = newIndex.at(m.Acct);
        marks.append(m);
    }
    Snap.Accounts = accounts;
    Snap.Statements = statements;
    Snap.Removed = removed;
    Snap.Marks = marks;
    // Keys is rebuilt for the new indexes but Seen is not, so no further rows may be added after
    // this.
    Keys.clear();
    for (int i = 0; i < Snap.Accounts.size(); ++i)
        Keys.insert(YearAccountKey(Snap.Accounts.at(i).Name, Snap.Accounts.at(i).IsCC), i);
}

void TYGBuild::Finish()
{
    QList<int> order(Snap.Accounts.size());
    std::iota(order.begin(), order.end(), 0);
    // Bank accounts come before cards, each group by name without regard to case. Accounts that
    // compare equal keep the order they were added in.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const TYGAccount &x = Snap.Accounts.at(a);
        const TYGAccount &y = Snap.Accounts.at(b);
        if (x.IsCC != y.IsCC)
            return !x.IsCC;
        return x.Name.compare(y.Name, Qt::CaseInsensitive) < 0;
    });
    QList<int> newIndex(order.size());
    QList<TYGAccount> accounts;
    for (int i = 0; i < order.size(); ++i) {
        // Turns the order round: with order 2, 0, 1 the old account 2 becomes 0, 0 becomes 1 and 1
        // becomes 2.
        newIndex[order.at(i)] = i;
        accounts.append(Snap.Accounts.at(order.at(i)));
    }
    const auto moved = [&newIndex](int acct) { return acct >= 0 && acct < newIndex.size() ? newIndex.at(acct) : acct; };
    // The statements change their account number but not their place in the list, so the Instead
    // indexes stay right.
    for (TYGStatement &s : Snap.Statements)
        s.Acct = moved(s.Acct);
    for (TYGRemoved &r : Snap.Removed)
        r.Acct = moved(r.Acct);
    for (TYGMark &m : Snap.Marks)
        m.Acct = moved(m.Acct);
    Snap.Accounts = accounts;
    Keys.clear();
    for (int i = 0; i < Snap.Accounts.size(); ++i)
        Keys.insert(YearAccountKey(Snap.Accounts.at(i).Name, Snap.Accounts.at(i).IsCC), i);
    // Has to follow the sorting, because its lists are indexed by account row.
    Snap.Facts = GatherYearFacts(Snap);
}

namespace {

// Per account and month the index of the mark with the greatest id (the earlier one on equal ids),
// those with a status kept. A flat table over the marks' month range; a hash when that range is
// unreasonably wide.
QList<int> LatestMarks(const QList<TYGMark> &marks, int n)
{
    QList<int> kept;
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    for (const TYGMark &mark : marks)
        if (mark.Acct >= 0 && mark.Acct < n) {
            low = std::min(low, mark.M.MonthNo);
            high = std::max(high, mark.M.MonthNo);
        }
    // True only when no mark has an account in range, as one such mark sets both bounds.
    if (low > high)
        return kept;
    // Taken in 64 bits, so neither the range nor its product with n overflows an int on odd month
    // numbers.
    const qint64 span = qint64(high) - low + 1;
    if (span * n <= kFlatMarkCells) {
        // Each slot keeps the index, id and status of its latest mark, so no record is read twice.
        struct TSlot
        {
            int Index = -1;
            int Status = 0;
            qint64 Id = 0;
        };
        std::vector<TSlot> table(size_t(span * n));
        for (int i = 0; i < marks.size(); ++i) {
            const TYGMark &mark = marks.at(i);
            if (mark.Acct < 0 || mark.Acct >= n)
                continue;
            // Each account has a stretch of span slots: with a span of 36, account 2 and the month
            // 5 after low use slot 77.
            TSlot &slot = table[size_t(qint64(mark.Acct) * span + (mark.M.MonthNo - low))];
            if (slot.Index < 0 || mark.M.Id > slot.Id)
                slot = {i, mark.M.Status, mark.M.Id};
        }
        // Neither the marks nor the slots can be exceeded, so the smaller count is enough room;
        // the list is then cut to what was written.
        kept.resize(std::min(marks.size(), qsizetype(table.size())));
        int *const start = kept.data();
        int *next = start;
        for (const TSlot &slot : table)
            if (slot.Index >= 0 && slot.Status != 0)
                *next++ = slot.Index;
        kept.resize(next - start);
        return kept;
    }
    QHash<qint64, int> latest;
    for (int i = 0; i < marks.size(); ++i) {
        const TYGMark &mark = marks.at(i);
        if (mark.Acct < 0 || mark.Acct >= n)
            continue;
        const qint64 key = qint64(mark.Acct) * kMarkKeyStride + mark.M.MonthNo;
        auto it = latest.find(key);
        if (it == latest.end())
            latest.insert(key, i);
        else if (mark.M.Id > marks.at(*it).M.Id)
            *it = i;
    }
    // Comes out in hash order, while the flat table gives account by account and month by month,
    // so the order of the result is not fixed.
    for (const int index : std::as_const(latest))
        if (marks.at(index).M.Status != 0)
            kept.append(index);
    return kept;
}

} // namespace

TYGFacts GatherYearFacts(const TYGSnapshot &snap)
{
    const int n = int(snap.Accounts.size());
    TYGFacts facts;
    facts.Valid = true;
    // The three counts let YearFactsOf see whether the snapshot has grown or shrunk since.
    facts.AccountCount = snap.Accounts.size();
    facts.StatementCount = snap.Statements.size();
    facts.MarkCount = snap.Marks.size();
    facts.First.fill(kNoMonth, n);
    facts.FirstAny.fill(kNoMonth, n);
    facts.UnkSent.fill(0, n);
    facts.UnkQueued.fill(0, n);
    facts.LastLegacy.fill(-1, n);
    int *first = facts.First.data();
    int *firstAny = facts.FirstAny.data();
    // Collected first and judged after the loop, since an account's first month is not final until
    // all statements were read.
    std::vector<std::pair<int, int>> legacyMonths;
    legacyMonths.reserve(size_t(snap.Statements.size()));
    int earliest = kNoMonth;
    int *unkSent = facts.UnkSent.data();
    int *unkQueued = facts.UnkQueued.data();
    for (const TYGStatement &s : snap.Statements) {
        const int acct = s.Acct;
        const int month = s.MonthNo;
        if (month < 0) {
            // The unsigned comparison covers both ends at once: -1 becomes a huge number and fails
            // as well.
            if (unsigned(acct) < unsigned(n))
                ++(s.State == 1 ? unkSent : unkQueued)[acct];
            continue;
        }
        // Taken before the account check, so a statement without a valid account still counts for
        // the earliest month.
        earliest = std::min(earliest, month);
        if (unsigned(acct) >= unsigned(n))
            continue;
        firstAny[acct] = std::min(firstAny[acct], month);
        if (s.Legacy)
            legacyMonths.emplace_back(acct, month);
        else
            first[acct] = std::min(first[acct], month);
    }
    for (int a = 0; a < n; ++a) {
        // Swaps the search's start value for -1, which readers take as none.
        first[a] = first[a] == kNoMonth ? -1 : first[a];
        firstAny[a] = firstAny[a] == kNoMonth ? -1 : firstAny[a];
    }
    // The latest legacy month before the account's first other statement: legacy months 100, 103
    // and 107 with a first month of 105 give 103. Without such a first month it stays -1.
    for (const auto &[acct, month] : legacyMonths)
        if (first[acct] >= 0 && month < first[acct])
            facts.LastLegacy[acct] = std::max(facts.LastLegacy[acct], month);
    facts.Earliest = earliest == kNoMonth ? -1 : earliest;
    facts.Kept = LatestMarks(snap.Marks, n);
    return facts;
}

TYGFacts YearFactsOf(const TYGSnapshot &snap)
{
    const TYGFacts &own = snap.Facts;
    // Only the counts are compared, not the contents; a difference, or facts never gathered, leads
    // to a fresh pass.
    if (own.Valid && own.AccountCount == snap.Accounts.size() && own.StatementCount == snap.Statements.size()
        && own.MarkCount == snap.Marks.size())
        return own;
    return GatherYearFacts(snap);
}

QString YearClientName(qint64 clientId)
{
    if (!DataModule1)
        return {};
    try {
        const std::unique_ptr<TMemTable> clients = CloneRows(DataModule1->Table_Quickbooks);
        if (!clients)
            return {};
        const TField *id = clients->FindField(QStringLiteral("ID"));
        const TField *name = clients->FindField(QStringLiteral("Client_Name"));
        // The first row with the id gives the name; no such row, or a failed read, gives an empty
        // one.
        for (; !clients->Eof(); clients->Next())
            if (FieldInt(id) == clientId)
                return FieldText(name);
    } catch (const std::exception &e) {
        qWarning("Year view: the client's name could not be read: %s", e.what());
    }
    return {};
}

TYGUsers LoadYearUsers()
{
    TYGUsers users;
    if (!DataModule1)
        return users;
    try {
        const std::unique_ptr<TMemTable> rows = CloneRows(DataModule1->Table_USers);
        if (!rows)
            return users;
        const TField *ws = rows->FindField(QStringLiteral("WORKSTATION"));
        const TField *user = rows->FindField(QStringLiteral("USERNAME"));
        for (; !rows->Eof(); rows->Next()) {
            const QString w = FieldText(ws);
            const QString u = FieldText(user);
            // Rows lacking either value are skipped, so a lookup that finds nothing returns empty
            // and callers can fall back. A workstation listed twice keeps its last user.
            if (!w.isEmpty() && !u.isEmpty())
                users.insert(w, u);
        }
    } catch (const std::exception &e) {
        qWarning("Year view: the users could not be read: %s", e.what());
    }
    return users;
}

namespace {

// The user listed for this workstation, or the OS account name when there is none.
QString YearUserOf(const TYGUsers &users)
{
    const QString ws = DataModule1 ? DataModule1->Workstation.trimmed() : QString();
    const QString user = users.value(ws);
    return user.isEmpty() ? OsUserName() : user;
}

void AddTaskRows(TYGBuild &build, qint64 clientId, const QString &sender)
{
    // A failure ends the walk here; the rows added so far stay, and the other sources are still
    // read.
    try {
        const std::unique_ptr<TMemTable> tasks = CloneRows(DataModule1->Table_Completed);
        if (!tasks)
            return;
        const TField *client = tasks->FindField(QStringLiteral("CLIENT_ID"));
        for (; !tasks->Eof(); tasks->Next())
            if (FieldInt(client) == clientId)
                build.AddTask(*tasks, sender);
    } catch (const std::exception &e) {
        qWarning("Year view: the task rows could not be read: %s", e.what());
    }
}

void AddMemoryRows(TYGBuild &build, qint64 clientId, const QString &sender)
{
    QStringList keys;
    const TYearMemory &memory = YearMemory();
    // Only rows that were sent, name an account and have not come in from the task or dash rows.
    for (auto it = memory.Rows.cbegin(); it != memory.Rows.cend(); ++it)
        if (it->ClientId == clientId && it->Sent.isValid() && !it->Account.isEmpty() && !build.Seen.contains(it.key()))
            keys.append(it.key());
    // The hash has no fixed order. Sorting makes the statements, and the spelling under which a
    // new account is created, come out alike each time.
    keys.sort();
    for (const QString &key : std::as_const(keys))
        build.AddMemory(key, memory.Rows.value(key), sender);
}

} // namespace

QString CurrentYearUser()
{
    return YearUserOf(LoadYearUsers());
}

TYGSnapshot BuildYearSnapshot(qint64 clientId, int year)
{
    TYGSnapshot snap;
    snap.ClientId = clientId;
    snap.Today = TClock::Today();
    snap.SentCheck = YearFetchState();
    if (!DataModule1 || clientId <= 0)
        return snap;
    try {
        MemFeed();
        // MemFeed returns before loading when the task table is not open, so the file is read here
        // in that case; if it is already loaded, this does nothing.
        MemLoad();
    } catch (const std::exception &e) {
        qWarning("Year view: the year memory could not be fed: %s", e.what());
    }
    TYGBuild build(snap);
    snap.ClientName = YearClientName(clientId);
    // Needed before any rows are added, since AddTask, AddDash and AddRemoved look up users in it.
    build.Users = LoadYearUsers();
    const QString sender = YearUserOf(build.Users);
    const TYearLists &lists = YearLists();
    // First of the sources, because Resolve can map only names whose links are already in.
    build.AddLinks(lists.AccountLinks, clientId);
    AddTaskRows(build, clientId, sender);
    // After the task rows, so a statement present in both is updated, not added twice.
    for (const TYGDash &row : lists.DashRows)
        if (row.ClientId == clientId)
            build.AddDash(row);
    AddMemoryRows(build, clientId, sender);
    const auto legacy = lists.LegacyRows.constFind(clientId);
    if (legacy != lists.LegacyRows.cend())
        for (const TYGLegacy &row : legacy.value())
            if (row.ClientId == clientId)
                build.AddLegacy(row);
    build.AddRemoved(lists.WithdrawnRows, clientId);
    build.AddMarks(lists.MonthMarks, clientId);
    snap.MarksOk = lists.MarksLoaded;
    build.ApplyYear(year, snap.Today.year());
    build.Finish();
    return snap;
}
