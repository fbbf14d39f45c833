/*
 * Turns a session's JSON into suggestion items and holds their decisions until they are uploaded.
 * SetRows, SetChart and SetNames must fill the lookup tables first, because ReadSmartItems uses
 * them to find an item's lines, to match it to the client's own spellings and to tick the
 * confident ones. An item carries the suggestion, sometimes an alternative, and the final values
 * that edits change; the predicates compare these with each other and with the current rule.
 * SetItemDecision marks an item dirty, DecisionsBody collects the dirty ones, and ClearDirty ends
 * the round.
 */
#include "uSmartItems.h"

#include "uSmartCaptions.h"
#include "uSmartChecks.h"

#include "quickbooks/uAccountTypes.h"
#include "rules/uMatchText.h"
#include "rules/uRuleJson.h"
#include "rules/uRuleWording.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

QChar FirstChar(const QString &text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.at(0).toUpper();
}

qint64 ToInt(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    // Whole numbers are tried first because a double cannot hold every 64-bit value. This second
    // try accepts text such as "12.0" or "1e3" and cuts off the fraction; other text gives 0.
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? static_cast<qint64>(d) : 0;
}

Currency ToMoney(const QJsonValue &value)
{
    // A missing or unreadable amount becomes the default Currency instead of failing the whole
    // item.
    return Currency::FromJson(value).value_or(Currency());
}

std::optional<QJsonObject> ObjectIn(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Broken JSON and a JSON array both give nothing; "{}" gives an object without keys, which
    // callers see as present.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

bool SameTrimmedText(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QStringList SmartChartNames(const QList<TChartAcct> &chart)
{
    QStringList names;
    for (const TChartAcct &a : chart) {
        if (!a.Active)
            continue;
        // The list stays sorted without regard to case while it grows, so one binary search finds
        // both the place to insert and a duplicate. Of "Rent" and "rent" the one that comes first
        // in the chart stays.
        const auto at = std::lower_bound(names.begin(), names.end(), a.Name, [](const QString &x, const QString &y) {
            return x.compare(y, Qt::CaseInsensitive) < 0;
        });
        if (at == names.end() || at->compare(a.Name, Qt::CaseInsensitive) != 0)
            names.insert(at, a.Name);
    }
    return names;
}

QString SmartPlural(int n, const char *one, const char *many)
{
    return QString::fromUtf8(n == 1 ? one : many);
}

bool SmartJsonTrue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString t = JsonValueText(value).trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

void SwapSmartAlternative(TSmartItem &item)
{
    // Exchanges the suggestion with the alternative, so a second call restores the first state.
    // The final values are not touched: a caller that wants them to follow must set them again
    // afterwards.
    std::swap(item.Source, item.AltSource);
    std::swap(item.Account, item.AltAccount);
    std::swap(item.NewName, item.AltNewName);
    std::swap(item.NewType, item.AltNewType);
    std::swap(item.NewParent, item.AltNewParent);
    std::swap(item.Reason, item.AltReason);
    std::swap(item.Confidence, item.AltConf);
    item.UsingAlt = !item.UsingAlt;
}

QString SuggestedAccountName(const TSmartItem &item)
{
    // NewName decides whether a new account is suggested. Parent "Utilities" and name "Water" give
    // "Utilities:Water"; without a new name the result is the existing account, which is empty
    // when nothing is suggested.
    if (item.NewName.isEmpty())
        return item.Account;
    return item.NewParent.isEmpty() ? item.NewName : item.NewParent + QLatin1Char(':') + item.NewName;
}

QString NameMatchKey(const QString &name)
{
    // These words are dropped wherever they stand in the name, so a name made only of them, such
    // as "The Company", gives an empty key. Callers must not match on an empty key.
    static const QSet<QString> kDropped = {QStringLiteral("INC"),     QStringLiteral("LLC"),  QStringLiteral("CORP"),
                                           QStringLiteral("CORPORATION"), QStringLiteral("CO"), QStringLiteral("LTD"),
                                           QStringLiteral("COMPANY"), QStringLiteral("THE"),  QStringLiteral("LLP"),
                                           QStringLiteral("PA")};
    // Starts as blanks and receives only ASCII letters, in upper case, and digits, so every other
    // character separates words. "The Home Depot, Inc." becomes "HOME DEPOT", and "A.B. Supply"
    // becomes "A B SUPPLY".
    QString cleaned(name.size(), QLatin1Char(' '));
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            cleaned[i] = QChar(c);
    }
    QStringList words;
    for (const QString &w : cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!kDropped.contains(w))
            words.append(w);
    return words.join(QLatin1Char(' '));
}

QString DefaultNewAccountType(QChar side)
{
    return side == QLatin1Char('P') ? QStringLiteral("Income") : QStringLiteral("Expense");
}

QChar PartyKind(QChar side)
{
    return side == QLatin1Char('P') ? QLatin1Char('C') : QLatin1Char('V');
}

QString SmartSideRulesTable(QChar side)
{
    if (side == QLatin1Char('J'))
        return QStringLiteral("TV_RULES");
    if (side == QLatin1Char('P'))
        return QStringLiteral("TV_DEPOSIT_RULES");
    if (side == QLatin1Char('D'))
        return QStringLiteral("TV_DEBIT_RULES");
    // The letters are compared in upper case only. The empty result for another side is what
    // ValidSmartSide tests, so a new side needs its table here.
    return {};
}

bool ValidSmartSide(QChar side)
{
    return !SmartSideRulesTable(side).isEmpty();
}

// --- the client -------------------------------------------------------------------------------------

void TSmartItems::SetRows(const QList<TSmartRow> &rows)
{
    // The items' RowIdx values are positions in this list, so items read before a call must be
    // read again after it.
    FRows = rows;
    FRowNorm.clear();
    FRowNorm.reserve(rows.size());
    FRowByKey.clear();
    FRowByKey.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // Kept in step with FRows: the same position holds the same line's normalized text.
        FRowNorm.append(NormalizeMatchText(rows[i].Desc));
        FRowByKey.insert(rows[i].Key, i);   // a repeated key: the last line answers
    }
}

