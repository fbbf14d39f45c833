/*
 * Turns entries of the rule change history into the text a user reads: table cells, what an undo
 * will do or has done, why one was skipped, and the summary after a whole session is undone.
 * HistoryEntryFromJson makes the entries; the rest build strings and keep no state between calls.
 * The undo texts carry in-line marks for bold, grey and indent, which MarkedTextToHtml turns into
 * HTML, while HistoryPlainFirstLine reduces them to one plain line.
 */
#include "uRulesAdvancedHistory.h"

#include "uRulesLogic.h"

#include "rules/uRuleJson.h"
#include "ui/uPalette.h"

#include <QDateTime>

namespace {

const QString kArrow = QStringLiteral("  \u2192  ");
const QString kBullet = QStringLiteral("\u2022  ");

// An empty action gives a null character, which sends the switches below to their default branch;
// "update" gives U.
QChar ActionLetter(const THistoryEntry &e) { return e.Action.isEmpty() ? QChar() : e.Action.at(0).toUpper(); }

// Takes the first value that is not blank, so an entry without a new keyword is named by its old
// one, and one without keywords by its rule name.
QString Title(const THistoryEntry &e)
{
    for (const QString *t : {&e.NewWord, &e.OldWord, &e.NewRuleName, &e.OldRuleName})
        if (!t->trimmed().isEmpty())
            return t->trimmed();
    return {};
}

// The types are looked up by the trimmed, upper-case account name, so " Meals " is found under
// "MEALS". The type follows the name between two grey marks; an unknown account shows its name
// alone.
QString AccountText(const QString &account, const THistoryTypes &types)
{
    const QString trimmed = account.trimmed();
    const QString type = types.value(trimmed.toUpper());
    if (type.isEmpty())
        return trimmed;
    return trimmed + kMarkGrey + QStringLiteral(" \u00B7 ") + type + kMarkGrey;
}

// The kind label, then " · " and the account text when there is an account.
QString KindWithAccount(const QString &kind, const QString &account, const THistoryTypes &types)
{
    if (account.trimmed().isEmpty())
        return kind;
    return kind + QStringLiteral(" \u00B7 ") + AccountText(account, types);
}

// Tells what the undo brings back. For a change only the first difference is named, in the order
// account, keyword, priority: an account changed from Meals to Travel and a new keyword together
// read "Debit rule · Meals again". Account and keyword differences in case alone do not count. If
// none of the three differs, as when only the rule name changed, the old account is shown.
QString SecondLine(const THistoryEntry &e, const THistoryTypes &types)
{
    const QString kind = HistoryKindLabel(e.TableName);
    switch (ActionLetter(e).unicode()) {
    case 'D':
        return KindWithAccount(kind, e.OldAccount, types);
    case 'I':
        return KindWithAccount(kind, e.NewAccount, types);
    case 'U':
        if (!e.OldAccount.isEmpty() && e.OldAccount.compare(e.NewAccount, Qt::CaseInsensitive) != 0)
            return kind + QStringLiteral(" \u00B7 ") + AccountText(e.OldAccount, types) + QStringLiteral(" again");
        if (!e.OldWord.isEmpty() && e.OldWord.compare(e.NewWord, Qt::CaseInsensitive) != 0)
            return kind + QStringLiteral(" \u00B7 keyword ") + e.OldWord + QStringLiteral(" again");
        if (e.OldPriority != e.NewPriority)
            return kind + QStringLiteral(" \u00B7 its old place in the order");
        return KindWithAccount(kind, e.OldAccount, types);
    default:
        return KindWithAccount(kind, e.NewAccount, types);
    }
}

QString Plural(int n, const QString &one, const QString &many) { return n == 1 ? one : many; }

} // namespace

