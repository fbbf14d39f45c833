/*
 * Writes the JSON text of deposits, purchases and journal entries for QuickBooks Online, looks
 * through entries read back for one already posted, keeps journal retry notes in an ini file and
 * words the failure messages. Lines are made as objects or directly as text, and a body function
 * places them as its Line member. Both routes must give the same members in the same order, so
 * QBOLineMemberOrder and the call order in the text writers belong together. Failures travel as
 * one text with bars between the fields, which the functions near the end take apart again. Apart
 * from the ini file, no call depends on an earlier one.
 */
#include "uQBOPostingText.h"

#include "bridge/uServerLog.h"
#include "platform/uIniFile.h"
#include "platform/uJsonText.h"
#include "platform/uLocale.h"
#include "platform/uOrderedJson.h"

#include <QRegularExpression>
#include <QDate>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString DigitsOf(const QString &AText)
{
    QString out;
    // isDigit is also true for the digits of other scripts; the limit of 128 leaves only 0 to 9.
    for (const QChar c : AText)
        if (c.isDigit() && c.unicode() < 128)
            out += c;
    return out;
}

QJsonObject Ref(const QString &AId)
{
    return QJsonObject{{QStringLiteral("value"), AId}};
}

QString LinesText(const QJsonArray &ALines)
{
    return TOrderedJson::ArrayText(ALines, QBOLineMemberOrder());
}

// A body member that is already JSON text (the Line array) goes in as it is.
QString WithLines(const TOrderedJson &AHead, const QString &ALinesText, bool ALinesFirst)
{
    const QString head = AHead.Text();
    const QString lines = QStringLiteral("\"Line\":") + ALinesText;
    // An empty head has no member to join, and the comma below would leave invalid JSON such as
    // {"Line":[],}.
    if (head == QLatin1String("{}"))
        return QLatin1Char('{') + lines + QLatin1Char('}');
    // Only one brace of the head is cut, on the side where the lines go: {"TxnDate":"x"} with the
    // lines [] gives {"Line":[],"TxnDate":"x"} here and {"TxnDate":"x","Line":[]} below.
    if (ALinesFirst)
        return QLatin1Char('{') + lines + QLatin1Char(',') + head.mid(1);
    return head.chopped(1) + QLatin1Char(',') + lines + QLatin1Char('}');
}

void LogNoteError(const QString &AWhat, const std::exception &AError)
{
    ServerLog(QStringLiteral("WARN"), QStringLiteral("QBO_POST"),
              QStringLiteral("journal note not %1: %2").arg(AWhat, QString::fromUtf8(AError.what())), QString());
}

} // namespace