void TSmartItems::SetChart(const QList<TChartAcct> &chart, const QStringList &chartNames)
{
    FChartByUpper.clear();
    FChartType.clear();
    for (const QString &name : chartNames)
        FChartByUpper.insert(name.trimmed().toUpper(), name);
    // Inactive accounts are included here, so an item that names one still gets its type. The
    // first account of a name sets the type.
    for (const TChartAcct &a : chart) {
        const QString key = a.Name.trimmed().toUpper();
        if (!FChartType.contains(key))
            FChartType.insert(key, AccountTypeCaption(a.AType));
    }
}

void TSmartItems::SetNames(const QList<TClientName> &names, bool namesOK)
{
    FNames = names;
    FNamesOK = namesOK;
    FNameKinds.clear();
    FNameByUpper.clear();
    FNameByMatchKey.clear();
    for (const TClientName &n : names) {
        const QString upper = n.Name.trimmed().toUpper();
        // When two entries share a name apart from case and outer blanks, the first sets both kind
        // and spelling, so the two tables agree.
        if (!FNameKinds.contains(upper)) {
            FNameKinds.insert(upper, n.Kind);
            FNameByUpper.insert(upper, n.Name.trimmed());
        }
        // The looser key lets MatchItem find "Home Depot" for "The Home Depot, Inc."; here too the
        // first name with a key keeps it.
        const QString key = NameMatchKey(n.Name);
        if (!key.isEmpty() && !FNameByMatchKey.contains(key))
            FNameByMatchKey.insert(key, n.Name.trimmed());
    }
}

QString TSmartItems::ChartSpelling(const QString &name) const
{
    // Empty when the chart has no such name, which callers use as the test for an unknown account.
    return FChartByUpper.value(name.trimmed().toUpper());
}

QString TSmartItems::NameSpelling(const QString &name) const
{
    return FNameByUpper.value(name.trimmed().toUpper());
}

// --- reading ----------------------------------------------------------------------------------------

