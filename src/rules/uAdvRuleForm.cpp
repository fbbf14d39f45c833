/*
 * Holds the state behind the advanced rule editor and converts it both ways. The constructor loads
 * a rule into condition and split rows, the add, remove and change methods edit those rows, and
 * RuleFromForm reads them back into a rule or stops with an error text. Preview goes through
 * RuleFromForm as well and runs the result against the sample transactions. Layout works out
 * positions from the same rows, so it has to be asked again after a change. Rows store an operator
 * as its position in the lists of OpItems, which ties the order of those lists to the conversions.
 */
#include "uAdvRuleForm.h"

#include "uAdvRuleSave.h"
#include "uRuleDef.h"
#include "uRuleWording.h"

#include "platform/uCurrency.h"
#include "quickbooks/uAccountTypes.h"

#include <algorithm>

namespace {

// One entry of an operator list. Op alone does not identify an entry: two description entries
// share coContains and differ in WordStart.
struct TOpItem
{
    const char *Text;
    TCondOp Op;
    bool WordStart;
};

// The position of an entry is what a row keeps in OpItem, and several methods test positions
// directly. Reordering or inserting entries therefore changes meaning unless CondOpItemOf,
// CondRowFromCond and CondFromRow are changed too. The lists are static, so the returned reference
// stays valid.
const QList<TOpItem> &OpItems(TCondField AField)
{
    static const QList<TOpItem> desc = {{"word starts with", TCondOp::coContains, true}, {"contains", TCondOp::coContains, false},
                                        {"does not contain", TCondOp::coNotContains, false}, {"starts with", TCondOp::coStarts, false},
                                        {"ends with", TCondOp::coEnds, false},     {"is exactly", TCondOp::coEquals, false},
                                        {"has the word", TCondOp::coWord, false}};
    static const QList<TOpItem> amount = {{"is over", TCondOp::coGt, false},     {"is under", TCondOp::coLt, false},
                                          {"is between", TCondOp::coBetween, false}, {"is exactly", TCondOp::coEq, false},
                                          {"is at least", TCondOp::coGte, false}, {"is at most", TCondOp::coLte, false}};
    // Both entries carry coIs, so the position decides: 0 is money out and 1 is money in. The
    // check list works the same way, with 0 for "it is a check".
    static const QList<TOpItem> dir = {{"money goes out", TCondOp::coIs, false}, {"money comes in", TCondOp::coIs, false}};
    static const QList<TOpItem> bank = {{"is", TCondOp::coEquals, false}, {"contains", TCondOp::coContains, false}};
    static const QList<TOpItem> check = {{"it is a check", TCondOp::coIs, false}, {"it is not a check", TCondOp::coIs, false}};
    switch (AField) {
    case TCondField::cfDesc: return desc;
    case TCondField::cfAmount: return amount;
    case TCondField::cfDir: return dir;
    case TCondField::cfBank: return bank;
    case TCondField::cfCheck: return check;
    }
    return desc;
}

// Replaces a position outside the field's list with the first entry. Position 5 fits a description
// row but not a statement account row, which has two entries, so there it becomes 0.
int ClampItem(TCondField AField, int AItem)
{
    return AItem >= 0 && AItem < OpItems(AField).size() ? AItem : 0;
}

// Tells which conditions name words the description must have. "Does not contain" and "ends with"
// are left out, so RuleFromForm passes over them when it picks the rule's Keyword.
bool GivesKeyword(const TRuleCond &ACond)
{
    return ACond.Field == TCondField::cfDesc
           && (ACond.Op == TCondOp::coContains || ACond.Op == TCondOp::coStarts || ACond.Op == TCondOp::coEquals
               || ACond.Op == TCondOp::coWord);
}

// Stops at the first bad row with the error CondFromRow wrote. Conditions read before it stay in
// AConds, and results are appended, so the caller clears the list first.
bool ReadCondRows(const TAdvRuleForm &AForm, const QList<TCondRowState> &ARows, QList<TRuleCond> &AConds, QString &AError)
{
    for (const TCondRowState &row : ARows) {
        TRuleCond cond;
        if (!AForm.CondFromRow(row, cond, AError))
            return false;
        AConds.append(cond);
    }
    return true;
}

// An empty list still takes the height of one row.
int HostHeight(qsizetype ARows)
{
    return TAdvRuleForm::kRowHeight * std::max<int>(1, static_cast<int>(ARows));
}

QString Plural(int ACount, const char *AOne, const char *AMany)
{
    return QString::fromLatin1(ACount == 1 ? AOne : AMany);
}

} // namespace

