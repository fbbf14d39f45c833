/*
 * Checks the names rules use against the client's QuickBooks lists, asks the user about those it
 * cannot find, and creates names in QuickBooks on request. CheckRuleNamesNow leads:
 * MarkMissingNames fills Use and Missing, NamesCheckCard words the question, and the letter of the
 * pressed button decides between the near name, the picker and a new name. Answers travel back in
 * the Use and Create fields of the entries; the rules are left to the caller. One TRuleNameLists
 * serves a whole check, so its steps judge by the same lists.
 */
#include "uRuleNames.h"

#include "uNameService.h"
#include "uParagraphBreak.h"

#include "clients/uClientLists.h"
#include "clients/uClientRow.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uMemTable.h"
#include "qbd/uQBKitTypes.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uAcctNames.h"
#include "rules/uNamePick.h"
#include "rules/uPreflightNames.h"
#include "rules/uRuleChangeLog.h"
#include "rules_ui/uRuleAskCard.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"
#include "ui/uCardVariants.h"
#include "ui/uPalette.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QCursor>
#include <QSet>

#include <optional>
#include <typeinfo>

namespace {

TRuleNamePickHook &PickHook()
{
    // A static inside the function is built at first use, so setting the hook early does not
    // depend on the start-up order of other files.
    static TRuleNamePickHook hook;
    return hook;
}

QList<TMemTable *> TablesOf(TRuleNameKind kind)
{
    if (!DataModule1)
        return {};
    switch (kind) {
    case TRuleNameKind::rnVendor:
        return {DataModule1->Table_Vendors};
    case TRuleNameKind::rnCustomer:
        return {DataModule1->Table_Customers};
    case TRuleNameKind::rnEither:
        return {DataModule1->Table_Vendors, DataModule1->Table_Customers};
    case TRuleNameKind::rnExpense:
    case TRuleNameKind::rnIncome:
    case TRuleNameKind::rnAccount:
        // The three account kinds share both account tables, so a name counts as present whatever
        // its account type. Candidates is where the type matters.
        return {DataModule1->Table_ChartofAccounts, DataModule1->Table_Deposit_Accounts};
    }
    return {};
}

bool TableHasRows(const TMemTable *table)
{
    return table && table->Active() && !table->IsEmpty();
}

bool IsAccountKind(TRuleNameKind kind)
{
    return kind == TRuleNameKind::rnExpense || kind == TRuleNameKind::rnIncome || kind == TRuleNameKind::rnAccount;
}

// Appends the non-blank names of the tables, each once (letter case ignored); types filter the
// chart's rows when given.
void CollectNames(const QList<TMemTable *> &tables, QStringList &out, bool postableOnly)
{
    // Names already in out count as seen, so a list filled in part gets no second copy.
    QSet<QString> seen;
    for (const QString &n : std::as_const(out))
        seen.insert(n.toCaseFolded());
    for (TMemTable *table : tables) {
        if (!table || !table->Active())
            continue;
        // Guarded per table: if one fails, the names gathered so far stay and the next table is
        // still read.
        try {
            TMemTable walk;
            walk.CloneCursor(*table);
            const TField &name = walk.FieldByName(QStringLiteral("Account_Name"));
            const TField *type = walk.FindField(QStringLiteral("Account_Type"));
            for (walk.First(); !walk.Eof(); walk.Next()) {
                const QString n = name.AsString();
                if (n.trimmed().isEmpty())
                    continue;
                // A table without an Account_Type field passes an empty type to this test.
                if (postableOnly && !IsPostableAccount(n, type ? type->AsString() : QString(), QString()))
                    continue;
                // Folding serves the comparison alone; the first spelling met is the one kept.
                // "Rent" followed by "RENT" gives just "Rent".
                const QString folded = n.toCaseFolded();
                if (seen.contains(folded))
                    continue;
                seen.insert(folded);
                out << n;
            }
        } catch (const std::exception &e) {
            qWarning("rule names: a list was read only in part (%s)", e.what());
        }
    }
}

QString Article(const QString &kindWord)
{
    return kindWord == QLatin1String("account") ? QStringLiteral("an") : QStringLiteral("a");
}

QString NewThingWord(TRuleNameKind kind)
{
    switch (kind) {
    case TRuleNameKind::rnVendor:
        return QStringLiteral("vendor");
    case TRuleNameKind::rnCustomer:
        return QStringLiteral("customer");
    case TRuleNameKind::rnIncome:
        return QStringLiteral("Income account");
    case TRuleNameKind::rnEither:
    case TRuleNameKind::rnExpense:
    case TRuleNameKind::rnAccount:
        return QStringLiteral("Expense account");
    }
    return {};
}

QString SentenceKindWord(TRuleNameKind kind)
{
    return kind == TRuleNameKind::rnEither ? QStringLiteral("vendor or customer") : RuleNameKindWord(kind);
}

void LogNames(const QString &facts)
{
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("names checked"), facts);
}

