/*
 * Shows a four-page modal wizard for a one-time data upgrade and reports whether it succeeded.
 * RunDataUpgradeWizard creates the window and runs it; the Start Upgrade button calls RunUpgrade,
 * which hands the window itself to a TUpgradeRun and stays in that call until the run ends.
 * ShowSuccess and Conclude record the outcome in FConcluded, FAllOK and FMovedData, and
 * CloseWithResult ends the dialog to match. SetStepState and SetRecords work on cells that
 * ShowSteps creates, so ShowSteps has to come before them.
 */
#include "uMigration.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardWidgets.h"
#include "uFonts.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uLocale.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <exception>

namespace {

// Item data role under which a Status cell keeps its TMigRowState as an int; ShowSteps and
// SetStepState write it and TStepDelegate reads it to pick the colour.
constexpr int kStateRole = Qt::UserRole + 1;

bool GMovedData = false;

// The switch names the states one by one, and the last return serves an int read back from a cell
// that matches none of them.
QColor StateColour(TMigRowState state)
{
    switch (state) {
    case TMigRowState::Moving:
        return CardColors::Brand;
    case TMigRowState::Verified:
    case TMigRowState::AlreadyThere:
        return CardColors::Success;
    case TMigRowState::Failed:
        return CardColors::Danger;
    case TMigRowState::Waiting:
        return CardColors::Secondary;
    }
    return CardColors::Secondary;
}

// The step grid's cells: the program's font, dark text, the "Status" column coloured by the step's state.
class TStepDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call fills the option from the model, so it comes first; run later, it could
        // overwrite the font set below.
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = UiFont(-13);
        QColor text = CardColors::Text;
        if (index.column() == 2)
            text = StateColour(TMigRowState(index.data(kStateRole).toInt()));
        option->palette.setColor(QPalette::Text, text);
        // Selected text gets the same colour as unselected text, so the highlighted step still
        // shows the colour of its state.
        option->palette.setColor(QPalette::HighlightedText, text);
        option->palette.setColor(QPalette::Highlight, CardColors::SoftSelection);
    }
};

TCardLabel *Label(QWidget *parent, int left, int top, int width, int height, const QString &caption, int fontHeight,
                  const QColor &color, bool bold, bool wrap = false, int location = 0)
{
    return SetupCardLabel(new TCardLabel, parent, left, top, width, height, caption, fontHeight, color, bold, wrap,
                          location);
}

// The pages share one rectangle under the 96-pixel header, 96 + 464 = 560 being the window height,
// and ShowPage decides which one is seen.
TCardPanel *Page(QWidget *parent)
{
    auto *page = new TCardPanel(parent);
    page->setGeometry(0, 96, 720, 464);
    page->SetFill(Qt::white);
    page->SetBorder(QColor());
    page->SetRounding(0);
    return page;
}

TCardImage *Picture(QWidget *parent, int left, int top, int width, int height, const QString &name)
{
    auto *image = new TCardImage(parent);
    image->setGeometry(left, top, width, height);
    LoadPngResource(image, name);
    return image;
}

} // namespace

