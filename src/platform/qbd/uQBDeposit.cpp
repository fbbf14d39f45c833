#include "qbd/uQBDeposit.h"

#include "qbd/uQBAddPrivate.h"

void TiqbDeposit::SetDepositLineCount(int value)
{
    if (value < 0)
        Raise(QBKitError::BadValue, QStringLiteral("A line count cannot be negative."));
    FLines.resize(value);
}

TiqbDeposit::TLine &TiqbDeposit::LineAt(int index)
{
    CheckIndex(index, DepositLineCount(), "Deposit line");
    return FLines[index];
}

QString TiqbDeposit::DepositLineAccountName(int index) const
{
    CheckIndex(index, DepositLineCount(), "Deposit line");
    return FLines.at(index).AccountName;
}

void TiqbDeposit::SetDepositLineAccountName(int index, const QString &value)
{
    LineAt(index).AccountName = value;
}

QString TiqbDeposit::DepositLineEntityName(int index) const
{
    CheckIndex(index, DepositLineCount(), "Deposit line");
    return FLines.at(index).EntityName;
}

void TiqbDeposit::SetDepositLineEntityName(int index, const QString &value)
{
    LineAt(index).EntityName = value;
}

QString TiqbDeposit::DepositLineMemo(int index) const
{
    CheckIndex(index, DepositLineCount(), "Deposit line");
    return FLines.at(index).Memo;
}

void TiqbDeposit::SetDepositLineMemo(int index, const QString &value)
{
    LineAt(index).Memo = value;
}

QString TiqbDeposit::DepositLineAmount(int index) const
{
    CheckIndex(index, DepositLineCount(), "Deposit line");
    return FLines.at(index).Amount;
}

void TiqbDeposit::SetDepositLineAmount(int index, const QString &value)
{
    LineAt(index).Amount = value;
}

void TiqbDeposit::Add()
{
    FRefId.clear();
    FRefId = QBXml::AddElement(
        "Deposit", "TxnID", QBRequestId(),
        [this](pugi::xml_node add) {
            if (!FTxnDate.trimmed().isEmpty())
                QBXml::AddText(add, "TxnDate", QBXml::DateForXml(FTxnDate));
            if (!FToAccount.isEmpty())
                QBXml::AddRef(add, "DepositToAccountRef", FToAccount);
            if (!FMemo.isEmpty())
                QBXml::AddText(add, "Memo", FMemo);
            for (const TLine &line : FLines) {
                if (line.AccountName.isEmpty() && line.EntityName.isEmpty() && line.Memo.isEmpty()
                    && line.Amount.trimmed().isEmpty())
                    continue;
                pugi::xml_node l = add.append_child("DepositLineAdd");
                if (!line.EntityName.isEmpty())
                    QBXml::AddRef(l, "EntityRef", line.EntityName);
                if (!line.AccountName.isEmpty())
                    QBXml::AddRef(l, "AccountRef", line.AccountName);
                if (!line.Memo.isEmpty())
                    QBXml::AddText(l, "Memo", line.Memo);
                if (!line.Amount.trimmed().isEmpty())
                    QBXml::AddText(l, "Amount", QBXml::AmountForXml(line.Amount));
            }
        },
        [this](const QByteArray &rq) { return Exchange(rq); },
        [this](int code, const QString &text) { Raise(code, text); });
}

void TiqbDeposit::Reset()
{
    TiqbComponent::Reset();
    FToAccount.clear();
    FMemo.clear();
    FTxnDate.clear();
    FLines.clear();
    FRefId.clear();
}