// The rule card of the check: the buttons from the main one on; the index pressed, -1 when closed.
int ShowNamesCard(const TNamesCard &card)
{
    TRuleCard rule;
    rule.Title = card.Title;
    rule.Body = card.Text;
    // The box stays unset without details, which is the case for a card about a single name.
    if (!card.Details.isEmpty()) {
        rule.BoxCaption = card.DetailsHeading;
        rule.BoxText = card.Details;
    }
    rule.Note = card.Note;
    rule.Icon = QStringLiteral("TVFIND");
    rule.Buttons = card.Buttons;
    rule.Key = QStringLiteral("rule_names");
    // Taking 1 off the result turns the pressed button into an index that fits both Buttons and
    // Actions, with -1 for a closed card.
    return ShowRuleCard(rule) - 1;
}

} // namespace

const QStringList &TRuleNameLists::Names(TRuleNameKind kind)
{
    const int k = int(kind);
    // A kind without names is stored as an empty list and not read again. The returned reference
    // points into the hash, so do not hold it across a call that may add another kind.
    if (!FNames.contains(k)) {
        ++FReads;
        QStringList names;
        CollectNames(TablesOf(kind), names, false);
        FNames.insert(k, names);
    }
    return FNames[k];
}

const QHash<QString, QStringList> &TRuleNameLists::Keys(TRuleNameKind kind)
{
    const int k = int(kind);
    if (!FKeys.contains(k)) {
        QHash<QString, QStringList> keys;
        // Names with the same normalized key share one entry. The length of that entry later tells
        // a single match from an ambiguous one.
        for (const QString &name : Names(kind))
            keys[NormalizeRuleName(name)] << name;
        FKeys.insert(k, keys);
    }
    return FKeys[k];
}

const QStringList &TRuleNameLists::Candidates(TRuleNameKind kind)
{
    const int k = int(kind);
    if (!FCandidates.contains(k)) {
        QStringList names;
        // Suggestions for expense and income names come from the chart alone and from accounts
        // that can be posted to. This is narrower than Names, which decides whether a name exists
        // at all.
        if (kind == TRuleNameKind::rnExpense || kind == TRuleNameKind::rnIncome)
            CollectNames({DataModule1 ? DataModule1->Table_ChartofAccounts : nullptr}, names, true);
        else
            CollectNames(TablesOf(kind), names, false);
        FCandidates.insert(k, names);
    }
    return FCandidates[k];
}

bool TRuleNameLists::Held(TRuleNameKind kind)
{
    const int k = int(kind);
    if (!FHeld.contains(k)) {
        bool held = false;
        // For account kinds the chart must have rows; a filled deposit list does not make up for
        // it. For the other kinds, one table with rows is enough.
        if (IsAccountKind(kind))
            held = DataModule1 && TableHasRows(DataModule1->Table_ChartofAccounts);
        else
            for (TMemTable *table : TablesOf(kind))
                held = held || TableHasRows(table);
        FHeld.insert(k, held);
    }
    return FHeld[k];
}