// Text that is no date comes back exactly as given, blanks included, where QBOMonthEndDate returns
// an empty text.
QString QBOTxnDate(const QString &ADateText)
{
    const QDate d = TLocaleService::ParseDate(ADateText.trimmed());
    if (!d.isValid())
        return ADateText;
    const int year = d.year();
    // The digits below fit a year of exactly four places: 2024 gives 2024 / 1000 = 2, 2024 / 100 %
    // 10 = 0, 2024 / 10 % 10 = 2 and 2024 % 10 = 4. Any other year goes through the format.
    if (year < 1000 || year > 9999)
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    // Every line's post carries its date: written digit by digit rather than through a format.
    const char16_t text[10] = {char16_t(u'0' + year / 1000), char16_t(u'0' + year / 100 % 10), char16_t(u'0' + year / 10 % 10),
                               char16_t(u'0' + year % 10),   u'-',
                               char16_t(u'0' + d.month() / 10), char16_t(u'0' + d.month() % 10), u'-',
                               char16_t(u'0' + d.day() / 10),   char16_t(u'0' + d.day() % 10)};
    // The length is given because the array has no closing zero. The QString copies the
    // characters, so the local array may go.
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

// The sign is dropped, so -12.30 and 12.30 both give 12.30; what the amount means must come from
// the kind of entry or its posting type.
Currency QBOLineAmount(Currency ATotal)
{
    return ATotal.Abs().RoundTo(2);
}

QString QBOCheckNumberTail(const QString &ADescription)
{
    QString number = DigitsOf(ADescription);
    const qsizetype blank = ADescription.lastIndexOf(QLatin1Char(' '));
    // The last word counts when it has at least two characters: "CHECK 12 1045" gives 1045. With a
    // shorter one all digits of the text are joined, so "CHECK 104 5" gives 1045 too. A longer
    // last word without digits gives an empty number, as in "CHECK 1045 PAID".
    if (blank >= 0 && ADescription.size() - blank - 1 >= 2)
        number = DigitsOf(ADescription.mid(blank, 99));
    return number;
}

// The length is taken without the blanks around it: a number of blanks alone is not usable, 21
// characters pass and 22 do not. The text itself is not trimmed for the caller.
bool QBODocNumberUsable(const QString &ANumber)
{
    const qsizetype n = ANumber.trimmed().size();
    return n >= 1 && n <= 21;
}

// One list serves every level of a line: the line itself, its detail and the references in it. It
// is needed because a QJsonObject keeps its members sorted by name, which would put Amount before
// DetailType. Names are case-sensitive, and both spellings of type occur: "type" in a deposit's
// Entity, "Type" in a journal line's.
const QStringList &QBOLineMemberOrder()
{
    static const QStringList order{
        QStringLiteral("DetailType"),     QStringLiteral("Amount"),
        QStringLiteral("Description"),    QStringLiteral("DepositLineDetail"),
        QStringLiteral("AccountBasedExpenseLineDetail"), QStringLiteral("JournalEntryLineDetail"),
        QStringLiteral("PostingType"),    QStringLiteral("AccountRef"),
        QStringLiteral("Entity"),         QStringLiteral("EntityRef"),
        QStringLiteral("value"),          QStringLiteral("type"),
        QStringLiteral("Type"),
    };
    return order;
}

QJsonObject QBODepositLine(Currency AAmount, const QString &ADescription, const QString &AAccountId,
                           const QString &ACustomerId)
{
    QJsonObject detail{{QStringLiteral("AccountRef"), Ref(AAccountId)}};
    // Without a customer the Entity member is left out altogether rather than sent with an empty
    // value. Its value and type stand directly in Entity, unlike the journal line, where the ID
    // sits one level deeper in EntityRef.
    if (!ACustomerId.isEmpty())
        detail.insert(QStringLiteral("Entity"),
                      QJsonObject{{QStringLiteral("value"), ACustomerId}, {QStringLiteral("type"), QStringLiteral("Customer")}});
    return QJsonObject{{QStringLiteral("DetailType"), QStringLiteral("DepositLineDetail")},
                       {QStringLiteral("Amount"), AAmount.ToJsonValue()},
                       {QStringLiteral("Description"), ADescription},
                       {QStringLiteral("DepositLineDetail"), detail}};
}

QJsonObject QBOPurchaseLine(Currency AAmount, const QString &ADescription, const QString &AAccountId)
{
    return QJsonObject{{QStringLiteral("DetailType"), QStringLiteral("AccountBasedExpenseLineDetail")},
                       {QStringLiteral("Amount"), AAmount.ToJsonValue()},
                       {QStringLiteral("Description"), ADescription},
                       {QStringLiteral("AccountBasedExpenseLineDetail"),
                        QJsonObject{{QStringLiteral("AccountRef"), Ref(AAccountId)}}}};
}

namespace {

// A body's text written member by member in the order given, the text each member would have in
// the body built from its QJsonObject (TOrderedJson, QBOLineMemberOrder).
class TBodyText
{
public:
    // The reserve only saves reallocations while a usual body grows; a longer text still fits.
    TBodyText() { FText.reserve(400); }
    TBodyText &Text(QLatin1String name, QStringView value)
    {
        Name(name);
        AppendJsonQuoted(FText, value);
        return *this;
    }
    // The text goes in unquoted and unchecked, so it must be one complete JSON value, such as true
    // or a whole array.
    TBodyText &Raw(QLatin1String name, QStringView json)
    {
        Name(name);
        FText += json;
        return *this;
    }
    TBodyText &Amount(QLatin1String name, Currency value)
    {
        // Starts from the same ToJsonValue as the QJsonObject lines, so an amount is not formatted
        // by a rule of its own here.
        return Raw(name, TOrderedJson::ValueText(value.ToJsonValue(), {}));
    }
    // {"value":id} or {"value":id,"type":type}
    TBodyText &Ref(QLatin1String name, QStringView id, QStringView type = {})
    {
        Open(name);
        Text(QLatin1String("value"), id);
        if (!type.isEmpty())
            Text(QLatin1String("type"), type);
        return Close();
    }
    // Name must come before FFirst is set: it still belongs to the outer object and may need a
    // comma there, while the first member inside must have none.
    TBodyText &Open(QLatin1String name)
    {
        Name(name);
        FText += QLatin1Char('{');
        FFirst = true;
        return *this;
    }
    TBodyText &Close()
    {
        FText += QLatin1Char('}');
        // The object just closed is itself a member of the outer one, so whatever follows needs a
        // comma. That is why a single flag is enough for any depth: after Open("A"), one member
        // and Close, the next name is written as ,"B":
        FFirst = false;
        return *this;
    }
    // Closes the outermost object only, so each Open must have had its Close. The text is moved
    // out, and the builder must not be used afterwards.
    QString Done() { return std::move(FText) + QLatin1Char('}'); }

private:
    // The name goes in without escaping, so callers must pass plain literals that need none.
    void Name(QLatin1String name)
    {
        if (!FFirst)
            FText += QLatin1Char(',');
        FFirst = false;
        FText += QLatin1Char('"');
        FText += name;
        FText += QLatin1String("\":");
    }
    // The opening brace stands here from the start; Done adds its partner.
    QString FText = QStringLiteral("{");
    bool FFirst = true;
};

} // namespace

// Gives a whole array with one line, ready to pass as ALinesText. It must keep the members of
// QBODepositLine in the order of QBOLineMemberOrder: a member added to one has to be added to the
// other.
QString QBODepositLineText(Currency AAmount, const QString &ADescription, const QString &AAccountId, const QString &ACustomerId)
{
    TBodyText line;
    line.Text(QLatin1String("DetailType"), u"DepositLineDetail")
        .Amount(QLatin1String("Amount"), AAmount)
        .Text(QLatin1String("Description"), ADescription)
        .Open(QLatin1String("DepositLineDetail"))
        .Ref(QLatin1String("AccountRef"), AAccountId);
    // DepositLineDetail is still open at this point so that the customer can go into it; the Close
    // below ends it in both cases.
    if (!ACustomerId.isEmpty())
        line.Ref(QLatin1String("Entity"), ACustomerId, u"Customer");
    line.Close();
    return QLatin1Char('[') + line.Done() + QLatin1Char(']');
}

// The text form of QBOPurchaseLine as an array of one line, under the same rule: both must change
// together.
QString QBOPurchaseLineText(Currency AAmount, const QString &ADescription, const QString &AAccountId)
{
    TBodyText line;
    line.Text(QLatin1String("DetailType"), u"AccountBasedExpenseLineDetail")
        .Amount(QLatin1String("Amount"), AAmount)
        .Text(QLatin1String("Description"), ADescription)
        .Open(QLatin1String("AccountBasedExpenseLineDetail"))
        .Ref(QLatin1String("AccountRef"), AAccountId)
        .Close();
    return QLatin1Char('[') + line.Done() + QLatin1Char(']');
}

QString QBODepositBody(const QString &ATxnDate, const QString &ADestinationId, const QString &ADescription,
                       const QJsonArray &ALines)
{
    // Turns the lines into text in the fixed member order, then shares the text version below, so
    // both give the same body.
    return QBODepositBody(ATxnDate, ADestinationId, ADescription, LinesText(ALines));
}

// ALinesText must be the array with its brackets. Date 2024-03-05, account 35 and description Rent
// give
// {"TxnDate":"2024-03-05","DepositToAccountRef":{"value":"35"},"PrivateNote":"Rent","Line":[...]}.
QString QBODepositBody(const QString &ATxnDate, const QString &ADestinationId, const QString &ADescription,
                       const QString &ALinesText)
{
    TBodyText body;
    return body.Text(QLatin1String("TxnDate"), ATxnDate)
        .Ref(QLatin1String("DepositToAccountRef"), ADestinationId)
        .Text(QLatin1String("PrivateNote"), ADescription)
        .Raw(QLatin1String("Line"), ALinesText)
        .Done();
}

QString QBOPurchaseBody(const QString &ATxnDate, const TQBOPurchaseHead &AHead, const QString &ADestinationId,
                        const QString &ADescription, const QJsonArray &ALines)
{
    return QBOPurchaseBody(ATxnDate, AHead, ADestinationId, ADescription, LinesText(ALines));
}

// ADestinationId is the account of the purchase as a whole; the accounts the money is booked to
// stand in the lines, also under the name AccountRef but one level down.
QString QBOPurchaseBody(const QString &ATxnDate, const TQBOPurchaseHead &AHead, const QString &ADestinationId,
                        const QString &ADescription, const QString &ALinesText)
{
    TBodyText body;
    body.Text(QLatin1String("TxnDate"), ATxnDate)
        .Text(QLatin1String("PaymentType"), AHead.PaymentType)
        .Ref(QLatin1String("AccountRef"), ADestinationId);
    // Credit, DocNumber and EntityRef appear only when they say something: a plain purchase has no
    // Credit member at all instead of a false one, and an empty number or vendor is not sent as an
    // empty text.
    if (AHead.Credit)
        body.Raw(QLatin1String("Credit"), u"true");
    if (!AHead.DocNumber.isEmpty())
        body.Text(QLatin1String("DocNumber"), AHead.DocNumber);
    body.Text(QLatin1String("PrivateNote"), ADescription);
    if (!AHead.VendorId.isEmpty())
        body.Ref(QLatin1String("EntityRef"), AHead.VendorId, u"Vendor");
    return body.Raw(QLatin1String("Line"), ALinesText).Done();
}

QJsonObject QBOJournalLine(const QString &AAccountId, const QString &APostingType, const QString &ADescription,
                           const QString &APartyType, const QString &APartyId, Currency AAmount)
{
    QJsonObject detail{{QStringLiteral("PostingType"), APostingType}, {QStringLiteral("AccountRef"), Ref(AAccountId)}};
    // A party needs both its type and its ID. With only one of them the line goes without an
    // Entity rather than with half of one.
    if (!APartyId.isEmpty() && !APartyType.isEmpty())
        detail.insert(QStringLiteral("Entity"), QJsonObject{{QStringLiteral("EntityRef"), Ref(APartyId)},
                                                            {QStringLiteral("Type"), APartyType}});
    return QJsonObject{{QStringLiteral("DetailType"), QStringLiteral("JournalEntryLineDetail")},
                       {QStringLiteral("Amount"), AAmount.ToJsonValue()},
                       {QStringLiteral("Description"), ADescription},
                       {QStringLiteral("JournalEntryLineDetail"), detail}};
}

QString QBOLinesText(const QJsonArray &ALines)
{
    return LinesText(ALines);
}

// The lines stand before the head members here, unlike in the deposit and purchase bodies.
// DocNumber is the fixed mark by which FindEarlierJournalIn knows these entries again, so changing
// the constant would hide the ones already posted from it.
QString QBOJournalBody(const QJsonArray &ALines, const QString &APrivateNote, const QString &ATxnDate)
{
    TOrderedJson head;
    head.Set(QStringLiteral("DocNumber"), QLatin1String(kQBOJournalDocNumber))
        .Set(QStringLiteral("PrivateNote"), APrivateNote)
        .Set(QStringLiteral("TxnDate"), ATxnDate);
    return WithLines(head, LinesText(ALines), true);
}

QString QBOMonthEndDate(const QString &ADateText)
{
    const QDate d = TLocaleService::ParseDate(ADateText.trimmed());
    if (!d.isValid())
        return {};
    // The last day follows the month and the leap year: 2024-02-10 gives 2024-02-29 and 2023-02-10
    // gives 2023-02-28.
    return QDate(d.year(), d.month(), d.daysInMonth()).toString(QStringLiteral("yyyy-MM-dd"));
}

// True when one row agrees in date, account and amount. Dates are compared as text, so AIsoDate
// must be in the form the rows use, yyyy-MM-dd, as QBOTxnDate writes it.
bool QBOHoldsTransaction(const QJsonArray &ARows, const QString &AEntity, const QString &AIsoDate,
                         const QString &ADestinationId, Currency AAmount)
{
    // Any entity other than Deposit is looked up under AccountRef, the name QBOPurchaseBody
    // writes.
    const QString refName = AEntity == QLatin1String("Deposit") ? QStringLiteral("DepositToAccountRef") : QStringLiteral("AccountRef");
    const Currency halfCent = Currency::FromRaw(50);
    for (const QJsonValue &v : ARows) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("TxnDate")).toString() != AIsoDate)
            continue;
        if (row.value(refName).toObject().value(QStringLiteral("value")).toString() != ADestinationId)
            continue;
        Currency amount;
        // The row's own total decides when it can be read. Otherwise the line amounts are added
        // up, and a line without a readable amount counts as zero.
        if (const std::optional<Currency> total = Currency::FromJson(row.value(QStringLiteral("TotalAmt")))) {
            amount = *total;
        } else {
            for (const QJsonValue &line : row.value(QStringLiteral("Line")).toArray())
                amount += Currency::FromJson(line.toObject().value(QStringLiteral("Amount"))).value_or(Currency());
        }
        // Signs are dropped on both sides, so a row of -25.00 matches 25.00. The difference must
        // stay below half a cent: 25.00 and 25.004 match, 25.00 and 25.01 do not.
        if ((amount.Abs() - AAmount.Abs()).Abs() < halfCent)
            return true;
    }
    return false;
}