QStringList CondFieldItems()
{
    return {QStringLiteral("Description"), QStringLiteral("Amount"), QStringLiteral("Direction"),
            QStringLiteral("Statement account"), QStringLiteral("Check")};
}

// Keeps the order of OpItems, so a position chosen in this list can be stored as OpItem.
QStringList CondOpItems(TCondField AField)
{
    QStringList items;
    for (const TOpItem &item : OpItems(AField))
        items.append(QString::fromLatin1(item.Text));
    return items;
}

// Finds the list position for a stored operator; the reverse of CondOpOfItem.
int CondOpItemOf(TCondField AField, TCondOp AOp, bool AWordStart)
{
    const QList<TOpItem> &items = OpItems(AField);
    if (AField == TCondField::cfDesc && AOp == TCondOp::coContains && AWordStart)
        return 0;
    // The description search skips entry 0, which has the same operator but asks for a word start.
    // A plain "contains" thus gives 1 and not 0.
    const int from = AField == TCondField::cfDesc ? 1 : 0;
    for (int i = from; i < items.size(); ++i)
        if (items[i].Op == AOp)
            return i;
    // An operator the field does not offer falls back to the first entry.
    return 0;
}

void CondOpOfItem(TCondField AField, int AItem, TCondOp &AOp, bool &AWordStart)
{
    const TOpItem &item = OpItems(AField).at(ClampItem(AField, AItem));
    AOp = item.Op;
    AWordStart = item.WordStart;
}

// Fills the row fields the condition's type uses and leaves the others at their defaults.
// CondFromRow is the way back, so the two must agree on what each position means.
TCondRowState CondRowFromCond(const TRuleCond &ACond)
{
    TCondRowState row;
    row.Field = ACond.Field;
    switch (ACond.Field) {
    case TCondField::cfDesc:
        row.OpItem = CondOpItemOf(ACond.Field, ACond.Op, ACond.WordStart);
        row.Ed1 = ACond.Text;
        // The other spellings have no edit box of their own here; they wait in Pending until
        // CondFromRow adds them again.
        row.Pending = ACond.Alts;
        break;
    case TCondField::cfBank:
        row.OpItem = CondOpItemOf(ACond.Field, ACond.Op, false);
        row.Ed1 = ACond.Text;
        break;
    case TCondField::cfAmount:
        row.OpItem = CondOpItemOf(ACond.Field, ACond.Op, false);
        // A zero amount is shown as an empty box, so a new amount row does not start with a number
        // the user has to delete.
        row.Ed1 = ACond.Num.IsZero() ? QString() : FormatRuleAmount(ACond.Num);
        row.Ed2 = ACond.Num2.IsZero() ? QString() : FormatRuleAmount(ACond.Num2);
        break;
    case TCondField::cfDir:
    case TCondField::cfCheck:
        // Flag true is position 0, matching the "item == 0" that CondFromRow passes back.
        row.OpItem = ACond.Flag ? 0 : 1;
        break;
    }
    return row;
}

