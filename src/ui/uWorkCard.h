#pragma once

#include "uWorkCardFace.h"

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// The QuickBooks working card: a floating card (title, step line, eyebrow with client and account,
// a chip naming where the work goes, a picture and a progress bar) shown while work for QuickBooks
// runs on the GUI thread, which may then be blocked for minutes inside a call. A thread of its own
// keeps the card's frames coming (the bar moves, the card follows its host and hides when it
// should) while the GUI thread waits in the program's wait loop; the GUI thread only presents.
//
// Callers bracket their work with BeginWorkCard and EndWorkCard, freely nested (at most 32 levels
// remember their modal level; deeper ones still count). The card shows once work lasts (a report
// 400 ms or more after the outermost Begin, or at once after ShowWorkCardNow), stays at least
// 350 ms, hides for modal windows and other programs in front, and when QuickBooks Desktop has
// not answered for 90 seconds shows a hint to look for a waiting QuickBooks window.
//
// Every routine is for the GUI thread and never raises: a card problem never breaks the work it
// decorates. All but BeginWorkCard, EndWorkCard, WorkCardOpen, RenderWorkCard, SetWorkCardArea and
// ClearWorkCardArea do nothing while no card is open.

void BeginWorkCard(const TWorkCardTexts &texts);
// A new step text (ignored when empty) and progress (total <= 0: no count, the bar animates).
void StepWorkCard(const QString &step, int done, int total);
void SetWorkCardNote(const QString &note);
void SetWorkCardTitle(const QString &title);
void EndWorkCard();
void ShowWorkCardNow();
// The next modal window that opens does not hide the card (one level only).
void KeepWorkCardOverModal();
// After that modal window closed: its level becomes the work's own.
void WorkCardModalDone();
// The window of this program in front of which the open card may stay while the GUI thread is
// free (cleared by the last End). A window without a native handle leaves no owner.
void SetWorkCardOwner(QWidget *owner);
// Centre the open card in this screen rectangle instead of over the active window.
void SetWorkCardRect(const QRect &rect);
// An area of the window (client coordinates) on which the card centres vertically whenever the
// window hosts it; kept across pieces of work until replaced or cleared.
void SetWorkCardArea(QWidget *window, const QRect &area);
void ClearWorkCardArea(QWidget *window);
bool WorkCardOpen();

// One piece of work under the card: Begin when made, End when it goes, whatever way the scope is
// left.
class TWorkCardScope
{
public:
    explicit TWorkCardScope(const TWorkCardTexts &texts) { BeginWorkCard(texts); }
    ~TWorkCardScope() { EndWorkCard(); }
    TWorkCardScope(const TWorkCardScope &) = delete;
    TWorkCardScope &operator=(const TWorkCardScope &) = delete;
};

// The card's face with these texts, progress and marquee phase, as a new image (for other cards
// that show the same face). The working card itself is left as it was.
QImage RenderWorkCard(const TWorkCardTexts &texts, int done, int total, int phase);

// The program's main form, which never hosts the card (the shell sets it).
void SetWorkCardMainForm(QWidget *form);

// Ends the card thread and frees the card (at the end of the program; also registered as a post
// routine of the application).
void ShutdownWorkCard();

// Tests.
struct TWorkCardProbe
{
    bool Visible = false;
    bool HangHint = false;
    bool Topmost = false;
    QRect Geometry;
    QSize Size;              // card width and height of the shared state
    QString Title;
    QString Step;            // the line under the title
    QString Note;
    QString Where;           // the chip naming where the work goes
    int Done = -1;
    int Total = -1;
    int Phase = 0;
    int Frames = 0;          // frames composed
    int Presents = 0;        // frames put on screen
    int Depth = 0;
    QWidget *Host = nullptr;
    QWidget *Window = nullptr;
    bool CursorSaved = false;
};
TWorkCardProbe WorkCardProbe();   // for tests
// Without the card thread: ticks come only from WorkCardTickForTests (on the test's thread).
void SetWorkCardManualTicksForTests(bool manual);
void WorkCardTickForTests();
// Ends every level, destroys the card window and thread, and clears all state.
void ResetWorkCardForTests();