bool ClientListsLoaded(int clientId)
{
    try {
        // The lists carry the id of the client they were loaded for, and the selected client row
        // must agree with it below. Without both tests, names could be judged by another client's
        // lists.
        if (clientId <= 0 || !DataModule1 || ClientListsState().ListsClientID != QString::number(clientId))
            return false;
        TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
        if (!clients->Active() || clients->IsEmpty() || clients->FieldByName(QStringLiteral("ID")).AsLargeInt() != clientId)
            return false;
        // The chart stands for the lists as a whole: a client may have no vendors, but an empty
        // chart is read as not loaded.
        return TableHasRows(DataModule1->Table_ChartofAccounts);
    } catch (const std::exception &e) {
        // Not being able to tell counts as not loaded, so callers skip the check instead of
        // marking names wrongly.
        qInfo("rule names: the lists' client could not be told (%s)", e.what());
        return false;
    }
}

void MarkMissingNames(TRuleNameList &names, TRuleNameLists &lists)
{
    for (TRuleName &entry : names) {
        // Earlier results are wiped, so the same list can be marked again. A kind whose lists are
        // not held stays unmarked, because absence cannot be told from an empty list.
        entry.Use.clear();
        entry.Missing = false;
        if (!lists.Held(entry.Kind))
            continue;
        const QString key = NormalizeRuleName(entry.Name);
        const QString trimmed = entry.Name.trimmed();
        const QStringList same = lists.Keys(entry.Kind).value(key);
        const qsizetype matches = same.size();
        const QString last = same.isEmpty() ? QString() : same.last();
        // An exact match settles it, even when other names share the key.
        if (same.contains(trimmed))
            continue;
        // A single match puts the list's spelling into Use without a question. No match, or
        // several of which none is exact, makes the name missing, because choosing between them is
        // up to the user.
        if (matches == 1) {
            if (last != entry.Name)
                entry.Use = last;
            continue;
        }
        entry.Missing = true;
    }
}

void MarkMissingNames(TRuleNameList &names)
{
    // The lists live for this call alone, so the tables are read afresh. Pass a shared
    // TRuleNameLists when further look-ups follow.
    TRuleNameLists lists;
    MarkMissingNames(names, lists);
}

QString NearRuleName(const QString &typed, const QStringList &candidates)
{
    const QString key = NormalizeRuleName(typed);
    // Two edits would change half of a four-letter key, so short names get no near match.
    if (key.size() < 5)
        return {};
    // The result is used for a one-click "Did you mean", so it has to be the sole candidate within
    // two edits. For the key "staplez", the candidate key "staples" alone gives its name; with
    // "staplex" beside it, the result is empty.
    int within = 0;
    QString last;
    for (const QString &name : candidates)
        if (EditDistance(key, NormalizeRuleName(name)) <= 2) {
            ++within;
            last = name;
        }
    return within == 1 ? last : QString();
}

QString SimilarListName(const QString &typed, const QStringList &candidates)
{
    // A score must beat 0.55, and a tie keeps the earlier name: 0.60, 0.72, 0.72 returns the
    // second. Rivals do not cancel each other as in NearRuleName, since this result is shown as a
    // hint and not put into the rule.
    double best = 0.55;
    QString result;
    for (const QString &name : candidates) {
        const double score = AccountNameSimilarity(typed, name);
        if (score > best) {
            best = score;
            result = name;
        }
    }
    return result;
}

QString MissingRuleNamesText(int clientId, const TRuleNameList &names)
{
    try {
        // Empty text can mean that nothing is missing or that it could not be told, as when the
        // lists belong to another client.
        if (!ClientListsLoaded(clientId))
            return {};
        // Marking overwrites Use and Missing, so it is done on a copy and the caller's entries
        // keep theirs.
        TRuleNameList copy = names;
        MarkMissingNames(copy);
        QStringList missing;
        for (const TRuleName &entry : std::as_const(copy))
            if (entry.Missing)
                missing << entry.Name.trimmed();
        return missing.join(QStringLiteral(", "));
    } catch (const std::exception &e) {
        qInfo("rule names: the missing names could not be listed (%s)", e.what());
        return {};
    }
}