// The percent sign is what ReadSplitRows uses to tell a percentage from an amount, so it must stay
// at the end. An amount of zero or less becomes an empty text.
QString SplitShareText(const TSplitLine &ASplit)
{
    if (ASplit.IsPct)
        return RulePercentText(ASplit.Pct) + QLatin1Char('%');
    if (ASplit.Amt.Sign() > 0)
        return FormatRuleAmount(ASplit.Amt);
    return {};
}

QString SideWhenPhrase(TRuleSide ASide)
{
    switch (ASide) {
    case TRuleSide::rsDeposit: return QStringLiteral("money comes in");
    case TRuleSide::rsDebit: return QStringLiteral("money goes out");
    case TRuleSide::rsJournal: return QStringLiteral("a transaction");
    }
    return QStringLiteral("a transaction");
}

// Builds one entry per name, in the order given, and marks how well each account suits the side.
QList<TAccountEntry> AccountEntriesFor(const QStringList &ANames, TRuleSide ASide, const QStringList &ATypes)
{
    QList<TAccountEntry> entries;
    for (const QString &name : ANames) {
        TAccountEntry entry;
        entry.Name = name;
        entry.Info = ChartTypeOf(ATypes, name.trimmed().toUpper());
        // Types are compared without spaces and in capitals, so "Other Income" and "OtherIncome"
        // both become OTHERINCOME.
        const QString key = QString(entry.Info).remove(QLatin1Char(' ')).toUpper();
        // Receivable accounts are marked Off for debits and payable accounts for deposits. A
        // journal rule marks none.
        entry.Off = (ASide == TRuleSide::rsDebit && key == QLatin1String("ACCOUNTSRECEIVABLE"))
                    || (ASide == TRuleSide::rsDeposit && key == QLatin1String("ACCOUNTSPAYABLE"));
        // Rank 0 goes to income types for deposits and to expense types for debits, and 1 to the
        // rest. For a journal rule the entry keeps its default rank.
        if (ASide == TRuleSide::rsDeposit)
            entry.Rank = key == QLatin1String("INCOME") || key == QLatin1String("OTHERINCOME") ? 0 : 1;
        else if (ASide == TRuleSide::rsDebit)
            entry.Rank = key == QLatin1String("EXPENSE") || key == QLatin1String("COSTOFGOODSSOLD") || key == QLatin1String("OTHEREXPENSE") ? 0 : 1;
        entries.append(entry);
    }
    return entries;
}

TAdvRuleForm::TAdvRuleForm(const TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed, const QStringList &ATypes)
    : Ctx(AContext), AdvId(AAdvID), Seed(ASeed)
{
    // Ctx must be filled by now: the entries depend on its side, and Load reads its ConvertTable.
    AccEntries = AccountEntriesFor(Ctx.Accounts, Ctx.Side, ATypes);
    Load(ASeed);
}

QString TAdvRuleForm::Title() const
{
    // An existing advanced rule is tested first; a conversion is named only when there is no
    // advanced ID.
    if (AdvId > 0)
        return QStringLiteral("Edit advanced rule");
    if (!Ctx.ConvertTable.isEmpty())
        return QStringLiteral("Edit rule");
    return QStringLiteral("New advanced rule");
}

QString TAdvRuleForm::Subtitle() const
{
    QString side;
    switch (Ctx.Side) {
    case TRuleSide::rsDeposit: side = QStringLiteral("Deposits"); break;
    case TRuleSide::rsDebit: side = QStringLiteral("Debits"); break;
    case TRuleSide::rsJournal: side = QStringLiteral("Journal"); break;
    }
    return Ctx.ClientName + QStringLiteral("  ·  ") + side + QStringLiteral("  ·  checked before the keyword rules");
}

