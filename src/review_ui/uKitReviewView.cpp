/*
 * Hands the review's cards, notes and clipboard text to free functions of the card kit and to Qt,
 * spreading each card request over separate arguments and returning the answers unchanged. The
 * grid is its only state.
 */
#include "uKitReviewView.h"

#include "platform/uErrors.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"
#include "ui/uWorkCard.h"

#include <QClipboard>
#include <QGuiApplication>

bool TKitReviewView::AskReviewCard(const TCardRequest &card)
{
    return AskCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.CancelCaption, card.Picture, card.Details);
}

void TKitReviewView::InformReviewCard(const TCardRequest &card)
{
    // CancelCaption is left out: this card returns no answer.
    InformCard(card.Title, card.Subtitle, card.Body, card.OkCaption, card.Picture, card.Details);
}

bool TKitReviewView::InputReviewCard(const QString &title, const QString &prompt, QString &value)
{
    return InputCard(title, prompt, value);
}

void TKitReviewView::NoteAtLines(const QString &title, const QString &line)
{
    // The weak pointer also reads null once the grid is destroyed, so a late note is dropped.
    if (!FLinesGrid)
        return;
    try {
        ShowRuleNote(FLinesGrid, title, line, TRuleNoteKind::nkInfo);
    } catch (const std::exception &) {
        // The note only repeats what the Activity window already says.
        LogSwallowed("the note at the lines");
    }
}

void TKitReviewView::StepBusyCard()
{
    StepWorkCard(QString(), 0, 0);
}

void TKitReviewView::PutOnClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