std::optional<TNamesCard> NamesCheckCard(const QString &clientName, const TRuleNameList &names, TRuleNameLists &lists)
{
    int count = 0;
    bool allCreatable = true;
    QStringList details;
    // These hold the values of the last missing entry. That is enough, because they are read just
    // when count is 1; a card for several names uses details.
    QString typed, near, typeSuffix, kindWord, newThing;
    for (const TRuleName &entry : names) {
        if (!entry.Missing)
            continue;
        ++count;
        typed = CollapseBlanks(entry.Name.trimmed());
        near = NearRuleName(typed, lists.Candidates(entry.Kind));
        typeSuffix.clear();
        if (IsAccountKind(entry.Kind) && !near.isEmpty()) {
            // The map is looked up by trimmed upper-case name, so the near name is brought to that
            // form first.
            const QString type = ChartAccountTypeMap().value(near.trimmed().toUpper());
            if (!type.isEmpty())
                typeSuffix = QStringLiteral(" (") + type + QStringLiteral(")");
        }
        // The hint in the list goes by similarity, so it can name a close match where two near
        // names have cancelled each other.
        const QString similar = SimilarListName(entry.Name.trimmed(), lists.Candidates(entry.Kind));
        QString line = RuleNameKindLabel(entry.Kind) + QStringLiteral(":  ") + entry.Name.trimmed();
        if (!similar.isEmpty())
            line += QStringLiteral("   (QuickBooks has ") + similar + QStringLiteral(")");
        details << line;
        // One name that cannot be created takes the create button away from the whole card.
        allCreatable = allCreatable && CanCreateRuleName(entry);
        kindWord = SentenceKindWord(entry.Kind);
        newThing = NewThingWord(entry.Kind);
    }
    // With nothing missing there is no card, which the caller takes as no question to ask.
    if (count == 0)
        return std::nullopt;
    TNamesCard card;
    card.Note = QStringLiteral("Close this window to decide later. Tavrel asks again when you send to QuickBooks.");
    if (count == 1 && !near.isEmpty()) {
        card.Title = QStringLiteral("Did you mean ") + near + QStringLiteral("?");
        card.Text = QStringLiteral("You typed ") + typed + QStringLiteral(". QuickBooks for ") + clientName + QStringLiteral(" has ")
                    + near + typeSuffix + QStringLiteral(".");
        card.Buttons = {QStringLiteral("Use ") + near, QStringLiteral("Choose another ") + kindWord};
        // Actions holds one letter for each button, in the same order: U uses the near name, P
        // picks, C creates. CheckRuleNamesNow takes the letter at the pressed index, so "UPC" and
        // index 2 mean create. Change both lists together.
        card.Actions = QStringLiteral("UP");
        if (allCreatable) {
            card.Buttons << QStringLiteral("Create it in QuickBooks");
            card.Actions += QLatin1Char('C');
            // The new sentence goes in front of the standing note, so the advice on closing the
            // window stays.
            card.Note = QStringLiteral("Create it in QuickBooks makes a new ") + newThing + QStringLiteral(" named ") + typed
                        + QStringLiteral(". ") + card.Note;
        }
        return card;
    }
    if (count == 1) {
        card.Title = QStringLiteral("QuickBooks does not have ") + typed + QStringLiteral(" yet");
        card.Text = QStringLiteral("The rule uses the ") + kindWord + QLatin1Char(' ') + typed + QStringLiteral(". QuickBooks for ")
                    + clientName + QStringLiteral(" does not have it yet.");
        if (allCreatable) {
            card.Text += QStringLiteral(" Create it, or choose ") + Article(kindWord) + QLatin1Char(' ') + kindWord
                         + QStringLiteral(" that QuickBooks has.");
            // Without a near name, creating becomes the main button and picking comes second,
            // hence "CP".
            card.Buttons = {QStringLiteral("Create it in QuickBooks"), QStringLiteral("Choose another ") + kindWord};
            card.Actions = QStringLiteral("CP");
            card.Note = QStringLiteral("This makes a new ") + newThing + QStringLiteral(" in QuickBooks. ") + card.Note;
        } else {
            card.Text += QStringLiteral(" Choose ") + Article(kindWord) + QLatin1Char(' ') + kindWord
                         + QStringLiteral(" that QuickBooks has.");
            card.Buttons = {QStringLiteral("Choose another ") + kindWord};
            card.Actions = QStringLiteral("P");
        }
        return card;
    }
    card.Title = QStringLiteral("QuickBooks does not have these names yet");
    card.Text = QStringLiteral("QuickBooks for %1 does not have the %2 names below.").arg(clientName).arg(count);
    if (allCreatable) {
        card.Text += QStringLiteral(" Create them, or choose names that QuickBooks has.");
        card.Buttons = {QStringLiteral("Create them in QuickBooks"), QStringLiteral("Choose others")};
        card.Actions = QStringLiteral("CP");
        card.Note = QStringLiteral("This makes new names and accounts in QuickBooks. ") + card.Note;
    } else {
        card.Text += QStringLiteral(" Choose names that QuickBooks has.");
        card.Buttons = {QStringLiteral("Choose others")};
        card.Actions = QStringLiteral("P");
    }
    // Just the card for several names needs the box, since the text for one name already says
    // which it is.
    card.DetailsHeading = QStringLiteral("Not in QuickBooks");
    card.Details = details.join(QStringLiteral("\r\n"));
    return card;
}

