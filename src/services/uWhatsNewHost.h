#pragma once

// What the What's new window does outside itself, declared once: its activity events, the lines of
// the QuickBooks Desktop timing log, the Academy, the links it hands to the desktop's browser and
// the dismissal of its entry. In the program the host is the direct calls (DirectWhatsNewHost); in
// the window's own process (app/whatsnew) it is the lines it writes to the program, which carries
// each out with its own services (services/uWhatsNewApart).
//
// Also what the window starts with and what is logged as it opens and closes, the same wherever
// it shows. GUI thread.

#include "services/uWhatsNew.h"

#include <QString>

class TWhatsNewHost
{
public:
    virtual ~TWhatsNewHost() = default;
    // One WHATSNEW activity event of the window (its page shown, the fallback, a link, the check box).
    virtual void Event(const QString &action, const QString &target, const QString &details, const QString &result,
                       qint64 ms) = 0;
    virtual void TimingNote(const QString &text) = 0;
    virtual void OpenAcademy() = 0;
    // An address the user followed out of the page (only http, https and mailto are opened).
    virtual void OpenLink(const QString &address) = 0;
    // The window's entry dismissed or not, as its check box says when it closes.
    virtual void StoreDismissal(const QString &id, bool on) = 0;
};

// The host of a window shown in the program: ActLog, WhatsNewHooks(), OpenExternalLink and the
// dismissals file.
TWhatsNewHost &DirectWhatsNewHost();

// What the window shows besides its entry.
struct TWNWindowStart
{
    TWNEntry Entry;
    QString Base;
    bool Automatic = false;
    QString UpdatedTo;            // the header's pill: shown automatically just after an update
    bool DontShow = false;        // the check box as it opens
    bool AcademyOffered = false;  // the entry has the Academy and the program can open it
};

// The window's start for the entry in this program: reads the updated version and the dismissal,
// changes nothing (WhatsNewUpdatedShown clears the updated version once the window shows it).
TWNWindowStart WhatsNewWindowStart(const TWNEntry &entry, const QString &base, bool automatic);
void WhatsNewUpdatedShown(const TWNWindowStart &start);

// The program's lines as a window opens and as it closed: the activity events "shown" and "closed"
// and the server log's.
void LogWhatsNewOpened(const TWNWindowStart &start);
void LogWhatsNewClosed(const TWNEntry &entry, const QString &how, qint64 ms, bool dontShow, bool pageShown,
                       bool fellBack);
