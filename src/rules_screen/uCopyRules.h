#pragma once

// The copy rules wizard's decisions, without a window: which clients can be copied from, the source
// client's rules as read from the rule tables, this client's chart, how each account the rules use
// is matched to it, what becomes of each rule (its table here, or why it is left out), the texts of
// the match page, its detail panel, the preview and the done page, the copy request and its log
// facts, the account suggestions job and the reading of its polls. The dialog (uCopyRulesDialog)
// only shows what these functions answer.
//
// Pure functions over a TCopyState and over the rule tables given to them; the table readers use
// clone cursors, so the tables' own cursors, master links and filters stay as they are. The tables
// belong to the GUI thread; the text functions may run anywhere.

#include "rules/uMatchText.h"
#include "rules/uRuleNameList.h"
#include "rules/uRuleTypes.h"
#include "quickbooks/uClientChart.h"
#include "ui/uPickFill.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TMemTable;

// --- what the wizard knows ----------------------------------------------------------------------

// One source rule that can be copied.
struct TSrcRule
{
    QString Table;            // TV_RULES, TV_DEPOSIT_RULES, TV_DEBIT_RULES or TV_ADV_RULES
    qint64 ID = 0;
    QString Word;             // trimmed keyword; an advanced rule's KEYWORD
    QString RuleName;         // trimmed RULE_NAME (keyword rules)
    QString Account;          // trimmed; an advanced rule's THEN account
    QString Entity;           // trimmed party of a keyword rule
    bool EntityEmpty = false; // the keyword rule's no-party flag
    bool IsAdv = false;
    TAdvRule Adv;             // the parsed advanced rule
    QString AdvName;          // the advanced rule's NAME
};

// How one source account is matched. How holds one of the kHow... texts.
struct TAcctMap
{
    QString Src;              // as the source rules name it (trimmed)
    int NRules = 0;           // each use by a rule counts
    QString Dest;             // the chart's account, the account to create, or empty
    QString How;
    QString NewType;          // AccountTypeKey of the account to create
    QString Reason;           // why the suggestion was made
    QString GuessType;        // "Income" or "Expense"
};

inline constexpr const char *kHowSame = "Same name";
inline constexpr const char *kHowSimilar = "Similar name";
inline constexpr const char *kHowChoose = "Choose";
inline constexpr const char *kHowSuggested = "Suggested";
inline constexpr const char *kHowYours = "Your choice";
inline constexpr const char *kHowCreate = "Create it";
inline constexpr const char *kHowLeaveOut = "Leave out";

inline constexpr const char *kTableJournal = "TV_RULES";
inline constexpr const char *kTableDeposit = "TV_DEPOSIT_RULES";
inline constexpr const char *kTableDebit = "TV_DEBIT_RULES";
inline constexpr const char *kTableAdv = "TV_ADV_RULES";

// The WORD column's width: a longer keyword is not copied.
inline constexpr int kMaxCopyKeyword = 80;

struct TCopyClient
{
    qint64 ID = 0;
    QString Name;             // trimmed CLIENT_NAME
};

// One copy: this client (the destination), the source, the rules read, the maps and the chart.
struct TCopyState
{
    qint64 ClientID = 0;
    QString ClientName;
    bool IsJournal = false;             // this client uses journal rules
    qint64 SrcID = 0;
    QString SrcName;
    bool SrcJournal = false;            // a kept source rule came from TV_RULES
    QList<TSrcRule> Rules;
    QList<TAcctMap> Maps;
    QList<TChartAcct> Chart;            // the whole chart, inactive accounts included
    QStringList ChartNames;             // active names, sorted ignoring case, no repeats
    QHash<QString, QString> ChartTypes; // upper-cased active name -> type
    QHash<QString, QString> ChartKeys;  // upper-cased active name -> the name as the chart writes it
    QHash<QString, QString> ChartSquashed;   // SquashName -> the first such name in ChartNames' order
    QHash<QString, QStringList> ChartLeaves; // SquashName of the LeafName -> the names that have it
    QHash<QString, int> MapIndex;       // upper-cased Src -> index in Maps, as BuildMaps left them
    QHash<QString, QStringList> Existing; // this client's keywords per keyword-rule table
    QString Session;                    // the suggestions job's and the copy's session id
};

