/*
 * Turns a rule change, given as a text and a facts string, into an activity entry and, when a firm
 * key is set, a server log line. FactItems splits the facts for both: ParseRuleFacts builds the
 * JSON of the activity entry and MaskedRuleFacts the text for the server. The other half turns the
 * error of a refused QuickBooks creation into a message with advice for the user, and logs it.
 */
#include "uRuleChangeLog.h"

#include "uRuleJson.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"

#include <QList>

#include <utility>

namespace {

struct TFactItem
{
    QString Key;
    QString Value;
    bool Flag = false;
};

QList<TFactItem> FactItems(const QString &facts)
{
    QList<TFactItem> items;
    // "client=12 ACME; word=a=b; active" gives client "12 ACME", word "a=b" and the flag active,
    // because the first "=" splits and a part without one is a flag. A ";" inside a value would
    // end the value there.
    for (const QString &part : facts.split(QLatin1Char(';'))) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            items.append(TFactItem{item, {}, true});
        else
            items.append(TFactItem{item.left(eq).trimmed(), item.mid(eq + 1).trimmed(), false});
    }
    return items;
}

// The comparison minds case, so the caller lower-cases the text and the word is written in lower
// case.
bool Contains(const QString &lower, const char *word)
{
    return lower.contains(QLatin1String(word));
}

bool HasFirmKey()
{
    return !BridgeConfig().ApiKey.trimmed().isEmpty();
}

// "12 ACME Corp" gives 12 and "ACME Corp"; "12" gives 12 and no name.
std::pair<qint64, QString> ClientOf(const QString &value)
{
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    const QString idText = blank < 0 ? value : value.left(blank);
    // Text that is not a number gives id 0, which RecordRuleEvent takes as no client.
    return {idText.toLongLong(), blank < 0 ? QString() : value.mid(blank + 1).trimmed()};
}

void RecordRuleEvent(const QString &text, const QString &facts, const QString &result)
{
    const TRuleEventKind kind = RuleEventOf(text);
    const TRuleFacts parsed = ParseRuleFacts(text, facts);
    if (parsed.ClientId != 0)
        ActClientSwitched(parsed.ClientId, parsed.ClientName);
    // The entry is about the keyword if the facts have one, else about the whole text.
    const QString target = parsed.Keyword.isEmpty() ? text : parsed.Keyword;
    ActLog(kind.Category, kind.Action, target, parsed.DetailsJson, result, -1);
}

struct TRefusalReason
{
    QString Reason;
    QString Advice;
};

TRefusalReason RefusalReason(const QString &lowerError, bool account)
{
    // The first match wins, and either a code or a wording is enough. The 31 and 41 letters agree
    // with CanCreateInQuickBooks, which takes an account part under 32 and a name under 42
    // characters; change them together.
    if (Contains(lowerError, "too long") || Contains(lowerError, "maximum length") || Contains(lowerError, "3070"))
        return {QStringLiteral("The name is too long for QuickBooks."),
                account ? QStringLiteral("Make the name shorter, 31 letters or fewer. Then try again.")
                        : QStringLiteral("Make the name shorter, 41 letters or fewer. Then try again.")};
    if (Contains(lowerError, "3260") || Contains(lowerError, "permission"))
        return {account ? QStringLiteral("Your QuickBooks user is not allowed to add accounts.")
                        : QStringLiteral("Your QuickBooks user is not allowed to add names."),
                QStringLiteral("Sign in to QuickBooks as the administrator, or ask the administrator to give your "
                               "user this right. Then try again.")};
    if (Contains(lowerError, "3180") || Contains(lowerError, "when saving") || Contains(lowerError, "busy"))
        return {QStringLiteral("QuickBooks could not save it right now. QuickBooks may be busy, or a window may be "
                               "open in QuickBooks."),
                QStringLiteral("Close any open window in QuickBooks. Then try again.")};
    return {QStringLiteral("QuickBooks said no to this name."),
            QStringLiteral("Check that the name uses only letters, numbers and simple signs.\r\n\r\n"
                           "Check that QuickBooks is open on this client's company file, with no window open in "
                           "it. Then try again.\r\n\r\n"
                           "If it still does not work, contact Tavrel support.")};
}

QString Quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Uses the INFO level and icon and sets AlreadyExists, so a caller can tell this from a real
// refusal. %1 stands twice in each body, and one arg call fills both.
TQBRefusal AlreadyThere(const QString &what, const QString &name, bool account)
{
    TQBRefusal r;
    r.AlreadyExists = true;
    r.Title = QStringLiteral("Already in QuickBooks");
    r.Icon = QStringLiteral("TVINFO");
    r.Level = QStringLiteral("INFO");
    r.LogMessage = QStringLiteral("%1 not created: QuickBooks has the name already").arg(what);
    if (account)
        r.Body = QStringLiteral("QuickBooks already has an account named %1, so Tavrel did not create it again.\r\n\r\n"
                                "Choose %1 in the account list.\r\n\r\n"
                                "If it is not there, click Read QuickBooks again to bring the newest lists.")
                     .arg(Quoted(name));
    else
        r.Body = QStringLiteral("QuickBooks already has the name %1, so Tavrel did not create it again.\r\n\r\n"
                                "It can be a vendor, a customer or another name: QuickBooks keeps all names in "
                                "one list.\r\n\r\n"
                                "Tavrel uses %1 as it is in QuickBooks.")
                     .arg(Quoted(name));
    return r;
}

} // namespace

