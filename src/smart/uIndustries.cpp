/*
 * Shows the industry of the current client as a line on a panel, and offers a window where the
 * industries of all clients can be set by hand, from suggestions or with an AI job. ShowIndustries
 * builds the window, loads the rows and fills the grid before running it as a card. FRows is the
 * shared state: an edit changes a row there, then FillIndustryGrid redraws from it and
 * RefreshIndustryLine updates the line. The AI path goes from AskAIClick, which starts a session,
 * through repeated PollIndustryJob calls to ApplyIndustryItems, and closing the window stops the
 * timers and cancels the session.
 */
#include "uIndustries.h"

#include "uIndustryPick.h"
#include "uSmartCategorize.h"
#include "uSmartKit.h"
#include "uSmartStart.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "rules/uIndustryService.h"
#include "rules/uRulesFeatures.h"
#include "rules/uSmartJobs.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uWaitCursor.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>

#include <cmath>
#include <memory>

namespace {

constexpr int kWidth = 980;
constexpr int kFooter = 66;
constexpr int kDetailHeight = 112;

// The one industry line in use. The pointer turns null by itself when the panel takes the line
// down with it.
QPointer<TIndustryLine> gLine;

void SetInk(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QLabel *LineLabel(QWidget *panel, const QString &text, bool bold, const QColor &color)
{
    QLabel *l = SmartLabel(panel, text, 11, bold, color);
    l->adjustSize();
    l->show();
    return l;
}

QLabel *LineLink(QWidget *panel, const QString &text, const QString &hint, std::function<void()> onClick)
{
    QLabel *l = SmartLink(panel, text, std::move(onClick));
    l->setFont([&] {
        QFont f = UiFont(11);
        f.setUnderline(true);
        return f;
    }());
    l->setToolTip(hint);
    l->adjustSize();
    l->show();
    return l;
}

} // namespace

// The moving bar of a running AI job: a 60-pixel accent segment sliding along a grey track.
class TIndustryAIBar : public QWidget
{
public:
    using QWidget::QWidget;
    // Grows by 0.04 on each 40 ms tick of the window's timer, so one unit is about a second.
    double Phase = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::IconDisc);
        p.drawRoundedRect(rect(), 4, 4);
        // The segment starts 60 pixels left of the track and wraps after the track's width plus
        // its own. On a 200-pixel bar the travel is 260: at phase 1 it stands at 160 - 60 = 100,
        // and at 1.625 it is back at -60, just out of sight.
        const double travel = width() + 60;
        const double x = std::fmod(Phase * 160, travel) - 60;
        // Without the clip the position could not run past the ends; it cuts the segment off at
        // the bar's edges as it slides in and out.
        p.setClipRect(rect());
        p.setBrush(SmartColors::Accent);
        p.drawRoundedRect(QRectF(x, 0, 60, height()), 4, 4);
    }
};

// --- the industry line ---------------------------------------------------------------------------

TIndustryLine::TIndustryLine(QWidget *panel, int top, QWidget *rightOf)
    : QObject(panel), RightOf(rightOf), Panel(panel), Top(top)
{
    Cap = LineLabel(panel, QStringLiteral("INDUSTRY"), false, panel->palette().color(QPalette::Disabled, QPalette::WindowText));
    Value = LineLabel(panel, QStringLiteral("not set"), true, SmartColors::Orange);
    Change = LineLink(panel, QStringLiteral("Set"), {}, [this] { ChangeClick(); });
    Start = LineLink(panel, QStringLiteral("Ridir Idezi"), QStringLiteral("Add the accounts this client's industry needs to its chart"),
                     [this] { StartClick(); });
    All = LineLink(panel, QStringLiteral("All clients"), QStringLiteral("The industry of every client, with suggestions"),
                   [this] { AllClick(); });
    Layout();
}

TIndustryLine::~TIndustryLine()
{
    // Tells RefreshIndustryLine to leave the line alone while its labels are being deleted.
    Destroying = true;
    // The labels live on the panel; they go with the line unless the panel is going already.
    if (Panel)
        for (QLabel *label : {Cap, Value, Change, Start, All})
            delete label;
}

