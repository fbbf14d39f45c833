#pragma once

// What the data module asks of the layers above it: the Activity window, the splash, the cards, the
// main window and its exception handler, the rule engine's keyword test and the clients and rules
// screens. The program's main block fills these in before the data module is created; tests set
// their own. Every member may be unset: an unset window counts as missing (nothing shown, nothing
// focused), an unset card as answered with its cancel button.
// GUI thread only.

#include <QString>

#include <exception>
#include <functional>

class TMemTable;

struct TCardRequest
{
    QString Title;
    QString Subtitle;
    QString Body;
    QString OkCaption;       // the only button of an information card
    QString CancelCaption;   // empty on an information card
    QString Picture;         // empty: the card's own choice
    QString Details;
};

// The rules screen (TfRules). Exists: the screen was created.
struct TRulesScreenHooks
{
    std::function<bool()> Exists;
    std::function<bool()> Showing;
    std::function<void()> BringToFront;
    // Focuses the keyword edit of the rule table (the rule-name edit only while the screen shows).
    std::function<void(TMemTable &table)> FocusKeywordEdit;
    std::function<bool(TMemTable &table, int kind, const QString &line, const QString &title)> NoteFromEdit;
    std::function<bool(TMemTable &table, const QString &word, const QString &otherAccount, const QString &other)>
        NoteKeywordClash;
    std::function<void(TMemTable &table)> RulePosted;
    std::function<void(TMemTable &table)> RuleCancelled;
    std::function<void(TMemTable &table)> CheckNamesBeforePost;
};

// The clients screen (TfClients).
struct TClientsScreenHooks
{
    std::function<void()> FocusClientName;     // DB_Client
    std::function<void()> FocusFileButton;     // Button_File
    std::function<void(bool visible)> ShowStepsPanel;   // Panel_Steps
    std::function<void()> FocusHelperOff;      // FocusHelper switched off
};

struct TDataHooks
{
    // The Activity window.
    std::function<void(const QString &line)> AddActivityLine;
    std::function<bool()> ActivityWindowShowing;
    std::function<void()> ShowActivityWindow;
    std::function<void()> SendActivityWindowBack;
    // Lets pending window messages run.
    std::function<void()> ProcessMessages;

    // The splash: stop its timer and hide it; show it again.
    std::function<void()> HideSplash;
    std::function<void()> ShowSplash;

    // Cards: AskCard answers true for its OK button; CloudDownCard true for "Try again".
    std::function<bool(const TCardRequest &card)> AskCard;
    std::function<void(const TCardRequest &card)> InformCard;
    std::function<bool(const QString &what)> CloudDownCard;

    // The main window and the program's exception handler.
    std::function<void()> CloseMainWindow;
    std::function<void(std::exception_ptr error)> AppException;

    // The data folder, once it is known: the QuickBooks layer keeps its timing logs there and reads
    // the installation's QuickBooks addresses from its tavrel.ini.
    std::function<void(const QString &folder)> QuickBooksDataFolder;

    // The rule engine's keyword test and the card text of a keyword overlap.
    std::function<bool(const QString &word, const QString &other)> KeywordCaughtBy;
    std::function<QString(const QString &word, const QString &otherWord, const QString &account,
                          const QString &partyLabel, const QString &party, const QString &tail)>
        KeywordOverlapText;

    TRulesScreenHooks RulesScreen;
    TClientsScreenHooks ClientsScreen;

    // The firm-support address of the QuickBooks Online notice.
    QString SupportEmail = QStringLiteral("support@tavrel.com");
};

// The hooks in force.
TDataHooks &DataHooks();
// For tests: back to all unset.
void ResetDataHooks();

// Small helpers that treat an unset hook as described above.
void DataActivityLine(const QString &line);
void DataProcessMessages();
// unsetAnswer: the answer when no card can be shown (a question before an edit goes on; a
// question that keeps the program waiting gives up).
bool DataAskCard(const TCardRequest &card, bool unsetAnswer);
void DataInformCard(const TCardRequest &card);
