/*
 * Holds the rules window's decisions and wording apart from its widgets: which rows a search
 * keeps, the column widths, the count line, and the titles, note lines and log facts for saved,
 * joined and deleted rules. A keyword rule may be stored as several rows that differ in WORD; rows
 * of one client with the same name, account, party and type are spellings of one rule.
 * RowSpellingCount answers from a hash of counts that the caller owns, BuildSpellingCounts fills
 * it, and MoveSpellingCount adjusts it after a change without another walk.
 */
#include "uRulesLogic.h"

#include "platform/uMemTable.h"
#include "rules/uRuleFields.h"
#include "ui/uPalette.h"

namespace {

// The index is the page number: 0 journal, 1 deposit, 2 debit. The side words are the ones
// AdvSideFact writes for advanced rules, so both kinds of rule log alike.
const TRulesPageInfo kPages[kRulePages] = {
    {"General Journal Rules", "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", "VENDOR / CUSTOMER", "name", "vendor", "journal", "vendor"},
    {"Deposit Rules", "CUSTOMER_ACCOUNT", "EMPTY_CUSTOMER_ACC", "CUSTOMER", "customer", "customer", "credit", "customer"},
    {"Debit Rules", "VENDOR_ACCOUNT", "EMPTY_VENDOR_ACC", "VENDOR", "vendor", "vendor", "debit", "vendor"},
};

const QString kDot = QStringLiteral("  \u00B7  ");

QString FieldText(const TMemTable &table, const char *field)
{
    // A field the table does not have reads as empty, which lets one function serve tables with
    // different party columns.
    const TField *f = table.FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// The party field of a rule table: CUSTOMER_ACCOUNT when it has one, else VENDOR_ACCOUNT.
QString PartyOf(const TMemTable &table)
{
    if (table.FindField(QStringLiteral("CUSTOMER_ACCOUNT")))
        return FieldText(table, "CUSTOMER_ACCOUNT");
    return FieldText(table, "VENDOR_ACCOUNT");
}

} // namespace

const TRulesPageInfo &RulesPageInfo(int page)
{
    // Any page other than 1 or 2 falls back to the journal page, so the index stays within the
    // array.
    return kPages[page == 1 || page == 2 ? page : 0];
}

// Looks through every text field of the current row until one fits. The search text must arrive
// upper-cased, as only the field's value is upper-cased here. An exact search for RENT finds "
// rent " but not "Rent office"; a normal one finds both.
bool RuleRowPasses(const TMemTable &table, const QString &upperText, bool exact)
{
    if (upperText.isEmpty())
        return true;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField &field = table.Fields(i);
        if (!IsStringType(field.DataType()))
            continue;
        const QString value = field.AsString().toUpper();
        if (exact ? value.trimmed() == upperText : value.contains(upperText))
            return true;
    }
    return false;
}

QString ExactTextAfter(const QString &exactText, const QString &searchText)
{
    // The exact search lasts only while the box still holds the same text, ignoring case. Any
    // other text returns empty, which ends it.
    if (searchText.compare(exactText, Qt::CaseInsensitive) != 0)
        return {};
    return exactText;
}

TCountLine RuleCountLine(int page, bool searching, int total, int shown, int advancedShown)
{
    if (!searching) {
        const QString rows = total == 1 ? QStringLiteral("1 rule") : QString::number(total) + QStringLiteral(" rules");
        return {rows + kDot + QStringLiteral("type to filter by name, keyword, account or ")
                    + QString::fromLatin1(RulesPageInfo(page).CountWord),
                QStringLiteral(TAVREL_HEX_SECONDARY)};
    }
    // The danger colour needs both lists to be empty. With no keyword rule but two advanced rules
    // found among 12, the line reads "0 of 12 rules" followed by "2 advanced rules" in the brand
    // colour.
    if (shown == 0 && advancedShown == 0)
        return {QStringLiteral("no rules match"), QStringLiteral(TAVREL_HEX_DANGER)};
    QString text = QString::number(shown) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" rules");
    if (advancedShown == 1)
        text += kDot + QStringLiteral("1 advanced rule");
    else if (advancedShown > 1)
        text += kDot + QString::number(advancedShown) + QStringLiteral(" advanced rules");
    return {text, QStringLiteral(TAVREL_HEX_BRAND)};
}