// The smooth progress bar of the wizard: a light track, a blue gradient fill and the value as
// "%.0f%%" in bold, dark outside the fill and white on it.
class TGradientBar : public QWidget
{
public:
    explicit TGradientBar(QWidget *parent) : QWidget(parent) {}
    // Clamps its input, so 130 shows as 100%. An unchanged value returns early and costs no
    // repaint, so progress can be reported often. FPercent is stored before the accessible name is
    // set because Text() reads it.
    void SetPosition(int percent)
    {
        percent = qBound(0, percent, 100);
        if (percent == FPercent)
            return;
        FPercent = percent;
        setAccessibleName(Text());
        update();
    }
    int Position() const { return FPercent; }

protected:
    // The number is drawn twice in the same place, each time clipped to one side of the fill's
    // edge, so a digit lying on the edge changes colour midway. At 50% of a 656-pixel bar the edge
    // is at 328: dark text shows to its right and white text to its left.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF all(rect());
        const qreal radius = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColors::SecondaryButton);
        painter.drawRoundedRect(all, radius, radius);
        const qreal fill = width() * FPercent / 100.0;
        // The gradient spans the full width and not just the fill, so the colour at a given point
        // stays the same while the bar grows.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, CardColors::Brand);
        gradient.setColorAt(1, CardColors::HeaderTop);
        if (fill > 0) {
            painter.setBrush(gradient);
            // A fill narrower than the bar's height has no room for both round ends, so it is
            // drawn at least that wide: on a bar 656 by 20, 1% is 6.56 pixels but is drawn as 20.
            painter.drawRoundedRect(QRectF(0, 0, qMax(fill, qreal(height())), height()), radius, radius);
        }
        painter.setFont(UiFont(-13, true));
        painter.setPen(CardColors::Text);
        painter.setClipRect(QRectF(fill, 0, width() - fill, height()));
        painter.drawText(all, Qt::AlignCenter, Text());
        painter.setPen(Qt::white);
        painter.setClipRect(QRectF(0, 0, fill, height()));
        painter.drawText(all, Qt::AlignCenter, Text());
    }

private:
    QString Text() const { return QString::asprintf("%.0f%%", double(FPercent)); }
    int FPercent = 0;
};

TfMigration::TfMigration(TLegacyDatabases &legacy, QWidget *owner)
    : QDialog(owner), FLegacy(legacy)
{
    BuildWizard();
}

TfMigration::~TfMigration() = default;

// The header and all four pages are built before ShowWelcome, because SetHeader and ShowPage use
// their pointers without a null test.
void TfMigration::BuildWizard()
{
    const QString version = FileVersionText();
    setWindowTitle(QStringLiteral("Tavrel 2.0  \u00B7  Data Upgrade  \u00B7  v") + version);
    setFixedSize(720, 560);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    BuildHeader();
    BuildWelcome();
    BuildPrepare();
    BuildProgress();
    BuildSuccessPage();
    ShowWelcome();
}

void TfMigration::BuildHeader()
{
    FHeader = new TCardPanel(this);
    FHeader->setGeometry(0, 0, 720, 96);
    FHeader->SetGradient(CardColors::HeaderTop, CardColors::Brand);
    FHeader->SetBorder(QColor());
    FHeader->SetRounding(0);
    Label(FHeader, 420, 8, 272, 16, QStringLiteral("v") + FileVersionText(), -12, QColor(0xCB, 0xDC, 0xE8), false,
          false, 2);
    FTitle = Label(FHeader, 28, 18, 664, 36, QStringLiteral("Welcome to Tavrel 2.0"), -24, Qt::white, true, false, 4);
    FSubtitle = Label(FHeader, 28, 58, 664, 24, QStringLiteral("A faster, more reliable way to run your books."), -13,
                      CardColors::Subtitle, false, false, 4);
}

void TfMigration::BuildWelcome()
{
    FWelcome = Page(this);
    FMascot = Picture(FWelcome, 410, 44, 270, 240, QStringLiteral("TVMOVEIN"));
    FWelHead = Label(FWelcome, 32, 34, 440, 34, QStringLiteral("Thanks for updating!"), -22, CardColors::Brand, true);
    FWelBody = Label(FWelcome, 32, 84, 440, 180,
                     QStringLiteral("Tavrel 2.0 brings a big improvement to the way your data is stored:\r\n\r\n"
                                    "\u2022   Faster, no more waiting on shared files.\r\n\r\n"
                                    "\u2022   More reliable, your data is on a secure central server.\r\n\r\n"
                                    "\u2022   Built for teams, every workstation stays in sync."),
                     -15, CardColors::Text, false, true);
    // One string serves both the button and the sentence that quotes it, so the two cannot drift
    // apart.
    const QString later = QStringLiteral("Not Now");
    FWelFoot = Label(FWelcome, 32, 300, 656, 86,
                     QStringLiteral("Before you start, we'll do a quick, one-time upgrade of this firm's data, just a "
                                    "minute or two. Tavrel needs this to run, so \"%1\" simply closes it, and you'll be "
                                    "asked again next time you open Tavrel.")
                         .arg(later),
                     -14, CardColors::Secondary, false, true);
    FBtnGetStarted = SetupCardButton(new TCardButton, FWelcome, 32, 402, 240, 46, QStringLiteral("Get Started"), CardColors::Brand,
                                     Qt::white, [this] { ShowPrepare(); });
    FBtnLater = SetupCardButton(new TCardButton, FWelcome, 540, 402, 148, 46, later, CardColors::SecondaryButton, CardColors::Text, [this] {
        // Leaving here counts as not upgraded, so FAllOK is cleared before reject() ends the
        // dialog.
        FAllOK = false;
        reject();
    });
}

