/*
 * Turns the JSON text of a rule definition into a rule and back, and builds conditions and whole
 * rules from keywords. Reading goes from the text to a JSON object, then through the condition
 * lists to the two actions, and stops at the first condition that does not read. Writing builds
 * the text piece by piece through TOrderedJson, so the order of the members is fixed by the order
 * of the calls. Both directions share the two name tables, whose positions double as enum values.
 * A condition carries its text twice, as written (Text) and trimmed and upper-cased (UText), and
 * the code that makes a condition must fill both because the matcher reads UText.
 */
#include "uRuleDef.h"

#include "uMatchText.h"
#include "uRuleJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>

namespace {

// The position of a name is the numeric value of its TCondField: CondFieldName indexes with the
// enum and ParseCond casts the index back. A new field must take the same place here as in the
// enum, or definitions would be read as another field.
const std::array<QLatin1String, 5> FieldNames = {
    QLatin1String("desc"), QLatin1String("amount"), QLatin1String("dir"), QLatin1String("bank"),
    QLatin1String("check")};

// Same rule as FieldNames, with TCondOp. "eq" to "between" stand at 6 to 11 without a gap, which
// IsAmountOp relies on.
const std::array<QLatin1String, 13> OpNames = {
    QLatin1String("contains"), QLatin1String("not_contains"), QLatin1String("starts"),
    QLatin1String("ends"), QLatin1String("equals"), QLatin1String("word"), QLatin1String("eq"),
    QLatin1String("gt"), QLatin1String("gte"), QLatin1String("lt"), QLatin1String("lte"),
    QLatin1String("between"), QLatin1String("is")};

// A range test, so it holds only while no text operator is placed between coEq and coBetween in
// the enum.
bool IsAmountOp(TCondOp op) { return op >= TCondOp::coEq && op <= TCondOp::coBetween; }

QString MemberText(const QJsonObject &object, QLatin1String name)
{
    return JsonValueText(object.value(name));
}

// Only "any" selects the any-join. A missing member or an unknown word gives "all", the stricter
// reading.
bool ReadJoinAll(const QJsonObject &object, QLatin1String name)
{
    return MemberText(object, name).compare(QLatin1String("any"), Qt::CaseInsensitive) != 0;
}

// Reads a list of condition objects; false with the first condition's message.
bool ReadConds(const QJsonValue &value, QList<TRuleCond> &conds, QString &error)
{
    // A missing or non-array list counts as an empty one and is no error here. ParseRuleDef itself
    // insists on at least one when-condition, while the if-list may stay empty.
    if (!value.isArray())
        return true;
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        // Items that are not objects are skipped, whereas an object that does not read fails the
        // whole list. The conditions read before it stay in conds, so a caller must look at the
        // result before using them.
        if (!item.isObject())
            continue;
        TRuleCond cond;
        if (!ParseCond(item.toObject(), cond, error))
            return false;
        conds << cond;
    }
    return true;
}

// Writes only the members that the condition's field uses, so leftovers in the other members of
// the struct never reach the stored text.
QString CondJsonText(const TRuleCond &cond)
{
    TOrderedJson out;
    out.AddText(QStringLiteral("f"), CondFieldName(cond.Field));
    switch (cond.Field) {
    case TCondField::cfAmount:
        out.AddText(QStringLiteral("op"), CondOpName(cond.Op));
        // Add puts the number in as raw JSON and AddText would quote it; amounts are written as
        // numbers.
        out.Add(QStringLiteral("v"), QString::fromLatin1(cond.Num.ToJson()));
        if (cond.Op == TCondOp::coBetween)
            out.Add(QStringLiteral("v2"), QString::fromLatin1(cond.Num2.ToJson()));
        break;
    case TCondField::cfDir:
        out.AddText(QStringLiteral("v"), cond.Flag ? QStringLiteral("out") : QStringLiteral("in"));
        break;
    case TCondField::cfCheck:
        out.AddBool(QStringLiteral("v"), cond.Flag);
        break;
    case TCondField::cfDesc:
    case TCondField::cfBank:
        out.AddText(QStringLiteral("op"), CondOpName(cond.Op));
        out.AddText(QStringLiteral("v"), cond.Text.trimmed());
        // Written only when set; ParseCond looks for "ws" only on a description condition with
        // "contains", the same case as here.
        if (cond.Field == TCondField::cfDesc && cond.Op == TCondOp::coContains && cond.WordStart)
            out.AddBool(QStringLiteral("ws"), true);
        if (cond.Field == TCondField::cfDesc && !cond.Alts.isEmpty()) {
            QStringList quoted;
            for (const QString &alt : cond.Alts)
                quoted << JsonQuoted(alt);
            out.Add(QStringLiteral("alt"), QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']'));
        }
        break;
    }
    return out.Text();
}