void SetRuleNamePickHook(TRuleNamePickHook hook)
{
    // Replaces an earlier hook. An empty one disconnects the picker, and names the user wants to
    // pick then stay as typed.
    PickHook() = std::move(hook);
}

bool RuleNamePickHookSet()
{
    return bool(PickHook());
}

int CheckRuleNamesNow(int clientId, const QString &clientName, const QString &where, TRuleNameList &names, bool autoCreate)
{
    try {
        // Without this client's own lists nothing is asked, and the names go through unchanged.
        if (names.isEmpty() || !ClientListsLoaded(clientId))
            return rncNothingAsked;
        TRuleNameLists lists;
        MarkMissingNames(names, lists);
        QStringList sameName;
        QStringList missing;
        for (const TRuleName &entry : std::as_const(names)) {
            // A different spelling of a known name is taken over without asking; the user sees a
            // line about it. After marking, an entry has Use or Missing set, not both.
            if (!entry.Use.isEmpty()) {
                sameName << entry.Name + QStringLiteral(" > ") + entry.Use;
                CommAddLine(QStringLiteral("The rule now uses QuickBooks' spelling: ") + entry.Use + QStringLiteral("."));
            }
            if (entry.Missing)
                missing << entry.Name.trimmed();
        }
        const QString head = QStringLiteral("client=%1 %2; where=%3; same_name=%4; ")
                                 .arg(clientId)
                                 .arg(clientName, where, sameName.join(QStringLiteral(", ")));
        const std::optional<TNamesCard> card = NamesCheckCard(clientName, names, lists);
        // No question was needed. The log gets a line just when a spelling was changed.
        if (!card) {
            if (!sameName.isEmpty())
                LogNames(head + QStringLiteral("missing=; choice=none"));
            return rncNothingAsked;
        }
        const int pressed = ShowNamesCard(*card);
        // A closed card gives -1 and so a null letter, which matches no branch below. The names
        // then stay as typed and the result is rncOther.
        const QChar action = pressed >= 0 && pressed < card->Actions.size() ? card->Actions[pressed] : QChar();
        const QString missingText = missing.join(QStringLiteral(", "));
        if (action == QLatin1Char('U')) {
            QString typed;
            QString near;
            // U is offered for a single missing name, so the loop changes one entry. The near name
            // is worked out from the same text and candidates as on the card, so it equals the one
            // on the button.
            for (TRuleName &entry : names)
                if (entry.Missing) {
                    typed = CollapseBlanks(entry.Name.trimmed());
                    near = NearRuleName(typed, lists.Candidates(entry.Kind));
                    entry.Use = near;
                }
            LogNames(head + QStringLiteral("missing=%1; choice=near; picked=%2 > %3").arg(missingText, typed, near));
            return rncPicked;
        }
        QStringList picked;
        int result = rncOther;
        QString choice = QStringLiteral("typed");
        if (action == QLatin1Char('P')) {
            // Says that the user chose to pick, not that each name got a pick: an entry the picker
            // leaves blank keeps its typed name.
            result = rncPicked;
            choice = QStringLiteral("pick");
            const QHash<QString, QString> types = ChartAccountTypeMap();
            for (TRuleName &entry : names) {
                if (!entry.Missing)
                    continue;
                if (!PickHook()) {
                    qWarning("rule names: no name picker is connected; %s stays as typed", qPrintable(entry.Name.trimmed()));
                    continue;
                }
                // The picker gets the full list of the kind, not the narrower candidates. Account
                // types go along for account kinds alone.
                const QString pick = PickHook()(RuleNameKindWord(entry.Kind), entry.Name.trimmed(), clientName,
                                                lists.Names(entry.Kind), IsAccountKind(entry.Kind) ? types : QHash<QString, QString>(),
                                                entry.Kind == TRuleNameKind::rnIncome);
                if (pick.trimmed().isEmpty())
                    continue;
                entry.Use = pick;
                picked << entry.Name + QStringLiteral(" > ") + pick;
            }
        } else if (action == QLatin1Char('C')) {
            result = rncCreate;
            choice = QStringLiteral("create");
            // The flags come first, because CreateMissingNames works through flagged entries.
            // Without autoCreate they stay set for the caller to act on later. The result is
            // rncCreate either way, even if some names could not be added.
            for (TRuleName &entry : names)
                if (entry.Missing)
                    entry.Create = true;
            if (autoCreate)
                CreateMissingNames(names, where);
        }
        LogNames(head + QStringLiteral("missing=%1; choice=%2; picked=%3").arg(missingText, choice, picked.join(QStringLiteral(", "))));
        return result;
    } catch (const std::exception &e) {
        // A failed check does not stop the caller; entries changed before the error keep their
        // values.
        qWarning("rule names: the check failed: %s", e.what());
        return rncOther;
    }
}