THistoryEntry HistoryEntryFromJson(const QJsonObject &o)
{
    THistoryEntry e;
    // HistorySessionResult matches skip reasons to entries by this number.
    e.ID = JsonInt(o, QStringLiteral("ID"), 0);
    e.SessionID = JsonStr(o, QStringLiteral("SESSION_ID"));
    e.AtTime = JsonStr(o, QStringLiteral("AT_TIME"));
    e.UserName = JsonStr(o, QStringLiteral("USERNAME"));
    e.Ws = JsonStr(o, QStringLiteral("WS"));
    e.Action = JsonStr(o, QStringLiteral("ACTION"));
    e.UndoneBy = JsonStr(o, QStringLiteral("UNDONE_BY"));
    e.TableName = JsonStr(o, QStringLiteral("TABLE_NAME"));
    e.OldWord = JsonStr(o, QStringLiteral("OLD_WORD"));
    e.NewWord = JsonStr(o, QStringLiteral("NEW_WORD"));
    e.OldRuleName = JsonStr(o, QStringLiteral("OLD_RULE_NAME"));
    e.NewRuleName = JsonStr(o, QStringLiteral("NEW_RULE_NAME"));
    e.OldAccount = JsonStr(o, QStringLiteral("OLD_ACCOUNT"));
    e.NewAccount = JsonStr(o, QStringLiteral("NEW_ACCOUNT"));
    e.OldPriority = JsonStr(o, QStringLiteral("OLD_PRIORITY"));
    e.NewPriority = JsonStr(o, QStringLiteral("NEW_PRIORITY"));
    e.NewDef = JsonStr(o, QStringLiteral("NEW_DEF"));
    return e;
}

