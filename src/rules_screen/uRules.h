#pragma once

// TfRules (global fRules): the rules window, where the firm keeps one client's keyword rules on
// three pages (General Journal Rules, Deposit Rules, Debit Rules), each a grid over one of the data
// module's rule tables with a search box, a count line, the fields of the current rule and a bar
// of buttons. The client is the clients table's current row; the window is made once at start-up,
// stays on top and is always shown modally (ShowRules) once that client's QuickBooks lists are read.
//
// The data module's rule-table events call the window's public methods (NoteFromEdit,
// NoteKeywordClash, CheckNamesBeforePost, RulePosted, RuleCancelled) through DataHooks(); the
// window answers only for edits the user started in the visible window. Saved changes, deletions
// and spelling changes are told by a note (the rule-note component) and one line of the rule
// activity log each, on the next turn of the message loop (QueueNote).
//
// GUI thread only. The debounce (300 ms), the 1-ms deferrals and the highlight (1800 ms) are
// program timers, held while the program waits in its wait loop.

#include "uNameService.h"
#include "uRulesLogic.h"

#include "rules/uRuleNameList.h"
#include "rules/uRuleSpellings.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableView;
class TCardButton;
class TCardLabel;
class TDataSetModel;
class TMemTable;
class TProgramTimer;
class TfRules;
class TRuleNameMarks;

// What the advanced rules list and the rule history (built with the rules files) add to the
// window. Each is optional: without it the window shows no advanced rules, keeps its search to
// itself and hides "+ Add a condition".
struct TRulesScreenExtensions
{
    // The number of advanced rules the page's list shows for the search in force (default 0).
    std::function<int(int page)> AdvancedShownCount;
    // The page's search text, handed to the advanced rules list (default nothing).
    std::function<void(int page, const QString &text)> AdvancedSearch;
    // "+ Add a condition": grows the current keyword rule of the page into an advanced rule; true
    // when it did. The link is hidden until this is set.
    std::function<bool(int page, TMemTable &table)> AddCondition;
};
TRulesScreenExtensions &RulesScreenExtensions();

class TSpellingStrip;
class TRulesAdvancedBox;

class TfRules : public QDialog
{
    Q_OBJECT

public:
    explicit TfRules(QWidget *parent = nullptr);
    ~TfRules() override;

    // --- showing ---------------------------------------------------------------------------------
    // Shows the window modally over owner (the review names itself); answers when it closed.
    void ShowRules(QWidget *owner = nullptr);
    // Closes the window (FormClose runs first).
    void done(int result) override;
    // The page and the name to search for (whole values) at the next show; a page outside 0 to 2
    // leaves no fix. This is the entry the send's preflight uses for its "edit the rule" fix: the
    // wiring's RulePreflightHooks().ShowRulesAtProblem calls fRules->PrepareFix(page, name), then
    // ShowRules(owner), and clears the fix afterwards.
    void PrepareFix(int page, const QString &search);
    // The review's rule to stand on at the next show (its Search_Rule), empty for none.
    void SetSearchRule(const QString &ruleId) { FSearchRule = ruleId; }

    // --- pages -----------------------------------------------------------------------------------
    TMemTable *PageTable(int page) const;
    int PageOf(const TMemTable *table) const;
    int ActivePage() const;
    // The context menu of the grids; its page items follow the active page (for tests).
    QMenu *RulesMenu() const { return FPopup; }
    // The advanced rules boxes show the list's rows of their pages again.
    void FillAdvancedBoxes();
    // The page's advanced rules box (for tests).
    TRulesAdvancedBox *AdvancedBox(int page) const { return page >= 0 && page < kRulePages ? FPages[page].Adv : nullptr; }
    TMemTable *ActiveRulesTable() const { return PageTable(ActivePage()); }
    void UpdateRuleCounts();
    void UpdateRuleCount(int page);
    void ApplySearch(int page);
    void UpdateButtons(int page);
    QString ProposedNewName() const;