void CreateRuleName(const TRuleName &entry)
{
    // Failure is reported by an exception, so a normal return means the name was added.
    const QString name = entry.Name.trimmed();
    TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    const TField *useQbo = clients && clients->Active() && !clients->IsEmpty() ? clients->FindField(QStringLiteral("USE_QBO")) : nullptr;
    // A null or absent USE_QBO leads to the desktop path below.
    if (useQbo && !useQbo->IsNull() && useQbo->AsBoolean()) {
        // Kinds other than vendor, customer and income are sent as an expense account.
        const QString word = entry.Kind == TRuleNameKind::rnVendor     ? QStringLiteral("Vendor")
                             : entry.Kind == TRuleNameKind::rnCustomer ? QStringLiteral("Customer")
                             : entry.Kind == TRuleNameKind::rnIncome   ? QStringLiteral("Income")
                                                                       : QStringLiteral("Expense");
        if (DataModule1->WarnIfClientQBOStranded(false))
            throw std::runtime_error("QuickBooks Online is not available for this client");
        // This call reports by its result. Turning false into an exception lets CreateMissingNames
        // treat both paths alike.
        if (!RunQBOEntityCreate(name, word))
            throw std::runtime_error("QuickBooks Online did not create it");
        return;
    }
    if (entry.Kind == TRuleNameKind::rnExpense || entry.Kind == TRuleNameKind::rnIncome) {
        const bool income = entry.Kind == TRuleNameKind::rnIncome;
        CommAddLine(QStringLiteral("Adding ") + RuleNameKindLabel(entry.Kind).toLower() + QStringLiteral(": ") + name
                    + QStringLiteral("..."));
        CreateQBDAccount(name, income);
        // Added to the local list after the create call, so a later check finds the name without a
        // reload. If the create call throws, the list is left alone.
        AddNameToList(DataModule1->Table_ChartofAccounts, name, income ? QStringLiteral("Income") : QStringLiteral("Expense"));
    } else {
        const bool vendor = entry.Kind == TRuleNameKind::rnVendor;
        CommAddLine((vendor ? QStringLiteral("Adding vendor: ") : QStringLiteral("Adding customer: ")) + name + QStringLiteral("..."));
        AddQBDName(vendor ? QLatin1Char('V') : QLatin1Char('C'), name);
        AddNameToList(vendor ? DataModule1->Table_Vendors : DataModule1->Table_Customers, name);
    }
    CommAddLine(QLatin1Char('"') + name + QStringLiteral("\" added to QuickBooks."));
}

