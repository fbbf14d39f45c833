#pragma once

// The review's card view with the program's card kit: the model's and the totals' cards and
// questions as the card kit draws them (the same texts and pictures), the note pinned to the lines
// grid, the busy card's step and the clipboard. The review window makes one over its lines grid and
// gives it to its model with itself as the window view. GUI thread only.

#include "review/uReviewView.h"

#include <QPointer>
#include <QWidget>

class TKitReviewView final : public TReviewCardView
{
public:
    // linesGrid: where the note is pinned (none: no note).
    explicit TKitReviewView(QWidget *linesGrid = nullptr) : FLinesGrid(linesGrid) {}

    bool AskReviewCard(const TCardRequest &card) override;
    void InformReviewCard(const TCardRequest &card) override;
    bool InputReviewCard(const QString &title, const QString &prompt, QString &value) override;
    void NoteAtLines(const QString &title, const QString &line) override;
    void StepBusyCard() override;
    void PutOnClipboard(const QString &text) override;

private:
    QPointer<QWidget> FLinesGrid;
};