QString ActionJsonText(const TRuleAction &action)
{
    QStringList splits;
    for (const TSplitLine &split : action.Splits) {
        TOrderedJson s;
        s.AddText(QStringLiteral("acc"), split.Account);
        s.AddText(QStringLiteral("ent"), split.Entity);
        // A split carries either "pct" or "amt", never both, because ParseAction decides the kind
        // by whether "pct" is there.
        if (split.IsPct)
            s.Add(QStringLiteral("pct"), JsonNumberText(split.Pct));
        else
            s.Add(QStringLiteral("amt"), QString::fromLatin1(split.Amt.ToJson()));
        splits << s.Text();
    }
    TOrderedJson out;
    out.AddText(QStringLiteral("acc"), action.Account);
    out.AddText(QStringLiteral("ent"), action.Entity);
    // A blank entity is written as "noent" true even when the flag is off, which agrees with how
    // ParseAction derives NoEntity.
    out.AddBool(QStringLiteral("noent"), action.NoEntity || action.Entity.trimmed().isEmpty());
    out.Add(QStringLiteral("split"), QLatin1Char('[') + splits.join(QLatin1Char(',')) + QLatin1Char(']'));
    return out.Text();
}

QString CondListJsonText(const QList<TRuleCond> &conds)
{
    QStringList items;
    for (const TRuleCond &cond : conds)
        items << CondJsonText(cond);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QJsonObject ObjectFromText(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString NormalizedTrimmed(const QString &text) { return NormalizeMatchText(text.trimmed()); }

} // namespace

QString CondFieldName(TCondField field)
{
    return FieldNames[static_cast<size_t>(field)];
}

QString CondOpName(TCondOp op)
{
    return OpNames[static_cast<size_t>(op)];
}

bool ParseRuleDef(const QString &text, TAdvRule &rule)
{
    // Everything the definition decides is reset first, so a rule object used again keeps nothing
    // of its earlier definition. Side, Priority, Origin and the like are not touched:
    // TRuleSet::LoadAdvanced fills them before it calls this.
    rule.Valid = false;
    rule.Error.clear();
    rule.WhenC.clear();
    rule.IfC.clear();
    rule.ThenA = TRuleAction();
    rule.ElseA = TRuleAction();
    rule.MatchAll = true;
    rule.TestAll = true;
    rule.First = false;

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        rule.Error = QStringLiteral("the rule could not be read");
        return false;
    }
    const QJsonObject def = doc.object();
    rule.MatchAll = ReadJoinAll(def, QLatin1String("match"));
    rule.TestAll = ReadJoinAll(def, QLatin1String("test"));
    rule.First = JsonFlag(def.value(QLatin1String("first")), false);

    // The || stops at the first failing list, so Error keeps the message of the earliest bad
    // condition. Valid is still false from the reset, and both actions stay empty.
    if (!ReadConds(def.value(QLatin1String("when")), rule.WhenC, rule.Error)
        || !ReadConds(def.value(QLatin1String("if")), rule.IfC, rule.Error))
        return false;
    rule.ThenA = ParseAction(def.value(QLatin1String("then")));
    rule.ElseA = ParseAction(def.value(QLatin1String("else")));

    // The missing condition is reported before the missing account when both apply. An absent
    // otherwise action is no error, since the matcher then simply goes on to the next rule.
    if (rule.WhenC.isEmpty())
        rule.Error = QStringLiteral("the rule has no condition");
    else if (!rule.ThenA.Present)
        rule.Error = QStringLiteral("the rule has no account");
    rule.Valid = rule.Error.isEmpty();
    return rule.Valid;
}