// A table name that matches none of the three, an empty one included, counts as a journal rule.
QString HistoryKindLabel(const QString &tableName)
{
    if (tableName.compare(QLatin1String("TV_ADV_RULES"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Advanced rule");
    if (tableName.compare(QLatin1String("TV_DEPOSIT_RULES"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Deposit rule");
    if (tableName.compare(QLatin1String("TV_DEBIT_RULES"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Debit rule");
    return QStringLiteral("Journal rule");
}

QStringList HistoryRowCells(const THistoryEntry &e)
{
    QString when = e.AtTime;
    // Times are shown in UTC: 14:07 with an offset of +02:00 becomes 12:07. Text that does not
    // parse is shown as it came.
    const QDateTime at = QDateTime::fromString(e.AtTime, Qt::ISODateWithMs);
    if (at.isValid())
        when = at.toUTC().toString(QStringLiteral("MM/dd/yyyy HH:mm"));

    QString who = e.UserName;
    if (!e.Ws.isEmpty())
        who += (who.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("(ws ") + e.Ws + QLatin1Char(')');

    QString what;
    switch (ActionLetter(e).unicode()) {
    case 'D':
        what = QStringLiteral("Removed");
        break;
    case 'I':
        what = QStringLiteral("Added");
        break;
    case 'U':
        what = QStringLiteral("Changed");
        break;
    default:
        what = e.Action;
    }
    if (!e.UndoneBy.isEmpty())
        what += QStringLiteral("  (undone)");

    // Unlike Title, this does not fall back to the rule name when both keywords are empty.
    const QString rule = HistoryKindLabel(e.TableName) + QStringLiteral(":  ") + (e.NewWord.isEmpty() ? e.OldWord : e.NewWord);

    QString account;
    // The arrow needs two filled accounts that differ, and here a difference in case is enough,
    // unlike in SecondLine.
    if (!e.OldAccount.isEmpty() && !e.NewAccount.isEmpty() && e.OldAccount != e.NewAccount)
        account = e.OldAccount + kArrow + e.NewAccount;
    else
        account = e.NewAccount.isEmpty() ? e.OldAccount : e.NewAccount;
    return {when, who, what, rule, account};
}

// Describes the reverse of the recorded action: a removed rule comes back, an added one is
// removed, a changed one goes back. With past set the same text reports a finished undo. The
// answer is marked text, the bold title line first and the indented detail line under it.
QString HistoryUndoText(const THistoryEntry &e, bool past, const THistoryTypes &types)
{
    QString first = Bold(Title(e));
    switch (ActionLetter(e).unicode()) {
    case 'D':
        first += past ? QStringLiteral(" is back") : QStringLiteral(" comes back");
        break;
    case 'I':
        first += past ? QStringLiteral(" was removed") : QStringLiteral(" is removed");
        break;
    case 'U':
        first += past ? QStringLiteral(" is back as before") : QStringLiteral(" goes back");
        break;
    default:
        break;
    }
    const QString second = SecondLine(e, types);
    if (second.trimmed().isEmpty())
        return first;
    return first + QLatin1Char('\n') + kMarkIndent + second;
}

// Only undoing an added rule can give this line. The definition is searched as text and not
// parsed, so the flag must be written without a space after the colon to be found.
QString HistoryFirstRuleLine(const THistoryEntry &e, bool past)
{
    if (ActionLetter(e) != QLatin1Char('I') || !e.NewDef.contains(QLatin1String("\"first\":true")))
        return {};
    return past ? QStringLiteral("It is not used first now") : QStringLiteral("It is not used first any more");
}

QString HistoryWillText(const THistoryEntry &e, const THistoryTypes &types)
{
    QString text = kBullet + HistoryUndoText(e, false, types);
    const QString first = HistoryFirstRuleLine(e, false);
    if (!first.isEmpty())
        text += QLatin1Char('\n') + kMarkIndent + first;
    return text;
}

// Puts the recorded reason into the user's words; an unknown or empty reason gets the general last
// sentence. HistorySkippedOneText replaces the words "after the session" in these answers, so keep
// that phrase when changing them.
QString HistorySkipWords(const QString &why)
{
    const QString w = why.trimmed();
    if (w.compare(QLatin1String("changed since"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("someone changed it after the session");
    if (w.compare(QLatin1String("already removed"), Qt::CaseInsensitive) == 0
        || w.compare(QLatin1String("removed since"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("it was removed after the session");
    if (w.compare(QLatin1String("its number is in use again"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("another rule took its place");
    return QStringLiteral("Tavrel could not put it back");
}

QString HistoryInfoLine(int entries)
{
    if (entries <= 0)
        return QStringLiteral("No change recorded for this client yet. Changes made from now on, on any computer, "
                              "appear here.");
    return QStringLiteral("%1 recent changes. Select one and click Undo to put it back the way it was; a change made "
                          "since is never overwritten.")
        .arg(entries);
}

// Indent marks are not removed, since the undo texts use them only from the second line on.
QString HistoryPlainFirstLine(const QString &marked)
{
    QString line = marked.section(QLatin1Char('\n'), 0, 0);
    line.remove(kMarkBold);
    line.remove(kMarkGrey);
    return line;
}

QString HistorySuccessLine(const QString &pastText)
{
    return QStringLiteral("\u2714  Undone: ") + HistoryPlainFirstLine(pastText) + QStringLiteral(". The undo is listed at the top.");
}

// Walks the text once, and each bold or grey mark switches its style on or off. Marks must come in
// closed pairs, because the end closes only the outer font tag. The characters that HTML reads as
// markup are escaped, so a keyword such as "A&B" shows as typed.
QString MarkedTextToHtml(const QString &marked)
{
    QString out = QStringLiteral("<font color=\"" TAVREL_HEX_DETAILS_INK "\">");
    bool bold = false;
    bool grey = false;
    const auto isMark = [&](qsizetype i) {
        return i >= 0 && i < marked.size() && (marked.at(i) == kMarkBold || marked.at(i) == kMarkGrey);
    };
    for (qsizetype i = 0; i < marked.size(); ++i) {
        const QChar ch = marked.at(i);
        if (ch == kMarkBold) {
            out += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
        } else if (ch == kMarkGrey) {
            out += grey ? QStringLiteral("</font>") : QStringLiteral("<font color=\"" TAVREL_HEX_SECONDARY "\">");
            grey = !grey;
        } else if (ch == kMarkIndent) {
            out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
        } else if (ch == QLatin1Char('\n')) {
            out += QStringLiteral("<br>");
        } else if (ch == QLatin1Char('\r')) {
            // Dropped so that a line end of \r\n gives one line break, made by its \n.
            continue;
        } else if (ch == QLatin1Char('&')) {
            out += QStringLiteral("&#38;");
        } else if (ch == QLatin1Char('<')) {
            out += QStringLiteral("&#60;");
        } else if (ch == QLatin1Char('>')) {
            // A space beside a mark ends up next to a tag, where HTML may collapse it, so it is
            // made non-breaking. The space that opens the grey part in AccountText is such a case.
            out += QStringLiteral("&#62;");
        } else if (ch == QLatin1Char(' ') && (isMark(i - 1) || isMark(i + 1))) {
            out += QStringLiteral("&nbsp;");
        } else {
            out += ch;
        }
    }
    return out + QStringLiteral("</font>");
}

QString HistorySkippedOneText(const QString &why)
{
    QString words = HistorySkipWords(why);
    // A single undo has no session to speak of: "someone changed it after the session" becomes
    // "someone changed it after this change".
    words.replace(QLatin1String("after the session"), QLatin1String("after this change"));
    return QStringLiteral("Tavrel did not undo this change, because ") + words + QStringLiteral(".\r\n")
           + QStringLiteral("To change the rule, open its tab and edit it there.");
}

QString HistorySessionQuestionSubtitle(int pending)
{
    if (pending <= 0)
        return {};
    if (pending == 1)
        return QStringLiteral("1 change goes back");
    return QStringLiteral("%1 changes go back").arg(pending);
}

// Sorts the pending entries by whether skipped holds a reason for their ID: those with one are
// listed as left alone, the others as put back. The title, text and subtitle rely on the two
// counts passed in and not on these lists, so the caller must keep them in step.
THistorySessionResult HistorySessionResult(const QList<THistoryEntry> &pending, int undone,
                                           const QHash<std::int64_t, QString> &skipped, int skippedCount,
                                           const THistoryTypes &types)
{
    QStringList done, stayed;
    for (const THistoryEntry &e : pending) {
        const auto reason = skipped.constFind(e.ID);
        if (reason != skipped.constEnd()) {
            const QString title = (e.NewWord.isEmpty() ? e.OldWord : e.NewWord).trimmed();
            stayed << kBullet + Bold(title) + QStringLiteral(" stays as it is") + QLatin1Char('\n') + kMarkIndent
                          + HistoryKindLabel(e.TableName) + QStringLiteral(", ") + HistorySkipWords(*reason);
            continue;
        }
        QString line = kBullet + HistoryUndoText(e, true, types);
        const QString first = HistoryFirstRuleLine(e, true);
        if (!first.isEmpty())
            line += QLatin1Char('\n') + kMarkIndent + first;
        done << line;
    }
    QString details = done.join(QLatin1Char('\n'));
    // With no entries to describe, the count stands in: 3 undone gives "3 changes were put back."
    // If entries exist but all were skipped, this stays out and only the second list shows.
    if (done.isEmpty() && undone > 0 && pending.isEmpty())
        details = QStringLiteral("%1 %2 put back.").arg(undone).arg(Plural(undone, QStringLiteral("change was"),
                                                                         QStringLiteral("changes were")));
    if (!stayed.isEmpty()) {
        if (!details.isEmpty())
            details += QStringLiteral("\n\n");
        details += QStringLiteral("Left as they are:\n") + stayed.join(QLatin1Char('\n'));
    }

    THistorySessionResult r;
    r.Details = details;
    r.Subtitle = undone == 1 ? QStringLiteral("1 change was put back") : QStringLiteral("%1 changes were put back").arg(undone);
    if (skippedCount > 0) {
        r.Title = QStringLiteral("Session undone, mostly");
        const bool one = skippedCount == 1;
        // The number and the words must agree: 1 gives "1 change stayed as it was, because its
        // rule changed after the session", and 2 gives "2 changes stayed as they were, because
        // their rules changed after the session".
        r.Text = QStringLiteral("Tavrel put back what it could.\r\n")
                 + QStringLiteral("%1 %2 as %3, because %4 after the session.")
                       .arg(skippedCount)
                       .arg(one ? QStringLiteral("change stayed") : QStringLiteral("changes stayed"),
                            one ? QStringLiteral("it was") : QStringLiteral("they were"),
                            one ? QStringLiteral("its rule changed") : QStringLiteral("their rules changed"))
                 + QStringLiteral("\r\nThe list says what and why.");
    } else {
        r.Title = QStringLiteral("Session undone");
        r.Text = QStringLiteral("Tavrel put these changes back the way they were before the session.");
    }
    return r;
}