TSmartItem TSmartItems::ReadItem(const QJsonObject &o) const
{
    auto text = [&o](const char *name) { return JsonValueText(o.value(QLatin1String(name))); };
    TSmartItem it;
    it.ID = ToInt(text("ID"));
    it.Seq = static_cast<int>(ToInt(text("SEQ")));
    it.GroupKey = text("GROUP_KEY");
    it.Caption = text("LABEL");
    if (it.Caption.isEmpty())
        it.Caption = it.GroupKey;
    it.RowKeys = ParseStringArray(text("ROWS_JSON"));
    it.NRows = static_cast<int>(ToInt(text("N_ROWS")));
    it.TotalAbs = ToMoney(o.value(QLatin1String("TOTAL_ABS")));
    it.Side = FirstChar(text("SIDE"), QLatin1Char('D'));
    it.Source = text("SOURCE");
    it.Account = text("ACCOUNT");
    it.NewName = text("NEW_NAME");
    it.NewType = text("NEW_TYPE");
    it.NewParent = text("NEW_PARENT");
    it.Keyword = text("KEYWORD").trimmed();
    it.Entity = text("ENTITY");
    it.Confidence = FirstChar(text("CONFIDENCE"), QLatin1Char('L'));
    it.Reason = text("REASON");
    it.CurAccount = text("CURRENT_ACCOUNT");
    it.CurTable = text("CURRENT_TABLE");
    it.CurRuleID = ToInt(text("CURRENT_RULE_ID"));
    it.FirmClients = static_cast<int>(ToInt(text("FIRM_CLIENTS")));
    it.Samples = ParseStringArray(text("SAMPLES"));
    const QString alt = text("ALT_STATE");
    it.AltState = alt.isEmpty() ? QChar() : alt.at(0).toUpper();
    // The alternative's fields are filled only in state 'D'; in other states they keep their
    // defaults.
    if (it.AltState == QLatin1Char('D')) {
        it.AltSource = text("ALT_SOURCE");
        if (it.AltSource.isEmpty())
            it.AltSource = QStringLiteral("AI");
        it.AltAccount = text("ALT_ACCOUNT");
        it.AltNewName = text("ALT_NEW_NAME");
        it.AltNewType = text("ALT_NEW_TYPE");
        it.AltNewParent = text("ALT_NEW_PARENT");
        it.AltConf = FirstChar(text("ALT_CONFIDENCE"), QLatin1Char('M'));
        it.AltReason = text("ALT_REASON");
    }

    // the lines of the item, and the keyword as they write it
    QStringList texts;
    for (const QString &key : it.RowKeys) {
        const int r = RowIndex(key);
        // A key without a loaded line is skipped, so RowIdx can be shorter than RowKeys or empty.
        // HasKeywordRule depends on that difference.
        if (r < 0)
            continue;
        it.RowIdx.push_back(r);
        texts.append(FRows[r].Desc);
    }
    texts += it.Samples;
    // Done before the keyword is copied to FinKeyword, so both have the same spelling and the item
    // does not count as edited. The test for empty texts keeps the last argument from becoming -1.
    if (!it.Keyword.isEmpty() && !texts.isEmpty())
        it.Keyword = KeywordAsWritten(it.Keyword, texts, texts.size() - 1);

    // An alternative with neither an account nor a new name offers nothing to choose, so its state
    // is cleared before the swap below can put it in use.
    if (it.AltState == QLatin1Char('D') && it.AltAccount.isEmpty() && it.AltNewName.isEmpty())
        it.AltState = QChar();
    const QString finalJson = text("FINAL_JSON");
    // The swap must come before the final values are set, because they start from the suggestion
    // in use. DecisionsBody writes this key only for an item that uses its alternative.
    if (it.AltState == QLatin1Char('D') && finalJson.contains(QLatin1String("\"alt\":true")))
        SwapSmartAlternative(it);

    if (const auto split = ObjectIn(text("SPLIT_JSON"))) {
        const QString op = JsonValueText(split->value(QLatin1String("op")));
        it.SplitOp = op.isEmpty() ? QStringLiteral("gt") : op;
        it.SplitV = ToMoney(split->value(QLatin1String("v")));
        it.SplitThen = JsonValueText(split->value(QLatin1String("then")));
        it.SplitElse = JsonValueText(split->value(QLatin1String("else")));
        // A split counts only with an amount above zero and an account on both sides; otherwise
        // the item is treated as a plain suggestion.
        it.HasSplit = it.SplitV > Currency() && !it.SplitThen.isEmpty() && !it.SplitElse.isEmpty();
    }

    // The final values start as the suggestion and are replaced further down by what was saved.
    it.FinKeyword = it.Keyword;
    it.FinEntity = it.Entity;
    if (!it.NewName.isEmpty()) {
        it.FinIsNew = true;
        it.FinAccount = SuggestedAccountName(it);
        it.FinType = AccountTypeKey(it.NewType);
        if (it.FinType.isEmpty())
            it.FinType = QStringLiteral("Expense");
    } else {
        it.FinAccount = it.Account;
    }

    const QString decision = text("DECISION");
    const bool decided = !decision.isEmpty() && QStringLiteral("ACS").contains(decision.at(0));
    // Any other letter leaves Decision null, which means undecided and lets AutoTickConfident
    // consider the item.
    if (decided)
        it.Decision = decision.at(0);
    // Saved values are also read for an undecided item, so edits made without a tick survive a
    // reload.
    if (decided || !finalJson.isEmpty()) {
        if (const auto fin = ObjectIn(finalJson)) {
            auto str = [&fin](const char *name, const QString &fallback) {
                const QJsonValue v = fin->value(QLatin1String(name));
                // Only a missing or null key falls back. An empty string is kept, so a keyword the
                // user cleared stays cleared.
                return v.isUndefined() || v.isNull() ? fallback : JsonValueText(v);
            };
            auto flag = [&fin](const char *name, bool fallback) {
                const QJsonValue v = fin->value(QLatin1String(name));
                return v.isUndefined() || v.isNull() ? fallback : SmartJsonTrue(v);
            };
            it.FinAccount = str("acc", it.FinAccount);
            it.FinIsNew = flag("new", it.FinIsNew);
            it.FinType = str("type", it.FinType);
            it.FinKeyword = str("keyword", it.FinKeyword);
            it.FinEntity = str("entity", it.FinEntity);
            it.FinEntityNew = flag("entity_new", false);
        }
    }
    return it;
}