// Adds up the debit side only, since in a balanced entry it equals the credit side, but counts the
// lines of both. Debits of 100.00 and 50.00 with a credit of 150.00 give 150.00 and 3. Both
// results are reset first, so the caller need not set them.
void JournalDebitTotal(const QJsonObject &AEntry, Currency &ADebitTotal, int &ALineCount)
{
    ADebitTotal = Currency();
    ALineCount = 0;
    for (const QJsonValue &v : AEntry.value(QStringLiteral("Line")).toArray()) {
        if (!v.isObject())
            continue;
        ++ALineCount;
        const QJsonObject line = v.toObject();
        const QString posting = line.value(QStringLiteral("JournalEntryLineDetail")).toObject()
                                    .value(QStringLiteral("PostingType")).toString();
        if (posting.compare(QLatin1String("Debit"), Qt::CaseInsensitive) != 0)
            continue;
        ADebitTotal += Currency::FromJson(line.value(QStringLiteral("Amount"))).value_or(Currency());
    }
}

// Returns the ID of the first entry that carries the fixed DocNumber and agrees in amount and line
// count, or an empty text when none does.
QString FindEarlierJournalIn(const QJsonArray &AEntries, Currency AAmount, int ALineCount)
{
    const Currency halfCent = Currency::FromRaw(50);
    for (const QJsonValue &v : AEntries) {
        if (!v.isObject())
            continue;
        const QJsonObject entry = v.toObject();
        if (entry.value(QStringLiteral("DocNumber")).toString().trimmed().compare(QLatin1String(kQBOJournalDocNumber),
                                                                                 Qt::CaseInsensitive) != 0)
            continue;
        Currency debit;
        int lines = 0;
        JournalDebitTotal(entry, debit, lines);
        // A line count of 0 means it is not known, and then the amount alone decides. The sign of
        // AAmount counts here, unlike in QBOHoldsTransaction, so it must be given as a debit
        // total.
        if ((debit - AAmount).Abs() < halfCent && (ALineCount == 0 || lines == ALineCount))
            return entry.value(QStringLiteral("Id")).toString();
    }
    return {};
}

