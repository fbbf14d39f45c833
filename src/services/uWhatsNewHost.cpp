/*
 * Carries out the window's requests with the program's own services, and works out what a window
 * starts with and what its opening and closing write to the logs. One TWNWindowStart links the
 * steps: WhatsNewWindowStart fills it, then WhatsNewUpdatedShown and LogWhatsNewOpened read it.
 * The functions held by WhatsNewHooks() and InstallHooks() may be unset, so each is tested before
 * its call.
 */
#include "uWhatsNewHost.h"

#include "activity/uActivity.h"
#include "bridge/uServerLog.h"
#include "data/uInstallHooks.h"

namespace {

class TDirectHost : public TWhatsNewHost
{
public:
    void Event(const QString &action, const QString &target, const QString &details, const QString &result,
               qint64 ms) override
    {
        ActLog(QStringLiteral("WHATSNEW"), action, target, details, result, ms);   // never raises
    }
    void TimingNote(const QString &text) override
    {
        if (WhatsNewHooks().TimingNote)
            WhatsNewHooks().TimingNote(text);
    }
    void OpenAcademy() override
    {
        // The person's click: an Academy that cannot open goes on to the program's handler.
        if (WhatsNewHooks().OpenAcademy)
            WhatsNewHooks().OpenAcademy();
    }
    void OpenLink(const QString &address) override { OpenExternalLink(address); }
    void StoreDismissal(const QString &id, bool on) override { SetWhatsNewDismissed(id, on); }
};

} // namespace

TWhatsNewHost &DirectWhatsNewHost()
{
    // Made at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static TDirectHost host;
    return host;
}

TWNWindowStart WhatsNewWindowStart(const TWNEntry &entry, const QString &base, bool automatic)
{
    TWNWindowStart start;
    start.Entry = entry;
    start.Base = base;
    start.Automatic = automatic;
    if (automatic && InstallHooks().JustUpdatedVersion)
        start.UpdatedTo = InstallHooks().JustUpdatedVersion();
    // An automatic showing starts with the box clear and does not ask for the stored dismissal;
    // any other shows what is stored.
    start.DontShow = !automatic && WhatsNewDismissed(entry.Id);
    start.AcademyOffered = entry.Academy && bool(WhatsNewHooks().OpenAcademy);
    return start;
}

void WhatsNewUpdatedShown(const TWNWindowStart &start)
{
    // UpdatedTo stays empty unless the start was automatic, so a window opened by hand leaves the
    // updated version for a later automatic one.
    if (!start.UpdatedTo.isEmpty() && InstallHooks().ClearJustUpdatedVersion)
        InstallHooks().ClearJustUpdatedVersion();
}

void LogWhatsNewOpened(const TWNWindowStart &start)
{
    ServerLog(QStringLiteral("INFO"), QStringLiteral("WHATSNEW"),
              (start.Automatic ? QStringLiteral("shown ") : QStringLiteral("opened ")) + start.Entry.Id);
    ActLog(QStringLiteral("WHATSNEW"), QStringLiteral("shown"), start.Entry.Id,
           WhatsNewShownDetails(start.Entry, start.Automatic, start.DontShow), QStringLiteral("info"), -1);
}

void LogWhatsNewClosed(const TWNEntry &entry, const QString &how, qint64 ms, bool dontShow, bool pageShown,
                       bool fellBack)
{
    // The details take whole seconds, the event itself milliseconds: 2900 ms is passed as 2 and as
    // 2900.
    ActLog(QStringLiteral("WHATSNEW"), QStringLiteral("closed"), entry.Id,
           WhatsNewClosedDetails(entry, how, ms / 1000, dontShow, pageShown, fellBack), QStringLiteral("ok"), ms);
    if (dontShow)
        ServerLog(QStringLiteral("INFO"), QStringLiteral("WHATSNEW"), QStringLiteral("dont-show-again ") + entry.Id);
}
