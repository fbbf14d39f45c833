#pragma once

// The accounts banner: an amber strip between the statement panel and the grid of the review window
// while the statement's file holds several accounts. Before the accounts map has arrived it names
// the accounts of the service's note as chips and warns that the printed totals cover all of them;
// with the map every account is a pill with its line count, beside it the QuickBooks account its
// lines go to, and a hint line for the state the user is in. Clicking pills picks the accounts whose
// lines stay ticked; "What should I do?" explains the situation.
//
// The layout, the texts and the hint are plain functions below, tested without a window; the widget
// only measures, paints and routes clicks. The banner owns the window's accounts state (TAcctState).
// GUI thread.

#include "review/uAcctPicks.h"
#include "review/uAcctState.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class TfReviewTransactions;
class TProgramTimer;

// --- layout ---------------------------------------------------------------------------------------------

// The measured texts the pill layout needs (the program's font, 12 px; widths in whole pixels).
struct TAcctPillMetrics
{
    std::vector<int> FullW, ShortW;           // AcctPillText (i, false / true), regular
    std::vector<int> FullBoldW, ShortBoldW;   // the same in bold
    std::vector<int> DestW;                   // AcctDestCaption (i)
    std::vector<bool> Selected;
    int LinkW = 0;   // "What should I do?", bold, 13 px
    int AllW = 0;    // "Show all accounts"

    int N() const { return int(FullW.size()); }
};

struct TAcctPillLayout
{
    std::vector<QRect> Pills, Dests;
    QRect AllPill;   // empty when no account is selected
    int Rows = 1;
    int Cols = 1;
    bool Short = false;
};

// Lays the pills and their destination buttons out in a banner Width pixels wide.
TAcctPillLayout LayoutAcctPills(const TAcctPillMetrics &m, int width);
// 92 pixels for one row of pills, 28 more for each further row.
inline int AcctBannerHeight(int rows) { return 92 + 28 * (rows > 1 ? rows - 1 : 0); }

// One chip of the note's labels before the map has arrived; More: the "+N more" chip.
struct TNoteChip
{
    QRect Rect;
    QString Text;
    bool More = false;
};
// The chips in one row from (100, 36), ending before right (the link's left - 16).
std::vector<TNoteChip> LayoutNoteChips(const QStringList &labels, const std::function<int(const QString &)> &textWidth,
                                       int right);

// --- texts ----------------------------------------------------------------------------------------------

// "TVTWOACCT" (2 or fewer), "TVTHREEACCT" (3), "TVMANYACCT" (more).
QString AcctBannerArt(int count);
// "<label>  ·  3 lines".
QString AcctPillText(const QString &label, int lines);
// Each channel c becomes 255 - round((255 - c) × strength), halves to even.
QColor LightenColor(const QColor &color, double strength);
// "This statement holds 2 bank accounts" / "... 2 accounts" (investment) / "... 2 cards".
QString AcctBannerTitle(int count, bool cardStatement, bool investment);
// "the card ending 1234", "the account ending 1234" or the short label as it is.
QString AcctPhrase(const QString &shortLabel, bool isCard);

// What the hint line with the map depends on.
struct TAcctHintInputs
{
    bool CardWords = false;      // a credit-card statement that is not an investment account
    int N = 0;
    int Sel = 0;
    int Ticked = 0;              // ticked rows of the grid
    int GridRows = 0;
    QString Waiting;             // the selected accounts without a ticked row, in words
    bool AutoKept = false;
    QString SelectedText;        // SelectedAcctsText
    int SelectedTicked = 0;      // ticked rows of the selected accounts
    bool ShortPills = false;
    // The hot destination button (-1 none) with its phrase, destination and kind word.
    int DestHot = -1;
    QString DestPhrase, DestName, DestKindWord;
    // The hot pill (-1 none) with its full label, line count and selection.
    int PillHot = -1;
    QString PillLabel;
    int PillLines = 0;
    bool PillSelected = false;
};
QString AcctHintLine(const TAcctHintInputs &in);

// The explanation card of a statement of several accounts (the one-bill card is ExplainBillTexts).
struct TAcctExplainTexts
{
    QString Title, Subtitle, Body, Details;
};
TAcctExplainTexts ExplainAccountsTexts(int count, const QStringList &labels, bool investment, bool withMap,
                                       const QString &workingOnAccount);