QString USDateOfQBODate(const QString &AText)
{
    // More than nine characters make sure that all the positions read below exist. Anything after
    // the tenth, such as a time, is dropped: 2024-03-05T08:00 gives 03/05/2024. Text of another
    // shape comes back unchanged.
    if (AText.size() > 9 && AText.at(4) == QLatin1Char('-') && AText.at(7) == QLatin1Char('-'))
        return AText.mid(5, 2) + QLatin1Char('/') + AText.mid(8, 2) + QLatin1Char('/') + AText.left(4);
    return AText;
}

QString QBOJournalNoteText(const QString &ARequestId, const QString &ATxnDate, Currency ATotal, int ALines,
                           bool ALookFirst)
{
    // For example R1|2024-03-31|150.00|3|look, or without the last part when ALookFirst is false.
    // ParseQBOJournalNote reads the parts by position, so the request ID and date must not hold a
    // bar, and a new part may only go at the end.
    return ARequestId + QLatin1Char('|') + ATxnDate + QLatin1Char('|') + ATotal.ToFixed(2) + QLatin1Char('|')
           + QString::number(ALines) + (ALookFirst ? QStringLiteral("|look") : QString());
}

TQBOJournalNote ParseQBOJournalNote(const QString &AText)
{
    TQBOJournalNote note;
    const QStringList parts = AText.split(QLatin1Char('|'));
    // Request ID, date and amount are required; with fewer parts the note keeps its defaults. The
    // line count and the look mark may be missing, and then read as 0 and false. 0 is also what
    // FindEarlierJournalIn takes for an unknown count.
    if (parts.size() < 3)
        return note;
    note.Valid = true;
    note.RequestId = parts.at(0);
    note.TxnDate = parts.at(1);
    // An amount that cannot be read becomes minus one instead of zero, so it is not mistaken for a
    // real total of 0.00.
    note.Amount = Currency::FromJsonText(QStringView(parts.at(2)).trimmed()).value_or(Currency::FromRaw(-Currency::Scale));
    note.Lines = parts.size() > 3 ? parts.at(3).trimmed().toInt() : 0;
    note.LookFirst = parts.size() > 4 && parts.at(4).trimmed() == QLatin1String("look");
    return note;
}