// --- small routines -----------------------------------------------------------------------------

// "&" -> "&amp;" first, then "<" and ">".
QString EscapeHtml(const QString &AText);
// "1 rule", "0 rules", "3 rules".
QString CountText(int ACount, const QString &ASingular, const QString &APlural);
// TV_RULES -> journal, TV_DEPOSIT_RULES -> deposit, anything else -> debit (any case).
TRuleSide SideOfTable(const QString &ATable);
// Deposit -> customer, debit -> vendor, journal -> either.
TRuleNameKind NameKindOfSide(TRuleSide ASide);
// Upper-cased, keeping only 0-9 and A-Z.
QString SquashName(const QString &AText);
// The trimmed text after the last ":", or the whole text trimmed.
QString LeafName(const QString &AText);

// --- clients and rules from the tables ------------------------------------------------------------

// Keyword-rule rows per CLIENT_ID over the tables (null tables and closed ones are skipped).
QHash<qint64, int> CountClientRules(const QList<TMemTable *> &ATables);
// The clients table's rows other than AClientID that have a count, sorted by name ignoring case.
QList<TCopyClient> CopyableClients(TMemTable &AClients, const QHash<qint64, int> &ACounts, qint64 AClientID);
// The indexes of the clients whose upper-cased name contains the trimmed, upper-cased search.
QList<int> FilterClients(const QList<TCopyClient> &AClients, const QString &ASearch);
inline constexpr const char *kNoClientsText = "No other client of your firm has rules yet.";
// The pick page's note for the selected source.
QString PickNoteText(const QString &ASrcName, int ACount, const QString &AClientName);

// The trimmed, non-empty WORD values of the client's rows of a keyword-rule table; empty for a
// null or closed table.
QStringList ClientKeywords(TMemTable *ATable, qint64 AClientID);
// This client's keywords of the three tables, read afresh (table name -> keywords).
QHash<QString, QStringList> ClientKeywordsOfTables(TMemTable *AJournal, TMemTable *ADeposit, TMemTable *ADebit,
                                                   qint64 AClientID);

// Reads the source client's rules into ARules (cleared first) and sets SrcJournal: the keyword rows
// with a keyword and an account, then, when AAdv is given, its active advanced rules whose side
// letter and definition read.
void ReadSourceRules(TCopyState &AState, TMemTable *AJournal, TMemTable *ADeposit, TMemTable *ADebit, TMemTable *AAdv);

// --- the chart and the matching -------------------------------------------------------------------

// Keeps the chart and fills ChartNames and ChartTypes from its active accounts.
void SetCopyChart(TCopyState &AState, const QList<TChartAcct> &AChart);
// Same name, similar name (squashed whole, then squashed last segment when exactly one account has
// it), else Choose with an empty ADest. Answers the How.
QString MatchAccount(const TCopyState &AState, const QString &ASrc, QString &ADest);
// Index of the map whose Src equals ASrc ignoring case; -1 when none.
int FindMap(const QList<TAcctMap> &AMaps, const QString &ASrc);
// One map per distinct account the rules use, matched and sorted (unset first, most used, name).
void BuildMaps(TCopyState &AState);
// Dest empty and not "Leave out".
bool MapUnset(const TAcctMap &AMap);
int CountUnsetMaps(const QList<TAcctMap> &AMaps);
// The chart name as the chart writes it (ignoring case); empty when the chart has no such active account.
QString ChartName(const TCopyState &AState, const QString &AName);

// --- what becomes of each rule --------------------------------------------------------------------

// Keyword rules always fit; advanced rules only of this client's kind (journal or deposit/debit).
bool RuleFits(const TCopyState &AState, const TSrcRule &ARule);
// No map for the account, or its map is "Leave out".
bool AccountLeftOut(const TCopyState &AState, const QString &AAccount);
// Its account is left out, or (advanced) its otherwise account or a split line's account.
bool RuleLeftOut(const TCopyState &AState, const TSrcRule &ARule);
// The type the account goes to: NewType for "Create it", else the chart's type of Dest; empty when unknown.
QString DestTypeOf(const TCopyState &AState, const TAcctMap &AMap);
// The type of the destination of an account named by the rules (empty without a map).
QString DestTypeOfAccount(const TCopyState &AState, const QString &AAccount);
// The table a keyword rule goes to in this client.
QString TargetTable(const TCopyState &AState, const TSrcRule &ARule);
// Why a rule of the wrong kind is not copied.
QString KindNote(const TCopyState &AState, const TSrcRule &ARule, bool AAdvanced);
// The match page's note (empty when copied as far as the page can tell); uses AState.Existing.
QString CopyNote(const TCopyState &AState, const TSrcRule &ARule);
// The account of every place of the rule: its own, and for an advanced rule the otherwise account
// and every split line's.
bool RuleUsesAccount(const TSrcRule &ARule, const QString &ASrc);

