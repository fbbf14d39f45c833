/*
 * Divides the lines of a statement with several accounts into parts by destination and prepares
 * what the split request says of each. Lines are counted per account, the counts become parts, one
 * part is chosen to go first and the plan is ordered; then tables and sums are filled, summaries
 * are written from those sums, and the request body is built. SplitLineAccount is the one rule
 * that ties a line to an account, so the counting, the tables and the ticks agree. Moving the
 * ticks relies on the plan order, because position 0 is treated as the part that goes now.
 */
#include "uSplitPlan.h"

#include "uAcctState.h"
#include "uReviewRows.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Limits only the account text in the request; the part itself keeps the full name.
constexpr int kMostAccountChars = 250;

bool IsTextColumn(std::uint16_t type)
{
    return type == tsType::String || type == tsType::WideString || type == tsType::Memo || type == tsType::WideMemo;
}

bool IsWholeColumn(std::uint16_t type)
{
    return type == tsType::Smallint || type == tsType::Integer || type == tsType::Word || type == tsType::Largeint
        || type == tsType::AutoInc || type == tsType::AutoIncDesc;
}

// A line's value in the kind the stored column holds.
QVariant ValueFor(const TTableStreamColumn &column, const TField &field)
{
    if (IsTextColumn(column.DataType)) {
        // Numbers going into a text column are written with two decimals, so 12.5 is stored as
        // "12.50".
        if (IsFloatType(field.DataType()) || IsMoneyType(field.DataType()))
            return field.AsCurrency().ToFixed(2);
        return field.AsString();
    }
    if (column.DataType == tsType::Boolean)
        return field.AsBoolean();
    if (IsWholeColumn(column.DataType))
        return QVariant::fromValue<qint64>(field.AsLargeInt());
    if (column.DataType == tsType::Float)
        return field.AsFloat();
    if (column.DataType == tsType::Currency)
        return QVariant::fromValue(field.AsCurrency());
    return field.AsBytes();
}

QString Fixed(Currency c)
{
    return c.ToFixed(2);
}

} // namespace

int TAcctLineCounts::AccountsWithLines() const
{
    return int(std::count(HasLines.begin(), HasLines.end(), true));
}

int SplitLineAccount(const TAcctState &state, const TMemTable &lines)
{
    const TField *acctIx = lines.FindField(QStringLiteral("AcctIx"));
    // AcctIx takes precedence over the key. With three accounts, an AcctIx of 7 falls back to the
    // own account and does not try the key; -1 results only when the own account is not valid
    // either.
    int a = acctIx && !acctIx->IsNull() ? acctIx->AsInteger() : state.AcctIndexOf(CurrentLineKey(lines));
    if (!state.Valid(a))
        a = state.Own;
    return state.Valid(a) ? a : -1;
}

TAcctLineCounts CountAccountLines(const TAcctState &state, TMemTable &lines)
{
    TAcctLineCounts c;
    c.HasLines.assign(size_t(state.N()), false);
    c.Ticked.assign(size_t(state.N()), 0);
    // An edit still open is posted before the walk moves the cursor, so a tick just changed is
    // settled before it is counted.
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
    WalkLines(lines, [&] {
        const int a = SplitLineAccount(state, lines);
        if (a < 0)
            return;
        c.HasLines[size_t(a)] = true;
        const TField *send = lines.FindField(QStringLiteral("Send"));
        if (send && send->AsBoolean())
            ++c.Ticked[size_t(a)];
    });
    return c;
}

std::vector<int> AccountsWithoutDestination(const TAcctState &state, const TAcctLineCounts &counts, const TSplitAccounts &accounts)
{
    std::vector<int> out;
    // Accounts without ticked lines are not reported, since BuildParts can give them their file
    // name instead.
    for (int i = 0; i < state.N(); ++i)
        if (counts.Ticked[size_t(i)] > 0 && accounts.Dest(i).trimmed().isEmpty())
            out.push_back(i);
    return out;
}