// AChange picks the action: below zero deletes the count and returns 0, zero only reads it, and
// above zero adds to it and returns the new count. With 2 stored, a change of 1 stores and returns
// 3.
int QBOJournalTries(const QString &AIniPath, const QString &AUniqueId, int AChange)
{
    const QString key = AUniqueId.trimmed();
    if (key.isEmpty())
        return 0;
    try {
        TIniFile ini(AIniPath, TIniFileMode::Secret);
        const QString section = QStringLiteral("QBOJournal");
        if (AChange < 0) {
            ini.DeleteKey(section, key);
            return 0;
        }
        int tries = ini.ReadInteger(section, key, 0);
        if (AChange > 0) {
            tries += AChange;
            ini.WriteInteger(section, key, tries);
        }
        return tries;
    } catch (const std::exception &e) {
        // A failing ini file is logged and does not stop the post. The answer is then 0, the same
        // as for an ID never tried.
        LogNoteError(QStringLiteral("kept (tries)"), e);
        return 0;
    }
}

// Returns the note as it stood before the call, whether or not a new one is written. ANewText
// matters only when AWrite is true, and an empty one then deletes the note.
QString QBOJournalOpenNote(const QString &AIniPath, const QString &AUniqueId, const QString &ANewText, bool AWrite)
{
    const QString key = AUniqueId.trimmed();
    if (key.isEmpty())
        return {};
    QString old;
    try {
        TIniFile ini(AIniPath, TIniFileMode::Secret);
        const QString section = QStringLiteral("QBOJournalOpen");
        // Read ahead of the change and kept outside the try block, so the old note is still
        // returned when the write after it fails.
        old = ini.ReadString(section, key);
        if (AWrite) {
            if (ANewText.isEmpty())
                ini.DeleteKey(section, key);
            else
                ini.WriteString(section, key, ANewText);
        }
    } catch (const std::exception &e) {
        LogNoteError(QStringLiteral("kept (open post)"), e);
    }
    return old;
}

