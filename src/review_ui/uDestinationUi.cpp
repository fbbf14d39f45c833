/*
 * Connects the destination steps, which work on a TDestinationRun of callbacks and a TDestState,
 * to the review window's header and the dashboard's posting data. Applying, settling and changing
 * a destination follow one pattern: build the run, copy the window's fields into a state, call the
 * step, copy the state back. The run's ShowHeader callback leads to ShowDestinationHeader, which
 * fills the labels and then has the caption and the pill fitted to the room beside the search
 * button. NewWanted links the two halves: it travels in the state and also tells PlaceNewPill
 * whether a pill belongs on screen.
 */
#include "uDestinationUi.h"

#include "uAccountsBanner.h"
#include "uReviewPanels.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "data/uWorkState.h"
#include "platform/uMemTable.h"
#include "posting/uPostingSession.h"
#include "processing/uDashboard.h"
#include "quickbooks/uAccountAliases.h"
#include "quickbooks/uAcctNames.h"
#include "quickbooks/uAcctRead.h"
#include "quickbooks_ui/uPickDialog.h"
#include "review/uDestination.h"
#include "review/uReviewInputs.h"
#include "ui/uCardVariants.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace {

// Whether the new-account pill is wanted. It lives at file scope and not in the window, so all
// review windows share one value; ShowDestinationHeader and Keep write it, StateOf and
// PlaceNewPill read it.
bool NewWanted = false;

// Copies the destination fields out of the window. The steps change this copy, and the window's
// own fields follow only when Keep is called.
TDestState StateOf(const TfReviewTransactions &w)
{
    TDestState s;
    s.Resolved = w.FDestResolved;
    s.FileAcct = w.FFileAcct;
    s.AliasHit = w.FAliasHit;
    s.LinkOrigin = w.FLinkOrigin;
    s.ResumeAcct = w.FResumeAcct;
    s.ResumeCreate = w.FResumeCreate;
    s.NewWanted = NewWanted;
    return s;
}

// Writes back five of the seven values. ResumeAcct and ResumeCreate are left out, so what
// UseKeptPartAccount puts into them lasts for a single run.
void Keep(TfReviewTransactions &w, const TDestState &s)
{
    w.FDestResolved = s.Resolved;
    w.FFileAcct = s.FileAcct;
    w.FAliasHit = s.AliasHit;
    w.FLinkOrigin = s.LinkOrigin;
    NewWanted = s.NewWanted;
}


// The caption after the destination was applied (plain or linked form).
void ShowCaption(TfReviewTransactions &w, bool linked, bool createNew)
{
    if (!w.FWOAcctCap)
        return;
    const bool card = w.HostMarksCard();
    // The linked form needs a link, an account that already exists and a name from the file to
    // show; otherwise the caption is plain and at most 360 pixels wide. With 500 pixels of room
    // the plain caption gets 360 and the linked one 500.
    const bool plain = !linked || createNew || w.FFileAcct.isEmpty();
    const int room = AcctCapRoom(w);
    const int width = plain ? qMin(room, 360) : room;
    const QFont font = w.FWOAcctCap->font();
    QString hint;
    // Widths are measured through the lambda with the label's own font, so DestCaption needs no
    // widget; hint is an output and becomes the tooltip.
    const QString text = DestCaption(card, !plain, w.FAliasHit, w.FFileAcct, width,
                                     [&font](const QString &s) { return CapsTextWidth(font, s); }, hint);
    w.FWOAcctCap->setText(text);
    w.FWOAcctCap->setStyleSheet(plain ? QStringLiteral("color: " TAVREL_HEX_DESKTOP_TAUPE ";") : QStringLiteral("color: " TAVREL_HEX_DESTINATION_INK ";"));
    w.FWOAcctCap->setFixedWidth(width);
    w.FWOAcctCap->setToolTip(hint);
}

}   // namespace