// --- the match page -------------------------------------------------------------------------------

struct TMapGridRow
{
    QString Html;             // column 0: mini-HTML around escaped values
    QString Rules;
    QString Dest;
    QString Type;
    QString How;
};
struct TMapGridView
{
    QList<TMapGridRow> Rows;
    QString Summary;
    bool NextEnabled = false;
    bool SuggestVisible = false;
    int SelectRow = -1;       // index into the maps; -1 with no maps
};
// The grid, summary, Next and the suggestions button; the row to select after AMapRow.
TMapGridView FillMapGrid(const TCopyState &AState, int AMapRow, bool AAIOffered);

struct TDetailRule
{
    QString Keyword;
    QString Kind;
    QString Party;
    QString Note;
};
struct TMapDetail
{
    QString Src;
    QString HowText;
    QList<TPickEntry> Entries;
    QString DestValue;        // the pick box's value (empty for "Leave out" and for an unset map)
    bool DestNew = false;     // the value is a new account
    bool DestNone = false;    // "Leave its rules out" is the value
    bool TypeVisible = false;
    QString TypeValue;        // a caption of NewAccountTypeCaptions()
    QList<TDetailRule> Rules;
    QString RulesHeading;
};
// The detail panel of one map (nothing for an index outside the maps).
std::optional<TMapDetail> MapDetail(const TCopyState &AState, int AIndex);
// The choices of the new account's type box, in order.
const QStringList &NewAccountTypeCaptions();
inline constexpr const char *kLeaveRulesOut = "Leave its rules out";
// A change in the detail panel: from the type box (AFromType, AValue a caption) or the pick box
// (AValue the picked or typed name; empty or "Leave its rules out" leaves the rules out). False
// when AMapRow is outside the maps.
bool DestPicked(TCopyState &AState, int AMapRow, bool AFromType, const QString &AValue);
// The match page's line when suggestions are not offered.
inline constexpr const char *kAIOffText =
    "Choose where each one goes. (Revaz Odizuzidud is off for the firm, so AI cannot suggest them.)";

// --- preview --------------------------------------------------------------------------------------

struct TCopyPreview
{
    int Keyword = 0, Advanced = 0, LeftOut = 0, NewAccounts = 0;
    QString LeftOutText;
    QStringList Lines;
    QString Body;
    QString Note;
    QString CopyCaption;
    bool CopyEnabled = false;
};
// AExisting: this client's keywords per table, read afresh; AMissingNames: the names check's
// missing names of CollectCopyNames (empty when none).
TCopyPreview BuildPreview(const TCopyState &AState, const QHash<QString, QStringList> &AExisting,
                          const QString &AMissingNames);
// The vendor and customer names the copied rules will use.
void CollectCopyNames(const TCopyState &AState, const QHash<QString, QStringList> &AExisting, TRuleNameList &ANames);
// Some advanced rule fits and is not left out (the older-stations question is asked first).
bool CopiesAdvancedRules(const TCopyState &AState);

// --- the copy -------------------------------------------------------------------------------------

struct TCopyStamp
{
    QString Workstation;
    QString User;
    QString At;               // local "yyyy-MM-ddTHH:mm:ss"
};
struct TCopyRequest
{
    QJsonObject Request;      // the body of /v1/rules/apply
    QStringList Lines;        // one per rule sent, in order
    int Keyword = 0;
    int Advanced = 0;
    int Count() const { return Keyword + Advanced; }
};
// The next free priority of this client's advanced rules of a side.
using TFirstPriority = std::function<int(TRuleSide)>;
// The request of one copy attempt: the rules whose accounts are set and were not refused
// (AFailedSrc), keyword rules not overlapping the running keyword lists, advanced rules numbered
// from AFirstPriority per side by tens, with parties resolved through ANames.
TCopyRequest BuildCopyRequest(const TCopyState &AState, QHash<QString, QStringList> AExisting, const TRuleNameList &ANames,
                              const QStringList &AFailedSrc, const QJsonArray &AAccountsCreated,
                              const TFirstPriority &AFirstPriority, const TCopyStamp &AStamp);