QString BuildRuleDef(const TAdvRule &rule)
{
    const auto joinName = [](bool all) { return all ? QStringLiteral("all") : QStringLiteral("any"); };
    TOrderedJson out;
    out.Add(QStringLiteral("v"), QStringLiteral("1"));
    out.AddText(QStringLiteral("match"), joinName(rule.MatchAll));
    out.Add(QStringLiteral("when"), CondListJsonText(rule.WhenC));
    out.AddText(QStringLiteral("test"), joinName(rule.TestAll));
    out.Add(QStringLiteral("if"), CondListJsonText(rule.IfC));
    out.Add(QStringLiteral("then"), ActionJsonText(rule.ThenA));
    // A null reads back through ParseAction as an empty action with Present false, so a rule
    // without an otherwise action survives writing and reading.
    out.Add(QStringLiteral("else"),
            rule.ElseA.Present ? ActionJsonText(rule.ElseA) : QStringLiteral("null"));
    if (rule.First)
        out.AddBool(QStringLiteral("first"), true);
    return out.Text();
}

bool ParseCond(const QJsonObject &object, TRuleCond &cond, QString &error)
{
    cond = TRuleCond();
    error.clear();

    const QString fieldText = MemberText(object, QLatin1String("f"));
    const auto field = std::find_if(FieldNames.begin(), FieldNames.end(), [&](QLatin1String name) {
        return fieldText.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (field == FieldNames.end()) {
        error = QStringLiteral("unknown condition field \"%1\"").arg(fieldText);
        return false;
    }
    cond.Field = static_cast<TCondField>(field - FieldNames.begin());

    const QString opText = MemberText(object, QLatin1String("op"));
    const auto op = std::find_if(OpNames.begin(), OpNames.end(), [&](QLatin1String name) {
        return opText.compare(name, Qt::CaseInsensitive) == 0;
    });
    // A known operator name is taken for any field; only the amount case below checks that it
    // suits. Without one, direction and check conditions get coIs and bank conditions coEquals, as
    // their short form {"f":"dir","v":"out"} needs. Description and amount conditions have no
    // default and fail.
    if (op != OpNames.end()) {
        cond.Op = static_cast<TCondOp>(op - OpNames.begin());
    } else if (cond.Field == TCondField::cfDir || cond.Field == TCondField::cfCheck) {
        cond.Op = TCondOp::coIs;
    } else if (cond.Field == TCondField::cfBank) {
        cond.Op = TCondOp::coEquals;
    } else {
        error = QStringLiteral("unknown condition \"%1\"").arg(opText);
        return false;
    }

    const QJsonValue v = object.value(QLatin1String("v"));
    switch (cond.Field) {
    case TCondField::cfAmount:
        // The two bounds are stored as given, without sorting, because the matcher takes the
        // smaller as the lower one: "v":100 with "v2":50 passes the same amounts as 50 with 100.
        cond.Num = JsonAbsCents(v);
        cond.Num2 = JsonAbsCents(object.value(QLatin1String("v2")));
        // Catches a text operator on an amount, such as "contains". A name that is in no table was
        // already refused above with another message.
        if (!IsAmountOp(cond.Op)) {
            error = QStringLiteral("not an amount condition");
            return false;
        }
        break;
    case TCondField::cfDir:
        // Money out needs the word "out" in any case or a JSON true. Everything else, a missing
        // "v" included, means money in.
        cond.Flag = (v.isString() && v.toString().compare(QLatin1String("out"), Qt::CaseInsensitive) == 0)
            || (v.isBool() && v.toBool());
        cond.Text = cond.Flag ? QStringLiteral("out") : QStringLiteral("in");
        cond.UText = UpperAZ(cond.Text);
        break;
    case TCondField::cfCheck:
        cond.Flag = JsonFlag(v, true);
        break;
    case TCondField::cfDesc:
    case TCondField::cfBank:
        cond.Text = JsonValueText(v);
        cond.UText = UpperAZ(cond.Text.trimmed());
        // The matcher looks at UText before any alternative, so a description condition cannot
        // live on its alternatives alone. A bank condition may have an empty text: with "equals"
        // it passes for a line whose bank account is blank.
        if (cond.Field == TCondField::cfDesc && cond.UText.isEmpty()) {
            error = QStringLiteral("a description condition needs a text");
            return false;
        }
        if (cond.Field == TCondField::cfDesc && cond.Op == TCondOp::coContains)
            cond.WordStart = JsonFlag(object.value(QLatin1String("ws")), false);
        // The alternatives come after Text and UText are set, because AddCondAlt compares each new
        // word with both.
        if (cond.Field == TCondField::cfDesc) {
            const QJsonValue alts = object.value(QLatin1String("alt"));
            if (alts.isArray()) {
                const QJsonArray items = alts.toArray();
                for (const QJsonValue &alt : items)
                    AddCondAlt(cond, JsonValueText(alt));
            }
        }
        break;
    }
    return true;
}

TRuleAction ParseAction(const QJsonValue &value)
{
    TRuleAction action;
    if (!value.isObject())
        return action;
    const QJsonObject object = value.toObject();
    action.Account = MemberText(object, QLatin1String("acc")).trimmed();
    action.Entity = MemberText(object, QLatin1String("ent")).trimmed();
    // An action can keep its entity text and still have NoEntity set. Readers must ask the flag
    // too, as the matcher does when it fills EntityEmpty.
    action.NoEntity = action.Entity.isEmpty() || JsonFlag(object.value(QLatin1String("noent")), false);
    // The account alone makes an action present; one that has only splits or an entity counts as
    // missing.
    action.Present = !action.Account.isEmpty();
    const QJsonValue splits = object.value(QLatin1String("split"));
    if (!splits.isArray())
        return action;
    const QJsonArray items = splits.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject s = item.toObject();
        TSplitLine split;
        split.Account = MemberText(s, QLatin1String("acc")).trimmed();
        split.Entity = MemberText(s, QLatin1String("ent")).trimmed();
        // The mere presence of "pct" makes the split a percentage, and an "amt" beside it is
        // ignored. Each share is limited on its own, so 150 becomes 100 and -5 becomes 0.
        if (s.contains(QLatin1String("pct"))) {
            split.IsPct = true;
            split.Pct = std::clamp(JsonNumber(s.value(QLatin1String("pct"))), 0.0, 100.0);
        } else {
            split.Amt = JsonAbsCents(s.value(QLatin1String("amt")));
        }
        // A split without an account is dropped silently and the remaining ones are kept in order.
        if (!split.Account.isEmpty())
            action.Splits << split;
    }
    return action;
}

// Goes through the written text rather than building the object separately, so it shows exactly
// what BuildRuleDef stores for the condition.
QJsonObject CondToJson(const TRuleCond &cond)
{
    return ObjectFromText(CondJsonText(cond));
}

QJsonObject ActionToJson(const TRuleAction &action)
{
    return ObjectFromText(ActionJsonText(action));
}

TRuleCond MakeRuleCond(TCondField field, TCondOp op, const QString &text, Currency num,
                       Currency num2, bool flag)
{
    TRuleCond cond;
    cond.Field = field;
    cond.Op = op;
    cond.Text = text;
    cond.UText = UpperAZ(text.trimmed());
    cond.Num = num;
    cond.Num2 = num2;
    cond.Flag = flag;
    return cond;
}

void AddCondAlt(TRuleCond &cond, const QString &word)
{
    const QString trimmed = word.trimmed();
    const QString w = NormalizeMatchText(trimmed);
    // Both forms of the main word are compared, since the matcher takes its first word from UText
    // while CondWords starts from Text.
    if (w.isEmpty() || w == NormalizedTrimmed(cond.Text) || w == NormalizeMatchText(cond.UText))
        return;
    for (const QString &alt : std::as_const(cond.Alts)) {
        if (w == NormalizedTrimmed(alt))
            return;
    }
    // Stored trimmed but otherwise as typed. The normalised form serves only for the comparison,
    // so the definition keeps the user's spelling.
    cond.Alts << trimmed;
}

// Keeps two lists in step: the words as written for the result and their normalised forms to find
// repeats. The first spelling met wins.
QStringList CondWords(const TRuleCond &cond)
{
    QStringList words;
    QStringList taken;   // normalised forms of the words so far
    const QString first = cond.Text.trimmed();
    if (!first.isEmpty()) {
        words << first;
        taken << NormalizeMatchText(first);
    }
    for (const QString &alt : cond.Alts) {
        const QString trimmed = alt.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString normalized = NormalizeMatchText(trimmed);
        if (taken.contains(normalized))
            continue;
        words << trimmed;
        taken << normalized;
    }
    return words;
}

// Compares the upper-cased texts exactly rather than their normalised forms, so it can return two
// words that CondWords would count as one.
QStringList CondUpperWords(const TRuleCond &cond)
{
    QStringList words;
    if (!cond.UText.isEmpty())
        words << cond.UText;
    for (const QString &alt : cond.Alts) {
        const QString upper = UpperAZ(alt.trimmed());
        if (!upper.isEmpty() && !words.contains(upper))
            words << upper;
    }
    return words;
}

TAdvRule NewKeywordAdvRule(TRuleSide side, const QString &keyword)
{
    TAdvRule rule;
    rule.Side = side;
    rule.Active = true;
    // The same priority that LoadAdvanced gives a row whose PRIORITY is null.
    rule.Priority = 100;
    rule.Origin = QLatin1Char('M');
    rule.MatchAll = true;
    rule.TestAll = true;
    rule.Keyword = keyword.trimmed();
    if (!rule.Keyword.isEmpty()) {
        TRuleCond cond = MakeRuleCond(TCondField::cfDesc, TCondOp::coContains, rule.Keyword);
        // With this flag the matcher wants no ASCII letter or digit right before the word: SHELL
        // is found in "THE SHELL 12" but not in "NUTSHELL".
        cond.WordStart = true;
        rule.WhenC << cond;
    }
    // Valid here only means that there is a keyword. The actions are still empty, so the caller
    // must set an account before the definition is stored, or ParseRuleDef will refuse it with
    // "the rule has no account".
    rule.Valid = !rule.Keyword.isEmpty();
    return rule;
}

TAdvRule NewFirstKeywordAdvRule(TRuleSide side, const QStringList &spellings, const QString &name,
                                const QString &partyName, const QString &account)
{
    // value(0) gives an empty text for an empty list, which leads to a rule without conditions
    // instead of an access out of range.
    TAdvRule rule = NewKeywordAdvRule(side, spellings.value(0));
    // A blank first spelling leaves WhenC empty, so WhenC[0] exists only behind this test. The
    // later spellings are then not used either.
    if (!rule.WhenC.isEmpty()) {
        for (qsizetype i = 1; i < spellings.size(); ++i)
            AddCondAlt(rule.WhenC[0], spellings[i]);
    }
    rule.Name = name.trimmed().isEmpty() ? rule.Keyword : name.trimmed();
    rule.ThenA.Account = account.trimmed();
    rule.ThenA.Entity = partyName.trimmed();
    // Present and NoEntity are derived from the trimmed texts just as ParseAction derives them, so
    // the rule means the same before it is stored and after it is read back.
    rule.ThenA.Present = !rule.ThenA.Account.isEmpty();
    rule.ThenA.NoEntity = rule.ThenA.Entity.isEmpty();
    rule.Origin = QLatin1Char('Q');
    rule.First = true;
    // Replaces the looser result of NewKeywordAdvRule: now the account is required as well, which
    // matters because AddAdvanced ignores rules that are not valid.
    rule.Valid = !rule.Keyword.isEmpty() && rule.ThenA.Present;
    return rule;
}
