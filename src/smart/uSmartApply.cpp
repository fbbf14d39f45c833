/*
 * Turns the ticked suggestions of the board into saved rules and fills the card pages shown before
 * and after. The apply page lists the planned changes, and its button runs ApplyClick, which hands
 * the work to ApplySmartDecisions: items that cannot be saved get a note, new accounts and then
 * new names are made in QuickBooks, and one request with the remaining items goes to the rule
 * service. An item's Note steers all of this, since the later steps pass over an item that has one
 * and the done page lists it. The undo on the done page works on the same session id, FSession.
 */
#include "uSmartApply.h"

#include "uSmartApplyPlan.h"
#include "uSmartBoard.h"
#include "uSmartCategorize.h"
#include "uSmartChecks.h"
#include "uSmartKit.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uClientChart.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uAdvRulesTable.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleSessions.h"
#include "rules/uRuleSide.h"
#include "rules_ui/uRuleCards.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFormLayout.h"
#include "ui/uResultCard.h"
#include "ui/uWaitCursor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>

namespace {

// Both card pages share this width; only their height follows the content.
constexpr int kCardPageWidth = 820;

// Collects the WORD column as texts. A null or closed table, or one without that field, gives an
// empty list instead of a failure, so the caller needs no checks of its own.
QStringList WordsOf(const TMemTable *t)
{
    QStringList words;
    if (!t || !t->Active())
        return words;
    const TField *word = t->FindField(QStringLiteral("WORD"));
    if (!word)
        return words;
    const int n = t->DisplayRowCount();
    words.reserve(n);
    for (int r = 0; r < n; ++r)
        words.append(t->DisplayValue(r, word->Index()).toString());
    return words;
}

// The client's keyword rules in memory, one index a side, built once per apply.
TSideCatchers ExistingCatchers()
{
    TSideCatchers catchers;
    // Without the data module the three entries stay null; MarkLeftOutItems tests the entry before
    // using it.
    if (!DataModule1)
        return catchers;
    // The positions must agree with SideIndexOf in the plan unit, which answers 1 for side P, 2
    // for D and 0 otherwise. Swapping two tables here would test keywords against the rules of the
    // wrong side.
    catchers[0] = std::make_shared<TKeywordCatcher>(WordsOf(DataModule1->Table_Rules_Mem));
    catchers[1] = std::make_shared<TKeywordCatcher>(WordsOf(DataModule1->Table_Deposit_Rules_Mem));
    catchers[2] = std::make_shared<TKeywordCatcher>(WordsOf(DataModule1->Table_Debit_Rules_Mem));
    return catchers;
}

} // namespace

// Builds both cards once, on pages the window already has; the Show and Fill methods later only
// change their texts. The Close handler captures w by reference, which stays valid after the
// constructor because w refers to the board's window and not to a local object.
TSmartApplyPages::TSmartApplyPages(TSmartBoard &board) : FBoard(board)
{
    TfSmart &w = board.Window();
    InitSmartArt();
    FApplyCard = new TResultCard(BuildResultCard(&w, w.FPages[spApply]));
    TCardButton *apply = SmartButton(w.FPages[spApply], QStringLiteral("Apply"), true, [this] { ApplyClick(); });
    TCardButton *back = SmartButton(w.FPages[spApply], QStringLiteral("Back to the suggestions"), false, [this] { BackToBoard(); });
    apply->setObjectName(QStringLiteral("SmartApply"));
    back->resize(220, 36);
    // The order counts: ShowApplyPage takes the button at position 0 to be Apply.
    FApplyCard->Buttons = {apply, back};
    FDoneCard = new TResultCard(BuildResultCard(&w, w.FPages[spDone]));
    TCardButton *close = SmartButton(w.FPages[spDone], QStringLiteral("Close"), true, [&w] { w.done(QDialog::Accepted); });
    TCardButton *undo = SmartButton(w.FPages[spDone], QStringLiteral("Undo all of this"), false, [this] { UndoSmartSession(); });
    undo->setObjectName(QStringLiteral("SmartUndo"));
    undo->resize(180, 36);
    // The undo button must stay at position 1, where FillDonePage shows it and UndoSmartSession
    // hides it.
    FDoneCard->Buttons = {close, undo};
}

TSmartApplyPages::~TSmartApplyPages()
{
    delete FApplyCard;
    delete FDoneCard;
}

