/*
 * Shows the instructions window and runs the request behind it: detect QuickBooks, compare the
 * open company file with the current client's, prepare the kit, ensure the defaults, then bring
 * the clients hub back. The request button and the keyboard both end in RunRequest, and a running
 * flag keeps a second run from starting inside the first. The window is hidden rather than
 * destroyed between uses and is held in one module-level pointer. The hub is reached only through
 * the hooks, which are looked up when needed and may be unset.
 */
#include "uQBSetupWizard.h"

#include "quickbooks/uQBSetupFlow.h"

#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "platform/uUniversalName.h"
#include "services/uQBRelease.h"
#include "ui/uAppFiles.h"
#include "uQBUiArt.h"

#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"
#include "ui/uQBCards.h"
#include "ui/uQBDetect.h"
#include "ui/uVectorMarks.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kWizardWidth = 640;
constexpr int kWizardHeight = 456;

// Turns null by itself when the window is destroyed, so testing it is enough to know whether one
// must be created.
QPointer<TfQB_Setup_Instructions> g_wizard;

} // namespace

TQBSetupHubHooks &QBSetupHubHooks()
{
    // Built on the first call, so the hub can set its hooks before any wizard exists, whatever the
    // order of static initialisation.
    static TQBSetupHubHooks hooks;
    return hooks;
}

TfQB_Setup_Instructions::TfQB_Setup_Instructions(QWidget *owner)
    : TCardWindow(owner), FKit(std::make_unique<TQBSetupKit>())
{
    setObjectName(QStringLiteral("TfQB_Setup_Instructions"));
    Build();
}

// Defined here because the header only forward-declares TQBSetupKit, and the unique_ptr needs the
// complete type to delete it.
TfQB_Setup_Instructions::~TfQB_Setup_Instructions() = default;

void TfQB_Setup_Instructions::Build()
{
    setWindowTitle(QStringLiteral("  Authorize Tavrel"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWizardWidth, kWizardHeight);
    BuildCardHeader(this, kWizardWidth, QStringLiteral("Authorize Tavrel in QuickBooks"),
                    QStringLiteral("A one-time approval inside QuickBooks Desktop, it takes under a minute"));
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("CardBody"));
    body->setGeometry(0, CardHeaderHeight, kWizardWidth, kWizardHeight - CardHeaderHeight);
    SetBody(body);

    auto *logo = new TCardImage(body);
    logo->setGeometry(24, 14, 56, 56);
    InitQBScreensArt();
    // A picture file found by LocateAppFile comes first; the built-in resource is used when there
    // is none or it does not load.
    const QString logoFile = LocateAppFile(QStringLiteral("QB.png"));
    if (logoFile.isEmpty() || !LoadImageFile(logo, logoFile))
        LoadPngResource(logo, QStringLiteral("QBLOGO56"));
    auto *heading = SetupCardLabel(new TCardLabel, body, 96, 16, 520, 24, QStringLiteral("QuickBooks needs your one-time OK"),
                                   -16, CardColors::Text, false, false, 0);
    heading->SetCaptionFont(UiSemiboldFont(-16));
    SetupCardLabel(new TCardLabel, body, 96, 44, 520, 18,
                   QStringLiteral("QuickBooks protects your data: you approve Tavrel once per company file."), -12, CardColors::Secondary,
                   false, false, 0);

    const QStringList steps = {
        QStringLiteral("Open QuickBooks Desktop with this client's company file."),
        QStringLiteral("Click \"Request QuickBooks Access\" below (or press any key)."),
        QStringLiteral("When QuickBooks asks for permission, choose \"Yes, always; allow access even if QuickBooks is "
                       "not running\" and click Continue."),
        QStringLiteral("Say Yes / OK to any other message QuickBooks shows."),
    };
    // The third step wraps to two lines and gets 40 pixels, so the fourth starts 52 below it
    // instead of 32. Both arrays and the step list must keep the four entries the loop runs over.
    const int tops[] = {96, 128, 160, 212};
    const int heights[] = {20, 20, 40, 20};
    for (int i = 0; i < 4; ++i) {
        NewNumberMark(body, 28, tops[i] - 2, 24, i + 1);
        SetupCardLabel(new TCardLabel, body, 62, tops[i], 554, heights[i], steps[i], -13, CardColors::Text, false, true, 0);
    }
    auto *note = new TCardPanel(body);
    note->setGeometry(28, 246, 584, 34);
    note->SetRounding(8);
    note->SetFill(QColor(0xEF, 0xF7, 0xFF));
    note->SetBorder(QColor(0xC6, 0xD9, 0xEA));
    SetupCardLabel(new TCardLabel, note, 14, 8, 556, 18,
                   QStringLiteral("QuickBooks asks only once. After this, statements go straight through."), -13,
                   CardColors::Text, false, false, 0);

    auto *cancel = SetupCardButton(new TCardButton, body, 28, 298, 250, 44, QStringLiteral("Cancel the Request"),
                                   CardColors::SecondaryButton, CardColors::Text, [this] { bExitClick(); });
    cancel->setObjectName(QStringLiteral("bExit"));
    // Right-aligned to the same 28-pixel margin as the cancel button: x is 640 - 28 - 300 = 312.
    auto *request = SetupCardButton(new TCardButton, body, kWizardWidth - 28 - 300, 298, 300, 44,
                                    QStringLiteral("Request QuickBooks Access"), CardColors::Brand, Qt::white,
                                    [this] { bConfigureClick(); });
    request->setObjectName(QStringLiteral("bConfigure"));

    // Has to exist before the filter loop below, like the other controls: findChildren returns
    // only the children present at that moment, and a control added later would keep its keys to
    // itself.
    ListBoxPrograms = new QListWidget(this);
    ListBoxPrograms->setObjectName(QStringLiteral("ListBoxPrograms"));
    ListBoxPrograms->hide();
    // The form sees every key first, also while one of its buttons has the focus.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    CenterFormIn(this, OwnerWorkArea(nullptr));
}

