#pragma once

// The rule card: a question about a rule or a line, with the facts it is about as chips ("Name|value"
// or "Name|value|type") listed under the text, and up to three buttons, the first the default. It
// goes through the UI kit's card, so tests answer it with the card hook. GUI thread only.

#include <QString>
#include <QStringList>

class QWidget;

struct TRuleCardSpec
{
    QString Title;
    QString Subtitle;
    QString Body;
    QStringList Chips;
    QString Icon;
    QStringList Buttons;   // one to three captions, the first the default (Enter)
    QString Key;
};

// The chips as the card lists them, one a line: "Name:  value" or "Name:  value  (type)".
QString RuleCardChipsText(const QStringList &chips);

// The body followed by what a rule card shows below it: a box caption with its text and a note,
// each after an empty line when given (the kit's card lists them in its text).
QString RuleCardBodyWithBox(const QString &body, const QString &boxCaption, const QString &boxText, const QString &note);

// The 1-based index of the button pressed; 0 when the card was closed (Esc) or had no buttons.
int ShowRuleCard(const TRuleCardSpec &card, QWidget *owner = nullptr);

// What a button answers in the kit's card (Enter gives the default, Esc 2).
inline constexpr int kRuleCardFirstResult = 1;
inline constexpr int kRuleCardSecondResult = 10;
inline constexpr int kRuleCardThirdResult = 11;
