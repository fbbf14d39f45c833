#include "uCardPaymentsUi.h"

#include "uGridActions.h"
#include "uReviewGrid.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "processing/uReviewHost.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "review/uCardPayments.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "rules_ui/uRuleNote.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"

#include <QPointer>
#include <QTableView>

#include <typeinfo>

namespace {

bool IsCard(TfReviewTransactions &w)
{
    return w.Host() && w.Host()->CreditCardMark() == QLatin1String("Yes");
}

bool JournalClient()
{
    TMemTable *c = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    const TField *f = c && c->Active() && !c->IsEmpty() ? c->FindField(QStringLiteral("General_Journal")) : nullptr;
    return f && f->AsBoolean();
}

QList<TPayRow> PayRows(TfReviewTransactions &w)
{
    const TReviewRows &r = w.Model().Rows;
    QList<TPayRow> rows;
    for (size_t i = 0; i < r.Keys.size(); ++i) {
        TPayRow row;
        row.Key = r.Keys[i];
        row.Desc = i < r.Descs.size() ? r.Descs[i] : QString();
        row.Amount = i < r.Amts.size() ? r.Amts[i] : Currency();
        row.Account = i < r.Accts.size() ? r.Accts[i] : QString();
        row.NoAcct = i < r.NoAcct.size() && r.NoAcct[i];
        rows.append(row);
    }
    return rows;
}

// The type caption of an account for hints: the pass's list, read again once for a name it lacks.
QString AccountTypeOf(const QString &account)
{
    TRuleCheckState &state = ReviewRuleState();
    const QString key = account.trimmed().toUpper();
    if (key.isEmpty() || key.compare(NoRuleYetText().trimmed(), Qt::CaseInsensitive) == 0)
        return {};
    QString type = ChartTypeOf(state.RowAccTypes, key);
    if (!type.isEmpty() || state.AccTypeTried.contains(key))
        return type;
    state.AccTypeTried.insert(key);
    try {
        state.RowAccTypes = ChartAccountTypeList();
        state.HasAccTypes = true;
    } catch (const std::exception &) {
        return {};   // the hint goes without a type
    }
    return ChartTypeOf(state.RowAccTypes, key);
}

}   // namespace

void RefreshCardMarks(TfReviewTransactions &window)
{
    TReviewGridMaps &maps = ReviewGridOf(window).Maps;
    const bool card = IsCard(window);
    const QList<TPayRow> rows = PayRows(window);
    const TRuleCheckState &state = ReviewRuleState();
    maps.CardPay = FindCardPayments(rows, card);
    const QSet<QString> chosen(state.ChosenAcct.keyBegin(), state.ChosenAcct.keyEnd());
    const TRefundSuggestions s = FindRefundSuggestions(rows, state.RuleSet.get(), card, JournalClient(),
                                                       window.WorkingOnAccount(), maps.CardPay, chosen);
    maps.Suggest = s.Suggest;
    maps.AccountTypeOf = AccountTypeOf;
    maps.RowPillHint = [&window, why = s.Why](const QString &key, bool accountCell) -> QString {
        const TReviewGridMaps &m = ReviewGridOf(window).Maps;
        if (accountCell) {
            if (m.Suggest.contains(key))
                return SuggestionHint(m.Suggest.value(key), AccountTypeOf(m.Suggest.value(key)), why.value(key));
            const QString chosenAcct = ReviewRuleState().ChosenAcct.value(key);
            if (!chosenAcct.isEmpty())
                return ChosenHint(chosenAcct, AccountTypeOf(chosenAcct));
            return {};
        }
        return m.CardPay.contains(key) ? CardPayHint(IsCard(window)) : QString();
    };
}

void JoinCardMarks(TfReviewTransactions &window)
{
    if (window.property("tavrelCardMarks").toBool())
        return;
    window.setProperty("tavrelCardMarks", true);
    QPointer<TfReviewTransactions> guard(&window);
    window.Model().Repaint.AfterRows = [guard, after = window.Model().Repaint.AfterRows] {
        if (after)
            after();
        if (guard)
            RefreshCardMarks(*guard);
    };
}

void CardPayRemove(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    TMemTable *task = window.Tables().Completed;
    if (!lines || !lines->Active() || lines->IsEmpty() || !task || !task->Active() || task->IsEmpty())
        return;
    if (window.Host())
        window.Host()->SetDataControls(true);
    const TCardPayRemoval removal = CardPayRemoveLine(*lines, *task, window.FCardPaymentAdj);
    window.B_CalcuteClick();
    const bool card = IsCard(window);
    QPointer<TfReviewTransactions> guard(&window);
    ShowRuleNoteAction(window.Grid_Quickbooks, QStringLiteral("Card payment removed"),
                       card ? QStringLiteral("The statement's totals are updated.")
                            : QStringLiteral("The debits total is ") + FormatDollars(removal.Amount.Abs()) +
                                  QStringLiteral(" lower."),
                       TRuleNoteKind::nkRemoved, QStringLiteral("Undo"), [guard, removal] {
                           if (!guard)
                               return;
                           try {
                               TMemTable *l = guard->Tables().Lines;
                               TMemTable *t = guard->Tables().Completed;
                               if (!l || !t)
                                   return;
                               CardPayUndoLine(*l, *t, removal, guard->FCardPaymentAdj);
                               guard->B_CalcuteClick();
                               ShowRuleNote(guard->Grid_Quickbooks, QStringLiteral("Card payment back"),
                                            IsCard(*guard) ? QStringLiteral("The line and the statement's totals are as before.")
                                                           : QStringLiteral("The line and the debits total are as before."),
                                            TRuleNoteKind::nkDone);
                           } catch (const std::exception &e) {
                               LogReviewEvent(QStringLiteral("WARN"), QStringLiteral("CARD_PAYMENT"), QStringLiteral("undo failed"),
                                              QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") +
                                                  QString::fromUtf8(e.what()));
                           }
                       });
}