// Places the labels from right to left, so Cap ends up leftmost and a change in any width moves
// those to its left. On an 800-pixel panel without RightOf the start is 780; a 70-pixel All goes
// to 710 and the next label ends at 696.
void TIndustryLine::Layout()
{
    if (!Panel)
        return;
    int x = RightOf ? RightOf->geometry().right() + 1 : Panel->width() - 20;
    auto place = [&](QLabel *l, int gap) {
        // A hidden label takes neither width nor gap. isHidden asks about the label itself, so the
        // layout also works while the panel is not on the screen yet.
        if (!l || l->isHidden())
            return;
        l->adjustSize();
        x -= l->width();
        l->move(x, Top);
        x -= gap;
    };
    place(All, 14);
    place(Start, 14);
    place(Change, 10);
    place(Value, 8);
    place(Cap, 0);
}

// A ClientID of zero or less means no client is shown, and the click does nothing. The choice is
// not written into the line directly: the refresh with -1 reads the industry again for the same
// client.
void TIndustryLine::ChangeClick()
{
    if (ClientID <= 0)
        return;
    QString chosen;
    if (PickIndustry(ClientID, ClientName, ClientIndustry(ClientID, false), chosen))
        RefreshIndustryLine(-1, {});
}

void TIndustryLine::StartClick()
{
    if (ClientID <= 0)
        return;
    OpenSmartStart(ClientID, ClientName);
    RefreshIndustryLine(-1, {});
}

void TIndustryLine::AllClick()
{
    // Returns once the window has closed, so the refresh after it shows an industry that was
    // changed there.
    ShowIndustries();
    RefreshIndustryLine(-1, {});
}

bool CreateIndustryLine(QWidget *panel, int top, QWidget *rightOf)
{
    const TRulesFeatures f = GetRulesFeatures(false);
    // Without loaded features or with the smart feature off there is no line, and the caller
    // learns it from the answer.
    if (!panel || !f.Loaded || !f.Smart)
        return false;
    try {
        // The previous line goes first, so there is one at a time. If the new one cannot be made,
        // gLine is null and refreshes do nothing.
        delete gLine.data();
        gLine = new TIndustryLine(panel, top, rightOf);
        return true;
    } catch (const std::exception &e) {
        qWarning("industry line: not created: %s", e.what());
        return false;
    }
}

// A negative id keeps the client already on the line and ignores the name; zero or more replaces
// both, and zero shows "not set".
void RefreshIndustryLine(qint64 clientId, const QString &clientName)
{
    TIndustryLine *line = gLine.data();
    if (!line || line->Destroying)
        return;
    if (clientId >= 0) {
        line->ClientID = clientId;
        line->ClientName = clientName;
    }
    QString industry;
    // The callback carries no client and no pointer: it looks the line up again through gLine and
    // passes -1. An answer that arrives after the user moved on therefore refreshes the client
    // shown by then.
    if (line->ClientID > 0)
        industry = ClientIndustryNoWait(line->ClientID, [] { RefreshIndustryLine(-1, {}); });
    line->Value->setText(industry.isEmpty() ? QStringLiteral("not set") : industry);
    SetInk(line->Value, industry.isEmpty() ? SmartColors::Orange : SmartColors::Text);
    line->Change->setText(industry.isEmpty() ? QStringLiteral("Set") : QStringLiteral("Change"));
    // The new texts have other widths, so the labels are placed again.
    line->Layout();
}

TIndustryLine *CurrentIndustryLine()
{
    return gLine.data();
}

// --- the window ----------------------------------------------------------------------------------

TfIndustries::TfIndustries() : QDialog(nullptr) {}

TfIndustries::~TfIndustries() = default;

TfIndustries *TfIndustries::CreateIt()
{
    auto *w = new TfIndustries();
    w->Build();
    return w;
}