bool TfQB_Setup_Instructions::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the key from reaching the control, so a key pressed on the focused
    // cancel button starts the request too instead of working the button.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return TCardWindow::eventFilter(watched, event);
}

void TfQB_Setup_Instructions::keyPressEvent(QKeyEvent *event)
{
    // The base handler is not called, so Esc gets no special treatment here. Unlike the button's
    // path, the form stays visible until RunRequest hides it.
    event->accept();
    RunRequest();
}

void TfQB_Setup_Instructions::bConfigureClick()
{
    hide();
    // Lets the windows behind the hidden form repaint before the request starts.
    PumpPaintMessages();
    RunRequest();
}

void TfQB_Setup_Instructions::bExitClick()
{
    // Confirming only hides the form; it stays alive with its kit for the next ShowQBSetupWizard.
    if (ConfirmCard(QStringLiteral("Cancel the QuickBooks request?"), QStringLiteral("You can authorize any time"),
                    QStringLiteral("Tavrel will walk you through these same steps the next time it needs QuickBooks."
                                   "\r\n\r\nNothing else changes."),
                    QStringLiteral("Cancel the request"), QStringLiteral("Keep going"), QStringLiteral("TVPAUSE"), {},
                    this, QStringLiteral("qb_setup_cancel")))
        hide();
}

