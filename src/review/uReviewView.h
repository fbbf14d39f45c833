#pragma once

// What the review's model and its statement totals ask of the window they are shown in, in two
// small parts: the cards they raise and the questions they ask (with the note at the lines, the
// busy card's step and the clipboard), and the window's own refreshes. The review window
// implements them (review_ui) and gives them to the model; a test implements them in a few lines.
// No call hands out a window. GUI thread only.

#include "data/uDataHooks.h"

#include <QString>

class TReviewCardView
{
public:
    virtual ~TReviewCardView() = default;

    // A question card: true for its OK button.
    virtual bool AskReviewCard(const TCardRequest &card) = 0;
    // An information card (its OkCaption the only button).
    virtual void InformReviewCard(const TCardRequest &card) = 0;
    // The input card over value: true with the typed text in value when the user chose OK, value
    // unchanged otherwise.
    virtual bool InputReviewCard(const QString &title, const QString &prompt, QString &value) = 0;
    // A short information note pinned to the lines grid (title and one line).
    virtual void NoteAtLines(const QString &title, const QString &line) = 0;
    // The busy card moves on while a long walk over the lines runs.
    virtual void StepBusyCard() = 0;
    // The text on the clipboard.
    virtual void PutOnClipboard(const QString &text) = 0;
};

class TReviewWindowView
{
public:
    virtual ~TReviewWindowView() = default;

    // The lines grid repaints (ticks, balances, marks changed), and the figures that count ticks.
    virtual void RepaintLines() = 0;
    // The figure tiles and the info box's verdict follow the model.
    virtual void RefreshTiles() = 0;
    virtual void RefreshInfoBox() = 0;
    // The grid's hint follows the tick counts.
    virtual void RefreshLinesHint() = 0;
    // Moves to the line with that key, keeps the grid's place and shows the line; false when none.
    virtual bool ShowLine(const QString &key) = 0;
    // The lines grid takes the focus (when it is shown and enabled).
    virtual void FocusLines() = 0;
};
