/*
 * Compares QuickBooks names, finds accounts that cannot take a bank line and sifts the names that
 * can stand in for a problem's name. Names and types are read from the in-memory tables through
 * one shared walk. A problem can go to QuickBooksNamesFor for its list, each name to
 * IsUsableCandidate, and the chosen one back into the needs through RepointNeeds.
 * IsUsableCandidate takes its types from the context, so AccountTypeMap has to be run before it.
 */
#include "uPreflightNames.h"

#include "uAccountNameMatch.h"

#include "platform/uMemTable.h"
#include "quickbooks/uQBO.h"

#include <QLocale>
#include <QSet>

namespace {

// A new account kind has to be added here, or its problem would be offered vendors or customers
// and its needs would not be repointed.
bool IsAccountProblem(const TPreflightProblem &AProblem)
{
    return AProblem.Kind == TPreflightKind::pkMissingAccount || AProblem.Kind == TPreflightKind::pkWrongType
           || AProblem.Kind == TPreflightKind::pkInactiveAccount;
}

// Journal, advanced and default needs are left out, so the checks on the money's way skip them.
bool IsRuleSidePage(int APage)
{
    return APage == PreflightPageDeposit || APage == PreflightPageDebit;
}

// Calls fn with every Account_Name (and the row's Account_Type when asked) of an open table, with its
// controls disabled and its position restored.
template <typename Fn>
void WalkNames(TMemTable *ATable, Fn fn)
{
    if (!ATable || !ATable->Active())
        return;
    TField *name = ATable->FindField(QStringLiteral("Account_Name"));
    if (!name)
        return;
    TField *type = ATable->FindField(QStringLiteral("Account_Type"));
    ATable->DisableControls();
    const TBookmark mark = ATable->GetBookmark();
    // If fn raises, the row and the controls are put back before the error goes on; otherwise the
    // table would stay disabled for its later users.
    try {
        for (ATable->First(); !ATable->Eof(); ATable->Next())
            fn(name->AsString(), type ? type->AsString() : QString(), type != nullptr);
    } catch (...) {
        if (!mark.IsNull() && ATable->BookmarkValid(mark))
            ATable->GotoBookmark(mark);
        ATable->EnableControls();
        throw;
    }
    if (!mark.IsNull() && ATable->BookmarkValid(mark))
        ATable->GotoBookmark(mark);
    ATable->EnableControls();
}

// Empty when no row matches. The walk runs to the end, but the first matching row that has a type
// wins.
QString ChartType(TMemTable *AChart, const QString &AAccount)
{
    QString found;
    WalkNames(AChart, [&](const QString &name, const QString &type, bool) {
        if (found.isEmpty() && SameAccountName(name, AAccount))
            found = type;
    });
    return found;
}

QString WrongTypeWhy(const QString &AAccount, const QString &AReason)
{
    return AAccount + AReason;
}

} // namespace