std::vector<TPart> BuildParts(const TAcctState &state, const TAcctLineCounts &counts, const TSplitAccounts &accounts)
{
    std::vector<TPart> parts;
    for (int i = 0; i < state.N(); ++i) {
        if (counts.Ticked[size_t(i)] == 0)
            continue;
        const QString dest = accounts.Dest(i);
        const TAcctKind kind = accounts.Kind(i);
        // Both name and kind must agree, so a bank account and a card of the same name stay apart.
        // If accounts 0 and 2 go to one destination and 1 to another, the parts are {0, 2} and
        // {1}. The first account of a part settles its Dest and NewAcct; later ones only add their
        // index.
        const auto same = std::find_if(parts.begin(), parts.end(), [&](const TPart &p) {
            return p.Ticked && p.Kind == kind && NormaliseAcctName(p.Dest) == NormaliseAcctName(dest);
        });
        if (same != parts.end()) {
            same->Accts.push_back(i);
            continue;
        }
        TPart p;
        p.Accts = {i};
        p.Dest = dest;
        p.Kind = kind;
        p.Ticked = true;
        // The own account never counts as new, and DestNew may be shorter than the list of
        // accounts, hence the size check.
        p.NewAcct = i != state.Own && i < int(state.DestNew.size()) && state.DestNew[size_t(i)];
        parts.push_back(std::move(p));
    }
    // Accounts with lines but no ticks come after all ticked parts and are never merged, even when
    // they share a destination with one.
    for (int i = 0; i < state.N(); ++i) {
        if (!counts.HasLines[size_t(i)] || counts.Ticked[size_t(i)] > 0)
            continue;
        TPart p;
        p.Accts = {i};
        p.Dest = accounts.Dest(i);
        if (p.Dest.trimmed().isEmpty())
            p.Dest = accounts.FileName(i);
        p.Kind = accounts.Kind(i);
        parts.push_back(std::move(p));
    }
    return parts;
}

int ChooseFirstPart(const std::vector<TPart> &parts, TAcctKind statementKind, const QString &destBox)
{
    const QString box = NormaliseAcctName(destBox.trimmed());
    for (int p = 0; p < int(parts.size()); ++p)
        if (parts[size_t(p)].Ticked && parts[size_t(p)].Kind == statementKind && NormaliseAcctName(parts[size_t(p)].Dest) == box)
            return p;
    // The box matched no ticked part of this kind, so the kind alone decides.
    for (int p = 0; p < int(parts.size()); ++p)
        if (parts[size_t(p)].Ticked && parts[size_t(p)].Kind == statementKind)
            return p;
    return -1;
}

std::vector<TPart> PlanOrder(std::vector<TPart> parts, int first)
{
    std::vector<TPart> plan;
    plan.reserve(parts.size());
    // A first of -1, or one past the end, leaves the order as it was. For parts A, B, C and first
    // 2, the plan is C, A, B.
    if (first >= 0 && first < int(parts.size()))
        plan.push_back(parts[size_t(first)]);
    for (int p = 0; p < int(parts.size()); ++p)
        if (p != first)
            plan.push_back(parts[size_t(p)]);
    // FillPartTables adds to these figures, so they must start from zero.
    for (TPart &part : plan) {
        part.Lines = 0;
        part.TickLines = 0;
        part.Dep = Currency();
        part.Deb = Currency();
    }
    return plan;
}

void FillPartTables(std::vector<TPart> &parts, const TAcctState &state, TMemTable &lines, const QByteArray &storedTable)
{
    const TTableStream stored = ReadTableStream(storedTable);
    // Maps each account to its part. Lines of an account that stays at -1 go into no table.
    std::vector<int> partOf(size_t(state.N()), -1);
    for (int p = 0; p < int(parts.size()); ++p)
        for (int a : parts[size_t(p)].Accts)
            if (state.Valid(a))
                partOf[size_t(a)] = p;

    // Which line field feeds each stored column (nullptr when the lines table lacks it).
    std::vector<TField *> source;
    // Looked up once, in the order of the stored columns, so the same index serves both lists
    // during the walk.
    for (const TTableStreamColumn &column : stored.Columns)
        source.push_back(lines.FindField(column.Name));
    TField *send = lines.FindField(QStringLiteral("Send"));
    TField *total = lines.FindField(QStringLiteral("Total"));

    std::vector<TTableStream> tables(parts.size());
    // Each part takes over the stored layout but none of the stored rows; its rows come only from
    // the lines table.
    for (TTableStream &t : tables) {
        t.Form = stored.Form;
        t.Version = stored.Version;
        t.Columns = stored.Columns;
        t.FieldDescs = stored.FieldDescs;
    }
    WalkLines(lines, [&] {
        const int a = SplitLineAccount(state, lines);
        if (a < 0 || partOf[size_t(a)] < 0)
            return;
        const int p = partOf[size_t(a)];
        QVariantList row;
        row.reserve(stored.Columns.size());
        for (int c = 0; c < int(stored.Columns.size()); ++c) {
            const TField *f = source[size_t(c)];
            // A missing field or a null value becomes an empty variant, which keeps the row as
            // long as the column list.
            row << (f && !f->IsNull() ? ValueFor(stored.Columns.at(c), *f) : QVariant());
        }
        tables[size_t(p)].Rows << row;
        TPart &part = parts[size_t(p)];
        ++part.Lines;
        if (send && send->AsBoolean())
            ++part.TickLines;
        const Currency t = total && !total->IsNull() ? total->AsCurrency() : Currency();
        // Ticked and unticked lines both count. Totals of 100.00 and -40.00 give Dep 100.00 and
        // Deb 40.00, since debits are summed as positive amounts.
        if (t.Sign() >= 0)
            part.Dep += t;
        else
            part.Deb += t.Abs();
    });
    for (size_t p = 0; p < parts.size(); ++p)
        parts[p].Blob = WriteTableStream(tables[p]);
}