void TSmartItems::ReadSmartItems(const QJsonObject &session)
{
    // The old items go first, so a session without an items array leaves an empty list. The
    // generation number rises in that case too.
    Items.clear();
    ++FGeneration;
    const QJsonValue items = session.value(QLatin1String("items"));
    if (!items.isArray())
        return;
    const QJsonArray array = items.toArray();
    Items.reserve(array.size());
    for (const QJsonValue &v : array)
        if (v.isObject())
            Items.append(ReadItem(v.toObject()));
    // Matching must come before ticking: the tick checks the final values for problems and
    // compares them with the suggestion, and matching can change both.
    MatchItemsToClient();
    AutoTickConfident();
}

// --- predicates ---------------------------------------------------------------------------------------

bool TSmartItems::HasKeywordRule(const TSmartItem &item) const
{
    if (item.CurRuleID <= 0 || item.CurTable.isEmpty() ||
        item.CurTable.compare(QLatin1String("TV_ADV_RULES"), Qt::CaseInsensitive) == 0)
        return false;
    // For this kind the rule counts without a look at the lines; the other kinds need the checks
    // below.
    if (Kind == skSecond)
        return true;
    if (item.RowIdx.empty())
        return false;
    // One white line is enough to say no, even when the item names a rule.
    for (int r : item.RowIdx)
        if (FRows[r].White)
            return false;
    return true;
}

bool TSmartItems::SameAsRule(const TSmartItem &item) const
{
    if (!HasKeywordRule(item) || item.HasSplit)
        return false;
    // An empty final account counts as leaving the rule as it is, so it gives the same answer as
    // naming the rule's own account.
    const QString fin = item.FinAccount.trimmed();
    return fin.isEmpty() || SameTrimmedText(fin, item.CurAccount);
}

bool TSmartItems::IsCheckRuleItem(const TSmartItem &item) const
{
    return item.Reason.trimmed().startsWith(QLatin1String("Check this rule"), Qt::CaseInsensitive) &&
           item.FinAccount.trimmed().isEmpty() && !item.HasSplit;
}