// Switches to the page first, then lays out the card to learn its height and fits the page and
// window to it. A card 400 high gives a page of 400 below the header and a window of 400 plus
// kSmartHeaderHeight.
void TSmartApplyPages::ShowCardPage(int page, TResultCard &card, const QString &title)
{
    TfSmart &w = FBoard.Window();
    w.ShowPage(TSmartPage(page), title, w.FTitle);
    const int height = LayOutResultCard(card, kCardPageWidth);
    w.FPages[page]->setGeometry(0, kSmartHeaderHeight, kCardPageWidth, height);
    if (w.isVisible())
        ResizeFormCentred(&w, kCardPageWidth, height + kSmartHeaderHeight);
    w.setFixedSize(kCardPageWidth, height + kSmartHeaderHeight);
}

// Writes every text anew from the current items, so ticks changed on the board since the last
// visit are counted. Nothing is saved or created here.
void TSmartApplyPages::ShowApplyPage()
{
    TSmartBoardModel &m = FBoard.M;
    TfSmart &w = FBoard.Window();
    const TApplyPageText text = ApplyPageText(m.Items, w.FClientName);
    LoadPngResource(FApplyCard->Art, QStringLiteral("TVSTAGECHECK"));
    FApplyCard->Title->setText(QStringLiteral("This is what happens when you apply"));
    FApplyCard->Body->setText(text.Body);
    SetResultCardList(*FApplyCard, QStringLiteral("The changes"), DescribeChanges(m.Items, false, false));
    FApplyCard->Note->setText(text.Note);
    FApplyCard->Status->clear();
    // A failed ApplyClick leaves the status red, so the colour is set back along with the text.
    FApplyCard->Status->SetFontColor(SmartColors::Accent);
    auto *apply = static_cast<TCardButton *>(FApplyCard->Buttons.at(0));
    apply->setText(QStringLiteral("Apply"));
    apply->setEnabled(text.CanApply);
    ShowCardPage(spApply, *FApplyCard, QStringLiteral("Ready to apply"));
}

void TSmartApplyPages::BackToBoard()
{
    TfSmart &w = FBoard.Window();
    w.ShowPage(spBoard, SmartKindHeading(FBoard.M.Items.Kind), w.FTitle);
    FBoard.ShowSmartBoard();
}

