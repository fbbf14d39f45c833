/*
 * Decides which QuickBooks account the lines of each account in a multi-account statement go to.
 * Destinations start from links looked up by client, account name and kind, and a choice in the
 * pick dialog then replaces one of them. The shared state is the banner's TAcctState, where Dest
 * holds the chosen name and DestNew whether it is a new account, both indexed by account. A choice
 * can also be stored as a link under the name the lookup uses, and the banner is laid out again to
 * show it.
 */
#include "uAcctDestUi.h"

#include "uAccountsBanner.h"
#include "uDestinationUi.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "processing/uReviewHost.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks/uPickState.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks_ui/uPickDialog.h"
#include "review/uAcctState.h"
#include "review/uGapAnalysis.h"
#include "review/uReviewModel.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uWaitCursor.h"

#include <QPointer>

namespace {

qint64 ClientId()
{
    // Text that is not a number gives 0.
    return ReviewClientText("ID").toLongLong();
}

QString ClientName()
{
    return ReviewClientText("Client_Name");
}

// The lookup reads what it can and raises nothing of its own.
QString Linked(qint64 client, const QString &name, TAcctKind kind)
{
    QString target;
    LookupAccountAlias(client, name, kind, target);
    return target;
}

} // namespace

QString ReviewDestinationBox(const TfReviewTransactions &window)
{
    // A missing host and a box showing "---" both give an empty string, so callers have one value
    // to test for no destination.
    const QString box = window.Host() ? window.Host()->DestinationAccount().trimmed() : QString();
    return box == QLatin1String("---") ? QString() : box;
}

QString ReviewBankName(const TfReviewTransactions &window)
{
    return window.StatementField(QStringLiteral("BANK")).trimmed();
}

void InitAcctDestinationsFor(TfReviewTransactions &window, TAcctState &state)
{
    const bool card = window.HostMarksCard();
    InitAcctDestinations(
        state, ClientId(), [](const QString &name, TAcctKind kind) { return Linked(ClientId(), name, kind); },
        [&state, card](int i) { return AcctKindOf(state, i, true, card); }, ReviewBankName(window));
}

void ChooseAcctDestination(TfReviewTransactions &window, int i)
{
    TAccountsBanner *banner = FindAccountsBanner(window);
    if (!banner || !banner->FState.Valid(i))
        return;
    TAcctState &state = banner->FState;
    // The own account has no entry of its own to choose here: its destination is the statement's,
    // so the click is handed to the header's handler and the pills are laid out again for a
    // changed caption.
    if (i == state.Own) {
        ReviewAcctHeaderClick(window);
        banner->Relayout();
        return;
    }
    // Dest is written by account index after the dialog, so it has to be N long first; a state
    // that was not filled yet gets its links here.
    if (state.Dest.size() != state.N())
        InitAcctDestinationsFor(window, state);
    const bool card = window.HostMarksCard();
    const TAcctKind kind = AcctKindOf(state, i, true, card);
    const QString name = AcctFileName(state, i, ReviewBankName(window));
    const QString current = AcctDestination(state, i, ReviewDestinationBox(window), window.Host() != nullptr);
    const QString last4 = AcctLast4(state, i);
    const qint64 client = ClientId();

    QStringList list;
    QString error;
    bool read = false;
    {
        // The inner block ends the hourglass before a card or the pick dialog opens.
        TWaitCursor hourglass;
        read = ReadDestinationAccounts(kind, list, error, &window);
    }
    if (!read) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("ACCOUNTS"),
                  QStringLiteral("account list could not be read for an account of the statement: ") + error,
                  QStringLiteral("client ") + QString::number(client));
        InformCard(QStringLiteral("QuickBooks did not answer"),
                   QStringLiteral("The ") + AcctKindWord(kind) + QStringLiteral(" list could not be read"),
                   QStringLiteral("Make sure QuickBooks is open with this client's company file (or the client is connected to "
                                  "QuickBooks Online) and try again."),
                   QStringLiteral("Got it"));
        return;
    }
    QString preselect = current;
    // With no destination yet, the last four digits may suggest one, but only when a single list
    // entry contains them: for 1234, one "Checking 1234" is preselected, while two entries holding
    // 1234 leave the choice open.
    if (current.isEmpty() && !last4.isEmpty()) {
        const QStringList holding = list.filter(last4, Qt::CaseSensitive);
        preselect = holding.size() == 1 ? holding.first() : QString();
    }
    const QString phrase = AcctPhrase(AcctShortLabel(state, i), kind == akCreditCard);
    SetNextPickNote(QStringLiteral("Pick the QuickBooks ") + AcctKindWord(kind) + QStringLiteral(" for the lines of <b>") +
                    HtmlEscape(phrase) + QStringLiteral("</b> in this statement.<br><br>Only ") + AcctKindWord(kind) +
                    QStringLiteral("s are offered, so its lines always post to the right kind of account."));
    TAcctPickResult result;
    // The window can go away while the dialog is open, and state is a reference into its banner.
    // The tests after the dialog therefore run in this order: window, banner, and only then
    // state.Valid(i).
    QPointer<TfReviewTransactions> owner(&window);
    if (!PickDestinationAccount(current.isEmpty() ? pmMissing : pmChange, name, kind, list, result, owner, preselect, {},
                                ClientName(), Linked(client, name, kind)) ||
        !owner || !FindAccountsBanner(*owner) || !state.Valid(i))
        return;
    state.Dest[i] = result.Chosen;
    state.DestNew[size_t(i)] = result.CreateNew;
    // Saved under the same client, name and kind that Linked reads, so the next lookup finds this
    // choice.
    if (result.Remember)
        RememberAccountAlias(client, name, result.Chosen, kind == akCreditCard);
    CommAddLine(QStringLiteral("The lines of ") + phrase + QStringLiteral(" go to \"") + result.Chosen + QLatin1Char('"') +
                (result.CreateNew ? QStringLiteral(", a new ") + AcctKindWord(kind) : QString()) + QLatin1Char('.'));
    QBDTimeNote(QStringLiteral("RT.Accounts dest ") + QString::number(i) + QStringLiteral(": ") + result.Chosen +
                (result.CreateNew ? QStringLiteral(" (new)") : QString()) + (result.Remember ? QStringLiteral(" remembered") : QString()));
    banner->Relayout();
}