void FillPartSummaries(std::vector<TPart> &parts, const TAcctState &state)
{
    const TAcctFigures &f = state.Figures;
    if (!f.Sized(state.N()))
        return;
    for (TPart &part : parts) {
        part.Summ.clear();
        part.Valid.clear();
        // Printed figures belong to single accounts while the sums cover the whole part, so a part
        // of several accounts has nothing to be compared with and keeps an empty summary.
        if (part.Accts.size() != 1 || !state.Valid(part.Accts.front()))
            continue;
        const size_t a = size_t(part.Accts.front());
        if (!f.HasDep[a] || !f.HasDeb[a])
            continue;
        const auto verdict = [](Currency x, Currency y) {
            return (x - y).Abs() < kHalfCent ? QStringLiteral("matched") : QStringLiteral("mismatch");
        };
        part.Summ = QStringLiteral("Deposits: Original $%1 / Extracted $%2 (%3); Debits: Original $%4 / Extracted $%5 (%6)")
                        .arg(Fixed(f.Dep[a]), Fixed(part.Dep), verdict(f.Dep[a], part.Dep), Fixed(f.Deb[a]), Fixed(part.Deb),
                             verdict(f.Deb[a], part.Deb));
        if (f.HasOpen[a] && f.HasClose[a]) {
            // Opening 100.00, deposits 50.00 and debits 30.00 give 120.00. A printed closing of
            // 120.00 reconciles; one of 125.00 adds "statement says $125.00" and the part fails.
            const Currency end = f.Open[a] + part.Dep - part.Deb;
            const QString b = (end - f.Close[a]).Abs() < kHalfCent ? QStringLiteral("reconciles")
                                                                   : QStringLiteral("statement says $") + Fixed(f.Close[a]);
            part.Summ += QStringLiteral("; Balance: $%1 + deposits - debits = $%2 (%3)").arg(Fixed(f.Open[a]), Fixed(end), b);
        }
        // The result is read from the words of the summary, so rewording either phrase above means
        // changing this test too. Without both balances, the two totals alone decide.
        part.Valid = part.Summ.contains(QLatin1String("mismatch")) || part.Summ.contains(QLatin1String("statement says"))
            ? QStringLiteral("Failed")
            : QStringLiteral("Passed");
    }
}

QString PartId(const QString &uid, int position)
{
    // Position 1 gives the suffix --P2, because positions count from 0 and suffixes from the
    // second part.
    return position <= 0 ? uid : uid + QStringLiteral("--P") + QString::number(position + 1);
}

