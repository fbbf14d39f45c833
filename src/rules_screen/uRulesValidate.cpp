/*
 * Finds the party and account names that keyword rules use but the client's lists lack, and builds
 * the texts shown about them. CollectMissingNames turns the lists into sets of case-folded names
 * through a shared cache, then walks the rule tables and gathers each unmatched name in TNameList
 * collections. Vendors and customers from such a result can be kept back for QuickBooks Online
 * under one client id. The remaining functions stand alone: they pace progress messages, phrase
 * lists of names, pull a message out of an error text and find keywords that contain one another.
 */
#include "uRulesValidate.h"

#include "platform/uMemTable.h"

#include <unordered_map>

namespace {

// The same column name is looked up in all four list tables, vendors and customers included.
const QString kAccountName = QStringLiteral("Account_Name");

// One check of the walk: a field of the rule table, the list it is looked up in, where a missing
// name goes.
struct TCheck
{
    const char *Field;
    const QSet<QString> *Keys;
    TNameList *Missing;
};

// Steps the table's own cursor from the first row to the end and does not put it back. The caller
// owns n, so the numbering runs on from one table to the next.
void WalkTable(TMemTable *rules, std::initializer_list<TCheck> checks, int &n,
               const std::function<void(int n)> &beforeRow)
{
    if (!rules || !rules->Active())
        return;
    struct TBound
    {
        TField *Field;
        const QSet<QString> *Keys;
        TNameList *Missing;
    };
    QList<TBound> bound;
    for (const TCheck &c : checks) {
        TField *field = rules->FindField(QString::fromLatin1(c.Field));
        // An empty key set drops the check. Otherwise a list that is closed or has no rows would
        // make every name in the rules count as missing.
        if (field && !c.Keys->isEmpty())
            bound.append({field, c.Keys, c.Missing});
    }
    for (rules->First(); !rules->Eof(); rules->Next()) {
        ++n;
        if (beforeRow)
            beforeRow(n);
        for (const TBound &b : bound) {
            const QString value = b.Field->AsString();
            // The keys were case-folded when built, so the value must be folded the same way. It
            // is not trimmed, and a blank value is added as missing unless the list holds a blank
            // name too.
            if (!b.Keys->contains(value.toCaseFolded()))
                b.Missing->Add(value);
        }
    }
}

} // namespace

// Names differing only in letter case count as one. The first spelling is kept, in order of
// arrival: "Acme" then "ACME" leaves "Acme", and the second call returns false.
bool TNameList::Add(const QString &name)
{
    QString key = name.toCaseFolded();
    if (FKeys.contains(key))
        return false;
    FKeys.insert(std::move(key));
    FItems.append(name);
    return true;
}

void TNameList::Clear()
{
    FItems.clear();
    FKeys.clear();
}

void TMissingNames::Clear()
{
    Vendors.Clear();
    Customers.Clear();
    Expense.Clear();
    Income.Clear();
}

bool TMissingNames::IsEmpty() const
{
    return Vendors.IsEmpty() && Customers.IsEmpty() && Expense.IsEmpty() && Income.IsEmpty();
}

// One set for the whole program, made at the first call. Results stay in it until someone clears
// it.
TMissingNames &MissingRuleNames()
{
    static TMissingNames names;
    return names;
}

// Skips null and closed tables by the same test as WalkTable, so a table that is not walked adds
// nothing to the total.
int ValidateRowCount(const TValidateSources &sources)
{
    int count = 0;
    for (TMemTable *t : {sources.JournalRules, sources.DebitRules, sources.DepositRules})
        if (t && t->Active())
            count += t->RecordCount();
    return count;
}