void TfIndustries::Build()
{
    FHeader = SetUpSmartDialog(this, QStringLiteral("Industries of your clients"), kWidth,
                               QStringLiteral("Industries of your clients"),
                               QStringLiteral("Suggested accounts are better when Tavrel knows what each client does"));
    FImg = SmartPicture(this, QStringLiteral("TVINDUSTRY"), 72);
    FInfo = SmartLabel(this, {}, 13, false, SmartColors::Text, true);
    FAIText = SmartLabel(this, {}, 13, false, SmartColors::Secondary, true);
    FGrid = new QTableWidget(this);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(30);
    FGrid->horizontalHeader()->setFixedHeight(30);
    FGrid->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background: " TAVREL_HEX_BRAND "; color: white; font-weight: bold; border: none; padding-left: 6px; }"));
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setShowGrid(false);
    FGrid->setAlternatingRowColors(true);
    FGrid->setStyleSheet(QStringLiteral("QTableWidget { alternate-background-color: " TAVREL_HEX_ALTERNATE_ROW "; }"));
    // Follows the selected row into the detail panel. FillIndustryGrid blocks this signal while it
    // rebuilds the grid and does the same two steps itself at the end.
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
        FCur = row;
        FillIndustryDetail();
    });
    FDetail = new QWidget(this);
    FDetail->setAutoFillBackground(true);
    QPalette dp = FDetail->palette();
    dp.setColor(QPalette::Window, SmartColors::Panel);
    FDetail->setPalette(dp);
    FDName = SmartLabel(FDetail, {}, 15, true, SmartColors::Text);
    FDWhy = SmartLabel(FDetail, {}, 13, false, SmartColors::Secondary, true);
    FBSet = SmartButton(FDetail, QStringLiteral("Use"), true, [this] { SetClick(); });
    FBChange = SmartButton(FDetail, QStringLiteral("Change the industry..."), true, [this] { ChangeClick(); });
    FBClose = SmartButton(this, QStringLiteral("Close"), true, [this] { done(QDialog::Accepted); });
    FBAll = SmartButton(this, QStringLiteral("Use every suggestion"), false, [this] { UseAllClick(); });
    FBAI = SmartButton(this, QStringLiteral("Ask AI about the rest"), false, [this] { AskAIClick(); });
    FAIBar = new TIndustryAIBar(this);
    FAIBar->resize(200, 8);
    FAIBar->hide();
    FPoll = new TProgramTimer(this);
    // PollIndustryJob stops this timer on entry and starts it again where it wants another round,
    // so 1.5 seconds lie between the end of one poll and the next.
    FPoll->SetInterval(1500);
    FPoll->OnTimer = [this] { PollIndustryJob(); };
    FTick = new TProgramTimer(this);
    FTick->SetInterval(40);
    FTick->OnTimer = [this] {
        FPhase += 0.04;
        FAIBar->Phase = FPhase;
        FAIBar->update();
    };
}

void TfIndustries::Load()
{
    QList<TIndClient> clients;
    TMemTable *table = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (table && table->Active()) {
        // A clone has its own cursor, so walking it does not move the current row of the shared
        // table. A closed table or a missing column leaves the client list empty.
        TMemTable clone;
        clone.CloneCursor(*table, true);
        TField *id = clone.FindField(QStringLiteral("ID"));
        TField *name = clone.FindField(QStringLiteral("CLIENT_NAME"));
        if (id && name)
            for (clone.First(); !clone.Eof(); clone.Next())
                clients << TIndClient{id->AsLargeInt(), name->AsString()};
    }
    LoadFrom(clients);
}

// Takes the clients as a list, apart from the table they come from. The stored industries are read
// before the rows are built, as the lookup for each row asks for them.
void TfIndustries::LoadFrom(const QList<TIndClient> &clients)
{
    FList = GetIndustries(false);
    ReadClientIndustries();
    FRows = BuildIndRows(clients, [](qint64 id) { return ClientIndustry(id, false); }, FList);
}

