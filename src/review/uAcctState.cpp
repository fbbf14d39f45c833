/*
 * Keeps what is known about the accounts of one statement and answers questions about them: which
 * account a line belongs to, whether it is a card, what it is called and where it posts.
 * ApplyAccountsMap fills TAcctState from the JSON map and has MatchLines tie each table line to an
 * account, by line key in AcctOf and in the AcctIx field. InitAcctDestinations then sets Own and
 * the destinations, which AcctDestination, the caption and BillPostsAsOne read. Accounts are
 * indexes into Labels, and the vectors beside it must have the same length. The picks functions
 * are separate and work on a small text file.
 */
#include "uAcctState.h"

#include "platform/uNaturalOrder.h"
#include "uReviewInputs.h"

#include "data/uStatementTable.h"
#include "platform/uAtomicFile.h"
#include "platform/uMemTable.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr int kMostRemembered = 300;
const QLatin1String kAcctIx("AcctIx");

// Puts the lines table back as it was found: current line, order, before-post handler, controls.
struct TLinesRestore
{
    TMemTable &T;
    TBookmark Place;
    QString Order;
    TDataSetNotifyEvent BeforePost;
    bool OrderChanged = false;

    // The handler is saved by the initialisers before the body clears it. With it cleared, the
    // posts in MatchLines do not run it, and the disabled controls do not follow the cursor
    // through the walk.
    explicit TLinesRestore(TMemTable &t) : T(t), Place(t.GetBookmark()), Order(t.IndexFieldNames()), BeforePost(t.BeforePost)
    {
        T.BeforePost = nullptr;
        T.DisableControls();
    }
    // An edit left open by an exception is cancelled first, since changing the order or moving the
    // cursor could otherwise post it. The order comes before the bookmark so the cursor ends on
    // its line in the final order. The handler and the controls are put back outside the try, so
    // they return even if the cursor cannot.
    ~TLinesRestore()
    {
        try {
            if (T.State() != dsBrowse)
                T.Cancel();
            if (OrderChanged)
                T.SetIndexFieldNames(Order);
            if (T.BookmarkValid(Place))
                T.GotoBookmark(Place);
        } catch (const std::exception &) {
            // Putting the cursor back must not hide the error that brought us here.
        }
        T.BeforePost = BeforePost;
        T.EnableControls();
    }
};

// A missing or unreadable date gives 0; otherwise this is a Julian day number, where neighbouring
// dates differ by 1.
std::int64_t LineDay(const TMemTable &lines)
{
    QDate d;
    const TField *date = lines.FindField(QStringLiteral("Date"));
    if (!date || !TryParseShortDate(QStringView(date->AsString().trimmed()), d))
        return 0;
    return d.toJulianDay();
}

// A missing or null total gives 0 and looks the same as a true zero amount.
std::int64_t LineCents(const TMemTable &lines)
{
    const TField *total = lines.FindField(QStringLiteral("Total"));
    return total && !total->IsNull() ? CentsHalfEven(total->AsCurrency()) : 0;
}

QString Joined(const QStringList &labels)
{
    return labels.join(QStringLiteral("; "));
}

// Needs a valid BillMain, as Labels.at is called with it unchecked. The trace is written on each
// call, the server log once per MapUid, ignoring case.
void NoteOneBill(TAcctState &state, const TAcctApplyContext &context)
{
    const QString main = state.Labels.at(state.BillMain);
    if (context.Trace)
        context.Trace(QStringLiteral("RT.Accounts one bill: ") + Joined(state.Labels) + QStringLiteral(" (the balance is ")
                      + main + QStringLiteral(")"));
    const QString uid = state.MapUid.toLower();
    if (uid.isEmpty() || state.BillLogged.contains(uid))
        return;
    // Marked before the attempt, so a log call that fails is not repeated for this statement.
    state.BillLogged.insert(uid);
    if (!context.ServerLogInfo)
        return;
    try {
        context.ServerLogInfo(QStringLiteral("one bill with several card numbers: one kind, one destination, the whole bill's totals"),
                              QStringLiteral("balance of ") + main + QStringLiteral("; cards ") + Joined(state.Labels)
                                  + QStringLiteral("; uid=") + state.MapUid);
    } catch (const std::exception &) {
        // The server log is a record for support; the review goes on without it.
    }
}