namespace {

// Reads by display row instead of stepping the cursor. A table without the name column gives an
// empty set, which switches its check off in WalkTable.
QSet<QString> BuildNameKeys(TMemTable &list)
{
    QSet<QString> keys;
    const TField *field = list.FindField(kAccountName);
    if (!field)
        return keys;
    const int index = field->Index();
    const int rows = list.DisplayRowCount();
    keys.reserve(rows);
    for (int row = 0; row < rows; ++row)
        keys.insert(list.DisplayValue(row, index).toString().toCaseFolded());
    return keys;
}

// The lookups of each list table, kept while the table does not change: the lists read for one
// statement of a send serve the next ones too. A table tells its observers of every change (with
// its controls disabled, at EnableControls), so a cached set is only used while the table is
// attached and unchanged since it was built.
class TListKeyCache final : public IDataSetObserver
{
public:
    QSet<QString> Keys(TMemTable &list)
    {
        // Change events are held back while controls are disabled, so a cached set could be stale
        // without notice. The set is built afresh and not stored.
        if (list.ControlsDisabled())
            return BuildNameKeys(list);
        auto found = FEntries.find(&list);
        if (found == FEntries.end()) {
            // Attached only when the entry is first made, so a table has this observer once
            // however often it is asked for.
            list.AddObserver(this);
            found = FEntries.emplace(&list, TEntry{}).first;
        }
        TEntry &entry = found->second;
        // The row count is a second test beside the flag: a set built from 50 rows is rebuilt once
        // the table shows 51.
        if (!entry.Fresh || entry.Rows != list.DisplayRowCount()) {
            entry.Keys = BuildNameKeys(list);
            entry.Rows = list.DisplayRowCount();
            entry.Fresh = true;
        }
        return entry.Keys;
    }

    void DataEvent(TMemTable &dataSet, TDataEvent event, int) override
    {
        switch (event) {
        case TDataEvent::DataSetScroll:
        case TDataEvent::StateChange:
            // Moving the cursor or changing state leaves the names as they were, so the set stays
            // usable.
            return;
        case TDataEvent::Destroying:
            // The map is keyed by address. Dropping the entry keeps a later table at the same
            // address from getting the old names, and makes it attach anew.
            FEntries.erase(&dataSet);
            return;
        case TDataEvent::FieldChange:
        case TDataEvent::RecordChange:
        case TDataEvent::DataSetChange:
        case TDataEvent::LayoutChange:
        case TDataEvent::UpdateRecord:
            if (auto found = FEntries.find(&dataSet); found != FEntries.end())
                found->second.Fresh = false;
            return;
        }
    }

private:
    struct TEntry
    {
        QSet<QString> Keys;
        int Rows = 0;
        bool Fresh = false;
    };
    std::unordered_map<TMemTable *, TEntry> FEntries;
};

TListKeyCache &ListKeyCache()
{
    // Never destroyed: tables that outlive it would otherwise call into a freed observer at exit.
    static auto *cache = new TListKeyCache;
    return *cache;
}

} // namespace

QSet<QString> ListNameKeys(TMemTable *list)
{
    if (!list || !list->Active() || list->IsEmpty())
        return {};
    return ListKeyCache().Keys(*list);
}

// Adds to what into already holds, without clearing it. Journal and debit rules share the expense
// and vendor lists, so a name missing in both appears once. The four sets are locals because the
// checks keep pointers to them during the walks.
void CollectMissingNames(const TValidateSources &s, TMissingNames &into, const std::function<void(int n)> &beforeRow)
{
    const QSet<QString> chart = ListNameKeys(s.Chart);
    const QSet<QString> deposit = ListNameKeys(s.DepositAccounts);
    const QSet<QString> vendors = ListNameKeys(s.Vendors);
    const QSet<QString> customers = ListNameKeys(s.Customers);
    int n = 0;
    WalkTable(s.JournalRules, {{"ACCOUNT", &chart, &into.Expense}, {"VENDOR_ACCOUNT", &vendors, &into.Vendors}}, n,
              beforeRow);
    WalkTable(s.DebitRules, {{"ACCOUNT", &chart, &into.Expense}, {"VENDOR_ACCOUNT", &vendors, &into.Vendors}}, n,
              beforeRow);
    WalkTable(s.DepositRules,
              {{"ACCOUNT", &deposit, &into.Income}, {"CUSTOMER_ACCOUNT", &customers, &into.Customers}}, n, beforeRow);
}