// The order of steps matters: NewWanted is set first because PlaceNewPill reads it, the pill's
// tooltip is set before the link icon copies it, and PlaceNewPill runs after the name and caption
// are set, since it measures the name and may replace the caption's text.
void ShowDestinationHeader(TfReviewTransactions &w, const TDestHeader &h)
{
    NewWanted = h.PillShown;
    // With an empty PillText the pill keeps its former text, colours and tooltip; only its
    // visibility is set further down.
    if (w.FWOAcctNew && !h.PillText.isEmpty()) {
        w.FWOAcctNew->setText(h.PillText);
        const bool caution = h.PillTone == TDestPillTone::Caution;
        w.FWOAcctNew->setStyleSheet(QStringLiteral("color: %1; background: %2; font-weight: bold; padding: 1px 6px;")
                                        .arg(caution ? QStringLiteral(TAVREL_HEX_CAUTION) : QStringLiteral(TAVREL_HEX_DESTINATION_INK),
                                             caution ? QStringLiteral(TAVREL_HEX_CAUTION_FILL) : QStringLiteral(TAVREL_HEX_PILL_FILL)));
        w.FWOAcctNew->setToolTip(h.PillHint);
        w.FWOAcctNew->adjustSize();
    }
    if (w.FWOAcct)
        w.FWOAcct->setText(h.Account);
    w.RefreshHeadLogo();
    if (w.FWOAcctNew)
        w.FWOAcctNew->setVisible(h.PillShown);
    if (w.FWOLinkIcon) {
        w.FWOLinkIcon->setVisible(h.LinkIconShown);
        w.FWOLinkIcon->setToolTip(w.FWOAcctNew ? w.FWOAcctNew->toolTip() : QString());
    }
    w.Panel_V2Caption = w.HostMarksCard() ? QStringLiteral("CREDIT CARD STATEMENT INFO") : QStringLiteral("BANK STATEMENT INFO");
    ShowCaption(w, h.Linked, h.PillShown);
    PlaceNewPill(w);
    // The account the statement was sent for shows this destination in the accounts banner.
    if (TAccountsBanner *banner = FindAccountsBanner(w))
        banner->Relayout();
}

// An unknown field also gives an empty text, so without a client the ID in MakeDestinationRun
// converts to 0.
QString ReviewClientText(const char *field)
{
    TMemTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (!clients || !clients->Active() || clients->IsEmpty())
        return {};
    const TField *f = clients->FindField(QLatin1String(field));
    return f ? f->AsString().trimmed() : QString();
}

// Use the run within the call that made it, as the callers here do. The header, pick dialog and
// account list callbacks hold the window through a QPointer, which turns null if the window is
// destroyed, but Destination captures a plain reference and the posting callbacks a plain
// dashboard pointer.
TDestinationRun MakeDestinationRun(TfReviewTransactions &w)
{
    TDestinationRun run;
    // Null when the host is not a TfDashboard; SetDestination then does nothing and CreateApproved
    // answers false.
    auto *pc = dynamic_cast<TfDashboard *>(w.Host());
    run.Queue = w.Tables().Queue;
    run.SendQueue = DataModule1 ? DataModule1->Table_Send2Server_NoFilter : nullptr;
    run.Kind = w.HostMarksCard() ? akCreditCard : akBank;
    run.ClientID = ReviewClientText("ID").toLongLong();
    run.ClientName = ReviewClientText("Client_Name");
    run.Destination = [&w] { return w.Host() ? w.Host()->DestinationAccount() : QString(); };
    run.SetDestination = [pc](const QString &name, bool create) {
        if (!pc)
            return;
        // Name and approval are written together, so an approval to create one account does not
        // carry over to the next.
        pc->Posting.Statement.Account = name;
        pc->Posting.Run.AccountCreateApproved = create;
    };
    run.CreateApproved = [pc] { return pc && pc->Posting.Run.AccountCreateApproved; };
    QPointer<TfReviewTransactions> owner(&w);
    run.LoadAccounts = [owner](TAcctKind kind, QStringList &list, QString &error) {
        return ReadDestinationAccounts(kind, list, error, owner);
    };
    run.LookupAlias = [](qint64 clientId, const QString &name, TAcctKind kind) {
        QString target;
        LookupAccountAlias(clientId, name, kind, target);
        return target;
    };
    run.AliasSource = [] { return LastAliasSource(); };
    run.RememberAlias = [](qint64 clientId, const QString &name, const QString &account, TAcctKind kind) {
        RememberAccountAlias(clientId, name, account, kind == akCreditCard);
    };
    // Pick captures these copies and not run itself, which is a local returned by value.
    const QString clientName = run.ClientName;
    const TAcctKind kind = run.Kind;
    run.Pick = [owner, clientName, kind](TAcctPickMode mode, const QString &fileAcct, const QString &existingLink,
                                         const QString &pending, const QString &current, const QStringList &list,
                                         TAcctPickResult &result) {
        return PickDestinationAccount(mode, fileAcct, kind, list, result, owner, current, pending, clientName, existingLink);
    };
    run.Progress = [](const QString &line) { DataActivityLine(line); };
    run.ServerLog = [](const QString &level, const QString &category, const QString &message, const QString &details) {
        ServerLog(level, category, message, details);
    };
    run.Inform = [](const QString &title, const QString &subtitle, const QString &body) {
        InformCard(title, subtitle, body, QStringLiteral("Got it"));
    };
    run.ShowHeader = [owner](const TDestHeader &header) {
        if (owner)
            ShowDestinationHeader(*owner, header);
    };
    // Qt stacks override cursors, so each call with true needs a matching call with false, or the
    // wait cursor stays.
    run.Hourglass = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return run;
}

