#pragma once

// The detail panel of the suggestion board: the current item's lines, why it is suggested, the
// account (with the type of a new one), keyword and vendor or customer boxes, the AI's view and the
// links that offer the suggestion back, the advice, Accept and Skip with the state line, and for a
// payee that has a keyword rule the rule of today beside the suggestion. Every edit goes into the
// item's final values and may tick it. GUI thread only.

#include "ui/uPickFill.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QTableWidget;
class TCardButton;
class TChoiceBox;
class TPickBox;
class TSmartBoard;
struct TSmartItem;

// Reads the WORD and party of the item's rule from the open rule table it names (without moving
// the table's cursor); nothing when the table is missing or closed.
void ReadStoredRule(TSmartItem &item);

// The account entries ranked for a side: the ten groups 0-9 by type caption, each in chart order;
// the entry named leftOut (any case) is dropped.
QList<TPickEntry> RankAccountEntries(const QList<TPickEntry> &entries, QChar side, bool isCard, const QString &leftOut);

class TSmartDetailPanel : public QWidget
{
    Q_OBJECT
public:
    TSmartDetailPanel(TSmartBoard &board, QWidget *parent);

    void BuildPickEntries();
    void ShowItemDetail();
    // After a tick refused for a problem: the account box (opened when empty) or the keyword box.
    void FocusFirstProblem();
    void UseAlternativeClick();
    // 0 the account, 1 the keyword, 2 the party.
    void SuggestionLinkClick(int which);

    // Controls (tests and screenshots reach them).
    QLabel *FDTitle = nullptr;
    QLabel *FDSub = nullptr;
    QTableWidget *FDRows = nullptr;
    QLabel *FDWhyLbl = nullptr;
    QLabel *FDWhy = nullptr;
    QLabel *FDAccLbl = nullptr;
    TPickBox *FDAcc = nullptr;
    QLabel *FDTypeLbl = nullptr;
    TChoiceBox *FDType = nullptr;
    QLabel *FAltTxt = nullptr;
    QLabel *FAltLink = nullptr;
    QLabel *FAccSug = nullptr;
    QLabel *FKwSug = nullptr;
    QLabel *FEntSug = nullptr;
    QLabel *FDKwLbl = nullptr;
    QLineEdit *FDKw = nullptr;
    QLabel *FDEntLbl = nullptr;
    TPickBox *FDEnt = nullptr;
    QLabel *FDWarn = nullptr;
    TCardButton *FBAccept = nullptr;
    TCardButton *FBSkip = nullptr;
    QLabel *FDState = nullptr;
    QLabel *FKeysLbl = nullptr;
    QFrame *FCmpNow = nullptr;
    QFrame *FCmpSug = nullptr;
    QLabel *FCmpNowAcc = nullptr;
    QLabel *FCmpNowSub = nullptr;
    QLabel *FCmpNowSub2 = nullptr;
    QLabel *FCmpSugCap = nullptr;
    QLabel *FCmpSugAcc = nullptr;
    QLabel *FCmpSugSub = nullptr;
    QLabel *FCmpSugSub2 = nullptr;
    QLabel *FCmpSign = nullptr;

private:
    enum class TEdit
    {
        Account,
        Type,
        Keyword,
        Party
    };
    void BuildControls();
    void DetailEdited(TEdit what);
    void FillItemLines(const TSmartItem &item);
    void FillAccountBox(const TSmartItem &item);
    void FillPartyBox(const TSmartItem &item);
    void FillAltLine(const TSmartItem &item);
    void FillCompareCards(const TSmartItem &item);
    void ShowSuggestionLinks(const TSmartItem &item);
    void ShowItemAdvice(const TSmartItem &item);
    void ShowDetailButtons(const TSmartItem &item);
    void LayOutRight(bool compare, bool typeShown, bool altShown);
    // After a change of the current item: its decision follows, then dirty, row, tabs and footer.
    void DecisionAfterEdit(TSmartItem &item);
    QString SideWord(QChar side) const;
    TSmartBoard &FBoard;
    bool FLoadingDetail = false;
    QList<TPickEntry> FAccEntries;
    QList<TPickEntry> FVendEntries;
    QList<TPickEntry> FCustEntries;
};