void TfQB_Setup_Instructions::RunRequest()
{
    // The steps below open cards of their own, and a key reaching the form meanwhile would
    // otherwise start a second run on the same kit.
    if (FRunning)
        return;
    FRunning = true;
    // Clears the flag on every way out, early returns and exceptions included; a flag left set
    // would make each later request return at once. It refers to the member, so the window must
    // outlive the run.
    struct TDone
    {
        bool &Flag;
        ~TDone() { Flag = false; }
    } done{FRunning};

    // 1. Find QuickBooks.
    QStringList lines;
    const bool found = DetectQuickBooksLoop(QStringLiteral("Checking Quickbooks..."), &lines);
    // Filled before the result is tested, so the list shows the last detection even when it
    // failed.
    ListBoxPrograms->clear();
    ListBoxPrograms->addItems(lines);
    if (!found)
        return;

    // 2. Connect and compare the company file.
    const QString needed = CurrentClientCompanyFile().toUpper();
    for (;;) {
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Reading company file..."));
        const QString open = ReadOpenCompanyFile(*FKit);
        // An empty name also leaves the loop: the user is stopped only when a file name was read
        // and differs from the needed one.
        if (open.isEmpty() || SameCompanyFile(open, needed))
            break;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SETUP"), QStringLiteral("wrong company file open at Configure"),
                  QStringLiteral("open=") + open + QStringLiteral(" needs=") + needed);
        // Lives until the end of this pass, so it is gone before the file is read again and also
        // when the user stops.
        const TCardOverOwnWindowsOnly overTavrel;   // the user goes to QuickBooks' window with it open
        const bool again = AskCardOwned(
            QStringLiteral("Wrong company file open"), QStringLiteral("QuickBooks has a different company file open"),
            QStringLiteral("Tavrel has not changed anything in the file that is open.\r\n\r\n")
                + OpenClientFileText(QStringLiteral("You can also stop for now and click Configure again later.")),
            QStringLiteral("Try again"), QStringLiteral("Stop for now"), QStringLiteral("TVSWITCH"),
            CompanyFileDiffHtml(open, needed), this, QStringLiteral("qb_setup_wrong_file"));
        if (again)
            continue;
        // Only stopping hides the form; "Try again" leaves it as it was.
        hide();
        CommAddLine(QString());
        CommAddLine(QStringLiteral("Nothing was set up, QuickBooks has a different company file open."));
        return;
    }

    // 3. Prepare.
    hide();
    CommShow();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Checking communication with Quickbooks..."));
    PrepareSetupKit(*FKit);

    // 4 to 6. The default accounts, vendor and customer; kit errors reach the program's handler.
    TQBSetupSteps steps;
    steps.Line = CommAddLine;
    // The hook is looked up when the step runs, not when the steps are set up, and an unset one is
    // passed over.
    steps.HideHub = [] {
        if (QBSetupHubHooks().HideClientsHub)
            QBSetupHubHooks().HideClientsHub();
    };
    EnsureSetupDefaults(*FKit, FirmSetupDefaults(), steps);

    // 7. Finish.
    FKit->CloseAll();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Verification Completed."));
    hide();
    if (QBSetupHubHooks().ShowClientsHub)
        QBSetupHubHooks().ShowClientsHub();
}

void CreateQBSetupWizard()
{
    // Makes repeated calls harmless: start-up creates the window, and ShowQBSetupWizard calls here
    // again each time.
    if (g_wizard)
        return;
    g_wizard = new TfQB_Setup_Instructions(nullptr);
    TQBSetupKit &kit = g_wizard->Kit();
    // The registration holds addresses of the kit's own members, which belong to the window; it is
    // therefore withdrawn through the destroyed signal below.
    RegisterQBReleaseObjects(TQBReleaseScreen::QBSetup, {{QStringLiteral("iqbObjSearch1"), &kit.iqbObjSearch1},
                                                         {QStringLiteral("iqbAccount1"), &kit.iqbAccount1},
                                                         {QStringLiteral("iqbVendor1"), &kit.iqbVendor1},
                                                         {QStringLiteral("iqbCustomer1"), &kit.iqbCustomer1}});
    QObject::connect(g_wizard, &QObject::destroyed, [] { UnregisterQBReleaseObjects(TQBReleaseScreen::QBSetup); });
}

bool CloseQBSetupWizard()
{
    // The pointer is tested first, since the wizard may not have been created yet or may be gone.
    if (!g_wizard || !g_wizard->isVisible())
        return false;
    g_wizard->close();
    return true;
}

void ShowQBSetupWizard()
{
    CreateQBSetupWizard();
    g_wizard->show();
    // Brings the window to the front also when it was already showing behind others.
    g_wizard->raise();
    g_wizard->activateWindow();
}