// Runs in a fixed order: confirm, mark, accounts, names, rules. The rules come last because their
// rows name accounts and parties that have to exist in QuickBooks by then. Failing to make one
// account or name only leaves out the item concerned, while a failed save ends the whole apply
// with false.
bool TSmartApplyPages::ApplySmartDecisions(QString &error)
{
    TSmartBoardModel &m = FBoard.M;
    TSmartItems &items = m.Items;
    TfSmart &w = FBoard.Window();
    FAdded = FChangedRules = FAccountsMade = 0;
    bool anySplit = false;
    for (const TSmartItem &it : items.Items)
        anySplit = anySplit || (it.Ticked() && it.HasSplit);
    // Only split items become advanced rules, so the question is asked only when one is ticked. It
    // comes before anything is created, so declining leaves QuickBooks untouched.
    if (anySplit && !ConfirmOlderStations()) {
        error = QStringLiteral("stopped");
        return false;
    }
    // With two new accounts and one new name this is 4: the accounts show steps 0 and 1, the name
    // step 2, and saving the rules step 3, which is steps - 1.
    const int steps = ApplyStepCount(items);
    int step = 0;
    // Marking has to precede the account loop, otherwise an account would be created for an item
    // that is then not saved.
    MarkLeftOutItems(items, ExistingCatchers());

    // accounts first: an item whose account cannot be made is left out; a later one tries again
    QJsonArray accountsCreated;
    QSet<QString> created;
    for (TSmartItem &it : items.Items) {
        if (!it.Ticked() || !it.Note.isEmpty() || !it.FinIsNew || !ValidSmartSide(it.Side))
            continue;
        const QString name = it.FinAccount.trimmed();
        // An account already made in this run is enough for this item too; it keeps an empty note
        // and its rule is saved. Only successes enter the set.
        if (created.contains(name.toUpper()))
            continue;
        ShowResultCardProgress(*FApplyCard, QStringLiteral("Creating the account \"%1\" in QuickBooks").arg(name), step++, steps);
        // Lets the new progress text be painted before the QuickBooks call occupies the GUI
        // thread.
        PumpPaintMessages();
        QString err;
        if (!CreateClientAccount(name, it.FinType, err)) {
            it.Note = QStringLiteral("The account could not be created: ") + err;
            continue;
        }
        created.insert(name.toUpper());
        accountsCreated.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), it.FinType}});
        ++FAccountsMade;
    }
    FNamesMade = 0;
    QSet<QString> added;
    for (TSmartItem &it : items.Items) {
        const QString name = it.FinEntity.trimmed();
        // Items that change an existing rule are passed over, because their change row carries
        // only the account and a new name would not be used. Items whose account failed above
        // already have a note and are skipped as well.
        if (!it.Ticked() || !it.Note.isEmpty() || !it.FinEntityNew || name.isEmpty() || items.HasKeywordRule(it) ||
            !ValidSmartSide(it.Side) || added.contains(name.toUpper()))
            continue;
        const QChar kind = PartyKind(it.Side);
        ShowResultCardProgress(*FApplyCard,
                               QStringLiteral("Adding the %1 \"%2\" to QuickBooks")
                                   .arg(kind == QLatin1Char('C') ? QStringLiteral("customer") : QStringLiteral("vendor"), name),
                               step++, steps);
        PumpPaintMessages();
        QString err;
        if (!CreateClientName(name, kind, err)) {
            it.Note = QStringLiteral("The name could not be added to QuickBooks: ") + err;
            continue;
        }
        added.insert(name.toUpper());
        ++FNamesMade;
    }
    ShowResultCardProgress(*FApplyCard, QStringLiteral("Saving the rules"), steps - 1, steps);
    PumpPaintMessages();
    LoadStationIdentity();
    TApplyStamp stamp;
    stamp.Workstation = BridgeWorkstation();
    stamp.User = BridgeUser();
    // One stamp serves the whole apply, so its split rules all carry the same time, workstation
    // and user.
    stamp.At = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const qint64 clientId = w.FClientID;
    // BuildApplyRules calls this for the first split item only, so without splits no priority is
    // looked up. The side starts at rsDebit to have a defined value before SideFromLetter is
    // called.
    stamp.FirstPriority = [clientId](QChar side) {
        TRuleSide s = TRuleSide::rsDebit;
        SideFromLetter(side, s);
        return NextAdvRulePriority(clientId, s);
    };
    QJsonArray add, change;
    BuildApplyRules(items, clientId, stamp, add, change);
    FAdded = int(add.size());
    FChangedRules = int(change.size());
    // No item came through, so the apply ends before a request is built and no empty session is
    // sent. Accounts or names made above stay in QuickBooks.
    if (FAdded == 0 && FChangedRules == 0) {
        error = QStringLiteral("Nothing could be applied: the new accounts or names were not created.");
        return false;
    }
    const QJsonObject request = BuildApplyRequest(w.FSession, items, clientId, w.FTitle, add, change, accountsCreated);
    // The request is built once, outside the loop, so a retry sends the same session and rules
    // again and does not repeat the QuickBooks steps.
    for (;;) {
        QJsonObject answer;
        if (ApplyRulesOnServer(request, answer, error)) {
            FResult = answer;
            w.FSaveTimer->Stop();
            items.ClearDirty();
            w.FApplied = true;
            w.FChanged = true;
            ReloadAdvRulesTable();
            return true;
        }
        if (!AskRetryIfUnreachable(QStringLiteral("while saving the rules")))
            return false;
    }
}

// Runs the apply and then chooses the page: the apply page again with the reason, or the done
// page. The clock covers the whole apply, including the time the user takes to answer questions.
void TSmartApplyPages::ApplyClick()
{
    QElapsedTimer clock;
    clock.start();
    QString error;
    bool ok = false;
    {
        TWaitCursor wait;
        ok = ApplySmartDecisions(error);
    }
    EndResultCardProgress(*FApplyCard);
    if (!ok) {
        // "stopped" is a marker and not a message: the user declined, so no error is shown.
        if (error == QLatin1String("stopped")) {
            FApplyCard->Status->clear();
        } else {
            FApplyCard->Status->SetFontColor(SmartColors::Red);
            FApplyCard->Status->setText(QStringLiteral("Nothing was saved: ") + error);
        }
        // ShowApplyPage is not used here because it would clear the status text just set.
        ShowCardPage(spApply, *FApplyCard, QStringLiteral("Ready to apply"));
        return;
    }
    TfSmart &w = FBoard.Window();
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("revaz odizuzidud applied"),
                  QStringLiteral("client=%1 %2; kind=%3; session=%4; added=%5; changed=%6; accounts_created=%7; "
                                 "names_added=%8; where=smart_categorize; ms=%9")
                      .arg(w.FClientID)
                      .arg(w.FClientName,
                           FBoard.M.Items.Kind == skSecond ? QStringLiteral("second_opinion") : QStringLiteral("smart"),
                           w.FSession)
                      .arg(FAdded)
                      .arg(FChangedRules)
                      .arg(FAccountsMade)
                      .arg(FNamesMade)
                      .arg(clock.elapsed()));
    FillDonePage();
}