    // --- the data module's rule-table events ------------------------------------------------------
    bool NoteFromEdit(TMemTable &table, int kind, const QString &title, const QString &line);
    bool NoteKeywordClash(TMemTable &table, const QString &word, const QString &otherAccount, const QString &other);
    void CheckNamesBeforePost(TMemTable &table);
    void RulePosted(TMemTable &table);
    void RuleCancelled(TMemTable &table);
    void FocusKeywordEdit(TMemTable &table);
    bool NoteNow(int kind, const QString &title, const QString &line);
    void QueueNote(const QString &title, const QString &line, bool removed, const QString &msg, const QString &facts);

    // --- commands ---------------------------------------------------------------------------------
    void NewRuleClick();
    // The page's keyword box, empty while its row is edited or inserted, takes the clipboard's text.
    void KeywordFromClipboard(int page);
    void SaveRuleClick();
    void CancelRuleClick();
    void DeleteRuleClick();
    void D1Click();   // "Delete All Rules"
    void RefreshRulesClick();
    // "Copy from a client": the copy wizard for the current client; the rules read again after a copy.
    void CopyRulesClick();
    void S1Click();   // "Search Rules by Description"
    void B_ContinueClick();
    void AddNameClick(TAddNameDialog kind);
    // "+ Add a condition": the page's current keyword rule grown into an advanced rule.
    void AddConditionClick(int page);

    // --- for tests ------------------------------------------------------------------------------------
    QTabWidget *Tabs() const { return FTabs; }
    QTableView *Grid(int page) const { return FPages[page].Grid; }
    QLineEdit *SearchEdit(int page) const { return FPages[page].Search; }
    QLineEdit *KeywordEdit(int page) const { return FPages[page].Keyword; }
    QLineEdit *RuleNameEdit(int page) const { return FPages[page].RuleName; }   // for tests
    QLabel *CountLabel(int page) const { return FPages[page].Count; }   // for tests
    QLabel *ClearLink(int page) const { return FPages[page].Clear; }    // for tests
    QComboBox *AccountCombo(int page) const { return FPages[page].Account; }   // for tests
    QComboBox *PartyCombo(int page) const { return FPages[page].Party; }       // for tests
    TCardButton *Button(int page, int which) const;   // 0 New, 1 Delete, 2 Save, 3 Cancel
    QString ExactText(int page) const { return FPages[page].ExactText; }
    bool NoteWaiting() const { return FNoteShow; }      // for tests
    QStringList NoteLogs() const { return FNoteLogs; }  // for tests
    QString NoteTitle() const { return FNoteTitle; }    // for tests
    QString NoteLine() const { return FNoteLine; }
    qint64 FlashId() const { return FFlashID; }   // for tests: the row the next note flashes
    int SpellingCount(int page, int displayRow);
    QString SpellCaption(int page) const;   // for tests
    TRuleNameMarks *NameMarks() const { return FNameMarks; }   // for tests
    TSpellingStrip *SpellingStrip(int page) const { return FPages[page].Spell; }   // for tests
    // Runs the deferred work now (the carry and the note timers; for tests).
    void RunDeferredNow();
    void SearchTimerTick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void UpdateMenuForPage();
    class TPageWatch;
    struct TPage
    {
        QWidget *Widget = nullptr;
        QTableView *Grid = nullptr;
        TDataSetModel *Model = nullptr;
        QLineEdit *Search = nullptr;
        QLabel *Clear = nullptr;
        QLabel *Count = nullptr;
        QLineEdit *Keyword = nullptr;
        QLineEdit *RuleName = nullptr;
        QComboBox *Party = nullptr;
        QCheckBox *None = nullptr;
        QComboBox *Account = nullptr;
        QLabel *SpellCap = nullptr;
        TSpellingStrip *Spell = nullptr;
        QLabel *CondLink = nullptr;
        std::array<TCardButton *, 4> Bar{};
        TCardButton *Apply = nullptr;
        TCardButton *Copy = nullptr;   // "Copy from a client", when there was room
        TRulesAdvancedBox *Adv = nullptr;
        QString SearchText;
        QString SearchUpper;
        QString ExactText;
        QString FitSig;
        QHash<quint64, int> SpellCounts;
        qint64 SpellCountClient = -1;
        // edit state
        bool UserEdit = false;
        bool WasNew = false;
        TRuleValues Old;
        qint64 PostT0 = 0;
        TRuleKey EditKey;
        TRuleKey CarryKey;
        TRuleNameList NamesPending;
        std::unique_ptr<TPageWatch> Watch;
    };