// Copies a rule into the form's fields. Rows are appended and not replaced, so it expects the
// empty lists of a new form.
void TAdvRuleForm::Load(const TAdvRule &ARule)
{
    WhenAll = ARule.MatchAll;
    // The First choice appears for a rule that already has it and for a keyword rule being
    // converted. While it is hidden, RuleFromForm leaves the seed's value alone.
    FirstVisible = ARule.First || !Ctx.ConvertTable.isEmpty();
    First = ARule.First;
    for (const TRuleCond &cond : ARule.WhenC)
        WhenRows.append(CondRowFromCond(cond));
    // The form keeps at least one when row, so a rule without conditions starts with a description
    // row holding its keyword. RemoveWhenRow keeps to the same minimum.
    if (WhenRows.isEmpty())
        WhenRows.append(CondRowFromCond(MakeRuleCond(TCondField::cfDesc, TCondOp::coContains, ARule.Keyword)));
    Name = ARule.Name;
    Account = ARule.ThenA.Account;
    if (SplitsShown())
        for (const TSplitLine &split : ARule.ThenA.Splits)
            SplitRows.append(TSplitRowState{split.Account, SplitShareText(split)});
    // A rule marked NoEntity leaves the box as it is, even if it still carries an entity text.
    if (!ARule.ThenA.NoEntity)
        Entity = ARule.ThenA.Entity;
    TestAll = ARule.TestAll;
    for (const TRuleCond &cond : ARule.IfC)
        IfRows.append(CondRowFromCond(cond));
    UseTest = !IfRows.isEmpty();
    if (ARule.ElseA.Present) {
        ElseAccount = ARule.ElseA.Account;
        if (!ARule.ElseA.NoEntity)
            ElseEntity = ARule.ElseA.Entity;
    }
}

// Returns false at the row limit. A new row starts as an amount with "is over", the first entry of
// the amount list.
bool TAdvRuleForm::AddWhenRow()
{
    if (WhenRows.size() >= kMaxCondRows)
        return false;
    WhenRows.append(CondRowFromCond(MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString())));
    return true;
}

bool TAdvRuleForm::AddIfRow()
{
    if (IfRows.size() >= kMaxCondRows)
        return false;
    IfRows.append(CondRowFromCond(MakeRuleCond(TCondField::cfAmount, TCondOp::coGt, QString())));
    return true;
}

bool TAdvRuleForm::RemoveWhenRow(int AIndex)
{
    // The last when row cannot be removed, because a rule needs something to match on. Indexes
    // outside the list are refused too.
    if (WhenRows.size() <= 1 || AIndex < 0 || AIndex >= WhenRows.size())
        return false;
    WhenRows.removeAt(AIndex);
    return true;
}

bool TAdvRuleForm::RemoveIfRow(int AIndex)
{
    if (AIndex < 0 || AIndex >= IfRows.size())
        return false;
    IfRows.removeAt(AIndex);
    // Unlike the when rows, the test may lose its last row; the test is then switched off so that
    // no empty test is left on.
    if (IfRows.isEmpty())
        UseTest = false;
    return true;
}

// Switching on makes sure there is a row to fill in. Switching off keeps the rows, so they come
// back if the test is switched on again; meanwhile RuleFromForm ignores them.
void TAdvRuleForm::SetUseTest(bool AOn)
{
    UseTest = AOn;
    if (AOn && IfRows.isEmpty())
        AddIfRow();
}

bool TAdvRuleForm::AddSplitRow()
{
    if (!SplitsShown() || SplitRows.size() >= kMaxSplitRows)
        return false;
    SplitRows.append(TSplitRowState{});
    return true;
}

bool TAdvRuleForm::RemoveSplitRow(int AIndex)
{
    if (AIndex < 0 || AIndex >= SplitRows.size())
        return false;
    SplitRows.removeAt(AIndex);
    return true;
}

