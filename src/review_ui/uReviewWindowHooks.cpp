/*
 * Fills the callbacks through which the main window, the processing and the upload code ask about
 * or drive the review window. Each callback and both caption readers look at the global window
 * pointer only when called, so the hooks can be filled before the window is made.
 */
#include "uReviewWindowHooks.h"

#include "processing/uDashboard.h"
#include "processing/uUpload.h"
#include "review_ui/uReviewTransactions.h"
#include "services/uMainWindow.h"

#include <QLabel>

void FillReviewWindowHooks(TMainFormHooks &main, TDashboardHooks &dashboard, TUploadHooks &upload)
{
    const auto showing = [] { return fReviewTransactions && fReviewTransactions->isVisible(); };
    dashboard.ReviewVisible = showing;
    main.ReviewShowing = showing;
    // FReviewClosed keeps a showing in progress from being hidden.
    main.HideStrayReviewWindow = [] {
        if (fReviewTransactions && fReviewTransactions->FReviewClosed)
            fReviewTransactions->hide();
    };
    upload.SetWorkingOnCaption = [](const QString &caption) {
        if (fReviewTransactions)
            fReviewTransactions->SetWorkingOnCaption(caption);
    };
}

QString ReviewClientCaption()
{
    return fReviewTransactions && fReviewTransactions->FWOClient ? fReviewTransactions->FWOClient->text() : QString();
}

QString ReviewAccountCaption()
{
    return fReviewTransactions && fReviewTransactions->FWOAcct ? fReviewTransactions->FWOAcct->text() : QString();
}