// "New account in QuickBooks:  " + name + "  (" + caption + ")".
QString NewAccountLine(const QString &AName, const QString &AType);
inline constexpr const char *kNothingLeftText = "Nothing was copied: no rule is left after the ones left out.";

QString CopySummaryText(int ACopied, int ACreated, const QString &ASource, const QString &AClient);
// The done card's note, naming the accounts QuickBooks did not add.
QString CopyDoneNote(const QStringList &AFailedSrc);
// The undone card's body.
QString UndoneBodyText(int AUndone, const QString &AClient, int ACreated);
// The facts of the "rules copied" and "rules copy undone" log lines.
QString CopyLogFacts(const TCopyState &AState, int AKeyword, int AAdvanced, int ACreated, const QStringList &AFailedSrc,
                     qint64 AMs);
QString UndoLogFacts(const TCopyState &AState, int AUndone);

// --- suggestions ----------------------------------------------------------------------------------

// The COPYMAP job: the whole chart and the maps still to choose.
QJsonObject BuildCopyMapJob(const TCopyState &AState, const QString &AIndustry, bool AQBO);
// Writes the READY answer's items into the maps that have no Dest yet; answers how many.
int ApplySuggestions(TCopyState &AState, const QJsonValue &AItems);

inline constexpr const char *kWaitingQueueText = "Waiting for a free place in the queue...";
inline constexpr const char *kReconnectingText = "Reconnecting to Tavrel's server...";
inline constexpr const char *kSuggestStoppedText =
    "The suggestions stopped. You can choose the accounts below, or ask again.";
inline constexpr int kMaxLostPolls = 8;

// What one poll of the job answers for the window.
struct TPollOutcome
{
    bool Restart = false;     // poll again
    bool AskRetry = false;    // eight polls lost: ask whether to keep trying
    bool Ended = false;       // the job is over: stop the bar
    bool KeepText = false;    // the status line stays as it is
    QString Text;
    QString Colour;           // the hex text of Secondary, Danger or Success (ui/uPalette.h)
    int Applied = 0;          // suggestions written into the maps
};
// Reads one poll (no answer: AAnswer empty) and counts the lost ones in APollFails.
TPollOutcome ReadCopyMapPoll(TCopyState &AState, int &APollFails, const std::optional<QJsonObject> &AAnswer);
// After eight lost polls: keep trying (true) resets the count and polls again; else the job stops.
TPollOutcome LostPollsAnswered(int &APollFails, bool AKeepTrying);
// The sweeping segment of the bar: [from, to) in pixels, empty when from >= to.
QPair<int, int> CopyBarSegment(double APhase, int AWidth);

// --- the smart categorization's say ---------------------------------------------------------------

// Owner: the smart categorization fills both at start-up (program wiring); until it does, the
// wizard offers no suggestions. Main thread only.
//   SmartCategorizeOn: Revaz Odizuzidud is on for the firm.
//   CanRunSmartCategorize: it may run now (on, and its terms accepted here or now in its consent
//   dialog, which it may show).
struct TCopySmartHooks
{
    std::function<bool()> SmartCategorizeOn;
    std::function<bool()> CanRunSmartCategorize;
};
TCopySmartHooks &CopySmartHooks();
// Both hooks set and SmartCategorizeOn answering true.
bool CopySuggestionsOffered();

// --- the window -----------------------------------------------------------------------------------

// Opens the copy rules wizard for this client (the clients table's current row) and answers whether
// a copy succeeded (also when it was undone afterwards), so the caller reloads its rules. The rules
// window's "Copy from a client" buttons call it. Main thread only. Defined in uCopyRulesDialog.
bool ShowCopyRules(qint64 AClientID, const QString &AClientName);