void ApplyReviewDestination(TfReviewTransactions &window, const QString &name, bool createNew, bool linked)
{
    TDestinationRun run = MakeDestinationRun(window);
    TDestState state = StateOf(window);
    ApplyDestination(run, state, name, createNew, linked);
    Keep(window, state);
}

namespace {

// Clicks on the header's account parts.
class THeaderClicks : public QObject
{
public:
    // The window is also the QObject parent, so it owns the filter and no one else needs to delete
    // it.
    explicit THeaderClicks(TfReviewTransactions &window) : QObject(&window), FWindow(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true consumes the left button's release, so the label under the pointer does
        // not handle it as well; other events pass on unchanged.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            ReviewAcctHeaderClick(FWindow);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TfReviewTransactions &FWindow;
};

// A later part of a split statement goes to the account the split named for it, created when the
// user chose so, unless the part's account was changed since.
void UseKeptPartAccount(TfReviewTransactions &window, TDestState &state)
{
    auto *pc = dynamic_cast<TfDashboard *>(window.Host());
    // A destination already settled, or a resume account already present, takes precedence over
    // the account kept by the split.
    if (!pc || state.Resolved || !state.ResumeAcct.isEmpty())
        return;
    const QString uid = window.StatementField(QStringLiteral("UNIQUE_ID")).trimmed();
    // The unique id marks a part of a split by containing "--P"; other statements have no kept
    // account to look up.
    if (!uid.contains(QLatin1String("--P")))
        return;
    TStatementContext context = StatementContextOf(pc->Posting);
    TWorkState work(context);
    QString account;
    bool create = false;
    // The kept account counts only while the destination box still names the same account after
    // normalising. If the user has picked another since, the names differ and that choice stands.
    if (!work.KeptPartAccount(uid, account, create)
        || NormaliseAcctName(account) != NormaliseAcctName(pc->DestinationAccount().trimmed()))
        return;
    state.ResumeAcct = account;
    state.ResumeCreate = create;
}

}   // namespace

bool RunEnsureDestination(TfReviewTransactions &window)
{
    TDestinationRun run = MakeDestinationRun(window);
    TDestState state = StateOf(window);
    // Must come before EnsureDestination, which receives the kept account through the state. The
    // state is written back even when the result is false.
    UseKeptPartAccount(window, state);
    const bool ok = EnsureDestination(run, state);
    Keep(window, state);
    return ok;
}

void ReviewAcctHeaderClick(TfReviewTransactions &window)
{
    TDestinationRun run = MakeDestinationRun(window);
    TDestState state = StateOf(window);
    ChangeDestination(run, state);
    Keep(window, state);
}

void InstallDestinationHeader(TfReviewTransactions &window)
{
    // A dynamic property on the window itself remembers the installation, so a repeated call adds
    // no second filter object.
    if (window.property("tavrelDestHeader").toBool())
        return;
    window.setProperty("tavrelDestHeader", true);
    auto *clicks = new THeaderClicks(window);
    // The casts give the list one common type. A part the window did not create is null and is
    // skipped.
    for (QWidget *part : {static_cast<QWidget *>(window.FWOAcct), static_cast<QWidget *>(window.FWOAcctCap),
                          static_cast<QWidget *>(window.FWOAcctNew), static_cast<QWidget *>(window.FWOLinkIcon),
                          static_cast<QWidget *>(window.FWOBankAvatar)}) {
        if (part)
            part->installEventFilter(clicks);
    }
}

// For example, ten characters with an advance of 70 pixels count as 80.
int CapsTextWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text) + int(text.size());
}