// Relies on the counters and item notes left by the apply that just succeeded. The list of changes
// skips items with a note, and the status names those with their reasons.
void TSmartApplyPages::FillDonePage()
{
    TSmartItems &items = FBoard.M.Items;
    TfSmart &w = FBoard.Window();
    LoadPngResource(FDoneCard->Art, QStringLiteral("TVSMARTDONE"));
    FDoneCard->Title->setText(DoneTitle(FAdded));
    FDoneCard->Body->setText(DoneBody(FAdded, FChangedRules, FNamesMade, FAccountsMade, w.FClientName));
    SetResultCardList(*FDoneCard, QStringLiteral("What changed"), DescribeChanges(items, false, true));
    FDoneCard->Note->setText(QStringLiteral("Changed your mind? Undo puts the rules back exactly as they were.\r\n\r\nThis "
                                            "session is also in the Rules window, History tab."));
    FDoneCard->Status->SetFontColor(SmartColors::Orange);
    FDoneCard->Status->setText(LeftOutText(items));
    // UndoSmartSession hides this button, so it is made visible and enabled each time the page is
    // filled.
    FDoneCard->Buttons.at(1)->setVisible(true);
    FDoneCard->Buttons.at(1)->setEnabled(true);
    ShowCardPage(spDone, *FDoneCard, SmartKindHeading(items.Kind));
}

// Asks first, then has the service undo the session by its id and turns the done card into the
// undone card. Declining, or giving up after a failure, returns early and leaves the done page as
// it was.
void TSmartApplyPages::UndoSmartSession()
{
    TfSmart &w = FBoard.Window();
    if (!AskCardOwned(QStringLiteral("Undo all of this?"), SmartKindHeading(FBoard.M.Items.Kind),
                      QStringLiteral("The rules this session added are removed and the ones it changed go back.\r\n\r\n"
                                     "Accounts created in QuickBooks stay there."),
                      QStringLiteral("Undo"), QStringLiteral("Keep the rules"), QStringLiteral("TVHISTORY"), QString(), &w,
                      QStringLiteral("smart_undo")))
        return;
    QJsonObject answer;
    for (;;) {
        QString error;
        bool ok = false;
        {
            // The block ends the wait cursor before a failure is reported and the user has to
            // answer.
            TWaitCursor wait;
            ok = UndoRulesOnServer(w.FSession, {}, answer, error);
        }
        if (ok)
            break;
        // True means try again: the loop repeats the same undo with a fresh error text.
        if (!ReportServerFailure(QStringLiteral("while undoing the session"), QStringLiteral("Nothing was undone"), error))
            return;
    }
    const int undone = answer.value(QLatin1String("undone")).toInt();
    ReloadAdvRulesTable();
    w.FChanged = true;
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("revaz odizuzidud undone"),
                  QStringLiteral("client=%1 %2; kind=%3; session=%4; undone=%5; where=smart_categorize")
                      .arg(w.FClientID)
                      .arg(w.FClientName,
                           FBoard.M.Items.Kind == skSecond ? QStringLiteral("second_opinion") : QStringLiteral("smart"),
                           w.FSession)
                      .arg(undone));
    // The session is undone now, so the page must not offer it a second time.
    FDoneCard->Buttons.at(1)->setVisible(false);
    LoadPngResource(FDoneCard->Art, QStringLiteral("TVHISTORY"));
    FDoneCard->Title->setText(QStringLiteral("Undone"));
    // FAccountsMade still holds the apply's count, which decides whether the text says that
    // created accounts stay.
    FDoneCard->Body->setText(UndoneBody(undone, FAccountsMade > 0));
    SetResultCardList(*FDoneCard, QStringLiteral("Put back"), DescribeChanges(FBoard.M.Items, true, true));
    FDoneCard->Note->clear();
    FDoneCard->Status->SetFontColor(SmartColors::Orange);
    FDoneCard->Status->setText(UndoneSkippedText(answer));
    ShowCardPage(spDone, *FDoneCard, SmartKindHeading(FBoard.M.Items.Kind));
}