// The first column takes what the others leave. Widths 300, 200, 250 in 700 become 250, 200, 250.
// In 600 only 150 would be left, so the first is set to 220 and the last gives up the missing 70:
// 220, 200, 180.
QList<int> FitRuleColumnWidths(const QList<int> &widths, int clientWidth)
{
    QList<int> out = widths;
    if (out.size() <= 1)
        return out;
    int others = 0;
    for (qsizetype i = 1; i < out.size(); ++i)
        others += out[i];
    const int left = clientWidth - others;
    if (left >= 220) {
        out[0] = left;
        return out;
    }
    // 340 is the 220 of the first column plus 120: the last column shrinks only if it stays wider
    // than 120. In a width of 500 the example above fails this test (250 against 290), so the
    // columns become 220, 200, 250 and run past the edge.
    if (out.last() > 340 - left)
        out.last() -= 220 - left;
    out[0] = 220;
    return out;
}

QString GridFitSignature(int width, int height, bool open, int recordCount)
{
    QString sig = QString::number(width) + QLatin1Char('x') + QString::number(height);
    // A closed table gives "800x400" and an open empty one "800x400/0", so opening a table changes
    // the signature even when it has no rows.
    if (open)
        sig += QLatin1Char('/') + QString::number(recordCount);
    return sig;
}

QString RuleKeyText(const QString &name, const QString &account, const QString &party, const QString &type)
{
    // The separator keeps the parts apart: without it, name AB with account C would give the same
    // key as name A with account BC.
    const QChar sep(1);
    return name.trimmed().toUpper() + sep + account.trimmed().toUpper() + sep + party.trimmed().toUpper() + sep
           + type.trimmed().toUpper();
}

QString CurrentRuleKeyText(const TMemTable &table)
{
    return RuleKeyText(FieldText(table, "RULE_NAME"), FieldText(table, "ACCOUNT"), PartyOf(table),
                       FieldText(table, "RULE_TYPE"));
}

// Hashes the same four parts as RuleKeyText, trimmed, upper-cased and parted by a code 1, but
// straight from the characters so that no strings are built. Each UTF-16 unit is xored in and then
// multiplied, wrapping in 64 bits. Part order matters, so callers that fill and read the counts
// must pass the same order.
quint64 RuleKeyHash(QStringView name, QStringView account, QStringView party, QStringView type)
{
    quint64 hash = 14695981039346656037ULL;
    const auto add = [&hash](char16_t unit) {
        hash ^= unit;
        hash *= 1099511628211ULL;
    };
    bool first = true;
    for (QStringView part : {name, account, party, type}) {
        if (!first)
            add(1);
        first = false;
        for (const QChar c : part.trimmed()) {
            const char16_t u = c.unicode();
            // Plain ASCII letters are upper-cased by subtracting 32 ("a" is 97, "A" is 65); other
            // characters go through Qt's slower lookup.
            if (u < 0x80)
                add(u >= 'a' && u <= 'z' ? char16_t(u - 32) : u);
            else
                add(c.toUpper().unicode());
        }
    }
    return hash;
}

QHash<quint64, int> BuildSpellingCounts(TMemTable &table, qint64 clientId)
{
    QHash<quint64, int> counts;
    TMemTable walk;
    // The loop moves the clone's cursor and not that of the table passed in, which may be on show
    // in a grid.
    walk.CloneCursor(table);
    // The fields are found once, and the keys are hashed without building texts: a lookup by name
    // for every row and field and five texts made for every key were most of the walk.
    const TField &client = walk.FieldByName(QStringLiteral("CLIENT_ID"));
    const TField *name = walk.FindField(QStringLiteral("RULE_NAME"));
    const TField *account = walk.FindField(QStringLiteral("ACCOUNT"));
    const TField *party = walk.FindField(QStringLiteral("CUSTOMER_ACCOUNT"));
    if (!party)
        party = walk.FindField(QStringLiteral("VENDOR_ACCOUNT"));
    const TField *type = walk.FindField(QStringLiteral("RULE_TYPE"));
    const auto text = [](const TField *f) { return f ? f->AsString() : QString(); };
    for (walk.First(); !walk.Eof(); walk.Next())
        if (client.AsLargeInt() == clientId)
            ++counts[RuleKeyHash(text(name), text(account), text(party), text(type))];
    // An empty hash means "not built yet" to RowSpellingCount. Without this entry, a client with
    // no rows would be walked again for each cell painted.
    if (counts.isEmpty())
        counts.insert(0, 0);
    return counts;
}

