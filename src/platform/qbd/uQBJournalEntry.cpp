#include "qbd/uQBJournalEntry.h"

#include "qbd/uQBAddPrivate.h"

void TiqbJournalEntry::SetJournalLineCount(int value)
{
    if (value < 0)
        Raise(QBKitError::BadValue, QStringLiteral("A line count cannot be negative."));
    FLines.resize(value);
}

TiqbJournalEntry::TLine &TiqbJournalEntry::LineAt(int index)
{
    CheckIndex(index, JournalLineCount(), "Journal line");
    return FLines[index];
}

const TiqbJournalEntry::TLine &TiqbJournalEntry::LineAt(int index) const
{
    CheckIndex(index, JournalLineCount(), "Journal line");
    return FLines.at(index);
}

QString TiqbJournalEntry::JournalLineAccountName(int index) const { return LineAt(index).AccountName; }
void TiqbJournalEntry::SetJournalLineAccountName(int index, const QString &value)
{
    LineAt(index).AccountName = value;
}
QString TiqbJournalEntry::JournalLineEntityName(int index) const { return LineAt(index).EntityName; }
void TiqbJournalEntry::SetJournalLineEntityName(int index, const QString &value)
{
    LineAt(index).EntityName = value;
}
QString TiqbJournalEntry::JournalLineMemo(int index) const { return LineAt(index).Memo; }
void TiqbJournalEntry::SetJournalLineMemo(int index, const QString &value)
{
    LineAt(index).Memo = value;
}
TiqbJournalLineTypes TiqbJournalEntry::JournalLineType(int index) const { return LineAt(index).Type; }
void TiqbJournalEntry::SetJournalLineType(int index, TiqbJournalLineTypes value)
{
    LineAt(index).Type = value;
}
QString TiqbJournalEntry::JournalLineAmount(int index) const { return LineAt(index).Amount; }
void TiqbJournalEntry::SetJournalLineAmount(int index, const QString &value)
{
    LineAt(index).Amount = value;
}

void TiqbJournalEntry::Add()
{
    FRefId.clear();
    FRefId = QBXml::AddElement(
        "JournalEntry", "TxnID", QBRequestId(),
        [this](pugi::xml_node add) {
            if (!FTxnDate.trimmed().isEmpty())
                QBXml::AddText(add, "TxnDate", QBXml::DateForXml(FTxnDate));
            if (!FRefNumber.isEmpty())
                QBXml::AddText(add, "RefNumber", FRefNumber);
            if (!FMemo.isEmpty())
                QBXml::AddText(add, "Memo", FMemo);
            for (const TLine &line : FLines) {
                if (line.AccountName.isEmpty() && line.EntityName.isEmpty() && line.Memo.isEmpty()
                    && line.Amount.trimmed().isEmpty())
                    continue;
                pugi::xml_node l = add.append_child(line.Type == jltCredit ? "JournalCreditLine"
                                                                           : "JournalDebitLine");
                if (!line.AccountName.isEmpty())
                    QBXml::AddRef(l, "AccountRef", line.AccountName);
                if (!line.Amount.trimmed().isEmpty())
                    QBXml::AddText(l, "Amount", QBXml::AmountForXml(line.Amount));
                if (!line.Memo.isEmpty())
                    QBXml::AddText(l, "Memo", line.Memo);
                if (!line.EntityName.isEmpty())
                    QBXml::AddRef(l, "EntityRef", line.EntityName);
            }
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