// Works in two passes: the first copies day, cents and description key of each line, the second
// writes the accounts that MatchLinesToSlots found. Matching needs the complete list, so no
// account can be written during the first walk. Count must already be sized to the number of
// accounts.
void MatchLines(TAcctState &state, TAcctMapAnswer &answer, TMemTable &lines, const TAcctApplyContext &context)
{
    TLinesRestore restore(lines);
    const QString order = lines.IndexFieldNames();
    // The walk should not run in an order that depends on AcctIx, the very field written below.
    if (order.toUpper().contains(QLatin1String("ACCTIX"))) {
        lines.SetIndexFieldNames(QStringLiteral("Order, Date, Description"));
        restore.OrderChanged = true;
    }

    // Both vectors grow together: entry li describes one line, and match.Slot is read with the
    // same index to get back to it through its bookmark.
    std::vector<TMapLine> mapLines;
    std::vector<TBookmark> marks;
    mapLines.reserve(size_t(lines.RecordCount()));
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const TField *desc = lines.FindField(QStringLiteral("Description"));
        mapLines.push_back({LineDay(lines), LineCents(lines), desc ? LetterDigitKey(desc->AsString()) : QString()});
        marks.push_back(lines.GetBookmark());
    }
    const TMapMatch match = MatchLinesToSlots(mapLines, answer.Slots);

    TField *acctIx = lines.FindField(kAcctIx);
    for (size_t li = 0; li < marks.size(); ++li) {
        // A negative slot means no match. Such a line gets no entry in AcctOf, is not counted and
        // keeps the AcctIx it had.
        const int slot = match.Slot[li];
        if (slot < 0)
            continue;
        const int a = answer.Slots[size_t(slot)].A;
        lines.GotoBookmark(marks[li]);
        const QString key = CurrentLineKey(lines);
        // If two lines share a key, the first one decides. Matched to accounts 0 and 1, they leave
        // the key at 0 and add 2 to Count[0], while AcctIx still holds 0 and 1 separately;
        // LineAccount therefore asks AcctIx first.
        if (!state.AcctOf.contains(key))
            state.AcctOf.insert(key, a);
        ++state.Count[size_t(state.AcctOf.value(key))];
        if (acctIx) {
            lines.Edit();
            acctIx->SetAsInteger(a);
            lines.Post();
        }
    }

    if (acctIx) {
        // Blanks and case are removed so that "Order, Date, Description" compares equal however it
        // was written. That order, or one already holding AcctIx, is replaced by one built through
        // WithAcctOrder; other orders come back unchanged. Overwriting restore.Order lets the
        // destructor apply the new order.
        const QString bare = QString(order).remove(u' ').toUpper();
        if (bare == QLatin1String("ORDER,DATE,DESCRIPTION") || bare.contains(QLatin1String("ACCTIX"))) {
            const QString fields = bare.contains(QLatin1String("CREDITDEBIT")) ? QStringLiteral("CreditDebit, Date, Description")
                                                                                : QStringLiteral("Order, Date, Description");
            restore.Order = context.WithAcctOrder ? context.WithAcctOrder(fields) : fields;
            restore.OrderChanged = true;
        }
    }
    if (context.Trace)
        context.Trace(QStringLiteral("RT.Accounts map: %1 keys for %2 lines, printed balances of account %3, signs %4 (%5 exact, %6 the other way)")
                          .arg(state.AcctOf.size())
                          .arg(lines.RecordCount())
                          .arg(state.InfoAcct)
                          .arg(match.Negated() ? QStringLiteral("the other way") : QStringLiteral("as the map"))
                          .arg(match.Exact)
                          .arg(match.OtherWay));
}

// Both line endings are accepted and empty lines dropped. On failure the caller's list is left
// untouched.
bool ReadLines(const QString &file, QStringList &lines)
{
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    lines = text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    return true;
}

} // namespace

// The two kept values are copied out first because the assignment wipes the whole object. Keeping
// BillLogged prevents a second log entry when the same statement is opened again.
void TAcctState::ClearForNewStatement()
{
    const QSet<QString> logged = BillLogged;
    const QString autoUid = AutoUid;
    *this = TAcctState();
    BillLogged = logged;
    AutoUid = autoUid;
}

int TAcctState::SelectedAcctCount() const
{
    return int(std::count(Sel.begin(), Sel.end(), true));
}