void TfMigration::BuildPrepare()
{
    FPrepare = Page(this);
    // The text promises that the local files are only read, so it has to change along with any run
    // that would write to them.
    FIntro = Label(FPrepare, 32, 24, 656, 84,
                   QStringLiteral("We're about to move this firm's data from the local files into the new central "
                                  "server. Your local files are only read, nothing on your computer is changed or "
                                  "deleted."),
                   -15, CardColors::Text, false, true);
    FWarnCard = new TCardPanel(FPrepare);
    FWarnCard->setGeometry(32, 116, 656, 172);
    FWarnCard->SetFill(CardColors::CautionFill);
    FWarnCard->SetBorder(CardColors::CautionEdge);
    FWarnCard->SetRounding(12);
    FWarnHdr = Label(FWarnCard, 24, 16, 608, 28, QStringLiteral("Before you begin"), -16, CardColors::Caution, true);
    FWarn = Label(FWarnCard, 24, 50, 608, 112,
                  QStringLiteral("\u2022   Please close Tavrel on every other workstation now.\r\n\r\n"
                                 "\u2022   Only THIS computer should run the upgrade, and only once.\r\n\r\n"
                                 "\u2022   If someone else is already upgrading, this screen will tell you, just wait."),
                  -14, CardColors::Caution, false, true);
    // RunUpgrade works inside this click handler, so the click is not finished until the run is
    // over.
    FBtnStart = SetupCardButton(new TCardButton, FPrepare, 32, 402, 240, 46, QStringLiteral("Start Upgrade"), CardColors::Brand,
                                Qt::white, [this] { RunUpgrade(); });
    FBtnBack = SetupCardButton(new TCardButton, FPrepare, 556, 402, 132, 46, QStringLiteral("Back"), CardColors::SecondaryButton, CardColors::Text,
                               [this] { ShowWelcome(); });
}

// From the top the page holds the grid down to 328, the step label to 352, the step bar from 356
// to 376 and the overall bar from 382 to 402, with the status line and Close side by side below.
// The grid starts without rows; ShowSteps adds them.
void TfMigration::BuildProgress()
{
    FProgress = Page(this);
    FBanner = Label(FProgress, 32, 18, 656, 56, QString(), -15, CardColors::Text, true, true);
    // Hidden until a run ends without a table; ShowConclusionArt then moves, restyles and shows
    // it.
    FBanner->hide();
    FGrid = new QTableWidget(0, 3, FProgress);
    FGrid->setGeometry(32, 14, 656, 314);
    FGrid->setFrameShape(QFrame::NoFrame);
    FGrid->setFont(UiFont(-13));
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(26);
    FGrid->horizontalHeader()->setFixedHeight(26);
    FGrid->setColumnWidth(0, 340);
    FGrid->setColumnWidth(1, 130);
    FGrid->setColumnWidth(2, 176);
    // The columns add up to 646 of the grid's 656 pixels, and the last one takes up the rest.
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("   Data"), QStringLiteral("Records"), QStringLiteral("Status")});
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: " TAVREL_HEX_BRAND "; color: white; font-weight: bold; border: none; "
                       "padding-left: 4px; }"));
    FGrid->setShowGrid(false);
    FGrid->setStyleSheet(QStringLiteral("QTableWidget { background: white; } QTableWidget::item { border-bottom: 1px "
                                        "solid " TAVREL_HEX_SECONDARY_BUTTON "; } QTableWidget::item:selected { background: " TAVREL_HEX_SOFT_SELECTION "; }"));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not take ownership of its delegate, so the grid is also made the delegate's
    // parent.
    FGrid->setItemDelegate(new TStepDelegate(FGrid));
    FStepLbl = Label(FProgress, 32, 332, 620, 20, QStringLiteral("Current step"), -12, CardColors::Secondary, false, false, 3);
    FStepBar = new TGradientBar(FProgress);
    FStepBar->setGeometry(32, 356, 656, 20);
    FBar = new TGradientBar(FProgress);
    FBar->setGeometry(32, 382, 656, 20);
    FStatus = Label(FProgress, 32, 413, 500, 22, QStringLiteral("Ready."), -13, CardColors::Secondary, false, false, 3);
    FBtnClose = SetupCardButton(new TCardButton, FProgress, 556, 404, 132, 44, QStringLiteral("Close"), CardColors::SecondaryButton, CardColors::Text,
                                [this] { CloseWithResult(); });
    // Off until Conclude or the failure branch of RunUpgrade switches it on.
    FBtnClose->setEnabled(false);
    FProgMascot = new TCardImage(FProgress);
    FProgMascot->hide();
}