// Clears what was typed, since a value for one field makes no sense for another. A statement
// account row is filled from the context and set to "contains", and a description row is set to
// "word starts with".
void TAdvRuleForm::ChangeField(TCondRowState &ARow, TCondField AField) const
{
    ARow.Field = AField;
    ARow.Ed1 = AField == TCondField::cfBank ? Ctx.BankAccount : QString();
    ARow.Ed2.clear();
    ARow.Pending.clear();
    ARow.OpItem = AField == TCondField::cfBank ? CondOpItemOf(AField, TCondOp::coContains, false)
                                               : CondOpItemOf(AField, TCondOp::coContains, true);
    // These lists have no "contains" entry, so their rows start at the first one.
    if (AField == TCondField::cfAmount || AField == TCondField::cfDir || AField == TCondField::cfCheck)
        ARow.OpItem = 0;
}

// Reads one row into a condition. ACond is written only when the row is complete; a missing value
// sets AError and returns false.
bool TAdvRuleForm::CondFromRow(const TCondRowState &ARow, TRuleCond &ACond, QString &AError) const
{
    TCondOp op;
    bool wordStart;
    CondOpOfItem(ARow.Field, ARow.OpItem, op, wordStart);
    // Direction, check and statement account rows are decided by position, so it needs the same
    // clamping CondOpOfItem applies to the operator.
    const int item = ClampItem(ARow.Field, ARow.OpItem);
    switch (ARow.Field) {
    case TCondField::cfDesc: {
        const QString text = ARow.Ed1.trimmed();
        if (text.isEmpty()) {
            AError = QStringLiteral("Type the words the description should have.");
            return false;
        }
        ACond = MakeRuleCond(TCondField::cfDesc, op, text);
        ACond.WordStart = wordStart;
        // The spellings are added after the condition is built, because MakeRuleCond replaces the
        // whole of ACond.
        for (const QString &word : ARow.Pending)
            AddCondAlt(ACond, word);
        return true;
    }
    case TCondField::cfAmount: {
        Currency num;
        Currency num2;
        if (!ParseRuleAmount(ARow.Ed1, num)) {
            AError = QStringLiteral("Type an amount, for example 150.00.");
            return false;
        }
        // The second box is read for "between" alone, so text left there does not block the other
        // operators.
        if (op == TCondOp::coBetween && !ParseRuleAmount(ARow.Ed2, num2)) {
            AError = QStringLiteral("Type the second amount of \"between\".");
            return false;
        }
        ACond = MakeRuleCond(TCondField::cfAmount, op, QString(), num, num2);
        return true;
    }
    case TCondField::cfDir:
        // Direction is stored twice, as the word and as the flag, and both come from the same
        // position: 0 gives "out" and true.
        ACond = MakeRuleCond(TCondField::cfDir, TCondOp::coIs, item == 0 ? QStringLiteral("out") : QStringLiteral("in"), {}, {},
                             item == 0);
        return true;
    case TCondField::cfBank: {
        const QString text = ARow.Ed1.trimmed();
        if (text.isEmpty()) {
            AError = QStringLiteral("Type the statement account.");
            return false;
        }
        ACond = MakeRuleCond(TCondField::cfBank, item == 1 ? TCondOp::coContains : TCondOp::coEquals, text);
        return true;
    }
    case TCondField::cfCheck:
        ACond = MakeRuleCond(TCondField::cfCheck, TCondOp::coIs, QString(), {}, {}, item == 0);
        return true;
    }
    return false;
}