namespace {

// The right limit, as an x position in Panel_WorkingOn, for something on the same line as beside.
// It is the content width less 16, or 12 pixels left of the search button if that is visible in
// the same panel and overlaps beside vertically. A content width of 800 gives 784; a button
// starting at 650 lowers it to 638.
int RoomRight(const TfReviewTransactions &w, const QWidget *beside)
{
    int room = w.Panel_WorkingOn->contentsRect().width() - 16;
    const QWidget *btn = w.FSearchBtn;
    if (btn && btn->isVisible() && btn->parentWidget() == w.Panel_WorkingOn) {
        const QRect b = btn->geometry();
        const QRect a = beside->geometry();
        if (b.top() < a.bottom() && b.bottom() > a.top())
            room = qMin(room, b.left() - 12);
    }
    return room;
}

}   // namespace

int AcctCapRoom(const TfReviewTransactions &w)
{
    if (!w.Panel_WorkingOn || !w.FWOAcctCap)
        return 120;
    // RoomRight gives a position, so the caption's own x is subtracted to get a width: a limit of
    // 638 with x at 60 leaves 578. A limit of 150 would leave 90 and is raised to 120.
    return qMax(120, RoomRight(w, w.FWOAcctCap) - w.FWOAcctCap->x());
}

// Places by the measured width of the name and not by the label's width, which can be larger. The
// name must be set and the labels laid out beforehand; after a change of either the positions are
// stale until the next call.
void PlaceNewPill(TfReviewTransactions &w)
{
    if (!w.FWOAcctNew || !w.FWOAcct || !w.FWOAcctCap || !w.Panel_WorkingOn)
        return;
    const int textW = QFontMetrics(w.FWOAcct->font()).horizontalAdvance(w.FWOAcct->text());
    const QRect acct = w.FWOAcct->geometry();
    // Done before the NewWanted check, because the link icon is shown or hidden independently of
    // the pill.
    if (w.FWOLinkIcon)
        w.FWOLinkIcon->move(acct.left() + textW + 10, acct.center().y() - w.FWOLinkIcon->height() / 2 + 1);
    if (!NewWanted)
        return;
    const bool card = w.HostMarksCard();
    const QString kind = card ? QStringLiteral("CREDIT CARD") : QStringLiteral("BANK ACCOUNT");
    w.FWOAcctNew->adjustSize();
    const int room = RoomRight(w, w.FWOAcct);
    // The pill needs its own width and a gap of 14 after the name. A name at 60 that is 200 wide
    // and a pill of 90 need 364 pixels; with less room the pill is hidden and the caption says
    // "NEW" in the caution colour instead.
    if (room < acct.left() + textW + w.FWOAcctNew->width() + 14) {
        w.FWOAcctNew->hide();
        w.FWOAcctCap->setText(QStringLiteral("NEW ") + kind + QStringLiteral("  \u00B7  CLICK TO CHANGE"));
        w.FWOAcctCap->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_CAUTION ";"));
        return;
    }
    w.FWOAcctNew->move(acct.left() + textW + 14, acct.center().y() - w.FWOAcctNew->height() / 2 + 3);
    w.FWOAcctNew->show();
    // The pill can lie over the rectangle of the account label, so it is lifted above its
    // siblings.
    w.FWOAcctNew->raise();
    // Replaces the text ShowCaption has just set, as the pill already says that the account is
    // new. The width and tooltip from ShowCaption stay.
    w.FWOAcctCap->setText(kind + QStringLiteral("  \u00B7  CLICK TO CHANGE"));
    w.FWOAcctCap->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_DESKTOP_TAUPE ";"));
}
