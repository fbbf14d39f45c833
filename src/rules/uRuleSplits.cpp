#include "uRuleSplits.h"

#include "uRuleJson.h"

#include "platform/uErrors.h"

#include <QJsonObject>

#include <cmath>
#include <cstdint>

namespace {

__extension__ typedef __int128 TWide;

// Pct percent of an amount, rounded to whole cents half to even. The percentage is taken to
// millionths of a percent (far finer than anyone types one), so the product is exact and a half
// cent is a true tie: 50 % of 99.99 is 49.995, which goes to 50.00.
Currency PercentShare(Currency amount, double pct)
{
    constexpr std::int64_t pctScale = 1000000;                  // millionths of a percent
    constexpr std::int64_t unitsPerCent = Currency::Scale / 100;
    const std::int64_t micro = std::llround(pct * pctScale);
    const TWide num = TWide(amount.Raw()) * micro;
    const TWide den = TWide(100) * pctScale * unitsPerCent;     // to cents
    TWide cents = num / den;
    const TWide rest = num % den;
    if (rest * 2 > den || (rest * 2 == den && cents % 2 != 0))
        ++cents;
    return Currency::FromRaw(static_cast<std::int64_t>(cents * unitsPerCent));
}

} // namespace

QString SplitAmountText(Currency amount)
{
    const std::int64_t cents = amount.RoundTo(2).Raw() / (Currency::Scale / 100);
    const std::int64_t whole = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

QList<TSplitPosting> SplitAmounts(const QString &account, const QString &partyName,
                                  const QList<TSplitLine> &splits, Currency total)
{
    const Currency whole = total.Abs();
    Currency rest = whole;
    QList<TSplitPosting> shares;
    for (const TSplitLine &split : splits) {
        if (split.Account.trimmed().isEmpty())
            continue;
        Currency share = split.IsPct ? PercentShare(whole, split.Pct)
                                     : RoundCentsHalfEven(split.Amt.Abs());
        if (share > rest)
            share = rest;
        if (share <= Currency())
            continue;
        shares << TSplitPosting{split.Account, split.Entity, share};
        rest -= share;
    }
    if (rest > Currency() || shares.isEmpty())
        shares.prepend(TSplitPosting{account, partyName, rest});
    // What is posted is the line's whole amount, in shares none of which is negative.
    Currency posted;
    for (const TSplitPosting &share : std::as_const(shares)) {
        TAVREL_CHECK(share.Amount >= Currency(), return {});
        posted += share.Amount;
    }
    TAVREL_CHECK(posted == whole, return {});
    return shares;
}

bool SplitQBOLines(QJsonArray &lines, const QString &mainAccount, const QString &mainPartyName,
                   const TQBOAccountIdFunc &accountId, const QList<TSplitLine> &splits)
{
    if (lines.size() != 1 || splits.isEmpty() || !lines.at(0).isObject())
        return false;
    const QJsonObject line = lines.at(0).toObject();
    const QJsonValue detailType = line.value(QLatin1String("DetailType"));
    const QJsonValue amount = line.value(QLatin1String("Amount"));
    if (detailType.isUndefined() || !amount.isDouble())
        return false;
    const std::optional<Currency> lineAmount = Currency::FromJson(amount);
    if (!lineAmount)
        return false;
    const QList<TSplitPosting> postings =
        SplitAmounts(mainAccount, mainPartyName, splits, lineAmount->Abs());
    if (postings.isEmpty())
        return false;

    const QString typeName = JsonValueText(detailType);
    const QString description = JsonValueText(line.value(QLatin1String("Description")));
    const QJsonValue oldDetailValue = line.value(typeName);
    const QJsonObject oldDetail = oldDetailValue.isObject() ? oldDetailValue.toObject() : QJsonObject();
    const QJsonValue oldRef = oldDetail.value(QLatin1String("AccountRef"));
    const QJsonValue oldId = oldRef.isObject() ? oldRef.toObject().value(QLatin1String("value"))
                                               : QJsonValue(QJsonValue::Undefined);
    const bool hasOldId = !oldId.isUndefined() && !oldId.isNull();

    // Built apart first: a failing account lookup leaves the transaction as it was.
    QJsonArray built;
    for (const TSplitPosting &posting : postings) {
        // The single line's detail (a journal line's side, the name) with the posting's account.
        QJsonObject detail = oldDetail;
        const bool mainAccountLine =
            posting.Account.compare(mainAccount, Qt::CaseInsensitive) == 0 && hasOldId;
        QJsonValue id = oldId;
        if (!mainAccountLine) {
            const QString found = accountId(posting.Account);
            if (found.trimmed().isEmpty())
                throw ESplitAccountMissing(posting.Account.trimmed());
            id = found;
        }
        detail.insert(QLatin1String("AccountRef"), QJsonObject{{QLatin1String("value"), id}});
        QJsonObject newLine;
        newLine.insert(QLatin1String("DetailType"), typeName);
        newLine.insert(QLatin1String("Amount"), posting.Amount.ToJsonValue());
        newLine.insert(QLatin1String("Description"), description);
        newLine.insert(typeName, detail);
        built.append(newLine);
    }
    for (const QJsonValue &newLine : std::as_const(built))
        lines.append(newLine);
    lines.removeAt(0);
    return true;
}