void TfMigration::BuildSuccessPage()
{
    FSuccess = Page(this);
    FSuccessMascot = Picture(FSuccess, 410, 40, 270, 240, QStringLiteral("TVCHEER"));
    FSuccessHead = Label(FSuccess, 0, 44, 410, 46, QStringLiteral("All done!"), -30, CardColors::Success, true, false, 1);
    FSuccessCheck = Picture(FSuccess, 140, 112, 130, 130, QStringLiteral("TVCHECK"));
    FSuccessBody = Label(FSuccess, 30, 300, 660, 74, QString(), -15, CardColors::Text, false, true, 1);
    FBtnFinish = SetupCardButton(new TCardButton, FSuccess, 280, 402, 160, 46, QStringLiteral("Open Tavrel"), CardColors::Brand,
                                 Qt::white, [this] { CloseWithResult(); });
}

void TfMigration::SetHeader(const QString &title, const QString &subtitle)
{
    FTitle->SetCaption(title);
    FSubtitle->SetCaption(subtitle);
}

// The list has to name every page: one left out would stay visible together with the chosen one,
// since they share one rectangle.
void TfMigration::ShowPage(QWidget *page)
{
    for (QWidget *each : {static_cast<QWidget *>(FWelcome), static_cast<QWidget *>(FPrepare),
                          static_cast<QWidget *>(FProgress), static_cast<QWidget *>(FSuccess)})
        each->setVisible(each == page);
}

void TfMigration::ShowWelcome()
{
    SetHeader(QStringLiteral("Welcome to Tavrel 2.0"), QStringLiteral("A faster, more reliable way to run your books."));
    ShowPage(FWelcome);
}

void TfMigration::ShowPrepare()
{
    SetHeader(QStringLiteral("Upgrading Tavrel"), QStringLiteral("A one-time move to the new central server."));
    ShowPage(FPrepare);
}

void TfMigration::ShowProgress()
{
    SetHeader(QStringLiteral("Upgrading Tavrel"), QStringLiteral("Moving your data, please keep Tavrel open."));
    ShowPage(FProgress);
}

// Marks the run as concluded, successful and with data moved, which is what the Open button's
// CloseWithResult relies on. The row count goes to the formatter as a double, which holds whole
// numbers exactly up to 2 to the power of 53.
void TfMigration::ShowSuccess(qint64 rows, int areas)
{
    FConcluded = true;
    FAllOK = true;
    FMovedData = true;
    SetHeader(QStringLiteral("Upgrade complete"), QStringLiteral("Your data is safely on the central server."));
    FSuccessBody->SetCaption(QStringLiteral("%1 records across %2 areas were moved and verified. Everything is safely "
                                            "on the central server now, Tavrel 2.0 is ready to go.")
                                 .arg(TLocaleService::FormatNumber(double(rows), 0))
                                 .arg(areas));
    ShowPage(FSuccess);
}