TRuleEventKind RuleEventOf(const QString &text)
{
    const QString lower = text.toLower();
    const QString rules = QStringLiteral("RULES");
    // This phrase has a category of its own, so its undone case has to be caught before the
    // general undo test.
    if (Contains(lower, "revaz odizuzidud"))
        return {QStringLiteral("SMART"), Contains(lower, "undone") ? QStringLiteral("undone") : QStringLiteral("applied")};
    // The order of these tests matters, as the first hit wins: "Undone: rule deleted" gives undo,
    // "Deleted 2 names" gives deleted, and a text with none of the words counts as saved.
    if (Contains(lower, "undone") || Contains(lower, "undo"))
        return {rules, QStringLiteral("undo")};
    if (Contains(lower, "used first"))
        return {rules, QStringLiteral("use_first")};
    if (Contains(lower, "copied"))
        return {rules, QStringLiteral("copy")};
    if (Contains(lower, "import"))
        return {rules, QStringLiteral("import")};
    if (Contains(lower, "deleted") || Contains(lower, "removed"))
        return {rules, QStringLiteral("deleted")};
    if (Contains(lower, "names"))
        return {rules, QStringLiteral("names")};
    return {rules, QStringLiteral("saved")};
}

TRuleFacts ParseRuleFacts(const QString &text, const QString &facts)
{
    TRuleFacts parsed;
    TOrderedJson details;
    details.AddText(QStringLiteral("msg"), text);
    for (const TFactItem &item : FactItems(facts)) {
        const QString key = item.Key.toLower();
        if (item.Flag) {
            details.AddBool(item.Key, true);
            continue;
        }
        if (key == QLatin1String("client")) {
            // "12 ACME Corp" becomes the two fields client "ACME Corp" and client_id 12; without a
            // name the id stands alone.
            const auto [id, name] = ClientOf(item.Value);
            parsed.ClientId = id;
            parsed.ClientName = name;
            if (!name.isEmpty())
                details.AddText(QStringLiteral("client"), name);
            details.Add(QStringLiteral("client_id"), QString::number(id));
            continue;
        }
        // The first keyword or word that is not empty becomes the target. There is no continue
        // here, so it also goes into the JSON like other fields.
        if ((key == QLatin1String("keyword") || key == QLatin1String("word")) && parsed.Keyword.isEmpty())
            parsed.Keyword = item.Value;
        details.AddText(item.Key, IsSensitiveFieldName(item.Key) ? QStringLiteral("***") : item.Value);
    }
    parsed.DetailsJson = details.Text();
    return parsed;
}

QString MaskedRuleFacts(const QString &facts)
{
    QStringList parts;
    // Rebuilds the string with even separators: "a = 1;;b" becomes "a=1; b", and the value of a
    // sensitive field becomes ***.
    for (const TFactItem &item : FactItems(facts)) {
        if (item.Flag)
            parts << item.Key;
        else
            parts << item.Key + QLatin1Char('=') + (IsSensitiveFieldName(item.Key) ? QStringLiteral("***") : item.Value);
    }
    return parts.join(QStringLiteral("; "));
}

void LogRuleChange(const QString &level, const QString &text, const QString &facts)
{
    // The activity entry is made with or without a firm key; the server line needs one.
    RecordRuleEvent(text, facts, QStringLiteral("ok"));
    if (HasFirmKey())
        ServerLog(level, QStringLiteral("RULE_SAVED"), text, MaskedRuleFacts(facts));
}

void TrackRuleLogLine(const QString &level, const QString &text, const QString &facts)
{
    // INFO is tested first and gives ok even if the text says refused. A WARN line counts as fail
    // when it says so and otherwise leaves no entry.
    const QString upper = level.trimmed().toUpper();
    if (upper == QLatin1String("INFO"))
        RecordRuleEvent(text, facts, QStringLiteral("ok"));
    else if (upper == QLatin1String("ERROR") || text.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        RecordRuleEvent(text, facts, QStringLiteral("fail"));
}

bool IsAlreadyExistsError(const QString &error)
{
    const QString lower = error.toLower();
    // "already" and "exist" may stand apart, as in "this name already seems to exist".
    return Contains(lower, "3100") || Contains(lower, "already in use")
        || (Contains(lower, "already") && Contains(lower, "exist"));
}

TQBRefusal QBCreateRefusal(const QString &what, const QString &name, const QString &error)
{
    // Any text that holds "account" gets the account wording; everything else is treated as a
    // name.
    const bool account = what.contains(QLatin1String("account"), Qt::CaseInsensitive);
    if (IsAlreadyExistsError(error))
        return AlreadyThere(what, name, account);
    const TRefusalReason reason = RefusalReason(error.toLower(), account);
    TQBRefusal r;
    r.Title = QStringLiteral("The %1 was not created").arg(what);
    r.Icon = QStringLiteral("TVWARN");
    r.Level = QStringLiteral("WARN");
    r.LogMessage = QStringLiteral("%1 not created: QuickBooks refused it").arg(what);
    // One arg call with four values fills the text in a single pass, so a "%3" inside the name
    // stays as it is.
    r.Body = QStringLiteral("QuickBooks did not create the %1 %2.\r\n\r\n%3\r\n\r\nWhat to do: %4")
                 .arg(what, Quoted(name), reason.Reason, reason.Advice);
    return r;
}

void LogQBCreateRefused(const TQBRefusal &refusal, const QString &name, const QString &where, const QString &error)
{
    if (!HasFirmKey())
        return;
    // The QuickBooks error goes into the log as it came, because the message body gives the user
    // only the reason and advice drawn from it.
    ServerLog(refusal.Level, QStringLiteral("QB_CREATE"), refusal.LogMessage,
              QStringLiteral("name=%1; where=%2; quickbooks=%3").arg(name, where, error));
}
