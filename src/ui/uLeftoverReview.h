#pragma once

// The leftover check's review dialog: what exists only on this computer and the rules where this
// computer uses another account than the firm. The user chooses per disagreeing rule whose account
// wins and answers import (6), not now (7, also Esc), don't ask again (5), or closes the window by
// its frame (2). The dialog changes nothing but the items' TakeMine; the check imports or marks.
//
// GUI thread.

#include "data/uReconcile.h"

#include <QDialog>

class QTableView;
class TCardButton;
class TCardLabel;
class TLeftoverModel;

inline constexpr int kReviewImport = 6;
inline constexpr int kReviewNotNow = 7;
inline constexpr int kReviewDontAsk = 5;
inline constexpr int kReviewClosed = 2;

class TfReview : public QDialog
{
    Q_OBJECT
public:
    // The list is not owned and must outlive the dialog.
    TfReview(TLeftoverList &list, QWidget *owner = nullptr);

    QTableView *ListView() const { return FLV; }   // for tests
    TCardLabel *ConflictHintLabel() const { return FConflictHint; }   // for tests
    // Flips a disagreeing rule between the firm's account and this computer's; other rows ignore it.
    void ToggleRow(int row);
    // The bulk buttons: this computer's account for every disagreement, or the firm's for all.
    void SetAllMine(bool mine);

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Build();
    void Refresh();

    TLeftoverList &FList;
    QTableView *FLV = nullptr;
    TLeftoverModel *FModel = nullptr;
    TCardLabel *FConflictHint = nullptr;
};

// Shows the dialog modally for the list (through the card answer hook in tests) and returns its
// result: 6, 7, 5 or 2.
int ShowLeftoverReview(TLeftoverList &list);