// Control does not return to the dialog's own loop while the run is in progress, so paint messages
// are pumped here to bring the new text to the screen. The bar and step label setters do not pump;
// a change made there can wait for the next SetStatus or Repaint.
void TfMigration::SetStatus(const QString &text)
{
    FStatus->SetCaption(text);
    PumpPaintMessages();
}

void TfMigration::SetOverallBar(int percent)
{
    FBar->SetPosition(percent);
}

void TfMigration::SetStepBar(int percent)
{
    FStepBar->SetPosition(percent);
}

void TfMigration::SetStepLabel(const QString &text)
{
    FStepLbl->SetCaption(text);
}

// Starts the table afresh with one row per step in the order given, so a step's position in the
// vector is the index the row methods expect. All three cells get an item, even an empty one,
// because SetStepState and SetRecords use the item without a null test. The table owns its items
// and deletes those that setItem replaces.
void TfMigration::ShowSteps(const std::vector<TMigStep> &steps)
{
    FRowState.assign(steps.size(), TMigRowState::Waiting);
    FGrid->setRowCount(int(steps.size()));
    for (int r = 0; r < int(steps.size()); ++r) {
        FGrid->setItem(r, 0, new QTableWidgetItem(QStringLiteral("   ") + steps[size_t(r)].Friendly));
        FGrid->setItem(r, 1, new QTableWidgetItem(QString()));
        auto *status = new QTableWidgetItem(QStringLiteral("waiting"));
        status->setData(kStateRole, int(TMigRowState::Waiting));
        FGrid->setItem(r, 2, status);
    }
}

void TfMigration::SelectStep(int index)
{
    FGrid->selectRow(index);
}

// The index must lie between 0 and one less than the number of steps given to ShowSteps. The state
// is kept twice, in FRowState and in the cell's role, and both have to change together; the cell's
// copy is the one the delegate colours by.
void TfMigration::SetStepState(int index, TMigRowState state, const QString &statusText)
{
    FRowState[size_t(index)] = state;
    QTableWidgetItem *status = FGrid->item(index, 2);
    status->setText(statusText);
    status->setData(kStateRole, int(state));
}

void TfMigration::SetRecords(int index, const QString &text)
{
    FGrid->item(index, 1)->setText(text);
}

void TfMigration::Repaint()
{
    // update() only marks the grid for repainting, and the pump that follows gives the repaint its
    // chance during the run.
    FGrid->viewport()->update();
    PumpPaintMessages();
}

// Records an ending that does not go to the success page. FMovedData follows stepsShown and not
// ok, so the two answers stay separate: a run that got as far as the table can be marked as not OK
// and still count as having moved data.
void TfMigration::Conclude(const QString &text, bool ok, bool stepsShown)
{
    FConcluded = true;
    FAllOK = ok;
    FMovedData = stepsShown;
    const QColor colour = ok ? CardColors::Success : CardColors::Caution;
    if (stepsShown) {
        // The conclusion is longer than one status line: it wraps onto a second beside "Close".
        FStatus->SetColor(colour);
        FStatus->SetWordWrap(true);
        FStatus->setGeometry(32, 404, 510, 44);
    }
    else
        ShowConclusionArt(text, ok);
    FBtnClose->setEnabled(true);
}

