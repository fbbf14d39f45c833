#include "uRuleAskCard.h"

#include "ui/uMessageCard.h"

#include <QColor>

namespace {
const QColor kRuleCardInk(0x30, 0x30, 0x30);   // the left button's caption
}

QString RuleCardChipsText(const QStringList &chips)
{
    QStringList lines;
    for (const QString &chip : chips) {
        const QStringList parts = chip.split(QLatin1Char('|'));
        QString line = parts.value(0) + QStringLiteral(":  ") + parts.value(1);
        if (parts.size() > 2 && !parts[2].trimmed().isEmpty())
            line += QStringLiteral("  (") + parts[2].trimmed() + QLatin1Char(')');
        lines.append(line);
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString RuleCardBodyWithBox(const QString &body, const QString &boxCaption, const QString &boxText, const QString &note)
{
    QString text = body;
    if (!boxCaption.isEmpty())
        text += QStringLiteral("\r\n\r\n") + boxCaption + QStringLiteral("\r\n") + boxText;
    if (!note.isEmpty())
        text += QStringLiteral("\r\n\r\n") + note;
    return text;
}

int ShowRuleCard(const TRuleCardSpec &card, QWidget *owner)
{
    if (card.Buttons.isEmpty())
        return 0;
    // The kit's card puts its main button at the right: the first caption goes there, the second
    // beside it, the third at the left.
    const QString first = card.Buttons.value(0), second = card.Buttons.value(1), third = card.Buttons.value(2);
    int result = 0;
    const QString details = RuleCardChipsText(card.Chips);
    const QString icon = card.Icon.isEmpty() ? QStringLiteral("TVRULES") : card.Icon;
    if (card.Buttons.size() >= 3)
        result = ShowCard(card.Title, card.Subtitle, card.Body, third, second, kRuleCardThirdResult, kRuleCardSecondResult,
                          kRuleCardInk, icon, details, owner, card.Key, first, kRuleCardFirstResult);
    else if (card.Buttons.size() == 2)
        result = ShowCard(card.Title, card.Subtitle, card.Body, second, first, kRuleCardSecondResult, kRuleCardFirstResult,
                          kRuleCardInk, icon, details, owner, card.Key);
    else
        result = ShowCard(card.Title, card.Subtitle, card.Body, {}, first, 0, kRuleCardFirstResult, kRuleCardInk, icon, details,
                          owner, card.Key);
    switch (result) {
    case kRuleCardFirstResult:
        return 1;
    case kRuleCardSecondResult:
        return 2;
    case kRuleCardThirdResult:
        return 3;
    default:
        return 0;
    }
}
