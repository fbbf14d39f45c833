/*
 * Translates account type texts between a compact key, a caption and the kit's enum value, and
 * looks up the type of an account by its name. All translations go through TypeRowOf and one
 * static table, and each caller decides what an unknown text becomes. The name lookups rest on
 * ChartAccountTypeList, which reads two work tables of DataModule1 into sorted "NAME=caption"
 * entries. Nothing is cached between calls, so each call reads the tables as they are then.
 */
#include "uAccountTypes.h"

#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <QSet>

#include <algorithm>

namespace {

// Key is the spelling TypeRowOf matches, Caption the one shown. The five types missing from
// CreatableAccountTypes (Bank, CreditCard, AccountsReceivable, AccountsPayable, NonPosting) carry
// atExpense as Kit, so Kit alone can't tell them from a real Expense.
struct TTypeRow
{
    const char *Key;
    const char *Caption;
    TiqbAccountTypes Kit;
};

// In the order every lookup walks them.
const TTypeRow kTypes[] = {
    {"Expense", "Expense", atExpense},
    {"CostOfGoodsSold", "Cost of Goods Sold", atCostOfGoodsSold},
    {"OtherExpense", "Other Expense", atOtherExpense},
    {"Income", "Income", atIncome},
    {"OtherIncome", "Other Income", atOtherIncome},
    {"FixedAsset", "Fixed Asset", atFixedAsset},
    {"Bank", "Bank", atExpense},
    {"CreditCard", "Credit Card", atExpense},
    {"OtherCurrentAsset", "Other Current Asset", atOtherCurrentAsset},
    {"OtherCurrentLiability", "Other Current Liability", atOtherCurrentLiability},
    {"LongTermLiability", "Long Term Liability", atLongTermLiability},
    {"Equity", "Equity", atEquity},
    {"AccountsReceivable", "Accounts Receivable", atExpense},
    {"AccountsPayable", "Accounts Payable", atExpense},
    {"OtherAsset", "Other Asset", atOtherAsset},
    {"NonPosting", "Non Posting", atExpense},
};

// Drops spaces and hyphens and raises a to z, so "Long-term liability" becomes "LONGTERMLIABILITY"
// and matches the key LongTermLiability. Returns null for an empty or unknown text; a returned row
// lives as long as the program.
const TTypeRow *TypeRowOf(const QString &AText)
{
    QString t;
    t.reserve(AText.size());
    for (const QChar c : AText.trimmed()) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-'))
            continue;
        t += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
    }
    for (const TTypeRow &row : kTypes)
        if (t == QString::fromLatin1(row.Key).toUpper())
            return &row;
    return nullptr;
}

// Raises only a to z and leaves other letters alone: "Café" becomes "CAFé". The names in the list
// are in this form, so a name looked up in them should be put through it too.
QString UpperAscii(const QString &AText)
{
    QString s = AText;
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return s;
}

// Adds the name=caption entries of one work table to the list.
void AddTableTypes(TMemTable *ATable, QStringList &AList, QSet<QString> &ATaken)
{
    if (!ATable || !ATable->Active())
        return;
    TField *nameField = ATable->FindField(QStringLiteral("Account_Name"));
    TField *typeField = ATable->FindField(QStringLiteral("Account_Type"));
    if (!nameField || !typeField)
        return;
    // The row and the controls come back however the walk ends.
    struct TRestore
    {
        TMemTable *Table;
        TBookmark Mark;
        ~TRestore()
        {
            // An exception must not leave a destructor, as it would end the program if another one
            // were already in flight. Catching it here also lets EnableControls below run when the
            // row can't be restored.
            try {
                if (Table->BookmarkValid(Mark))
                    Table->GotoBookmark(Mark);
            } catch (...) {
                LogSwallowed("uAccountTypes: the row of the table was not restored");
            }
            Table->EnableControls();
        }
    } restore{ATable, ATable->GetBookmark()};
    // Comes after the restore object exists, so a walk that raises still gets its matching
    // EnableControls.
    ATable->DisableControls();
    for (ATable->First(); !ATable->Eof(); ATable->Next()) {
        const QString name = UpperAscii(nameField->AsString().trimmed());
        const QString type = typeField->AsString().trimmed();
        if (name.isEmpty() || type.isEmpty())
            continue;
        // Duplicates are detected with full Unicode upper case, so "CAFé" and "CAFÉ" count as one
        // name although the entry keeps the ASCII form. The first row with a name wins.
        const QString taken = name.toUpper();
        const QString caption = AccountTypeCaption(type);
        if (ATaken.contains(taken) || caption.isEmpty())
            continue;
        ATaken.insert(taken);
        AList.append(name + QLatin1Char('=') + caption);
    }
}

} // namespace