// A run that ended before any table: the picture and the message take the grid's place.
void TfMigration::ShowConclusionArt(const QString &text, bool ok)
{
    // These stay hidden for the rest of the dialog, as Start and Back are already disabled by
    // RunUpgrade and no second run needs the grid.
    for (QWidget *hidden : {static_cast<QWidget *>(FGrid), static_cast<QWidget *>(FBar),
                            static_cast<QWidget *>(FStepBar), static_cast<QWidget *>(FStatus),
                            static_cast<QWidget *>(FStepLbl), static_cast<QWidget *>(FProgMascot)})
        hidden->hide();
    // Created on first use and kept, like FBannerSub and FConcludeArt below, so a repeated call
    // adds no second widget.
    if (!FConcludeMascot) {
        FConcludeMascot = new TCardImage(FProgress);
        FConcludeMascot->setGeometry(56, 96, 270, 240);
    }
    LoadPngResource(FConcludeMascot, ok ? QStringLiteral("TVUPTODATE") : QStringLiteral("TVFIXING"));
    FConcludeMascot->show();

    // The first line becomes the headline and the rest the smaller text. For "Done.", two line
    // breaks and "Nothing to move.", cut is 5, mid(7) still begins with a line break, and
    // trimmed() removes it. Text without a line break is all headline, and the lower label is
    // hidden.
    const qsizetype cut = text.indexOf(QLatin1String("\r\n"));
    const QString head = cut < 0 ? text : text.left(cut);
    const QString rest = cut < 0 ? QString() : text.mid(cut + 2).trimmed();
    const QColor colour = ok ? CardColors::Success : CardColors::Caution;
    // Moves the banner from the top of the page to the column right of the picture, which ends at
    // 56 + 270 = 326. It covers 132 to 216, just above the smaller text at 222.
    FBanner->setGeometry(360, 132, 328, 84);
    FBanner->SetCaptionFont(UiFont(-24, true));
    FBanner->SetColor(colour);
    FBanner->SetCaption(head);
    FBanner->show();
    FBanner->raise();
    if (!FBannerSub)
        FBannerSub = Label(FProgress, 360, 222, 328, 190, QString(), -14, CardColors::Text, false, true, 0);
    FBannerSub->SetCaption(rest);
    FBannerSub->setVisible(!rest.isEmpty());
    if (!FConcludeArt) {
        FConcludeArt = new TCardImage(FProgress);
        FConcludeArt->setGeometry(568, 288, 96, 96);
    }
    if (ok) {
        LoadPngResource(FConcludeArt, QStringLiteral("TVCLOUDOK96"));
        FConcludeArt->show();
    } else {
        FConcludeArt->hide();
    }
}

// Start and Back are switched off here and not on again, so the button gives one run per window.
// The test for an empty partner id comes before any change, which leaves the Prepare page as it
// was.
void TfMigration::RunUpgrade()
{
    if (FRunning || BridgeConfig().PartnerId.trimmed().isEmpty())
        return;
    // Set for the whole run, so that closeEvent refuses to close the window while the run still
    // uses it and a nested call returns at once.
    FRunning = true;
    ++FRuns;
    FBtnStart->setEnabled(false);
    FBtnBack->setEnabled(false);
    ShowProgress();
    TUpgradeRun run(FLegacy, *this);
    try {
        run.Run();
    } catch (const std::exception &e) {
        // Finishing failed after every table verified: no conclusion, the firm stays not upgraded
        // and the next start offers the upgrade again.
        FStatus->SetColor(CardColors::Danger);
        FStatus->SetCaption(QString::fromUtf8(e.what()));
        FBtnClose->setEnabled(true);
        qWarning("data upgrade: finishing failed: %s", e.what());
    }
    FRunning = false;
}

void TfMigration::CloseWithResult()
{
    if (Result())
        accept();
    else
        reject();
}

void TfMigration::closeEvent(QCloseEvent *event)
{
    if (FRunning) {
        event->ignore();   // the run ends first
        return;
    }
    QDialog::closeEvent(event);
}

// Returns wizard.Result() and not the code from ExecCard, so the answer does not depend on how the
// window was closed. GMovedData is cleared first and filled in afterwards, because the wizard is a
// local object that is gone on return.
bool RunDataUpgradeWizard(TLegacyDatabases &legacy)
{
    GMovedData = false;
    TfMigration wizard(legacy);
    PrepareCardForm(&wizard);   // kept in front of the program's windows that open meanwhile
    ExecCard(&wizard, QStringLiteral("data_upgrade"), wizard.windowTitle());
    GMovedData = wizard.MovedData();
    return wizard.Result();
}

// Speaks of the last wizard that ended; false before the first one and while one is running.
bool UpgradeMovedData()
{
    return GMovedData;
}