bool TSmartItems::ItemEdited(const TSmartItem &item) const
{
    if (item.HasSplit)
        return false;
    if (!SameTrimmedText(item.FinAccount, SuggestedAccountName(item)))
        return true;
    // With a keyword rule only a changed account counts as an edit; keyword and party are compared
    // just for items without one.
    if (HasKeywordRule(item))
        return false;
    return !SameTrimmedText(item.FinKeyword, item.Keyword) || !SameTrimmedText(item.FinEntity, item.Entity);
}

QChar TSmartItems::CompareState(const TSmartItem &item) const
{
    // Answers 'D' for different, 'N' for no suggestion and 'S' for the same account as today. It
    // looks at the suggestion, not at the final values, so edits do not change the answer.
    if (item.HasSplit)
        return QLatin1Char('D');
    const QString suggested = SuggestedAccountName(item);
    if (suggested.isEmpty())
        return QLatin1Char('N');
    return SameTrimmedText(suggested, item.CurAccount) ? QLatin1Char('S') : QLatin1Char('D');
}

QString TSmartItems::ChartTypeOf(const QString &name) const
{
    const QString key = name.trimmed().toUpper();
    return key.isEmpty() ? QString() : FChartType.value(key);
}

QString TSmartItems::AccountWithType(const QString &name) const
{
    const QString type = ChartTypeOf(name);
    return type.isEmpty() ? name : name + QStringLiteral(" (") + type + QLatin1Char(')');
}

QString TSmartItems::ItemTypeCaption(const TSmartItem &item) const
{
    // The split stands until the user picks an account other than its first one. From then on the
    // caption follows the final account alone.
    const bool splitStands = item.HasSplit && (item.FinAccount.isEmpty() || item.FinAccount == item.SplitThen);
    if (!splitStands)
        return item.FinIsNew ? AccountTypeCaption(item.FinType) : ChartTypeOf(item.FinAccount);
    // With "Expense" and "Income" the result is "Expense, Income"; equal types appear once, and an
    // unknown type leaves the other alone.
    const QString a = ChartTypeOf(item.SplitThen);
    const QString b = ChartTypeOf(item.SplitElse);
    if (a.isEmpty())
        return b;
    if (b.isEmpty() || a.compare(b, Qt::CaseInsensitive) == 0)
        return a;
    return a + QStringLiteral(", ") + b;
}

// --- decisions ----------------------------------------------------------------------------------------

void TSmartItems::SetItemDecision(int index, QChar letter)
{
    if (index < 0 || index >= Items.size())
        return;
    TSmartItem &it = Items[index];
    // An accept turns into 'C' when a final value differs from the suggestion. The comparison is
    // exact, unlike ItemEdited: "Rent" against a suggested "rent" already gives 'C'.
    if (letter == QLatin1Char('A') &&
        (it.FinAccount != SuggestedAccountName(it) || it.FinKeyword != it.Keyword || it.FinEntity != it.Entity))
        letter = QLatin1Char('C');
    it.Decision = letter;
    // Set even when the letter stays the same, so edited final values are uploaded again.
    it.Dirty = true;
    if (OnChanged)
        OnChanged();
}

