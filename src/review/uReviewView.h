#pragma once

// What the review's model and its statement totals ask of the window they are shown in: the cards
// they raise and the questions they ask, the note at the lines, the busy card's step and the
// clipboard. The review window implements it (review_ui) and gives it to the model; a test
// implements it in a few lines. No call hands out a window. GUI thread only.

#include "data/uDataHooks.h"

#include <QString>

class TReviewView
{
public:
    virtual ~TReviewView() = default;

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