// None selected and several selected both give -1: {false, true, false} gives 1, {true, true}
// gives -1.
int TAcctState::SoleSelectedAcct() const
{
    int found = -1;
    for (int i = 0; i < int(Sel.size()); ++i) {
        if (!Sel[size_t(i)])
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

// The answer tells how far it got. Ignored changes nothing but BillMain; LabelsOnly also replaces
// labels, figures and kinds but leaves the line map and selection as they were. From there on the
// map, counts and selection start afresh.
TAcctApplied ApplyAccountsMap(TAcctState &state, const QByteArray &json, TMemTable *lines, const TAcctApplyContext &context)
{
    state.BillMain = -1;
    TAcctMapAnswer answer;
    if (!ParseAccountsMap(json, answer))
        return TAcctApplied::Ignored;
    state.Labels = answer.Labels;
    state.Figures = answer.Figures;
    state.Kinds = answer.Kinds;
    if (answer.Slots.empty())
        return TAcctApplied::LabelsOnly;

    const int n = answer.Count();
    state.BillMain = OneBillMainCard(answer);
    if (state.BillMain >= 0)
        NoteOneBill(state, context);

    state.AcctOf.clear();
    // Sized before MatchLines runs, which adds to Count by account index.
    state.Count.assign(size_t(n), 0);
    state.Sel.assign(size_t(n), false);
    state.Net = AccountNets(answer);
    state.InfoAcct = context.HasPrintedOpen && context.HasPrintedClose
        ? PrintedBalanceAccount(state.Net, context.PrintedOpen, context.PrintedClose)
        : -1;

    if (!lines || !lines->Active())
        return TAcctApplied::NoLines;
    // An active but empty table still answers Matched; NoLines is for a table that is null or not
    // active.
    if (!lines->IsEmpty())
        MatchLines(state, answer, *lines, context);
    return TAcctApplied::Matched;
}

// AcctIx wins over the key, because it is stored per line. A value outside the accounts is ignored
// and the key decides.
int LineAccount(const TAcctState &state, const TMemTable &lines)
{
    const TField *acctIx = lines.FindField(kAcctIx);
    if (acctIx && !acctIx->IsNull()) {
        const int a = acctIx->AsInteger();
        if (state.Valid(a))
            return a;
    }
    return state.AcctIndexOf(CurrentLineKey(lines));
}

// Sources are asked in order: the one-bill rule, the host's answer, the account's kind from the
// map, and last the words in its label.
bool AcctIsCard(const TAcctState &state, int i, bool hostKnown, bool creditCardYes)
{
    if (!state.Valid(i))
        return false;
    // The cards of one bill share a kind, so i no longer matters here: one sign of a card, from
    // the host, a kind or a label, settles it for all.
    if (state.Valid(state.BillMain)) {
        if (creditCardYes)
            return true;
        for (const QString &kind : state.Kinds)
            if (kind.compare(QLatin1String("card"), Qt::CaseInsensitive) == 0)
                return true;
        for (const QString &label : state.Labels) {
            const QString l = label.toLower();
            if (l.contains(QLatin1String("card")) || l.contains(QLatin1String("credit line")))
                return true;
        }
        return false;
    }
    if (hostKnown) {
        if (IsSentAccount(state, i))
            return creditCardYes;
        // The host speaks for the sent account, but its answer also tests the map. If
        // creditCardYes is true and the kinds are "bank" and "bank", none agrees, and the host's
        // answer is used for the others too. With "card" and "bank" one agrees, so each account
        // keeps its own kind.
        bool anyKind = false;
        bool anyAgrees = false;
        for (const QString &kind : state.Kinds) {
            if (kind.isEmpty())
                continue;
            anyKind = true;
            const bool card = kind.compare(QLatin1String("card"), Qt::CaseInsensitive) == 0;
            if (card == creditCardYes)
                anyAgrees = true;
        }
        if (anyKind && !anyAgrees)
            return creditCardYes;
    }
    const QString kind = i < state.Kinds.size() ? state.Kinds.at(i) : QString();
    if (!kind.isEmpty())
        return kind.compare(QLatin1String("card"), Qt::CaseInsensitive) == 0;
    const QString label = state.Labels.at(i).toLower();
    // The blank put in front lets a label that begins with "card" match, while a word such as
    // "discard" does not.
    return label.contains(QLatin1String("credit card")) || (QStringLiteral(" ") + label).contains(QLatin1String(" card"));
}

bool IsSentAccount(const TAcctState &state, int i)
{
    return state.Valid(i) && SentAccountOf(state.Labels, state.MapAcct) == i;
}

QString AcctShortLabel(const TAcctState &state, int i)
{
    return state.Valid(i) ? ShortLabel(state.Labels.at(i)) : QString();
}

QString AcctEndingDigits(const TAcctState &state, int i)
{
    return EndingDigits(AcctShortLabel(state, i));
}

QString AcctLast4(const TAcctState &state, int i)
{
    return state.Valid(i) ? LabelLast4(state.Labels.at(i)) : QString();
}

// An invalid index or blank label still gives words that fit into a sentence. Labels without
// "ending " are returned whole, with no article in front.
QString AcctPhraseOrThis(const TAcctState &state, int i, bool isCard)
{
    const QString label = state.Valid(i) ? state.Labels.at(i).trimmed() : QString();
    if (label.isEmpty())
        return QStringLiteral("this account");
    if (label.toLower().contains(QLatin1String("ending ")))
        return (isCard ? QStringLiteral("the card ") : QStringLiteral("the account ")) + ShortLabel(label);
    return label;
}

// Fewer than two accounts leave the model empty. When the figures are not sized to the accounts,
// zeros with false Has flags are added instead, so the lists keep one entry per account.
void CopyToModel(const TAcctState &state, TMultiAccountState &multi, const std::function<bool(int)> &isCard)
{
    multi = TMultiAccountState();
    if (state.N() < 2)
        return;
    multi.AcctOf = state.AcctOf;
    multi.Labels = state.Labels;
    multi.Own = state.Own;
    for (int i = 0; i < int(state.Sel.size()); ++i)
        if (state.Sel[size_t(i)])
            multi.Sel.insert(i);
    for (int i = 0; i < state.N(); ++i) {
        const bool sized = state.Figures.Sized(state.N());
        multi.Open << (sized ? state.Figures.Open[size_t(i)] : Currency());
        multi.Close << (sized ? state.Figures.Close[size_t(i)] : Currency());
        multi.HasOpen << (sized && state.Figures.HasOpen[size_t(i)]);
        multi.HasClose << (sized && state.Figures.HasClose[size_t(i)]);
        multi.Dep << (sized ? state.Figures.Dep[size_t(i)] : Currency());
        multi.Deb << (sized ? state.Figures.Deb[size_t(i)] : Currency());
        multi.HasDep << (sized && state.Figures.HasDep[size_t(i)]);
        multi.HasDeb << (sized && state.Figures.HasDeb[size_t(i)]);
        multi.IsCard << (isCard && isCard(i));
    }
    multi.BillMain = state.BillMain;
    multi.InfoAcct = state.InfoAcct;
}

QString AcctPicksFile(const QString &stateDir, const QString &user)
{
    QString dir = stateDir;
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    return dir + QStringLiteral("tavrel_accounts_") + user + QStringLiteral(".txt");
}

bool AcctPicksHas(const QString &file, const QString &uid)
{
    if (uid.isEmpty())
        return false;
    QStringList lines;
    if (!ReadLines(file, lines))
        return false;
    return lines.contains(uid, Qt::CaseInsensitive);
}

void RememberAcctPicks(const QString &file, const QString &uid)
{
    if (uid.isEmpty())
        return;
    QStringList lines;
    ReadLines(file, lines);   // a missing or unreadable file starts empty
    if (lines.contains(uid, Qt::CaseInsensitive))
        return;
    // New entries go to the end and the surplus leaves from the front, so the longest held go
    // first: with 300 stored, the next one pushes out the first.
    lines << uid;
    while (lines.size() > kMostRemembered)
        lines.removeFirst();
    // A write that fails leaves the file as it was: the statement then counts as not chosen before.
    QString error;
    if (!AtomicWriteText(file, QString(lines.join(u'\n') + u'\n'), {}, &error))
        qWarning("the account picks of %s were not remembered: %s", qPrintable(uid), qPrintable(error));
}

// The name is the sent account's name with its digits swapped for those of account i: "Checking
// 1234" with last digits 5678 gives "Checking 5678". If MapAcct does not end in a digit, the bank
// name is preferred.
QString AcctFileName(const TAcctState &state, int i, const QString &bankName)
{
    QString base = state.MapAcct.trimmed();
    if (!base.isEmpty() && IsAsciiDigit(base.back())) {
        int end = int(base.size());
        while (end > 0 && IsAsciiDigit(base.at(end - 1)))
            --end;
        base = base.left(end).trimmed();
    } else if (!bankName.trimmed().isEmpty()) {
        base = bankName.trimmed();
    }
    if (base.isEmpty())
        base = QStringLiteral("Account");
    // One pass turns four blanks into two, so it repeats until no pair is left.
    while (base.contains(QLatin1String("  ")))
        base.replace(QLatin1String("  "), QLatin1String(" "));
    return base + u' ' + AcctLast4(state, i);
}

// "Savings ending 5678" becomes "Savings 5678". If nothing stands before "ending ", the file name
// is used.
QString AcctWaitingName(const TAcctState &state, int i, const QString &bankName)
{
    if (!state.Valid(i) || IsSentAccount(state, i))
        return AcctFileName(state, i, bankName);
    QString name = state.Labels.at(i).simplified();
    const qsizetype at = name.toLower().indexOf(QLatin1String("ending "));
    if (at >= 0) {
        name = name.left(at).trimmed();
        if (!name.isEmpty())
            name += u' ' + AcctLast4(state, i);
    }
    return name.trimmed().isEmpty() ? AcctFileName(state, i, bankName) : name.trimmed();
}

// Dest and DestNew are sized and Own is set even when no lookup follows. Own is skipped in the
// loop because AcctDestination takes its destination from the box, not from Dest.
void InitAcctDestinations(TAcctState &state, qint64 clientId,
                          const std::function<QString(const QString &fileName, TAcctKind kind)> &lookup,
                          const std::function<TAcctKind(int)> &kindOf, const QString &bankName)
{
    const int n = state.N();
    state.Dest = QStringList();
    for (int i = 0; i < n; ++i)
        state.Dest << QString();
    state.DestNew.assign(size_t(n), false);
    state.DestHot = -1;
    state.Own = SentAccountOf(state.Labels, state.MapAcct);
    if (clientId <= 0 || !lookup)
        return;
    for (int i = 0; i < n; ++i) {
        if (i == state.Own)
            continue;
        try {
            state.Dest[i] = lookup(AcctFileName(state, i, bankName), kindOf ? kindOf(i) : akBank);
        } catch (const std::exception &) {
            state.Dest[i].clear();   // a link that cannot be read: the account starts without one
        }
    }
}

// Own follows the box whatever hasBox says. Other accounts use their own Dest, and only on a
// one-bill statement does a blank one fall back on the box.
QString AcctDestination(const TAcctState &state, int i, const QString &destBox, bool hasBox)
{
    if (!state.Valid(i))
        return {};
    if (i == state.Own)
        return destBox.trimmed();
    QString dest = i < state.Dest.size() ? state.Dest.at(i).trimmed() : QString();
    if (dest.isEmpty() && state.Valid(state.BillMain) && hasBox)
        dest = destBox.trimmed();
    return dest;
}

QString AcctDestCaption(const TAcctState &state, int i, const QString &destBox, bool hasBox, TAcctKind kind)
{
    const QString dest = AcctDestination(state, i, destBox, hasBox);
    if (dest.isEmpty())
        return QStringLiteral("Choose a QuickBooks account");
    QString caption = dest + QStringLiteral("  \u00B7  ") + AcctKindCaption(kind);
    if (i != state.Own && i < int(state.DestNew.size()) && state.DestNew[size_t(i)])
        caption += QStringLiteral(", new");
    return caption;
}

// True when each account has the main card's destination, compared by normalised name, and the
// same kind. A main card without a destination gives false, so blank names cannot count as equal.
// isCard is called without a test and must be set.
bool BillPostsAsOne(const TAcctState &state, const QString &destBox, bool hasBox, const std::function<bool(int)> &isCard)
{
    if (!state.Valid(state.BillMain))
        return false;
    const QString main = NormaliseAcctName(AcctDestination(state, state.BillMain, destBox, hasBox));
    if (main.isEmpty())
        return false;
    const bool mainCard = isCard(state.BillMain);
    for (int i = 0; i < state.N(); ++i) {
        if (NormaliseAcctName(AcctDestination(state, i, destBox, hasBox)) != main)
            return false;
        if (isCard(i) != mainCard)
            return false;
    }
    return true;
}
