// The review window's bank logos: the info box's logo of the statement's bank and the header
// avatar's logo of the account caption, from the cache or fetched in the background.

#include "uBankLogos.h"
#include "uReviewPanels.h"
#include "uReviewTransactions.h"

#include "platform/uClock.h"

#include <QLabel>

namespace {

// One of the two logos: the cache first, then a fetch whose answer is dropped when the name it was
// asked for is no longer the current one.
void LoadLogo(TfReviewTransactions &window, QString &current, QImage &logo, const QString &name, bool header)
{
    if (name.compare(current, Qt::CaseInsensitive) == 0 && !current.isEmpty())
        return;
    current = name;
    logo = QImage();
    window.FWOBankAvatar->SetLogos(window.FHeadLogo, window.FInfoLogo);
    if (name.isEmpty())
        return;
    if (header && !std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return;
    const TLogoCache state = BankLogoCacheState(name, TClock::NowUtc());
    if (state == TLogoCache::Fresh) {
        logo = LoadCachedBankLogo(name);
        if (!logo.isNull()) {
            window.FWOBankAvatar->SetLogos(window.FHeadLogo, window.FInfoLogo);
            return;
        }
    } else if (state == TLogoCache::NoneFresh) {
        return;
    }
    QPointer<TfReviewTransactions> guard(&window);
    // The answer is kept also when the window closed meanwhile: the next showing of the same name
    // asks nothing again (the name still matches) and must find the logo in place.
    FetchBankLogoAsync(&window, name, [guard, header](const QString &fetched, const QImage &image) {
        if (!guard)
            return;
        QString &now = header ? guard->FHeadLogoKey : guard->FInfoLogoBank;
        if (fetched.compare(now, Qt::CaseInsensitive) != 0 || image.isNull())
            return;
        (header ? guard->FHeadLogo : guard->FInfoLogo) = image;
        guard->FWOBankAvatar->SetLogos(guard->FHeadLogo, guard->FInfoLogo);
        if (!header && guard->FInfoBox)
            guard->FInfoBox->update();
    });
}

} // namespace

void TfReviewTransactions::FetchBankLogo(const QString &bank)
{
    LoadLogo(*this, FInfoLogoBank, FInfoLogo, bank.trimmed(), false);
}

void TfReviewTransactions::RefreshHeadLogo()
{
    if (!FWOAcct)
        return;
    LoadLogo(*this, FHeadLogoKey, FHeadLogo, FWOAcct->text().trimmed(), true);
}