bool CreateMissingNames(TRuleNameList &names, const QString &where)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The card of the whole run: each add's own step goes on it.
    std::optional<TWorkCardScope> card(std::in_place, TWorkCardTexts{QStringLiteral("Adding to QuickBooks"),
                                                                     QStringLiteral("The names your rules use"),
                                                                     ClientNameTrimmed(), QString(), ClientQuickBooksWhere()});
    bool all = true;
    QStringList created;
    QStringList notCreated;
    QStringList reasons;
    for (TRuleName &entry : names) {
        if (!entry.Create)
            continue;
        // Dropped before the attempt, so a name that fails is not tried again unless it is flagged
        // anew.
        entry.Create = false;
        const QString trimmed = entry.Name.trimmed();
        try {
            CreateRuleName(entry);
            // QuickBooks gets the name without outer blanks, so the rule must follow: " Acme " is
            // created as "Acme" and Use becomes "Acme". A name without such blanks keeps its Use.
            if (trimmed != entry.Name)
                entry.Use = trimmed;
            created << trimmed;
        } catch (const std::exception &e) {
            // One failure does not hold up the names after it; the failures are gathered for a
            // single card at the end.
            all = false;
            notCreated << RuleNameKindLabel(entry.Kind) + QStringLiteral(":  ") + trimmed;
            // EiqbError brings its own class name and message, so it is tried first. Other
            // exceptions are logged with what().
            const auto *kit = dynamic_cast<const EiqbError *>(&e);
            const QString cls = kit ? QString::fromLatin1(kit->ClassName())
                                : dynamic_cast<const ENameNotAdded *>(&e) ? QStringLiteral("ENameNotAdded")
                                                                           : QStringLiteral("Exception");
            qWarning("rule names: %s was not created: %s", qPrintable(trimmed), e.what());
            reasons << trimmed + QStringLiteral(": ") + cls + QStringLiteral(": ") + (kit ? kit->Message() : QString::fromUtf8(e.what()));
        }
    }
    // Closed by hand before the end of its scope, so the work card and the wait cursor are gone
    // when the card about failures opens.
    card.reset();
    QApplication::restoreOverrideCursor();
    // One log line covers the whole run, and a single failure raises it to WARN.
    LogRuleChange(all ? QStringLiteral("INFO") : QStringLiteral("WARN"), QStringLiteral("names created in QuickBooks"),
                  QStringLiteral("where=%1; created=%2; not_created=%3; why=%4")
                      .arg(where, created.join(QStringLiteral(", ")), notCreated.join(QStringLiteral(", ")),
                           reasons.join(QStringLiteral(" | "))));
    if (!all) {
        TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
        const QString client = clients && clients->Active() && !clients->IsEmpty()
                                   ? clients->FieldByName(QStringLiteral("CLIENT_NAME")).AsString()
                                   : QString();
        ShowRuleCardPlain(QStringLiteral("QuickBooks did not add some names"),
                          QStringLiteral("QuickBooks did not add the names below.") + kTwoBreaks
                              + QStringLiteral("The rule is saved with these names. Tavrel asks again when you send to "
                                               "QuickBooks."),
                          QStringLiteral("Not added"), notCreated.join(QStringLiteral("\r\n")),
                          QStringLiteral("Please check that QuickBooks is open with the company file of ") + client
                              + QStringLiteral(".") + kTwoBreaks + QStringLiteral("Tavrel saved a note about this for the Tavrel team."),
                          QStringLiteral("TVWARN"), {QStringLiteral("OK")});
    }
    // Also true when no entry was flagged, since nothing failed.
    return all;
}