// dests: each card's QuickBooks account ("" none); same: every card goes to dests[0].
TAcctExplainTexts ExplainBillTexts(const QStringList &labels, const QStringList &dests, bool same);

// --- the widget -----------------------------------------------------------------------------------------

class TAccountsBanner : public QWidget
{
    Q_OBJECT
public:
    explicit TAccountsBanner(TfReviewTransactions &window);

    TAcctState FState;
    QString FAcctNote;
    int FNoteCount = 0;
    QStringList FNoteLabels;
    bool FCardStatement = false;
    bool FInvestment = false;
    TAcctPillLayout FLayout;
    QRect FAcctLink;
    bool FAcctLinkHot = false;
    int FAcctHot = -1;
    std::vector<bool> FAcctAttn;

    // Shows, fills or hides the banner for the window's current statement.
    void UpdateForStatement();
    // Lays the pills out again, sets the height and repaints.
    void Relayout();
    // For tests: a resize's re-layout is still to come.
    bool RelayoutPending() const;
    // After lines were ticked or unticked in the grid: the pick in force is the user's own from
    // now on; clearSelection (ticking or unticking every line) also unpicks every account without
    // changing a tick, and the running balance follows. Then the pills are laid out again.
    void RefreshPills(bool clearSelection);
    // Marks the destination buttons of these accounts for 3 seconds.
    void FlagAttention(const std::vector<int> &indexes);
    void ExplainCard();
    // The map of the statement: from the prefetch's cache at once, else asked for on a worker; a
    // late answer is applied only while this statement is still the one shown (another's is
    // dropped; a hidden or closed review asks again on its next showing).
    void FetchAccountsMap(const QString &uid);
    // Applies an answer of the service's accounts map to the state, the lines and the review model.
    TAcctApplied ApplyMap(const QByteArray &json);

    // What the banner leaves to the parts around it; unset members are skipped. The destination
    // caption and name of an account (unset: the statement's own destination box and the accounts
    // state's destinations; none: the button asks to choose one); the click on a
    // destination button; after a pick has ticked and unticked the lines (-1: "Show all accounts"),
    // the window's views that follow the ticks; the user's statement state file and the picks file.
    std::function<QString(int)> DestCaption;
    std::function<QString(int)> DestName;
    std::function<void(int)> DestClicked;
    std::function<void(int)> PillClicked;
    std::function<void(const QStringList &unticked, const QStringList &ticked)> PicksSaved;
    std::function<bool(const QString &uid)> PicksHas;
    std::function<void(const QString &uid)> RememberPicks;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The account's QuickBooks destination and its button caption (DestName, DestCaption when set).
    QString Dest(int i) const;
    QString Caption(int i) const;
    TAcctPillMetrics Measure() const;
    // Flips account i's pill and applies the pick (i < 0: shows every account again).
    // The banner's accounts and pick copied into the review's model (its rows, balance and gaps read them).
    void StorePickInModel();
    void ApplyPick(int i);
    TAcctPickHooks PickHooks();
    TAcctHintInputs HintInputs() const;
    QRect LinkRect(int textW, int textH) const;
    void PaintPills(class QPainter &p);
    void PaintChips(class QPainter &p, int right);

    TfReviewTransactions &FWindow;
    TProgramTimer *FFitTimer = nullptr;
    TProgramTimer *FAttnTimer = nullptr;
    int FLastWidth = -1;
};

// The window's banner, made and placed under the statement panel on first use.
TAccountsBanner &AccountsBannerOf(TfReviewTransactions &window);
// The window's banner when it was made; null otherwise (nothing is made).
TAccountsBanner *FindAccountsBanner(TfReviewTransactions &window);
// Scrolls the grid so that account i's first line (any line for i < 0) is at the top, makes it
// the current line and flashes it; only for a lines table ordered by account.
void JumpToAcctLines(TfReviewTransactions &window, int i);
// The accounts banner extension point of the review window.
void UpdateAccountsBanner(TfReviewTransactions &window);
// The banner's RefreshPills when the window has a banner; nothing otherwise.
void RefreshAccountPills(TfReviewTransactions &window, bool clearSelection);
