#include "uShellWiring.h"

#include "uAppException.h"
#include "uCrashProbe.h"
#include "uMain.h"
#include "uPresence.h"
#include "uProgramStart.h"
#include "uSingleInstance.h"
#include "uSplash.h"
#include "uStartupFlow.h"
#include "uDock.h"
#include "uTavrelApplication.h"

#include "data/uDataHooks.h"
#include "bridge/uMainThreadWait.h"
#include "platform/qbd/uQBRequestProcessor.h"
#include "platform/uMainThread.h"

#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uQBCards.h"
#include "ui/uQBDiagnosis.h"
#include "ui/uWorkCard.h"

#include <QApplication>
#include <QtDebug>

namespace {

// End-to-end tests of the program as a separate process answer every card with its default
// button (the result is logged so the test can see which card was shown).
void AnswerCardsForTests()
{
    if (qEnvironmentVariableIsEmpty("TAVREL_TEST_CARD_ANSWER"))
        return;
    SetCardAnswerHook([](const TCardShowing &card) -> std::optional<int> {
        qInfo("card answered for the test: %s", qPrintable(card.Title));
        return 1;
    });
}

// Every exception that no screen handles goes to the main form's handler: those that leave event
// handlers (the application's notify), queued calls and program timers, and the data module's.
// The QuickBooks not-ready card is the start-up flow's inspection card. The fixes of that card
// call two program-level steps that are still pending: ReopenAsDesktopUser (installation and
// self-update, subsystem 14; unset, the card telling the user to reopen by hand shows) and
// CloseProgram (the tray commands and shutdown; unset, the application quits).
void InstallExceptionHooks()
{
    const auto handle = [](std::exception_ptr error) {
        if (fTavrel)
            fTavrel->AppException(error);
        else
            HandleAppException(error);
    };
    SetApplicationExceptionHandler(handle);
    SetMainThreadErrorHandler(handle);
    DataHooks().AppException = handle;
    StartupFlowHooks().ShowQBNotReadyCard = [](const QString &errorText) { QBNotReadyCard(errorText); };
}

// The QuickBooks working card: QuickBooks Desktop calls made on the GUI thread wait in the
// program's wait loop, where the card keeps moving (it shows instead of the slow-network toast);
// the main form never hosts the card.
void WireWorkCard()
{
    SetQBCallWaiter([](const std::function<void()> &exchange) {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        RunOnWorkerAndWait(exchange, options);
    });
}

void WireWorkCardMainForm(QWidget *mainForm)
{
    SetWorkCardMainForm(mainForm);
}

} // namespace

void InstallShellHooks()
{
    InstallExceptionHooks();
    WireWorkCard();
    TProgramStartHooks &hooks = ProgramStartHooks();
    hooks.InstallCrashProbe = [] { InstallCrashProbe(); };
    hooks.AcquireSingleInstance = [] {
        AnswerCardsForTests();
        return AcquireSingleInstance();
    };
    hooks.AlreadyOpenCard = [] { AlreadyOpenCard(); };
    hooks.SignalFirstInstance = [] {
        if (!SignalFirstInstance())
            qInfo("single instance: the first copy did not answer");
    };

    SetStartFormFactory(QStringLiteral("TfTavrel"), [] {
        TfTavrel *form = CreateMainForm();
        WireWorkCardMainForm(form);
        SetActivateHandler([form] { form->ActivateFromSecondCopy(); });
        if (!MainFormHooks().FormShow)
            MainFormHooks().FormShow = [form] { RunStartupFlow(form); };
        if (!MainFormHooks().FormClose)
            MainFormHooks().FormClose = [form] {
                if (form->FPresenceTimer)
                    form->FPresenceTimer->SetEnabled(false);
                JoinPresenceBeat();
            };
    });
    SetStartFormFactory(QStringLiteral("TfSplash"), [] {
        TfSplash *splash = CreateSplash();
        splash->OnRefreshDock = [] {
            if (fTavrel)
                fTavrel->AdvSmoothDock1->update();
        };
    });

    hooks.ShowSplash = [] {
        if (!fSplash)
            return;
        fSplash->show();
        fSplash->raise();
        QCoreApplication::processEvents();
    };
    hooks.SplashProgress = [](int percent) {
        if (fSplash)
            fSplash->SetProgress(percent);
    };
    hooks.EnableSplashTimer = [] {
        if (fSplash && !fSplash->Timer1->Enabled())
            fSplash->Timer1->SetEnabled(true);
    };
    if (!hooks.RunMessageLoop) {
        hooks.RunMessageLoop = [] {
            if (fTavrel)
                QMetaObject::invokeMethod(fTavrel, [] { if (fTavrel) fTavrel->FormShow(); }, Qt::QueuedConnection);
            // The main form is hidden: closing a screen must not end the program, closing the main form does.
            QApplication::setQuitOnLastWindowClosed(false);
            const int code = QApplication::exec();
            JoinPresenceBeat();
            return code;
        };
    }
}