// Add ignores repeats, so a default equal to the fixed name, or a name already collected, does not
// appear twice.
void AddFixedNames(TMissingNames &names, const TFirmNameDefaults &defaults)
{
    names.Customers.Add(QStringLiteral("Customer Not Defined"));
    names.Customers.Add(defaults.Customer);
    names.Vendors.Add(QStringLiteral("Vendor Not Defined"));
    names.Vendors.Add(defaults.Vendor);
    names.Expense.Add(QStringLiteral("To Be Classified"));
    names.Expense.Add(defaults.Expense);
    names.Income.Add(QStringLiteral("Miscellaneous Income"));
    names.Income.Add(defaults.Income);
}

QString ValidateProgressLine(int n, int total)
{
    return QStringLiteral("Validating Rules...  (%1 of %2)").arg(n).arg(total);
}

// The last row passes whatever the time, so the display ends on the full count. The clock restarts
// only when a message is let through.
bool TValidateProgressGate::Due(int n, int total, std::int64_t nowMs)
{
    if (n != total && nowMs - FLastMs < kIntervalMs)
        return false;
    FLastMs = nowMs;
    return true;
}

// Outer blanks do not count towards the length: 41 characters inside them pass, 42 fail. A
// question mark anywhere fails.
bool DesktopCreatable(const QString &name)
{
    return name.trimmed().size() <= 41 && !name.contains(QLatin1Char('?'));
}

// --- QuickBooks Online ------------------------------------------------------------------------------

void TQBONameState::ClearPending()
{
    Pending.Clear();
    PendingClient = 0;
}

TQBONameState &QBONameState()
{
    static TQBONameState state;
    return state;
}

// Replaces the earlier pending names instead of adding to them. ClearPending sets the client to 0,
// so the id must be stored after it. The V| and C| prefixes keep a vendor and a customer of the
// same name as two entries.
void KeepBackQBONames(TQBONameState &state, const TMissingNames &names, std::int64_t clientId)
{
    state.ClearPending();
    state.PendingClient = clientId;
    for (const QString &name : names.Vendors.Items())
        if (!name.trimmed().isEmpty())
            state.Pending.Add(QStringLiteral("V|") + name.trimmed());
    for (const QString &name : names.Customers.Items())
        if (!name.trimmed().isEmpty())
            state.Pending.Add(QStringLiteral("C|") + name.trimmed());
}

// The realm id keeps companies apart, and upper-casing makes spellings that differ in case one
// key: realm 12, letter V and "Acme" give "12|V|ACME".
QString TriedQBONameKey(const QString &realmId, QChar letter, const QString &name)
{
    return realmId + QLatin1Char('|') + letter + QLatin1Char('|') + name.toUpper();
}

// Names at most three: one gives "the vendor A", three give "the vendors A, B and C", five give
// "the vendors A, B, C and 2 more".
QString NamesPhrase(const QStringList &names, const QString &singular, const QString &plural)
{
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return QStringLiteral("the ") + singular + QLatin1Char(' ') + names.first();
    const qsizetype shown = std::min<qsizetype>(names.size(), 3);
    QString out = QStringLiteral("the ") + plural + QLatin1Char(' ') + names.first();
    for (qsizetype i = 1; i < shown; ++i) {
        // "and" goes before the last name only when none are left over; otherwise it is saved for
        // the "more" part.
        const bool lastOfAll = i == shown - 1 && shown == names.size();
        out += (lastOfAll ? QStringLiteral(" and ") : QStringLiteral(", ")) + names.at(i);
    }
    if (names.size() > 3)
        out += QStringLiteral(" and %1 more").arg(names.size() - 3);
    return out;
}

