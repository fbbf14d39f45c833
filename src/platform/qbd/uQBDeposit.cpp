/*
 * Holds a deposit's header and lines as texts and posts them as one add request. Callers set the
 * line count first, fill the lines by index and then call Add, which builds and sends the request
 * through the shared add code and keeps the id it answers. A line setter does not grow the list;
 * an index past the count raises.
 */
#include "qbd/uQBDeposit.h"

#include "qbd/uQBAddPrivate.h"

namespace {

const char *const kDepositLine = "Deposit line";

} // namespace

void TiqbDeposit::SetDepositLineCount(int value) { SetLineCount(FLines, value); }

QString TiqbDeposit::DepositLineAccountName(int index) const { return LineAt(FLines, index, kDepositLine).AccountName; }
void TiqbDeposit::SetDepositLineAccountName(int index, const QString &value)
{
    LineAt(FLines, index, kDepositLine).AccountName = value;
}
QString TiqbDeposit::DepositLineEntityName(int index) const { return LineAt(FLines, index, kDepositLine).EntityName; }
void TiqbDeposit::SetDepositLineEntityName(int index, const QString &value)
{
    LineAt(FLines, index, kDepositLine).EntityName = value;
}
QString TiqbDeposit::DepositLineMemo(int index) const { return LineAt(FLines, index, kDepositLine).Memo; }
void TiqbDeposit::SetDepositLineMemo(int index, const QString &value) { LineAt(FLines, index, kDepositLine).Memo = value; }
QString TiqbDeposit::DepositLineAmount(int index) const { return LineAt(FLines, index, kDepositLine).Amount; }
void TiqbDeposit::SetDepositLineAmount(int index, const QString &value)
{
    LineAt(FLines, index, kDepositLine).Amount = value;
}

void TiqbDeposit::Add()
{
    // Cleared first, so that an Add that raises leaves no id of an earlier deposit behind.
    FRefId.clear();
    FRefId = QBXml::AddElement(
        "Deposit", "TxnID", QBRequestId(),
        [this](QBXml::TRequestText &add) {
            // Blanks alone count as no date. The order of date, account, memo and lines matters,
            // because qbXML takes its elements in a fixed sequence.
            if (!FTxnDate.trimmed().isEmpty())
                add.Text("TxnDate", QBXml::DateForXml(FTxnDate));
            if (!FToAccount.isEmpty())
                add.Ref("DepositToAccountRef", FToAccount);
            if (!FMemo.isEmpty())
                add.Text("Memo", FMemo);
            QBXml::AddLines(add, FLines, {QBXml::lpEntity, QBXml::lpAccount, QBXml::lpMemo, QBXml::lpAmount},
                            [](const TiqbTxnLine &) { return "DepositLineAdd"; });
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
