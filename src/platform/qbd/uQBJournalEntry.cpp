/*
 * Posts a journal entry whose debit and credit lines share one list, with each line's Type
 * deciding its element. Callers set the line count, fill the lines by index and then call Add; an
 * index past the count raises. Nothing here adds up the amounts, which stay texts, so an entry
 * that does not balance is found out only by QuickBooks.
 */
#include "qbd/uQBJournalEntry.h"

#include "qbd/uQBAddPrivate.h"

namespace {

const char *const kJournalLine = "Journal line";

} // namespace

void TiqbJournalEntry::SetJournalLineCount(int value) { SetLineCount(FLines, value); }

QString TiqbJournalEntry::JournalLineAccountName(int index) const { return LineAt(FLines, index, kJournalLine).AccountName; }
void TiqbJournalEntry::SetJournalLineAccountName(int index, const QString &value)
{
    LineAt(FLines, index, kJournalLine).AccountName = value;
}
QString TiqbJournalEntry::JournalLineEntityName(int index) const { return LineAt(FLines, index, kJournalLine).EntityName; }
void TiqbJournalEntry::SetJournalLineEntityName(int index, const QString &value)
{
    LineAt(FLines, index, kJournalLine).EntityName = value;
}
QString TiqbJournalEntry::JournalLineMemo(int index) const { return LineAt(FLines, index, kJournalLine).Memo; }
void TiqbJournalEntry::SetJournalLineMemo(int index, const QString &value)
{
    LineAt(FLines, index, kJournalLine).Memo = value;
}
TiqbJournalLineTypes TiqbJournalEntry::JournalLineType(int index) const { return LineAt(FLines, index, kJournalLine).Type; }
void TiqbJournalEntry::SetJournalLineType(int index, TiqbJournalLineTypes value)
{
    // IsEmpty does not look at the type, so a line with only its type set still counts as empty.
    LineAt(FLines, index, kJournalLine).Type = value;
}
QString TiqbJournalEntry::JournalLineAmount(int index) const { return LineAt(FLines, index, kJournalLine).Amount; }
void TiqbJournalEntry::SetJournalLineAmount(int index, const QString &value)
{
    LineAt(FLines, index, kJournalLine).Amount = value;
}

void TiqbJournalEntry::Add()
{
    // An Add that raises leaves RefId empty.
    FRefId.clear();
    FRefId = QBXml::AddElement(
        "JournalEntry", "TxnID", QBRequestId(),
        [this](QBXml::TRequestText &add) {
            if (!FTxnDate.trimmed().isEmpty())
                add.Text("TxnDate", QBXml::DateForXml(FTxnDate));
            if (!FRefNumber.isEmpty())
                add.Text("RefNumber", FRefNumber);
            if (!FMemo.isEmpty())
                add.Text("Memo", FMemo);
            QBXml::AddLines(add, FLines, {QBXml::lpAccount, QBXml::lpAmount, QBXml::lpMemo, QBXml::lpEntity},
                            [](const TiqbTxnLine &line) {
                                return line.Type == jltCredit ? "JournalCreditLine" : "JournalDebitLine";
                            });
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbJournalEntry::Reset()
{
    TiqbComponent::Reset();
    FTxnDate.clear();
    FRefNumber.clear();
    FMemo.clear();
    FLines.clear();
    FRefId.clear();
}