    void PolishRules();
    void BuildRulesPage(int page);
    void BuildHeader();
    void BindPage(int page);
    void AddNameMarks();
    void FillCombos();
    void FormShow();
    void BindPages();
    void ShowPageColumns(int page);
    void FormClose();
    void SearchBoxChange(int page);
    void ClearSearchClick(int page);
    void RulesEditState(int page);
    void RulesUpdateData(int page);
    void RulesDataChange(int page, bool recordChange);
    void RulesNameChange();
    void KeywordCharacterCheck(int page);
    void KeywordLeft(int page);
    void FitTimerTick();
    void CarrySpellings();
    void ShowQueuedNote(bool show);
    void EndFlash();
    void ReloadStrip(int page);
    // A double click on the page's party or account caption runs its add dialog (debit and deposit pages).
    void AddOnDoubleClick(int page, bool party, QLabel *caption);
    // The page's spellings strip changed the rule's spellings: the note, the log line and the counts.
    void SpellingsChanged(int page);
    bool RowIsFlashing(int page, int displayRow) const;
    QString ClientName() const;
    QWidget *NoteAnchor(QPoint &offset) const;
    bool WindowActiveForNotes() const;

    TCardLabel *FHdrClient = nullptr;
    QLabel *FHdrIcon = nullptr;
    QTabWidget *FTabs = nullptr;
    std::array<TPage, kRulePages> FPages;
    QMenu *FPopup = nullptr;
    TRuleNameMarks *FNameMarks = nullptr;
    TProgramTimer *FSearchTimer = nullptr;
    int FSearchWaiting = -1;
    TProgramTimer *FFitTimer = nullptr;
    TProgramTimer *FCarryTimer = nullptr;
    TProgramTimer *FNoteTimer = nullptr;
    TProgramTimer *FFlashTimer = nullptr;
    int FFixPage = 0;
    QString FFixSearch;
    QString FSearchRule;
    QString FNewNamePrefill;
    QHash<QString, QString> FGridTypes;
    bool FTypesShown = false;
    bool FSpellStale = false;
    bool FPagesBound = false;
    bool FCarrying = false;
    TRuleNameList FNamesQueue;
    bool FNoteShow = false;
    bool FNoteRemoved = false;
    QString FNoteTitle;
    QString FNoteLine;
    QStringList FNoteLogs;
    int FFlashPg = -1;
    qint64 FFlashID = 0;
    qint64 FFlashUntil = 0;
    bool FClosing = false;
};

extern QPointer<TfRules> fRules;
class TfReviewTransactions;
// The text the line menu's "Open or create a new transaction rule" puts on the clipboard:
// "<description> | Amount: <total as money>".
QString RuleLineClipText(const QString &description, Currency total);
// The review's "Open or create a new transaction rule": the line goes on the clipboard, its rule
// becomes the review's Search_Rule, the client's lists are read under the review's loading overlay,
// and the window shows modally over the review standing on that rule (not at all when the client's
// QuickBooks Online link is off); afterwards the review checks its lines against the rules again.
void ShowRulesFromReview(TfReviewTransactions &review);
// Makes the one rules window (at start-up); answers the existing one after that.
TfRules *CreateRules();