void StoreQBOJournalOpenNote(const QString &AIniPath, const QString &AUniqueId, const QString &AText)
{
    const QString key = AUniqueId.trimmed();
    if (key.isEmpty())
        return;
    // No exception is caught here, unlike in QBOJournalOpenNote: a caller that must have the note
    // on disk before it goes on learns that it was not written.
    TIniFile ini(AIniPath, TIniFileMode::Secret);
    ini.WriteString(QStringLiteral("QBOJournalOpen"), key, AText);
}

QString QBOAccountNotConfirmedText(const QString &AAccount)
{
    return QStringLiteral("QuickBooks Online did not confirm the new account \"") + AAccount.trimmed()
           + QStringLiteral("\", so the line that uses it is not sent. Send again: the same request goes out, and "
                            "QuickBooks Online makes the account only once.");
}

QString QBOLineFailure(const QString &ADate, const QString &ATotal, const QString &ADescription,
                       const QString &AReason)
{
    // FormatRefusedLines splits at this same " | ", and AllRefusedForSignIn takes what follows the
    // last bar as the reason. The separator and the order of the four fields can only change
    // together with both.
    return ADate + QStringLiteral(" | $") + ATotal + QStringLiteral(" | ") + ADescription + QStringLiteral(" | ") + AReason;
}

