/*
 * Derives repeatable request ids from text, tracks which statement rows are still to be sent, and
 * compares a check with the purchases found for its number. The index files its rows once, as
 * ticked or not ticked, under a description key and an amount key; the marks then move rows from
 * ticked to not ticked. Placed reads the not-ticked counts, so its answer depends on the marks
 * made before it. The purchase comparison works on JSON alone and shares no state with the index.
 */
#include "uQBOSafety.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

// Keeps the joined parts of a key apart: without a separator "1" + "23" and "12" + "3" would make
// the same key.
const QChar KeySep(1);

// A JSON member as text: strings as they are, numbers by their shortest text.
QString MemberText(const QJsonObject &o, const QString &name)
{
    // An id sent as the number 35 gives "35", the same as the string form. A missing member, null,
    // object or array gives an empty text.
    const QJsonValue v = o.value(name);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

Currency MemberAmount(const QJsonObject &o, const QString &name)
{
    // An amount that cannot be read becomes a default Currency, so the purchase is still compared
    // and not skipped.
    return Currency::FromJson(o.value(name)).value_or(Currency());
}

QString DisplayDate(const QString &ADate)
{
    // Checks the shape only, not the calendar: "2024-03-05" gives "03/05/2024", and text of
    // another shape comes back as it is.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = iso.match(ADate);
    if (!m.hasMatch())
        return ADate;
    return m.captured(2) + QLatin1Char('/') + m.captured(3) + QLatin1Char('/') + m.captured(1);
}

} // namespace

QString QBORequestId(const QString &AKey, const QString &ASuffix)
{
    const QString key = AKey.trimmed();
    if (key.isEmpty())
        return {};
    // MD5 of key|suffix in UTF-8, written as a GUID: 8-4-4-4-12 lowercase hex digits.
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(key.toUtf8());
    md5.addData(QByteArrayView("|"));
    md5.addData(ASuffix.toUtf8());
    const QByteArrayView digest = md5.resultView();
    static constexpr char kDigits[] = "0123456789abcdef";
    // 16 digest bytes give 32 digits, and the four dashes make 36, so the loop fills every
    // uninitialized character.
    QString id(36, Qt::Uninitialized);
    QChar *out = id.data();
    for (qsizetype i = 0; i < digest.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        const auto byte = static_cast<unsigned char>(digest[i]);
        *out++ = QLatin1Char(kDigits[byte >> 4]);
        *out++ = QLatin1Char(kDigits[byte & 15]);
    }
    return id;
}

TQBOReqIndex::TQBOReqIndex(const QVector<TQBOReqRow> &ARows, bool ADupGuard)
    : FRows(ARows), FGuard(ADupGuard)
{
    // Rows are appended in statement order, so the first entry of a ticked list is the earliest
    // such row. The lists hold positions in FRows, which must therefore keep its order and size.
    for (int i = 0; i < FRows.size(); ++i) {
        const TQBOReqRow &r = FRows.at(i);
        const QString dk = DescKey(r.Date, r.Desc, r.Total);
        const QString ak = AmountKey(r.Date, r.Total);
        if (r.Send) {
            FTickedDesc[dk].append(i);
            FTickedAmt[ak].append(i);
        } else {
            ++FNotSentDesc[dk];
            ++FNotSentAmt[ak];
        }
    }
}

QString TQBOReqIndex::DescKey(const QString &ADate, const QString &ADesc, const QString &ATotal)
{
    return ADate + KeySep + ATotal + KeySep + ADesc;
}

QString TQBOReqIndex::AmountKey(const QString &ADate, const QString &ATotal)
{
    return ADate + KeySep + ATotal;
}

int TQBOReqIndex::Placed(const QString &ADate, const QString &ADesc, const QString &ATotal,
                         bool AIsCheck) const
{
    if (AIsCheck)
        return FNotSentAmt.value(AmountKey(ADate, ATotal), 0);
    return FNotSentDesc.value(DescKey(ADate, ADesc, ATotal), 0);
}

void TQBOReqIndex::MoveOut(int ARow)
{
    TQBOReqRow &r = FRows[ARow];
    // A row already out must not be counted again; each row stands on one side only, under both
    // keys.
    if (!r.Send)
        return;
    r.Send = false;
    const QString dk = DescKey(r.Date, r.Desc, r.Total);
    const QString ak = AmountKey(r.Date, r.Total);
    ++FNotSentDesc[dk];
    ++FNotSentAmt[ak];
    FTickedDesc[dk].removeOne(ARow);
    FTickedAmt[ak].removeOne(ARow);
}

void TQBOReqIndex::MarkSingle(const QString &ADate, const QString &ADesc, const QString &ATotal)
{
    const auto it = FTickedDesc.constFind(DescKey(ADate, ADesc, ATotal));
    if (it == FTickedDesc.constEnd() || it->isEmpty())
        return;
    MoveOut(it->first());
}

void TQBOReqIndex::MarkCheck(const QString &ADate, const QString &ATotal)
{
    const auto it = FTickedAmt.constFind(AmountKey(ADate, ATotal));
    if (it == FTickedAmt.constEnd() || it->isEmpty())
        return;
    // A copy, because MoveOut removes the row from the very list being walked.
    const QList<int> rows = *it;
    if (FGuard) {
        for (int row : rows) {
            if (FRows.at(row).Desc.toUpper().contains(QLatin1String("CHECK"))) {
                MoveOut(row);
                return;
            }
        }
    }
    // Without the guard, or when no description holds "CHECK" in any letter case, the earliest row
    // is taken.
    MoveOut(rows.first());
}

int MatchCheckPurchases(const QJsonArray *APurchases, const QString &ADate, const QString &AAccountId,
                        Currency AAmount, QString &AFirstOther)
{
    // AFirstOther has meaning only with result 1: a match found after a non-matching purchase
    // returns 0 and leaves that purchase's text in it.
    AFirstOther.clear();
    if (!APurchases || APurchases->isEmpty())
        return 2;
    const QString date = ADate.trimmed();
    const QString accountId = AAccountId.trimmed();
    const Currency wanted = AAmount.Abs();
    bool anyOther = false;
    for (const QJsonValue &v : *APurchases) {
        if (!v.isObject())
            continue;
        const QJsonObject p = v.toObject();
        const QString account = MemberText(p.value(QStringLiteral("AccountRef")).toObject(),
                                           QStringLiteral("value"))
                                    .trimmed();
        const QString paymentType = MemberText(p, QStringLiteral("PaymentType")).trimmed();
        // Takes both the JSON value true and the string "true"; a missing member means no credit.
        const bool credit =
            MemberText(p, QStringLiteral("Credit")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        const QString txnDate = MemberText(p, QStringLiteral("TxnDate")).trimmed();
        const Currency total = MemberAmount(p, QStringLiteral("TotalAmt"));

        const bool sameDate = txnDate.compare(date, Qt::CaseInsensitive) == 0;
        // Signs are ignored on both sides, so -50.00 on the statement matches a purchase of 50.00.
        const bool sameAmount = SameMoney(total.Abs(), wanted);
        const bool sameAccount = accountId.isEmpty() || accountId == account;
        const bool isCheck =
            paymentType.isEmpty() || paymentType.compare(QLatin1String("Check"), Qt::CaseInsensitive) == 0;
        if (sameDate && sameAmount && sameAccount && isCheck && !credit)
            return 0;
        if (!anyOther)
            AFirstOther = DisplayDate(txnDate) + QStringLiteral(", ") + FormatMoney(total.Abs());
        anyOther = true;
    }
    return anyOther ? 1 : 2;
}