QString NormalizeQBName(const QString &AName)
{
    QString text;
    text.reserve(AName.size());
    bool gap = false;
    // A blank is only remembered and then written before the next visible character, so blanks at
    // the start and end drop out: "  Acme  Co., " becomes "ACME CO".
    for (const QChar ch : AName) {
        const bool blank = ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QChar(0x00A0);
        if (blank) {
            gap = !text.isEmpty();
            continue;
        }
        if (gap)
            text += QLatin1Char(' ');
        gap = false;
        text += ch;
    }
    text = QLocale().toUpper(text);
    while (text.endsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

bool MatchesWithPlaceholders(const QString &AName, const QString &ACandidate)
{
    if (!AName.contains(QLatin1Char('?')))
        return false;
    const QString name = NormalizeQBName(AName);
    const QString cand = NormalizeQBName(ACandidate);
    // Positions are compared one to one, so the lengths must agree. "Joe?s" fits "JOE'S", where
    // "?" meets an apostrophe, but not "Joels", where it meets a plain letter.
    if (name.size() != cand.size() || name == cand)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = cand.at(i);
        if (name.at(i) != QLatin1Char('?')) {
            if (name.at(i) != c)
                return false;
            continue;
        }
        const bool stands = c == QLatin1Char('\'') || c == QLatin1Char('?') || c == QLatin1Char('`') || c.unicode() > 127;
        if (!stands)
            return false;
    }
    return true;
}

bool ProblemIsIncome(const TPreflightProblem &AProblem)
{
    // A default belongs to no rule page, so its label decides: "default income account" holds
    // INCOME once upper-cased.
    if (AProblem.RulePage < 0)
        return AProblem.DefaultWhich.toUpper().contains(QStringLiteral("INCOME"));
    return AProblem.MoneyIn;
}

void AddWrongTypeProblems(QList<TPreflightProblem> &AProblems, const QList<TPreflightNeed> &ANeeds,
                          const QString &AStatementAccount, TMemTable *AChart)
{
    for (const TPreflightNeed &need : ANeeds) {
        const QString account = need.Account.trimmed();
        if (!IsRuleSidePage(need.RulePage) || account.isEmpty())
            continue;
        // An account that the chart lacks gives an empty type and fails both type tests, but the
        // statement account test compares names and still applies. The chart is walked again for
        // each need that gets this far.
        const QString type = AccountTypeMatchKey(ChartType(AChart, account));
        QString why;
        if (!need.MoneyIn && type == QLatin1String("ACCOUNTSRECEIVABLE"))
            why = WrongTypeWhy(account, QStringLiteral(" cannot be used for money out of the bank. Pick an expense account."));
        else if (need.MoneyIn && type == QLatin1String("ACCOUNTSPAYABLE"))
            why = WrongTypeWhy(account, QStringLiteral(" cannot be used for money into the bank. Pick an income account."));
        else if (need.MoneyIn && !AStatementAccount.trimmed().isEmpty() && SameAccountName(AStatementAccount, account))
            why = WrongTypeWhy(account, QStringLiteral(" is the bank account of this statement. Money cannot go into the "
                                                       "same account it comes from. Pick an income account."));
        if (why.isEmpty())
            continue;
        // Matches on the account alone, so a later line raises Rows while the first line's details
        // and reason stay. Three money-out lines to one A/R account give one problem with Rows 3.
        auto known = std::find_if(AProblems.begin(), AProblems.end(), [&](const TPreflightProblem &p) {
            return p.Kind == TPreflightKind::pkWrongType && SameAccountName(p.Name, account);
        });
        if (known != AProblems.end()) {
            ++known->Rows;
            continue;
        }
        TPreflightProblem problem;
        problem.Kind = TPreflightKind::pkWrongType;
        problem.Name = account;
        problem.Rows = 1;
        problem.TxDate = need.TxDate;
        problem.TxDesc = need.TxDesc;
        problem.TxAmt = need.TxAmt;
        problem.RulePage = need.RulePage;
        problem.RuleID = need.RuleID;
        problem.RuleWord = need.RuleWord;
        problem.MoneyIn = need.MoneyIn;
        problem.Why = why;
        AProblems.append(problem);
    }
}

QStringList QuickBooksNamesFor(const TPreflightProblem &AProblem, const TPreflightLists &ALists)
{
    QStringList names;
    QSet<QString> seen;
    const auto add = [&](const QString &name, const QString &, bool) {
        // The key ignores case, so "Rent" in the chart and "RENT" in the deposit accounts give one
        // entry, spelled as in the chart.
        const QString key = name.toUpper();
        if (name.trimmed().isEmpty() || seen.contains(key))
            return;
        seen.insert(key);
        names.append(name);
    };
    if (IsAccountProblem(AProblem)) {
        WalkNames(ALists.Chart, add);
        WalkNames(ALists.DepositAccts, add);
        return names;
    }
    WalkNames(ProblemIsCustomer(AProblem) ? ALists.Customers : ALists.Vendors, add);
    return names;
}

QHash<QString, QString> AccountTypeMap(const TPreflightLists &ALists)
{
    QHash<QString, QString> map;
    const auto add = [&](const QString &name, const QString &type, bool hasType) {
        // insert replaces an earlier value, so the table walked last decides. Rows of a table
        // without a type column are skipped and cannot blank out a known type.
        if (hasType && !name.trimmed().isEmpty())
            map.insert(name.trimmed().toUpper(), type);
    };
    WalkNames(ALists.Chart, add);
    WalkNames(ALists.DepositAccts, add);
    return map;
}

bool IsPostableAccount(const QString &AName, const QString &AType, const QString &AStatementAccount)
{
    if (!AStatementAccount.trimmed().isEmpty() && SameAccountName(AName, AStatementAccount))
        return false;
    const QString type = AccountTypeMatchKey(AType);
    return type != QLatin1String("BANK") && type != QLatin1String("CREDITCARD");
}

bool IsUsableCandidate(const TPreflightProblem &AProblem, const QString &ACandidate, const TCandidateContext &AContext)
{
    if (!IsAccountProblem(AProblem))
        return true;
    // The key has to be built as AccountTypeMap builds it. A candidate that is not in the map gets
    // an empty type, which passes the type tests below.
    const QString type = AContext.Types.value(ACandidate.trimmed().toUpper());
    if (!IsPostableAccount(ACandidate, type, AContext.StatementAccount))
        return false;
    // The A/R and A/P bars below are those of AddWrongTypeProblems; keep the two in step, or a
    // picked account could come back as a wrong-type problem.
    const bool sideMatters = !AContext.IsJournal && !AContext.IsCard && IsRuleSidePage(AProblem.RulePage);
    if (!sideMatters)
        return true;
    const QString key = AccountTypeMatchKey(type);
    if (!AProblem.MoneyIn && key == QLatin1String("ACCOUNTSRECEIVABLE"))
        return false;
    return !(AProblem.MoneyIn && key == QLatin1String("ACCOUNTSPAYABLE"));
}

void RepointNeeds(QList<TPreflightNeed> &ANeeds, const TPreflightProblem &AProblem, const QString &ANewName)
{
    const QString old = NormalizeQBName(AProblem.Name);
    const bool account = IsAccountProblem(AProblem);
    // Needs are matched by page and name, not by RuleID, so one pick also repoints the lines of
    // other rules on that page. An inactive name changes nothing, being neither an account problem
    // nor a missing name.
    for (TPreflightNeed &need : ANeeds) {
        if (need.RulePage != AProblem.RulePage)
            continue;
        if (account && NormalizeQBName(need.Account) == old)
            need.Account = ANewName;
        if (AProblem.Kind == TPreflightKind::pkMissingName && NormalizeQBName(need.Entity) == old)
            need.Entity = ANewName;
    }
}

QString QBOAccountSubType(const QString &AType)
{
    // Built once, on the first call. The keys keep their blanks: "Other Income" gives
    // OtherMiscellaneousIncome, while "Bank" is not in the table and gives an empty string.
    static const QHash<QString, QString> subTypes = {
        {QStringLiteral("EXPENSE"), QStringLiteral("OtherMiscellaneousServiceCost")},
        {QStringLiteral("OTHER EXPENSE"), QStringLiteral("OtherMiscellaneousExpense")},
        {QStringLiteral("COST OF GOODS SOLD"), QStringLiteral("OtherCostsOfServiceCos")},
        {QStringLiteral("INCOME"), QStringLiteral("OtherPrimaryIncome")},
        {QStringLiteral("OTHER INCOME"), QStringLiteral("OtherMiscellaneousIncome")},
        {QStringLiteral("FIXED ASSET"), QStringLiteral("OtherFixedAssets")},
        {QStringLiteral("OTHER CURRENT ASSET"), QStringLiteral("OtherCurrentAssets")},
        {QStringLiteral("OTHER CURRENT LIABILITY"), QStringLiteral("OtherCurrentLiabilities")},
        {QStringLiteral("LONG TERM LIABILITY"), QStringLiteral("OtherLongTermLiabilities")},
        {QStringLiteral("EQUITY"), QStringLiteral("OwnersEquity")},
    };
    return subTypes.value(AType.toUpper());
}

TQBState TQBOPreflightLookup::AccountState(const QString &AName)
{
    // Without a client, every account counts as missing.
    return FClient && !FClient->AccountIdByName(AName).isEmpty() ? TQBState::qsOk : TQBState::qsMissing;
}

TQBState TQBOPreflightLookup::NameState(const QString &)
{
    return TQBState::qsOk;
}

std::shared_ptr<IPreflightLookup> NewQBOLookup(TQBOClient *AClient)
{
    return std::make_shared<TQBOPreflightLookup>(AClient);
}