// True only when there is at least one failure and every single one is a refusal of the sign-in;
// one other reason makes it false.
bool AllRefusedForSignIn(const QStringList &AFailures)
{
    if (AFailures.isEmpty())
        return false;
    static const QLatin1String signIn[] = {QLatin1String("AUTHENTICATION"), QLatin1String("UNAUTHORIZED"),
                                           QLatin1String("TOKEN"), QLatin1String("INVALID_GRANT")};
    // The status 401 as a number of its own: a port or an amount that holds the digits is no
    // refusal of the sign-in ("127.0.0.1 port 40125: connection refused").
    static const QRegularExpression status401(QStringLiteral("(?<![0-9])401(?![0-9])"));
    for (const QString &entry : AFailures) {
        // Only the reason after the last bar is searched, so a description such as TOKEN SHOP does
        // not count. An entry without a bar is searched whole. The text is put in upper case, so
        // the marks above must be upper case too.
        const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
        const QString tail = (bar < 0 ? entry : entry.mid(bar + 1)).toUpper();
        // A reason about a check number is something the user must correct, so it rules out the
        // sign-in even when a mark such as TOKEN also appears in it.
        if (tail.contains(QLatin1String("CHECK NUMBER")))
            return false;
        const bool passes = std::any_of(std::begin(signIn), std::end(signIn),
                                        [&tail](const QLatin1String &m) { return tail.contains(m); })
                            || tail.contains(status401);
        if (!passes)
            return false;
    }
    return true;
}

QString FormatRefusedLines(const QStringList &AFailures)
{
    QStringList out;
    for (const QString &entry : AFailures) {
        const QStringList parts = entry.split(QStringLiteral(" | "));
        // An entry not made of the four fields, such as a general message, is shown whole behind
        // its bullet.
        if (parts.size() < 4) {
            out << QStringLiteral("• ") + entry.trimmed();
            continue;
        }
        QString amount = parts.at(1).trimmed();
        // The amount field has the dollar sign put before the number, so a negative one arrives as
        // $-12.00; cutting two characters and adding the sign in front gives -$12.00.
        if (amount.startsWith(QLatin1String("$-")))
            amount = QStringLiteral("-$") + amount.mid(2);
        // A reason that holds the separator itself was split into several parts. They are joined
        // again with blanks, so none of its text is lost.
        out << QStringLiteral("• ") + parts.at(0).trimmed() + QStringLiteral(", ") + amount + QStringLiteral(", ") + parts.at(2).trimmed()
                   + kCrLf + QStringLiteral("   ") + parts.mid(3).join(QLatin1Char(' ')).trimmed();
    }
    return out.join(kCrLf);
}