// Moves n spellings from one rule's count to another's. False means the cache could not be
// adjusted, and then it is unchanged, since every test comes before the first write. With 2 at the
// old key and 3 at the new, moving 2 drops the old key and leaves 5 at the new one.
bool MoveSpellingCount(QHash<quint64, int> &counts, qint64 cacheClient, const TRuleKey &from, const TRuleKey &to, int n)
{
    if (counts.isEmpty() || n <= 0 || !from.Valid || !to.Valid || from.ClientID != cacheClient
        || to.ClientID != cacheClient)
        return false;
    const quint64 was = RuleKeyHash(from.Name, from.Account, from.Party, from.RuleType);
    const quint64 now = RuleKeyHash(to.Name, to.Account, to.Party, to.RuleType);
    // A change of letter case or outer blanks gives the same key, so the counts already hold.
    if (was == now)
        return true;
    const auto it = counts.find(was);
    if (it == counts.end() || *it < n)
        return false;
    *it -= n;
    if (*it == 0)
        counts.erase(it);
    counts.remove(0);   // the marker of a client without rows
    // A key not held yet starts from 0. Inserting may rehash the table, so this comes after the
    // last use of the iterator.
    counts[now] += n;
    return true;
}

// Works on a display row rather than the current record, so painting does not move the cursor. The
// cache belongs to the caller and holds one client at a time; a row of another client replaces it.
// The answer is 1, which shows no badge, wherever nothing can be counted.
int RowSpellingCount(TMemTable &table, int displayRow, QHash<quint64, int> &cache, qint64 &cacheClient)
{
    if (!table.Active() || table.IsEmpty() || displayRow < 0 || displayRow >= table.DisplayRowCount())
        return 1;
    const TField *client = table.FindField(QStringLiteral("CLIENT_ID"));
    if (!client)
        return 1;
    const qint64 clientId = table.DisplayValue(displayRow, client->Index()).toLongLong();
    if (cacheClient != clientId || cache.isEmpty()) {
        cacheClient = clientId;
        try {
            cache = BuildSpellingCounts(table, clientId);
        } catch (const std::exception &e) {
            qInfo("rules grid: the spellings could not be counted (%s)", e.what());
            // The empty cache makes the next call try the count again; this row meanwhile falls
            // back to 1.
            cache.clear();
        }
    }
    const auto text = [&table, displayRow](const char *field) {
        const TField *f = table.FindField(QString::fromLatin1(field));
        return f ? table.DisplayText(displayRow, f->Index()) : QString();
    };
    const QString name = text("RULE_NAME");
    const QString account = text("ACCOUNT");
    // Rows without a name or account would all share a key by accident of being blank, so they are
    // not treated as spellings of one another.
    if (name.trimmed().isEmpty() || account.trimmed().isEmpty())
        return 1;
    const QString party = table.FindField(QStringLiteral("CUSTOMER_ACCOUNT")) ? text("CUSTOMER_ACCOUNT") : text("VENDOR_ACCOUNT");
    const int count = cache.value(RuleKeyHash(name, account, party, text("RULE_TYPE")), 1);
    return count > 0 ? count : 1;
}

QString SpellingBadge(int count)
{
    // The count includes the keyword itself: three spellings show "+2".
    return count > 1 ? QStringLiteral("+%1").arg(count - 1) : QString();
}

// Lists the current row first, then the other rows of the same client whose key text is equal, so
// a caller can rely on entry 0 being the selected rule. The current row's ID, client and key are
// read before the clone is walked.
QList<TRuleSpelling> SameRuleSpellings(TMemTable &table)
{
    QList<TRuleSpelling> spellings;
    if (!table.Active() || table.IsEmpty())
        return spellings;
    const qint64 id = table.FieldByName(QStringLiteral("ID")).AsLargeInt();
    const qint64 clientId = table.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
    const QString key = CurrentRuleKeyText(table);
    spellings.append({id, FieldText(table, "WORD").trimmed()});
    TMemTable walk;
    walk.CloneCursor(table);
    const TRuleFields f(walk);
    for (walk.First(); !walk.Eof(); walk.Next()) {
        const qint64 otherId = f.Id.AsLargeInt();
        if (otherId == id || f.ClientId.AsLargeInt() != clientId)
            continue;
        if (CurrentRuleKeyText(walk) == key)
            spellings.append({otherId, f.Word.AsString().trimmed()});
    }
    return spellings;
}

QString Bold(const QString &text)
{
    // The marks are characters of code 1 that the note display has to interpret. The log facts in
    // this file are built without them.
    return QChar(1) + text + QChar(1);
}

QString RuleLogPrefix(int page, qint64 clientId, const QString &clientName)
{
    // Name and side are filled in by one arg call, so a client name containing "%3" is kept as
    // typed. The text ends with a separator, ready for the facts to follow.
    return QStringLiteral("client=%1 %2; side=%3; ")
        .arg(clientId)
        .arg(clientName, QString::fromLatin1(RulesPageInfo(page).Side));
}