void TSmartItems::MatchItem(TSmartItem &it) const
{
    const QString spelled = ChartSpelling(it.FinAccount);
    if (!spelled.isEmpty())
        it.FinAccount = spelled;
    // Without a usable name list nobody can tell whether the party is new, so it is not marked as
    // new.
    if (!FNamesOK) {
        it.FinEntityNew = false;
        return;
    }
    if (it.FinEntity.trimmed().isEmpty())
        return;
    if (FNameKinds.contains(it.FinEntity.trimmed().toUpper())) {
        it.FinEntity = NameSpelling(it.FinEntity);
        it.FinEntityNew = false;
        return;
    }
    const bool undecided = it.Decision.isNull();
    // The loose match applies only while the item is undecided and still has the suggested party,
    // so a party the user typed or decided on is not replaced.
    if (undecided && SameTrimmedText(it.FinEntity, it.Entity)) {
        const QString key = NameMatchKey(it.FinEntity);
        if (!key.isEmpty() && FNameByMatchKey.contains(key)) {
            it.FinEntity = FNameByMatchKey.value(key);
            // The suggestion takes the client's spelling too; otherwise the match itself would
            // count as an edit and turn an accept into 'C'.
            it.Entity = it.FinEntity;
        }
    }
    it.FinEntityNew = NameSpelling(it.FinEntity).isEmpty();
    const QString caption = it.Caption.trimmed();
    // A new party name over 41 characters gives way to the caption when that fits. A name of 50
    // characters with a caption of 20 becomes the caption, which is then looked up, as the client
    // may already have it. Entity keeps the long name, so a later accept is saved as 'C'.
    if (it.FinEntityNew && !IsQBO && it.FinEntity.trimmed().size() > 41 && undecided && !caption.isEmpty() &&
        caption.size() <= 41) {
        it.FinEntity = caption;
        const QString known = NameSpelling(caption);
        it.FinEntityNew = known.isEmpty();
        if (!known.isEmpty())
            it.FinEntity = known;
    }
}

void TSmartItems::MatchItemsToClient()
{
    for (TSmartItem &it : Items)
        MatchItem(it);
}

void TSmartItems::AutoTickConfident()
{
    for (int i = 0; i < Items.size(); ++i) {
        TSmartItem &it = Items[i];
        // Ticks only undecided items of high confidence that suggest an account, have no
        // alternative on offer or in use, and would not change an existing keyword rule.
        if (!it.Decision.isNull() || it.Confidence != QLatin1Char('H') || it.AltState == QLatin1Char('D') ||
            it.UsingAlt || (it.Account.isEmpty() && it.NewName.isEmpty()) || HasKeywordRule(it))
            continue;
        // A keyword in which a month is found is left for the user to decide, as is an item with a
        // problem.
        if (!ItemProblem(*this, it).isEmpty() || !FindMonthInKeyword(it.FinKeyword).isEmpty())
            continue;
        if (it.FinIsNew && AccountTypeKey(it.FinType).isEmpty())
            it.FinType = DefaultNewAccountType(it.Side);
        // Goes through the common path, so each tick marks its item dirty, calls OnChanged and may
        // be stored as 'C' when matching changed a final value.
        SetItemDecision(i, QLatin1Char('A'));
    }
}

void TSmartItems::ReadExistingRule(TSmartItem &item)
{
    if (item.ExistRead || item.CurRuleID == 0 || item.CurTable.isEmpty())
        return;
    // Set before the read, so each item is tried at most once, whatever the read finds.
    item.ExistRead = true;
    if (ReadRule)
        ReadRule(item);
}

void TSmartItems::ReadExistingRules()
{
    for (TSmartItem &it : Items)
        ReadExistingRule(it);
}

QJsonArray TSmartItems::DecisionsBody() const
{
    QJsonArray out;
    for (const TSmartItem &it : Items) {
        if (!it.Dirty)
            continue;
        // All final values are sent, not just the changed ones, under the same key names that
        // ReadItem looks up.
        QJsonObject fin{{QStringLiteral("acc"), it.FinAccount},
                        {QStringLiteral("new"), it.FinIsNew},
                        {QStringLiteral("type"), it.FinType},
                        {QStringLiteral("keyword"), it.FinKeyword},
                        {QStringLiteral("entity"), it.FinEntity},
                        {QStringLiteral("entity_new"), it.FinEntityNew}};
        if (it.UsingAlt)
            fin.insert(QStringLiteral("alt"), true);
        out.append(QJsonObject{{QStringLiteral("id"), it.ID},
                               {QStringLiteral("decision"),
                                it.Decision.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString(it.Decision))},
                               {QStringLiteral("final"), fin}});
    }
    return out;
}

void TSmartItems::ClearDirty()
{
    // Clears the mark on all items, not only on those in the last body. An item changed between
    // DecisionsBody and this call would lose its mark unsent, so call it before further edits.
    for (TSmartItem &it : Items)
        it.Dirty = false;
}

bool TSmartItems::AnyDirty() const
{
    for (const TSmartItem &it : Items)
        if (it.Dirty)
            return true;
    return false;
}