// Returns the report line by line, with an empty text for each blank line, the first one included.
// Without failures the other two arguments play no part.
QStringList QBOPostingReport(const QStringList &AFailures, bool AJournal, int APostedCount)
{
    QStringList memo{QString()};
    if (AFailures.isEmpty()) {
        memo << QStringLiteral("Finished sending to QuickBooks Online.") << QString();
        return memo;
    }
    memo << QStringLiteral("Done posting to QBO with %1 FAILED transaction(s).").arg(AFailures.size()) << QString()
         << QStringLiteral("Failed transactions:");
    for (const QString &entry : AFailures)
        memo << QStringLiteral("  • ") + entry;
    memo << QString();
    memo << (AFailures.size() == 1 ? QStringLiteral("This one was NOT posted. The statement stays in the queue with it ticked.")
                                   : QStringLiteral("These were NOT posted. The statement stays in the queue with them ticked."));
    // The journal case comes first because its lines stand or fall together as one entry, so
    // APostedCount is not asked.
    if (AJournal)
        memo << QStringLiteral("Nothing from this statement was recorded in QuickBooks Online.");
    else if (APostedCount > 0)
        memo << QStringLiteral("What went through is unticked, so it is never sent twice.");
    else
        memo << QStringLiteral("Nothing new was recorded this time.");
    memo << QStringLiteral("Fix what caused it, then use Send to Cloud (Continue).") << QString();
    return memo;
}

QString QBOFailureCardTitle(int ACount)
{
    return ACount == 1 ? QStringLiteral("A transaction was not sent") : QStringLiteral("Some transactions were not sent");
}

QString QBOFailureCardBody(const QStringList &AFailures, bool AJournal, int APostedCount)
{
    // Picks the singular or plural wording all the way down; a sentence changed in one form needs
    // the same change in the other.
    const bool one = AFailures.size() == 1;
    const QString lead = one ? QStringLiteral("One transaction") : QStringLiteral("%1 transactions").arg(AFailures.size());
    const QString list = FormatRefusedLines(AFailures);
    // The opening and the list are shared by the journal and the line-by-line text; only the
    // advice after them differs.
    const QString head = lead + QStringLiteral(" could not be sent to QuickBooks Online:") + kCrLf + kCrLf + list + kCrLf + kCrLf;
    // The journal text ends here: no single line was recorded or unticked, so the advice below on
    // entering lines by hand does not apply.
    if (AJournal)
        return head + QStringLiteral("Nothing from this statement was recorded in QuickBooks Online.") + kCrLf + kCrLf
               + QStringLiteral("It stays in the queue, ticked the way it was.") + kCrLf + kCrLf
               + QStringLiteral("Fix what caused it (a rule, an account or the transaction data), then click Send to "
                                "Cloud (Continue) to send it again.");
    // Tells apart the same cases by APostedCount as QBOPostingReport does; the two texts describe
    // one outcome and should keep saying the same.
    return head
           + (one ? QStringLiteral("It is not in the company's books. The statement stays in the queue, and this one stays ticked. ")
                  : QStringLiteral("They are not in the company's books. The statement stays in the queue, and these stay ticked. "))
           + (APostedCount > 0 ? QStringLiteral("What went through is unticked there, so it is never sent twice.")
                               : QStringLiteral("Nothing new was recorded this time."))
           + kCrLf + kCrLf + QStringLiteral("To finish, do one of these:") + kCrLf + QStringLiteral("  •")
           + QStringLiteral(" Fix what caused it (a rule, an account or the transaction data), then click Send to Cloud "
                            "(Continue) to send ")
           + (one ? QStringLiteral("it.") : QStringLiteral("them.")) + kCrLf + QStringLiteral("  •") + QStringLiteral(" Enter ")
           + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" in QuickBooks Online by hand and untick ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" in the review. ")
           + QStringLiteral("With nothing left ticked, Tavrel offers to remove the statement from the queue.");
}

QString QBOSignInAgainBody()
{
    // The steps name the buttons as the user sees them. Send to Cloud (Continue) also appears in
    // QBOPostingReport and QBOFailureCardBody, so a renamed button has to be changed in all three.
    return QStringLiteral("QuickBooks Online stopped the connection with Tavrel for this client.\r\n\r\nTavrel tried to "
                          "open it again, but QuickBooks Online wants you to sign in again.\r\n\r\nNothing is lost.\r\n\r\n"
                          "The statement is still in the queue. The lines that were not sent are still ticked.\r\n\r\n"
                          "What to do:\r\n1. Open Clients and choose this client.\r\n2. On the QuickBooks Online card, "
                          "click Connect and sign in.\r\n3. Click Send to Cloud (Continue) again.");
}