// Builds the note shown after a save and the list of changed parts for the log. A new rule, or an
// update that changed nothing, gets the summary; otherwise the line names each difference, and the
// log gets for example "keyword,account". Only the old values are trimmed here, so the new ones
// are expected trimmed already.
TSavedRuleNote SavedRuleNote(int page, bool wasNew, const TRuleValues &old, const TRuleValues &now)
{
    const QString partyWord = QString::fromLatin1(RulesPageInfo(page).PartyNoteWord);
    QString summary = QStringLiteral("Lines with ") + Bold(now.Word) + QStringLiteral(" now go to ") + Bold(now.Account)
                      + QStringLiteral(".");
    if (!now.Party.isEmpty())
        summary += QLatin1Char(' ') + partyWord.left(1).toUpper() + partyWord.mid(1) + QStringLiteral(": ") + Bold(now.Party)
                   + QStringLiteral(".");
    if (wasNew)
        return {QStringLiteral("Rule saved"), summary, QStringLiteral("rule saved"), QStringLiteral("new")};

    QStringList lines;
    QStringList words;
    if (now.Word != old.Word.trimmed()) {
        lines << QStringLiteral("The old keyword was ") + Bold(old.Word.trimmed()) + QStringLiteral(".");
        words << QStringLiteral("keyword");
    }
    // Unlike the other parts, the account is compared without regard to case, so rewriting "rent"
    // as "Rent" is not reported as a change.
    if (now.Account.compare(old.Account.trimmed(), Qt::CaseInsensitive) != 0) {
        lines << QStringLiteral("The account is now ") + Bold(now.Account) + QStringLiteral(".");
        words << QStringLiteral("account");
    }
    if (now.Party != old.Party.trimmed()) {
        lines << (now.Party.isEmpty() ? QStringLiteral("The rule has no ") + partyWord + QStringLiteral(" now.")
                                      : QStringLiteral("The ") + partyWord + QStringLiteral(" is now ") + Bold(now.Party)
                                            + QStringLiteral("."));
        words << partyWord;
    }
    if (now.Name != old.Name.trimmed()) {
        lines << QStringLiteral("The rule name is now ") + Bold(now.Name) + QStringLiteral(".");
        words << QStringLiteral("name");
    }
    if (lines.isEmpty())
        return {QStringLiteral("Rule saved"), summary, QStringLiteral("rule updated"), QStringLiteral("none")};
    QString line = Bold(now.Word) + QStringLiteral(":");
    for (const QString &l : lines)
        line += QLatin1Char(' ') + l;
    return {QStringLiteral("Rule changed"), line, QStringLiteral("rule updated"), words.join(QLatin1Char(','))};
}

QString SavedRuleFacts(int page, bool wasNew, qint64 id, const TRuleValues &now, const QString &changed, qint64 ms)
{
    return QStringLiteral("kind=keyword; %1; rule=%2; keyword=%3; account=%4; %5=%6; changed=%7; where=rules_window; ms=%8")
        .arg(wasNew ? QStringLiteral("new") : QStringLiteral("update"))
        .arg(id)
        .arg(now.Word, now.Account, QString::fromLatin1(RulesPageInfo(page).PartyLogKey), now.Party, changed)
        .arg(ms);
}

// The change code picks the note: 1 added, 2 deleted, 3 joined, anything else none. The count is
// used only for joined rules, and the last member is true only for a deleted spelling.
std::optional<TSpellingNote> SpellingChangeNote(int change, const QString &word, const QString &name, int count)
{
    switch (change) {
    case 1:
        return TSpellingNote{QStringLiteral("Spelling added"),
                             QStringLiteral("Lines with ") + Bold(word) + QStringLiteral(" now use the rule ") + Bold(name)
                                 + QStringLiteral("."),
                             QStringLiteral("spelling added"), false};
    case 2:
        return TSpellingNote{QStringLiteral("Spelling deleted"),
                             QStringLiteral("Lines with ") + Bold(word) + QStringLiteral(" do not use the rule ") + Bold(name)
                                 + QStringLiteral(" now."),
                             QStringLiteral("spelling removed"), true};
    case 3: {
        const QString line = count == 1 ? Bold(QStringLiteral("1 rule")) + QStringLiteral(" is now part of the rule ")
                                        : Bold(QStringLiteral("%1 rules").arg(count)) + QStringLiteral(" are now part of the rule ");
        return TSpellingNote{QStringLiteral("Rules joined"), line + Bold(name) + QStringLiteral("."),
                             QStringLiteral("rules combined"), false};
    }
    default:
        return std::nullopt;
    }
}