QString QBONamesAddedText(const QStringList &added)
{
    if (added.isEmpty())
        return {};
    QStringList vendors, customers;
    // Entries carry a two-character prefix, which mid(2) removes. Any entry not starting with C|
    // counts as a vendor.
    for (const QString &entry : added) {
        if (entry.startsWith(QLatin1String("C|")))
            customers << entry.mid(2);
        else
            vendors << entry.mid(2);
    }
    QString names = NamesPhrase(vendors, QStringLiteral("vendor"), QStringLiteral("vendors"));
    if (!customers.isEmpty()) {
        if (!names.isEmpty())
            names += QStringLiteral(" and ");
        names += NamesPhrase(customers, QStringLiteral("customer"), QStringLiteral("customers"));
    }
    const QString ending = added.size() == 1 ? QStringLiteral("a rule names it.") : QStringLiteral("the rules name them.");
    return QStringLiteral("Tavrel added ") + names + QStringLiteral(" to QuickBooks Online, because ") + ending;
}

// Splits at the first bracket: "Acme [x]" gives a bullet line with "Acme" and an indented line
// with "[x]". The blanks before the bracket are dropped.
QStringList IgnoredEntryLines(const QString &entry)
{
    const qsizetype bracket = entry.indexOf(QLatin1Char('['));
    if (bracket < 0)
        return {QStringLiteral("  \u2022 ") + entry};
    QString head = entry.left(bracket);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return {QStringLiteral("  \u2022 ") + head, QStringLiteral("    ") + entry.mid(bracket)};
}

QString QBOMessageMember(const QString &error)
{
    const QLatin1String name("\"Message\"");
    const qsizetype at = error.indexOf(name);
    if (at < 0)
        return {};
    // Searching from behind the member name skips the colon and any blanks before the value's
    // opening quote.
    const qsizetype open = error.indexOf(QLatin1Char('"'), at + name.size());
    if (open < 0)
        return {};
    const qsizetype close = error.indexOf(QLatin1Char('"'), open + 1);
    // A text cut off before the closing quote still gives what is there.
    return close < 0 ? error.mid(open + 1) : error.mid(open + 1, close - open - 1);
}

// --- Check for Duplicate Keywords/Rules ------------------------------------------------------------

TKeywordOverlaps FindKeywordOverlaps(const QString &label, const QStringList &keywords)
{
    TKeywordOverlaps found;
    QStringList words, upper;
    for (const QString &k : keywords) {
        const QString word = k.trimmed();
        // A blank keyword must be left out, since an empty text is contained in every other one.
        // Both lists skip it together, so their indexes keep matching.
        if (word.isEmpty())
            continue;
        words << word;
        upper << word.toUpper();
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Starting at i + 1 reports a pair once and never compares a word with itself. "Shell",
        // "SHELL OIL" and "Exxon" give one pair; two equal keywords also count as a pair.
        for (qsizetype j = i + 1; j < words.size(); ++j) {
            if (!upper[i].contains(upper[j]) && !upper[j].contains(upper[i]))
                continue;
            if (found.Pairs.isEmpty())
                found.FirstWord = words[i];
            found.Pairs << label + QStringLiteral(": \"") + words[i] + QStringLiteral("\" conflicts with \"") + words[j]
                               + QLatin1Char('"');
        }
    }
    return found;
}

QString DuplicateCheckLabel(int page)
{
    if (page == 1)
        return QStringLiteral("Deposit");
    if (page == 2)
        return QStringLiteral("Debit");
    return QStringLiteral("GJ");
}

QString OverlapsSubtitle(int pairs)
{
    return pairs == 1 ? QStringLiteral("One pair to look at") : QStringLiteral("%1 pairs to look at").arg(pairs);
}

QString OverlapsText(const QStringList &pairs)
{
    QString text = QStringLiteral("One keyword sits inside another, so one rule can catch the other's transactions:\r\n\r\n");
    for (const QString &pair : pairs)
        text += pair + QStringLiteral("\r\n");
    return text + QStringLiteral("\r\nChange or delete one rule of each pair. Tavrel takes you to the first one.");
}