QByteArray SplitBody(const QString &uid, const std::vector<TPart> &parts, const TAcctState &state, const QString &accountNumber)
{
    // Written by hand so that the keys keep their documented order.
    QByteArray out = "{\"uid\":" + QJsonDocument(QJsonArray{uid.trimmed()}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
        + ",\"parts\":[";
    // Qt escapes the string inside a one-element array, then the two brackets are cut off, which
    // leaves a quoted JSON string.
    const auto str = [](const QString &s) { return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1); };
    for (size_t p = 0; p < parts.size(); ++p) {
        const TPart &part = parts[p];
        QStringList labels;
        for (int a : part.Accts)
            labels << (state.Valid(a) ? state.Labels.at(a) : QString());
        const bool card = part.Kind == akCreditCard;
        if (p > 0)
            out += ',';
        out += "{\"label\":" + str(labels.join(QStringLiteral("; ")));
        out += ",\"account\":" + str(part.Dest.left(kMostAccountChars));
        out += ",\"kind\":" + str(card ? QStringLiteral("card") : QStringLiteral("bank"));
        out += QByteArray(",\"card\":") + (card ? "true" : "false");
        out += ",\"transactions\":" + QByteArray::number(part.Lines);
        out += ",\"table\":" + str(QString::fromLatin1(part.Blob.toBase64()));
        out += ",\"summary\":" + str(part.Summ);
        out += ",\"validation\":" + str(part.Valid);
        out += ",\"credits\":" + part.Dep.ToJson();
        out += ",\"debits\":" + part.Deb.ToJson();
        // Number and balances describe one account, so a part that joins several sends none of
        // them.
        if (part.Accts.size() == 1 && state.Valid(part.Accts.front())) {
            const int a = part.Accts.front();
            const QString digits = AcctEndingDigits(state, a);
            // The number is sent only when it differs from the statement's: digits 1234 are left
            // out for an account number ending in 1234, while 5678 goes out as XXXXXX5678.
            if (!digits.isEmpty() && !accountNumber.trimmed().endsWith(digits, Qt::CaseInsensitive)) {
                out += ",\"number\":" + str(QStringLiteral("XXXXXX") + digits);
                out += ",\"acct_type\":" + str(card ? QStringLiteral("Credit Card") : QStringLiteral("Bank Account"));
            }
            const TAcctFigures &f = state.Figures;
            if (f.Sized(state.N()) && f.HasOpen[size_t(a)])
                out += ",\"start\":" + f.Open[size_t(a)].ToJson();
            if (f.Sized(state.N()) && f.HasClose[size_t(a)])
                out += ",\"end\":" + f.Close[size_t(a)].ToJson();
        }
        out += '}';
    }
    out += "]}";
    return out;
}

TPartTicks MoveTicksToParts(const std::vector<TPart> &parts, const TAcctState &state, TMemTable &lines, const QSet<QString> &inQB,
                            const std::function<void(const QString &key, int recNo)> &untickedHere)
{
    TPartTicks ticks;
    // One list for each plan position, so the index still fits for parts that end up with no keys.
    ticks.Off.resize(parts.size());
    std::vector<int> partOf(size_t(state.N()), -1);
    for (int p = 0; p < int(parts.size()); ++p)
        for (int a : parts[size_t(p)].Accts)
            if (state.Valid(a))
                partOf[size_t(a)] = p;
    // The handler is detached so that the posts below do not run it. Restore puts it back on every
    // way out, an exception included.
    const TDataSetNotifyEvent beforePost = lines.BeforePost;
    lines.BeforePost = nullptr;
    struct Restore
    {
        TMemTable &T;
        TDataSetNotifyEvent Handler;
        ~Restore() { T.BeforePost = Handler; }
    } restore{lines, beforePost};
    TField *send = lines.FindField(QStringLiteral("Send"));
    WalkLines(lines, [&] {
        const int a = SplitLineAccount(state, lines);
        const int p = a < 0 ? -1 : partOf[size_t(a)];
        // Part 0 goes now and keeps its ticks; lines that belong to no part are left alone too.
        if (p < 1 || !send)
            return;
        const QString key = CurrentLineKey(lines);
        const bool inQuickBooks = inQB.contains(key);
        if (send->AsBoolean()) {
            lines.Edit();
            send->SetAsBoolean(false);
            lines.Post();
            ++ticks.Unticked;
            if (untickedHere)
                untickedHere(key, lines.RecNo());
            // A ticked line not yet in QuickBooks is unticked here but not listed, so its part
            // does not keep it unticked later. One already in QuickBooks is listed.
            if (inQuickBooks)
                ticks.Off[size_t(p)] << key;
        } else if (parts[size_t(p)].Ticked || inQuickBooks) {
            // In a ticked part an unticked line was the user's choice and is kept. In a part left
            // out, only lines already in QuickBooks are listed.
            ticks.Off[size_t(p)] << key;
        }
    });
    return ticks;
}

QString PartAccountValue(const TPart &part)
{
    return part.Dest + u'\t' + (part.NewAcct ? u'1' : u'0');
}

bool PartCreatesAccount(const TPart &part, const TAcctState &state)
{
    if (part.Ticked || part.Accts.size() != 1)
        return part.NewAcct;
    const int a = part.Accts.front();
    // The stored choice counts only while the stored destination still names this part, so a part
    // that goes by another name, such as its file name, is not reported as new.
    return a != state.Own && a >= 0 && a < int(state.DestNew.size()) && state.DestNew[size_t(a)] && a < int(state.Dest.size())
           && NormaliseAcctName(state.Dest.at(a)) == NormaliseAcctName(part.Dest);
}