QString SpellingChangeFacts(qint64 id, const QString &keyword, const QString &spelling, int count, const QString &account)
{
    // The five values are filled in by one arg call, so a "%" and digit inside a keyword are not
    // taken for another placeholder.
    return QStringLiteral("kind=keyword; update; rule=%1; keyword=%2; spelling=%3; combined=%4; account=%5; "
                          "changed=spellings; where=rules_window; ms=0")
        .arg(QString::number(id), keyword, spelling, QString::number(count), account);
}

QString DeleteRuleBody(const QStringList &words)
{
    const QString tail = QStringLiteral("The History tab keeps a copy: Undo brings it back.");
    // The words include the rule's main keyword, so a single entry means there are no other
    // spellings to warn about.
    if (words.size() <= 1)
        return QStringLiteral("The rule and its keyword match will be removed for this client.\r\n\r\n") + tail;
    return QStringLiteral("The rule and its %1 spellings (%2) will be removed for this client.")
               .arg(words.size())
               .arg(words.join(QStringLiteral(", ")))
           + QStringLiteral("\r\n\r\n") + tail + QStringLiteral("\r\n\r\n")
           + QStringLiteral("To remove only one spelling, use the x on its chip beside the keyword.");
}

QString DeletedRuleLine(const QString &keyword, int spellings)
{
    // The number includes the keyword itself: 4 reads "3 other spellings", and 2 has its own
    // sentence for the singular.
    if (spellings <= 1)
        return QStringLiteral("The rule ") + Bold(keyword) + QStringLiteral(" is deleted. Tavrel does not use it now.");
    if (spellings == 2)
        return QStringLiteral("The rule ") + Bold(keyword) + QStringLiteral(" and its other spelling are deleted.");
    return QStringLiteral("The rule ") + Bold(keyword)
           + QStringLiteral(" and its %1 other spellings are deleted.").arg(spellings - 1);
}

QString DeletedRuleFacts(qint64 id, const QList<TRuleSpelling> &spellings, const QString &keyword,
                         const QString &account, const QString &party)
{
    // With one row the same ID serves as both rule and rows. With more, rows lists each stored ID,
    // since one rule spans several table rows.
    if (spellings.size() <= 1)
        return QStringLiteral("kind=keyword; delete; rule=%1; rows=%1; keyword=%2; account=%3; party=%4; changed=removed; "
                              "where=rules_window")
            .arg(id)
            .arg(keyword, account, party);
    QStringList ids;
    QStringList words;
    for (const TRuleSpelling &s : spellings) {
        ids << QString::number(s.Id);
        words << s.Word;
    }
    return QStringLiteral("kind=keyword; delete; rule=%1; rows=%2; keyword=%3; spellings=%4; account=%5; party=%6; "
                          "changed=removed; where=rules_window")
        .arg(id)
        .arg(ids.join(QLatin1Char(',')), keyword, words.join(QStringLiteral(", ")), account, party);
}

QString DeletedAllLine(int count, const QString &clientName)
{
    if (count == 1)
        return Bold(QStringLiteral("1 rule")) + QStringLiteral(" of ") + Bold(clientName)
               + QStringLiteral(" is deleted from this tab.");
    return Bold(QString::number(count) + QStringLiteral(" rules")) + QStringLiteral(" of ") + Bold(clientName)
           + QStringLiteral(" are deleted from this tab.");
}

QString KeywordClashLine(const QString &word, const QString &other, const QString &otherAccount)
{
    return QStringLiteral("The keyword ") + Bold(word.trimmed()) + QStringLiteral(" overlaps the rule ") + Bold(other.trimmed())
           + QStringLiteral(" (") + otherAccount.trimmed() + QStringLiteral("). Use a different ")
           + QStringLiteral("keyword. The rule is not saved yet.");
}

QString CarriedCaption(int count)
{
    return QStringLiteral("OTHER SPELLINGS OF THIS RULE  \u00B7  %1 UPDATED WITH IT").arg(count);
}

QString UnprintedHint(const QString &chars)
{
    return QStringLiteral("This keyword has characters bank statements do not print (") + chars
           + QStringLiteral("). It most likely comes from an old statement that was read ")
           + QStringLiteral("wrong, so it may never fit a line. Type the payee as the bank writes ")
           + QStringLiteral("it, then click Save.");
}