// Reads the split rows into split lines. Percentages and amounts may be mixed, but only the
// percentages are added up.
bool TAdvRuleForm::ReadSplitRows(QList<TSplitLine> &ASplits, QString &AError) const
{
    double sum = 0;
    for (const TSplitRowState &row : SplitRows) {
        const QString account = row.Account.trimmed();
        const QString share = row.Share.trimmed();
        // Rows left wholly blank are skipped, so an unused split row does not block saving.
        if (account.isEmpty() && share.isEmpty())
            continue;
        if (account.isEmpty()) {
            AError = QStringLiteral("Choose the account of each split line.");
            return false;
        }
        TSplitLine split;
        split.Account = account;
        // "40%" is cut to "40" and kept as a percentage, while "212.50" goes through
        // ParseRuleAmount. Zero and negative shares are refused either way.
        if (share.endsWith(QLatin1Char('%'))) {
            bool ok = false;
            const double pct = share.chopped(1).trimmed().toDouble(&ok);   // "." only, no grouping
            if (!ok || pct <= 0 || pct > 100) {
                AError = QStringLiteral("A split percentage is a number from 0 to 100, like 40%.");
                return false;
            }
            split.IsPct = true;
            split.Pct = pct;
            sum += pct;
        } else if (!ParseRuleAmount(share, split.Amt) || split.Amt.Sign() <= 0) {
            AError = QStringLiteral("Type each split as a percentage (40%) or an amount (212.50).");
            return false;
        }
        ASplits.append(split);
    }
    // The small margin absorbs rounding when fractions are added as doubles. 60% and 40% pass, 60%
    // and 41% do not. A sum below 100 is accepted.
    if (sum > 100.0001) {
        AError = QStringLiteral("The split percentages add up to more than 100%.");
        return false;
    }
    return true;
}

// Builds the rule to save or to preview. On false, ARule is only partly filled and AError holds
// the text for the user, so the rule must not be used.
bool TAdvRuleForm::RuleFromForm(TAdvRule &ARule, QString &AError) const
{
    // Starting from the seed keeps values the form has no control for. What the form does own is
    // then overwritten or cleared below.
    ARule = Seed;
    ARule.Side = Ctx.Side;
    ARule.ClientID = Ctx.ClientID;
    ARule.Active = true;
    ARule.Name = Name.trimmed();
    if (FirstVisible)
        ARule.First = First;
    ARule.MatchAll = WhenAll;
    ARule.TestAll = TestAll;
    // The lists still hold the seed's conditions, and ReadCondRows appends, so without clearing
    // them each condition would appear twice.
    ARule.WhenC.clear();
    ARule.IfC.clear();
    ARule.ThenA = TRuleAction();
    ARule.ElseA = TRuleAction();
    if (!ReadCondRows(*this, WhenRows, ARule.WhenC, AError))
        return false;
    // The keyword comes from the first condition that can give one. With "does not contain FEE"
    // followed by "contains SHELL" it is SHELL; with just an amount condition it stays empty.
    ARule.Keyword.clear();
    for (const TRuleCond &cond : std::as_const(ARule.WhenC))
        if (GivesKeyword(cond)) {
            ARule.Keyword = cond.Text.trimmed();
            break;
        }
    ARule.ThenA.Account = Account.trimmed();
    ARule.ThenA.Entity = Entity.trimmed();
    // An empty party box is stored as NoEntity, the flag Load checks before it fills the box.
    ARule.ThenA.NoEntity = ARule.ThenA.Entity.isEmpty();
    ARule.ThenA.Present = !ARule.ThenA.Account.isEmpty();
    if (ARule.ThenA.Account.isEmpty()) {
        AError = QStringLiteral("Choose the QuickBooks account the rule posts to.");
        return false;
    }
    if (!ReadSplitRows(ARule.ThenA.Splits, AError))
        return false;
    // Split lines this form does not show (a journal rule's) stay as they were.
    if (!SplitsShown())
        ARule.ThenA.Splits = Seed.ThenA.Splits;
    // With the test off, the conditions and the otherwise action stay empty, even if the form
    // still holds rows for them.
    if (UseTest) {
        if (!ReadCondRows(*this, IfRows, ARule.IfC, AError))
            return false;
        // The otherwise action exists only with an account; a party typed without one is dropped.
        if (!ElseAccount.trimmed().isEmpty()) {
            ARule.ElseA.Account = ElseAccount.trimmed();
            ARule.ElseA.Entity = ElseEntity.trimmed();
            ARule.ElseA.NoEntity = ARule.ElseA.Entity.isEmpty();
            ARule.ElseA.Present = true;
            // The otherwise action's split lines have no rows here: they stay as they were.
            if (Seed.ElseA.Present)
                ARule.ElseA.Splits = Seed.ElseA.Splits;
        }
    }
    // Reached only after every reading step has passed, so Valid is not set on a half-read rule.
    ARule.Valid = true;
    ARule.Error.clear();
    return true;
}

