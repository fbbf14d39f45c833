#pragma once

// The rule names check: before a rule is stored, each account and party name it uses is checked
// against the current client's QuickBooks lists in memory (chart of accounts, deposit accounts,
// vendors, customers). A name QuickBooks only spells differently takes QuickBooks' spelling
// without a question; for names QuickBooks does not have, one card offers the near name, a choice
// from the lists, or creating the names in QuickBooks (CreateMissingNames).
//
// The module keeps no state: the caller fills a TRuleNameList (rules/uRuleNameList.h), runs the
// check and asks the list which name to store (ResolveRuleName). Within one call each kind's list
// names are read once. GUI-free but for the card, the name picker and the creation; GUI thread.

#include "rules/uRuleNameList.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// True when the client's lists are the ones the tables hold: a positive ID recorded by the clients
// screen, the clients table standing on that client, and a chart with at least one row.
bool ClientListsLoaded(int clientId);

// The lists of one check, each kind read once: the names of the lists a kind is matched against
// (non-blank, each once with letter case ignored, in table order), the candidates for near and
// similar names, and whether the kind's lists hold rows.
class TRuleNameLists
{
public:
    const QStringList &Names(TRuleNameKind kind);
    // The kind's list names by their key, in list order.
    const QHash<QString, QStringList> &Keys(TRuleNameKind kind);
    const QStringList &Candidates(TRuleNameKind kind);
    bool Held(TRuleNameKind kind);
    // How many lists were read (for tests).
    int Reads() const { return FReads; }

private:
    int FReads = 0;
    QHash<int, QStringList> FNames;
    QHash<int, QHash<QString, QStringList>> FKeys;
    QHash<int, QStringList> FCandidates;
    QHash<int, bool> FHeld;
};

// Sets Use and Missing of every entry against the lists (Create is left alone).
void MarkMissingNames(TRuleNameList &names, TRuleNameLists &lists);
void MarkMissingNames(TRuleNameList &names);
// "Did you mean": the one candidate within edit distance 2 of a typed key of at least 5 characters.
QString NearRuleName(const QString &typed, const QStringList &candidates);
// The first candidate whose similarity is above 0.55 and above every earlier one.
QString SimilarListName(const QString &typed, const QStringList &candidates);
// The trimmed missing names joined by ", " (worked out on a copy); empty when the client's lists
// are not loaded or anything fails.
QString MissingRuleNamesText(int clientId, const TRuleNameList &names);

// The card of the check, as it is shown.
struct TNamesCard
{
    QString Title;
    QString Text;
    QStringList Buttons;   // the first is the main button
    QString Note;
    QString DetailsHeading;
    QString Details;
    // What each button does: 'U' use the near name, 'P' choose, 'C' create.
    QString Actions;
};
// The card for the missing entries of a marked list (none when nothing is missing).
std::optional<TNamesCard> NamesCheckCard(const QString &clientName, const TRuleNameList &names, TRuleNameLists &lists);

// The name picker of the rule editors: kind word, typed name, client name, the kind's names, the
// chart's types (upper-cased name -> type) for account kinds, whether a new account would be an
// income account; answers the picked name, empty when cancelled. Unset: logged, nothing is picked.
using TRuleNamePickHook = std::function<QString(const QString &kindWord, const QString &typed, const QString &clientName,
                                                const QStringList &names, const QHash<QString, QString> &types, bool income)>;
void SetRuleNamePickHook(TRuleNamePickHook hook);
bool RuleNamePickHookSet();

// The check with its card; answers a TRuleNamesCheck value. Fills the CheckRuleNames hook.
int CheckRuleNamesNow(int clientId, const QString &clientName, const QString &where, TRuleNameList &names, bool autoCreate);

// Creates every entry whose Create flag is set (clearing the flag first); true when all were
// created. Where names the calling place in the log.
bool CreateMissingNames(TRuleNameList &names, const QString &where);
// Creates one name in the client's QuickBooks; raises with a user-readable text when it cannot.
void CreateRuleName(const TRuleName &entry);
