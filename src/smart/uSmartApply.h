#pragma once

// The apply and done pages of the suggestion board: what applying will do, the apply itself (new
// accounts and names in QuickBooks first, then one request of new and changed rules to the
// service, which makes it one session of the client's rule history), the done page with what
// changed and what was left out, and the undo of the whole session. GUI thread only.

#include <QJsonObject>
#include <QString>

struct TResultCard;
class TSmartBoard;

class TSmartApplyPages
{
public:
    explicit TSmartApplyPages(TSmartBoard &board);
    ~TSmartApplyPages();

    void ShowApplyPage();
    void ApplyClick();
    void UndoSmartSession();
    // False with the error ("stopped" when the user declined); true when the rules were saved.
    [[nodiscard]] bool ApplySmartDecisions(QString &error);

    TResultCard *FApplyCard = nullptr;
    TResultCard *FDoneCard = nullptr;
    QJsonObject FResult;
    int FAdded = 0;
    int FChangedRules = 0;
    int FAccountsMade = 0;
    int FNamesMade = 0;

private:
    void BackToBoard();
    void FillDonePage();
    void ShowCardPage(int page, TResultCard &card, const QString &title);
    TSmartBoard &FBoard;
};