// "Cost of goods sold" gives "CostOfGoodsSold"; an unknown text comes back trimmed, so a result
// isn't proof of a known type.
QString AccountTypeKey(const QString &AText)
{
    const TTypeRow *row = TypeRowOf(AText);
    return row ? QString::fromLatin1(row->Key) : AText.trimmed();
}

QString AccountTypeCaption(const QString &AText)
{
    const TTypeRow *row = TypeRowOf(AText);
    return row ? QString::fromLatin1(row->Caption) : AText.trimmed();
}

QString QBOAccountTypeName(const QString &AText)
{
    return AccountTypeCaption(AText);
}

TiqbAccountTypes KitAccountTypeFor(const QString &AText)
{
    const TTypeRow *row = TypeRowOf(AText);
    // An unknown text also gives atExpense; callers that must tell the difference should ask
    // IsCreatableAccountType first.
    return row ? row->Kit : atExpense;
}

const QStringList &CreatableAccountTypes()
{
    // Entries must be spelled exactly like the keys in kTypes, because IsCreatableAccountType
    // compares them case-sensitively.
    static const QStringList types = {
        QStringLiteral("Expense"),           QStringLiteral("CostOfGoodsSold"),
        QStringLiteral("OtherExpense"),      QStringLiteral("Income"),
        QStringLiteral("OtherIncome"),       QStringLiteral("FixedAsset"),
        QStringLiteral("OtherCurrentAsset"), QStringLiteral("OtherCurrentLiability"),
        QStringLiteral("LongTermLiability"), QStringLiteral("Equity"),
        QStringLiteral("OtherAsset")};
    return types;
}

bool IsCreatableAccountType(const QString &AText)
{
    // Normalising first lets "fixed asset" pass as FixedAsset, while "Bank" and unknown texts are
    // refused.
    return CreatableAccountTypes().contains(AccountTypeKey(AText));
}

QString NotCreatableTypeText(const QString &AText)
{
    return QStringLiteral("not an account type Tavrel creates: ") + AText;
}

QStringList ChartAccountTypeList()
{
    QStringList list;
    QSet<QString> taken;
    // A walk that fails keeps what it read: the screens then show the names it did not reach
    // without a type.
    try {
        if (DataModule1) {
            // The chart is read first, so its type wins for a name that is in both tables. If this
            // walk raises, the deposit accounts aren't read at all.
            AddTableTypes(DataModule1->Table_ChartofAccounts, list, taken);
            AddTableTypes(DataModule1->Table_Deposit_Accounts, list, taken);
        }
    } catch (...) {
        LogSwallowed("uAccountTypes: the chart's types were read in part");
    }
    // Whole entries are compared, "=" included, so "CASH BOX=Bank" comes before "CASH=Bank": a
    // space sorts before the equals sign.
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

QHash<QString, QString> TypeMapOf(const QStringList &entries)
{
    QHash<QString, QString> types;
    for (const QString &line : entries) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no "=" or with nothing before it are skipped; for a repeated name the later
        // line replaces the earlier one.
        if (eq > 0)
            types.insert(line.left(eq), line.mid(eq + 1));
    }
    return types;
}

// The keys are the names in UpperAscii form and QHash matches case exactly, so "Checking" is found
// only as "CHECKING".
QHash<QString, QString> ChartAccountTypeMap()
{
    return TypeMapOf(ChartAccountTypeList());
}

QString ChartTypeOf(const QStringList &AList, const QString &AName)
{
    // The "=" belongs to the prefix so that "CASH" can't match the entry "CASH BOX=Bank".
    const QString prefix = AName + QLatin1Char('=');
    for (const QString &entry : AList)
        if (entry.startsWith(prefix, Qt::CaseInsensitive))
            return entry.mid(prefix.size());
    return {};
}

QString QBAccountNameWithType(const QString &AName)
{
    const QString n = AName.trimmed();
    if (n.isEmpty())
        return n;
    // Walks both tables and sorts on each call; for many names, fetch the list once and use
    // ChartTypeOf. With the entry "CHECKING=Bank", "Checking" becomes "Checking  (Bank)", keeping
    // its own case.
    const QString caption = ChartTypeOf(ChartAccountTypeList(), UpperAscii(n));
    return caption.isEmpty() ? n : n + QStringLiteral("  (") + caption + QLatin1Char(')');
}