void TfIndustries::FillIndustryGrid()
{
    // The selection is kept by position, not by client. currentRow is -1 when nothing is selected,
    // which becomes row 0.
    const int keep = std::max(0, FGrid->currentRow());
    const TIndGridTexts t = IndGridTexts(FRows, SmartCategorizeOn(), FAIRunning, FAIText->text().isEmpty());
    FHasSug = t.HasSug;
    // clear and setCurrentCell would otherwise send currentCellChanged and fill the detail panel
    // while the grid is half built.
    const QSignalBlocker block(FGrid);
    FGrid->clear();
    FGrid->setRowCount(int(FRows.size()));
    if (FHasSug) {
        FGrid->setColumnCount(4);
        FGrid->setHorizontalHeaderLabels({QStringLiteral("Client"), QStringLiteral("Industry"), QStringLiteral("Suggested"),
                                          QStringLiteral("From")});
    } else {
        FGrid->setColumnCount(2);
        FGrid->setHorizontalHeaderLabels({QStringLiteral("Client"), QStringLiteral("Industry")});
    }
    auto cell = [this](int r, int c, const QString &text, const QColor &color, bool bold) {
        auto *item = new QTableWidgetItem(text);
        item->setForeground(color);
        item->setFont(UiFont(13, bold));
        FGrid->setItem(r, c, item);
    };
    for (int r = 0; r < FRows.size(); ++r) {
        const TIndRow &row = FRows.at(r);
        cell(r, 0, row.Name, SmartColors::Text, true);
        cell(r, 1, row.Now_.isEmpty() ? QStringLiteral("not set") : row.Now_,
             row.Now_.isEmpty() ? SmartColors::Orange : SmartColors::Green, false);
        if (FHasSug) {
            cell(r, 2, row.Suggest, SmartColors::Link, false);
            cell(r, 3, row.From, SmartColors::Secondary, false);
        }
    }
    FInfo->setText(t.Info);
    FBAll->setText(t.UseAllCaption);
    FBAll->setAccessibleName(t.UseAllCaption);
    // The button fits its caption with 36 pixels of padding but is at least 110 wide: a 60-pixel
    // text gives 110, a 150-pixel text 186. The detail buttons follow the same rule.
    FBAll->resize(std::max(110, QFontMetrics(UiFont(14, true)).horizontalAdvance(t.UseAllCaption) + 36), 36);
    FBAll->setVisible(t.ShowUseAll);
    FBAll->setEnabled(t.ShowUseAll);
    FBAI->setVisible(t.ShowAskAI);
    // An empty note leaves the AI text as it is, so the result that PollIndustryJob wrote just
    // before refilling the grid survives.
    if (!t.OffNote.isEmpty())
        SetAIText(t.OffNote, SmartColors::Secondary);
    // With 5 rows and a kept position of 7 the last row, 4, is selected.
    if (!FRows.isEmpty())
        FGrid->setCurrentCell(std::min(keep, int(FRows.size()) - 1), 0);
    // The signal was blocked, so the current row is taken over by hand; in an empty grid it is -1
    // and the detail panel clears.
    FCur = FGrid->currentRow();
    FillIndustryDetail();
    LayOut();
}

void TfIndustries::FillIndustryDetail()
{
    // Without a valid row the texts are emptied and both buttons hidden, so neither can act on a
    // row that is not there.
    if (FCur < 0 || FCur >= FRows.size()) {
        FDName->clear();
        FDWhy->clear();
        FBSet->hide();
        FBChange->hide();
        return;
    }
    const TIndDetail d = IndDetailFor(FRows.at(FCur));
    FDName->setText(d.Name);
    FDWhy->setText(d.Why);
    FBSet->setText(d.SetCaption);
    FBSet->setAccessibleName(d.SetCaption);
    FBSet->resize(std::max(110, QFontMetrics(UiFont(14, true)).horizontalAdvance(d.SetCaption) + 36), 36);
    FBSet->setVisible(d.ShowSet);
    FBSet->setEnabled(d.ShowSet);
    FBChange->setText(d.ChangeCaption);
    FBChange->setAccessibleName(d.ChangeCaption);
    FBChange->SetColors(d.ChangeGrey ? CardColors::SecondaryButton : SmartColors::Accent,
                        d.ChangeGrey ? SmartColors::Text : QColor(Qt::white));
    FBChange->resize(std::max(110, QFontMetrics(UiFont(14, true)).horizontalAdvance(d.ChangeCaption) + 36), 36);
    FBChange->setEnabled(true);
    FBChange->show();
    // This is the detail panel's own width, 932, as the buttons are placed in its coordinates; a
    // 186-pixel button starts at 746.
    const int right = kWidth - 48;
    // Two buttons are stacked: the upper ends at 18 + 36 = 54 and the lower starts at 62. A single
    // one is centred at (112 - 36) / 2 = 38.
    if (d.ShowSet) {
        FBSet->move(right - FBSet->width(), 18);
        FBChange->move(right - FBChange->width(), 62);
    } else {
        FBChange->move(right - FBChange->width(), (kDetailHeight - 36) / 2);
    }
}