// True when a keyword rule was opened for conversion and nothing in it changed. The definitions
// are compared as BuildRuleDef writes them, and the names separately, ignoring outer spaces.
bool TAdvRuleForm::IsUnchangedConversion(const TAdvRule &ARule) const
{
    return !Ctx.ConvertTable.isEmpty() && AdvId == 0 && BuildRuleDef(ARule) == BuildRuleDef(Seed)
           && ARule.Name.trimmed() == Seed.Name.trimmed();
}

// Tells whether a word is already used by another description row, as its main text or a pending
// spelling. Case is ignored and the row being edited is skipped, so a word does not clash with
// itself.
bool TAdvRuleForm::SpellingInOtherRow(int ARow, const QString &AWord) const
{
    const QString word = AWord.trimmed();
    for (int i = 0; i < WhenRows.size(); ++i) {
        const TCondRowState &row = WhenRows[i];
        if (i == ARow || row.Field != TCondField::cfDesc)
            continue;
        if (row.Ed1.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return true;
        for (const QString &pending : row.Pending)
            if (pending.compare(word, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Adds the account type for display, as in "Fuel (Expense)". The name comes back unchanged if it
// is not in the list or has no type.
QString TAdvRuleForm::AccountWithEntryType(const QString &AName) const
{
    const QString name = AName.trimmed();
    for (const TAccountEntry &entry : AccEntries)
        if (entry.Name.trimmed().compare(name, Qt::CaseInsensitive) == 0 && !entry.Info.isEmpty())
            return AName + QStringLiteral(" (") + entry.Info + QLatin1Char(')');
    return AName;
}

// Shows what the rule as typed would do to the samples, without saving it.
TAdvRulePreview TAdvRuleForm::Preview() const
{
    TAdvRulePreview preview;
    if (Ctx.Samples.isEmpty()) {
        preview.Text = QStringLiteral("Open this rule from the review screen to see what it does to a statement before you save it.");
        return preview;
    }
    TAdvRule rule;
    // If the form is incomplete, its error text becomes the preview text.
    if (!RuleFromForm(rule, preview.Text))
        return preview;
    rule.ID = -1;
    // A second rule without test and otherwise action shows which samples meet the when
    // conditions. The full rule alone could not tell a sample that fails the test from one that
    // never matched.
    TAdvRule whenOnly = rule;
    whenOnly.IfC.clear();
    whenOnly.ElseA = TRuleAction();
    TRuleSet full;
    TRuleSet when;
    full.AddAdvanced(rule);
    when.AddAdvanced(whenOnly);
    for (const TAdvSample &sample : Ctx.Samples) {
        // Samples of another side, or that miss the when conditions, are not counted. Each one
        // that remains adds to Fits and to exactly one of Then, Else or Left.
        if (sample.Side != rule.Side || when.Match(rule.Side, sample.Txn).Kind != TRuleKind::rkAdvanced)
            continue;
        ++preview.Fits;
        const TRuleMatch match = full.Match(rule.Side, sample.Txn);
        QString target = QStringLiteral("the other rules");
        if (match.Kind == TRuleKind::rkAdvanced) {
            (match.UsedElse ? preview.Else : preview.Then)++;
            target = AccountWithEntryType(match.Account);
        } else {
            ++preview.Left;
        }
        // The limit applies to the listed lines; counting goes on, so the totals cover all the
        // samples.
        if (preview.Lines.size() < kMaxPreviewLines)
            preview.Lines.append(sample.Txn.Description.left(60) + QStringLiteral("   •   ") + FormatMoney(sample.Txn.Total)
                                 + QStringLiteral("   →   ") + target);
    }
    if (preview.Fits == 0) {
        preview.Text = QStringLiteral("No transaction of this statement matches yet. Check the words of the description.");
        return preview;
    }
    preview.Text = QStringLiteral("%1 %2 of this statement %3.")
                       .arg(QString::number(preview.Fits), Plural(preview.Fits, "transaction", "transactions"),
                            Plural(preview.Fits, "matches", "match"));
    // Without a test there is nothing to divide, so the first sentence is enough.
    if (rule.IfC.isEmpty())
        return preview;
    // With 5 fits, 3 passing the test and 2 going to the otherwise account, this adds "3 to" the
    // first account and "2 to" the second. Without an otherwise action it ends in "2 left to the
    // other rules."
    preview.Text += QStringLiteral("  %1 to %2").arg(QString::number(preview.Then), AccountWithEntryType(rule.ThenA.Account));
    if (rule.ElseA.Present)
        preview.Text += QStringLiteral(", %1 to %2.").arg(QString::number(preview.Else), AccountWithEntryType(rule.ElseA.Account));
    else
        preview.Text += QStringLiteral(", %1 left to the other rules.").arg(preview.Left);
    return preview;
}

// Computes positions from top to bottom; each block starts 12 below the one before, so a change in
// height moves everything under it.
TAdvRuleLayout TAdvRuleForm::Layout() const
{
    TAdvRuleLayout l;
    const int whenHost = HostHeight(WhenRows.size());
    l.WhenCrossVisible = WhenRows.size() > 1;
    l.WhenLinkTop = 64 + whenHost + 6;
    l.WhenLinkVisible = WhenRows.size() < kMaxCondRows;
    l.WhenHeight = l.WhenLinkTop + 30;
    // The First choice and its note sit under the add link. The block then ends 84 below the
    // link's top (32 + 24 + 28) instead of 30.
    if (FirstVisible) {
        l.FirstTop = l.WhenLinkTop + 32;
        l.FirstNoteTop = l.FirstTop + 24;
        l.WhenHeight = l.FirstNoteTop + 28;
    }
    l.ThenTop = l.WhenTop + l.WhenHeight + 12;
    // Gives 118, the same top the add link has while there are no split rows; the first row takes
    // the link's place.
    l.SplitHostTop = 84 + 26 + 8;
    l.AddSplitVisible = SplitsShown() && SplitRows.size() < kMaxSplitRows;
    l.SplitNoteVisible = !SplitRows.isEmpty();
    if (SplitRows.isEmpty()) {
        l.AddSplitCaption = QStringLiteral("+ Split the amount between accounts");
        l.AddSplitTop = 118;
        // The height is 118 + 28 = 146 with the link and 128 when the link is hidden.
        l.ThenHeight = l.AddSplitVisible ? 146 : 128;
    } else {
        l.AddSplitCaption = QStringLiteral("+ Add a split line");
        // With three split rows the note starts at 118 + 3 row heights + 2, and the link 22 below
        // it. The link's space is kept even when the row limit hides it.
        l.SplitNoteTop = l.SplitHostTop + kRowHeight * static_cast<int>(SplitRows.size()) + 2;
        l.AddSplitTop = l.SplitNoteTop + 22;
        l.ThenHeight = l.AddSplitTop + 28;
    }
    l.TestTop = l.ThenTop + l.ThenHeight + 12;
    l.TestLinkVisible = UseTest && IfRows.size() < kMaxCondRows;
    l.TestLinkTop = 66 + HostHeight(IfRows.size()) + 6;
    // With the test off, the block shrinks to a height of 46 and ElseTop keeps its default.
    if (UseTest) {
        l.ElseTop = l.TestLinkTop + 30;
        l.TestHeight = l.ElseTop + 40;
    } else {
        l.TestHeight = 46;
    }
    l.PreviewTop = l.TestTop + l.TestHeight + 12;
    return l;
}
