#pragma once

#include <QString>

#include <functional>

class QWidget;

// The ready-made cards through which the program informs, asks and confirms, all built by ShowCard,
// and the three cards with texts of their own (cloud unreachable, exit, already open).

// The picture for an information card, chosen from the words of its texts: TVDONE, TVWARN or TVINFO.
// Negated forms ("incomplete", "not complete", "not completed") are warnings, not done words.
QString CardIconFor(const QString &title, const QString &subtitle, const QString &body);

// The picture a confirmation gets when the caller names none: TVTRASH for delete, remove or
// replace in the title or yes caption, else TVWARN.
QString ConfirmIconFor(const QString &title, const QString &yesCaption);

// owner: the window the card belongs to. Without one the card is parented to the top form, which
// for a card of a modal dialog may be the window behind it that the dialog blocks.
void InformCard(const QString &title, const QString &subtitle, const QString &body, const QString &buttonCaption,
                const QString &picture = {}, const QString &details = {}, const QString &cardKey = {},
                QWidget *owner = nullptr);
// The short note: "Heads up" over the text, one "Got it" button and the picture its words call for.
void HeadsUpCard(const QString &text);
bool AskCard(const QString &title, const QString &subtitle, const QString &body, const QString &okCaption,
             const QString &cancelCaption, const QString &picture = {}, const QString &details = {},
             const QString &cardKey = {});
bool AskCardOwned(const QString &title, const QString &subtitle, const QString &body, const QString &okCaption,
                  const QString &cancelCaption, const QString &picture, const QString &details, QWidget *owner,
                  const QString &cardKey);
// A destructive step: the grey left button is the red-captioned yes (6), the blue default is cancel.
bool ConfirmCard(const QString &title, const QString &subtitle, const QString &body, const QString &yesCaption,
                 const QString &cancelCaption, const QString &picture = {}, const QString &details = {},
                 QWidget *owner = nullptr, const QString &cardKey = {});
// Three ways: 1 for the yes button, 2 for the third (blue, default) button, 0 otherwise.
int ChoiceCard(const QString &title, const QString &subtitle, const QString &body, const QString &yesCaption,
               const QString &cancelCaption, const QString &thirdCaption, const QString &picture = {},
               const QString &details = {}, QWidget *owner = nullptr, const QString &cardKey = {});

// Shown while the program cannot reach its cloud service; true when the user chose "Try again".
bool CloudDownCard(const QString &what = {});
// Opens the cloud service's public status page in the default browser.
void OpenStatusPage();
// The status page's address (a setting; the default is the service's public status page).
QString StatusPageUrl();
// For tests: how a web address is opened (tests replace it). The default asks the desktop to open it.
void SetUrlOpener(std::function<void(const QString &)> opener);

// Whether anything is still pending; set by the main window. Missing or failing counts as pending.
void SetExitPendingCheck(std::function<bool()> check);
// Whether the statement under review has a card payment removed with Ctrl+Y, which a restart brings
// back; set by the review. Missing or failing counts as none.
void SetExitCardPaymentCheck(std::function<bool()> check);
// The sentence the leaving cards add when such a card payment would come back.
QString CardPaymentComesBackText();
// True when the user chose "Exit Tavrel".
bool ConfirmExit();

// Tells a second copy that the user already runs Tavrel; answers the card's modal result.
int AlreadyOpenCard();