// Works from top to bottom, each block starting from where the one above ended, and finally fixes
// the window's size to the result. It has to run again whenever a text, the row count or a
// button's visibility changes.
void TfIndustries::LayOut()
{
    FHeader->setGeometry(0, 0, kWidth, kSmartHeaderHeight);
    const int top = kSmartHeaderHeight + 18;
    FImg->move(24, top);
    const int textLeft = 24 + 72 + 18;
    const int textWidth = kWidth - textLeft - 24;
    FInfo->setGeometry(textLeft, top, textWidth, FInfo->heightForWidth(textWidth));
    // An empty text gets height 0, so the grid moves up when there is nothing to say.
    FAIText->setGeometry(textLeft, FInfo->y() + FInfo->height() + 6, textWidth,
                         FAIText->text().isEmpty() ? 0 : FAIText->heightForWidth(textWidth));
    const int below = std::max(FAIText->y() + FAIText->height(), FImg->y() + FImg->height()) + 8;
    // The grid shows between 3 and 10 rows and scrolls beyond that: 2 clients give 3 * 30 + 34 =
    // 124 pixels, 40 clients give 334.
    const int rows = std::clamp(int(FRows.size()), 3, 10);
    FGrid->setGeometry(24, below, kWidth - 48, rows * 30 + 34);
    // The suggestion column (or the industry's, without suggestions) takes the room the others
    // leave: the header sizes it once the grid is laid out, with or without a scroll bar.
    QHeaderView *head = FGrid->horizontalHeader();
    const int stretched = FHasSug ? 2 : 1;
    // The modes are set anew on each pass because the stretched column changes between the
    // two-column and the four-column grid.
    for (int c = 0; c < FGrid->columnCount(); ++c)
        head->setSectionResizeMode(c, c == stretched ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (FHasSug) {
        FGrid->setColumnWidth(0, 320);
        FGrid->setColumnWidth(1, 220);
        FGrid->setColumnWidth(3, 120);
    } else {
        FGrid->setColumnWidth(0, 420);
    }
    FDetail->setGeometry(24, FGrid->y() + FGrid->height() + 14, kWidth - 48, kDetailHeight);
    FDName->setGeometry(18, 16, 560, 24);
    FDWhy->setGeometry(18, 46, 560, FDWhy->heightForWidth(560));
    const int height = FDetail->y() + kDetailHeight + 20 + kFooter;
    const int footerTop = height - kFooter;
    FBClose->move(kWidth - 24 - FBClose->width(), footerTop + 15);
    FBAll->move(24, footerTop + 15);
    // The AI button takes the left place when the suggestion button is hidden. isHidden is used
    // because this also runs before the window is shown, when isVisible would be false for all of
    // them.
    const int aiLeft = FBAll->isHidden() ? 24 : FBAll->x() + FBAll->width() + 12;
    FBAI->move(aiLeft, footerTop + 15);
    FAIBar->move((FBAI->isHidden() ? aiLeft : FBAI->x() + FBAI->width()) + 14, footerTop + 29);
    setFixedSize(kWidth, height);
}

// Changes text and colour but no geometry; LayOut gives the label the height for its new text.
void TfIndustries::SetAIText(const QString &text, const QColor &color)
{
    FAIText->setText(text);
    SetInk(FAIText, color);
}

// Saves until it works or the user gives up at the failure card, and changes the row only after a
// successful save, so a false answer leaves it as it was. The index must be valid.
bool TfIndustries::SaveRowIndustry(int index, const QString &industry)
{
    TIndRow &row = FRows[index];
    for (;;) {
        QString error;
        if (SaveClientIndustry(row.ID, industry, error)) {
            // Must come before the clear: SetClick and UseAllClick pass this same row's Suggest by
            // reference, and clearing it first would store an empty industry.
            row.Now_ = industry;
            row.Suggest.clear();
            row.From.clear();
            return true;
        }
        if (!ReportServerFailure(QStringLiteral("while saving the industry of ") + row.Name,
                                 QStringLiteral("The industry was not saved"), error))
            return false;
    }
}

// The answer of the save is not needed: a failed save left the row unchanged, and the refilled
// grid shows it that way.
void TfIndustries::SetClick()
{
    if (FCur < 0 || FCur >= FRows.size())
        return;
    {
        TWaitCursor wait;
        SaveRowIndustry(FCur, FRows.at(FCur).Suggest);
    }
    FillIndustryGrid();
    RefreshIndustryLine(-1, {});
}

void TfIndustries::ChangeClick()
{
    if (FCur < 0 || FCur >= FRows.size())
        return;
    TIndRow &row = FRows[FCur];
    QString chosen;
    // The suggestion is offered as the choice, but only the stored industry counts as the client's:
    // taking the suggestion here saves it.
    if (!PickIndustry(row.ID, row.Name, row.Now_, chosen, row.Now_.isEmpty() ? row.Suggest : QString()))
        return;
    // The picker has dealt with the saving, so the row just takes over the choice and drops its
    // suggestion.
    row.Now_ = chosen;
    row.Suggest.clear();
    row.From.clear();
    FillIndustryGrid();
    RefreshIndustryLine(-1, {});
}

void TfIndustries::UseAllClick()
{
    int count = 0;
    // Counts by the same condition the loop below saves by: no industry yet and a suggestion at
    // hand. Industries already set are not overwritten.
    for (const TIndRow &row : FRows)
        if (row.Now_.isEmpty() && !row.Suggest.isEmpty())
            ++count;
    if (!AskCard(QStringLiteral("Use every suggestion?"), {},
                 QStringLiteral("%1 clients get the industry suggested for them. Any of them can be changed later, here or "
                                "on the client's page.")
                     .arg(count),
                 QStringLiteral("Use them"), QStringLiteral("Cancel"), QStringLiteral("TVINDUSTRY"), {},
                 QStringLiteral("industries_use_all")))
        return;
    {
        TWaitCursor wait;
        for (int i = 0; i < FRows.size(); ++i) {
            const TIndRow &row = FRows.at(i);
            if (!row.Now_.isEmpty() || row.Suggest.isEmpty())
                continue;
            // Giving up on one client ends the run, so a dead connection does not bring a card for
            // each remaining client. Those saved before it keep their new industry.
            if (!SaveRowIndustry(i, row.Suggest))
                break;
        }
    }
    FillIndustryGrid();
    RefreshIndustryLine(-1, {});
}

void TfIndustries::AskAIClick()
{
    if (!CanRunSmartCategorize())
        return;
    QList<TMemTable *> tables;
    if (DataModule1)
        tables = {DataModule1->Table_Rules, DataModule1->Table_Deposit_Rules, DataModule1->Table_Debit_Rules};
    const QList<TIndAsk> asks = CollectIndustryAsks(FRows, tables);
    // No client left to ask about has rules to read, so no job is started and the user is told to
    // pick by hand.
    if (asks.isEmpty()) {
        SetAIText(QStringLiteral("The clients left have no rules yet, so there is nothing to read an industry from. Please "
                                 "pick theirs."),
                  SmartColors::Secondary);
        LayOut();
        return;
    }
    LoadStationIdentity();
    const QJsonObject job = BuildIndustryJob(asks, FList);
    // Leaves the loop with a session, or returns with the error shown once the user declines to
    // try again. FSession changes only on success.
    for (;;) {
        QString session;
        QString error;
        if (StartSmartJob(job, session, error)) {
            FSession = session;
            break;
        }
        if (AskRetryIfUnreachable(QStringLiteral("while asking for suggestions")))
            continue;
        SetAIText(QStringLiteral("The suggestions could not start: ") + error, SmartColors::Red);
        LayOut();
        return;
    }
    FAIRunning = true;
    FBAI->setEnabled(false);
    FAIBar->show();
    SetAIText(QStringLiteral("Reading the rules of each client..."), SmartColors::Secondary);
    // The count belongs to this job; failures of an earlier one must not shorten its patience.
    FPollFails = 0;
    FPoll->Start();
    FTick->Start();
    LayOut();
}

// Ends the running state and the animation. FPoll is not touched, as PollIndustryJob has stopped
// it before calling here.
void TfIndustries::EndAIJob()
{
    FAIRunning = false;
    FTick->Stop();
    FAIBar->hide();
}

void TfIndustries::PollIndustryJob()
{
    // Stopped first, so a slow read or an open question card cannot have a second poll start on
    // top of this one. The branches that go on waiting start it again.
    FPoll->Stop();
    if (FClosed || FSession.isEmpty())
        return;
    QString error;
    const std::optional<QJsonObject> answer = ReadSmartSession(FSession, error);
    // Asked a second time because the window may have been closed during the read, and its texts
    // and timers must then stay as they are.
    if (FClosed)
        return;
    if (!answer) {
        ++FPollFails;
        // Two failures in a row pass unmentioned, the third to the seventh show the notice, and
        // the eighth asks the user. With 1.5 seconds before each poll that is at least 12 seconds.
        if (FPollFails >= 3)
            SetAIText(QStringLiteral("Reconnecting to Tavrel's server..."), SmartColors::Secondary);
        if (FPollFails < 8) {
            FPoll->Start();
            return;
        }
        // Saying yes to another try grants eight more failures before the question returns.
        FPollFails = 0;
        if (AskRetryIfUnreachable(QStringLiteral("while waiting for the suggestions"))) {
            FPoll->Start();
            return;
        }
        EndAIJob();
        FBAI->setEnabled(true);
        SetAIText(QStringLiteral("The suggestions stopped. You can pick the industries below, or ask again."),
                  SmartColors::Secondary);
        LayOut();
        return;
    }
    FPollFails = 0;
    const QString status = answer->value(QStringLiteral("STATUS")).toString().toUpper();
    // A queued job keeps the text on display; a working one shows its stage. Any status other than
    // these two and READY ends the job as failed, an empty one too.
    if (status == QLatin1String("QUEUED")) {
        FPoll->Start();
        return;
    }
    if (status == QLatin1String("WORKING")) {
        SetAIText(answer->value(QStringLiteral("STAGE")).toString() + QStringLiteral("..."), SmartColors::Secondary);
        FPoll->Start();
        return;
    }
    EndAIJob();
    if (status == QLatin1String("READY")) {
        const int received = ApplyIndustryItems(FRows, answer->value(QStringLiteral("items")).toArray());
        SetAIText(IndustryAIDoneText(received), SmartColors::Green);
        // Lays the window out as well, so the done text gets its height without a separate LayOut.
        FillIndustryGrid();
        return;
    }
    SetAIText(IndustryAIFailedText(answer->value(QStringLiteral("ERROR")).toString()), SmartColors::Red);
    LayOut();
}

// Both ways of closing come here, and the flag lets the second pass return at once, so the job is
// cancelled a single time. It is set before the cancel, so a poll in progress sees it.
void TfIndustries::StopForClose()
{
    if (FClosed)
        return;
    FClosed = true;
    FPoll->Stop();
    FTick->Stop();
    if (!FSession.isEmpty())
        CancelSmartJob(FSession);
}

void TfIndustries::closeEvent(QCloseEvent *event)
{
    // QDialog's own close handling ends in done, which calls StopForClose again without effect.
    StopForClose();
    QDialog::closeEvent(event);
}

void TfIndustries::done(int result)
{
    StopForClose();
    QDialog::done(result);
}

void ShowIndustries()
{
    std::unique_ptr<TfIndustries> w(TfIndustries::CreateIt());
    {
        TWaitCursor wait;
        w->Load();
    }
    // Filled before the window is placed, because LayOut sets the final size that the placement
    // goes by.
    w->FillIndustryGrid();
    PopupOverActiveForm(w.get());
    ExecCard(w.get(), QString::fromLatin1(kIndustriesKey), QStringLiteral("Industries of your clients"));
    w->done(QDialog::Accepted);   // stops the timers and cancels a job whichever way it closed
}
