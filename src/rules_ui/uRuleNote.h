#pragma once

// The rule note: a short notice over a screen that never takes the focus, with a title, one line,
// an optional action link ("Undo") and a fade of its own. The program keeps one note; a new notice
// replaces the one showing. Two looks: a bar at the foot of a screen or grid (style A, the default)
// and a floating card at a corner (style B, tavrel.ini [Rules] NoteStyle=B).
//
// The same unit keeps small controls pinned to an anchor (an empty-list message over a grid's rows,
// a search box centred over a grid, a selection bar at a grid's foot): PinNoteToAnchor.
//
// GUI thread only. A failure here never disturbs the caller: errors are logged and swallowed.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class TProgramTimer;

enum class TRuleNoteKind { nkDone, nkRemoved, nkInfo, nkWarning, nkError };

// Colours of a kind: strong (title, symbol circle, action), border, light (body of style B) and
// background (style A).
struct TRuleNoteColors
{
    QColor Strong;
    QColor Border;
    QColor Light;
    QColor Background;
};
TRuleNoteColors RuleNoteColors(TRuleNoteKind AKind);

// The marker that splits a note's line into runs; runs after an odd number of markers are bold.
constexpr QChar kNoteBoldMark = QChar(0x0001);
// The height of the bar note (style A), the note at the foot of a screen or grid.
constexpr int kRuleNoteBarHeight = 58;

// How long a note stays fully shown, in ms: 4 s plus 30 ms a character beyond 60 (at most 2 s more);
// a warning 10 s, an error a day (until closed); with an action at least 9 s.
qint64 RuleNoteHoldMs(const QString &ATitle, const QString &ALine, TRuleNoteKind AKind, bool AHasAction);

// One step of the note's animation at an age (ms since shown) and a hold time.
struct TRuleNoteFrame
{
    int Alpha = 0;          // 0-255
    double Slide = 0.0;     // share of the slide offset still to go (1 at the start, 0 at rest)
    int IntervalMs = 15;    // when the animation looks again
    bool Done = false;      // the fade is over: dismiss
};
TRuleNoteFrame RuleNoteFrameAt(qint64 AAgeMs, qint64 AHoldMs);

// Where a note stands. With an anchor, AnchorRect is the anchor's screen rectangle; without one,
// ABar and ACorner are the caller's screen rectangles. ALineWidth includes the action.
struct TRuleNotePlaceIn
{
    char Style = 'A';
    bool HasAnchor = false;
    QRect AnchorRect;
    bool AnchorShowing = true;
    int CornerTop = 0;
    int CornerLeft = 0;
    QRect Bar;
    QRect Corner;
    int TitleWidth = 0;
    int LineWidth = 0;
};
struct TRuleNotePlace
{
    bool Placed = false;        // false: the anchor cannot be placed on (gone)
    bool AnchorHidden = false;  // an anchor under 40 px wide or not showing
    QRect Rest;                 // resting rectangle, screen coordinates
    int DX = 0;                 // where the slide-in starts, relative to Rest
    int DY = 0;
};
TRuleNotePlace PlaceRuleNote(const TRuleNotePlaceIn &AIn);

// The rectangles inside a note of the given size (note coordinates).
struct TRuleNoteLayout
{
    QRect Title;
    QRect Line;
    QRect Close;
    QRect Action;   // empty without an action
    QRect Symbol;
};
TRuleNoteLayout RuleNoteLayout(char AStyle, int AWidth, int AHeight, int AActionTextWidth);

// The note. One program-wide instance; reach it through RuleNoteWidget for tests and pictures.
class TRuleToast : public QWidget
{
public:
    explicit TRuleToast(QWidget *AOwner = nullptr, char AStyle = 'A');
    ~TRuleToast() override;

    void SetTexts(const QString &ATitle, const QString &ALine, TRuleNoteKind AKind);
    void SetAction(const QString &AText, std::function<void()> AAction);
    // Shows the note for a host window: anchored to AAnchor (screen rectangle read from it) or at
    // the given bar area and corner rectangle.
    void Popup(QWidget *AHostWnd, const QRect &ABarArea, const QRect &ACorner, QWidget *AAnchor,
               int ACornerTop, int ACornerLeft);
    void Dismiss();

    // One look of the animation (the timer calls it; tests call it after moving the clock).
    void Tick();

    char Style() const { return FStyle; }
    TRuleNoteKind Kind() const { return FKind; }
    QString Title() const { return FTitle; }
    QString Line() const { return FLine; }
    QString ActionText() const { return FActText; }
    qint64 Hold() const { return FHold; }   // for tests
    int Alpha() const { return FAlpha; }
    bool AsChild() const { return FAsChild; }   // for tests
    bool Showing() const { return FShowing; }
    QRect Placed() const { return FPlaced; }
    QRect ActionRect() const { return FActR; }   // for tests
    int TimerInterval() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void PaintA(class QPainter &p, const TRuleNoteColors &c);
    void PaintB(class QPainter &p, const TRuleNoteColors &c);
    void PaintLine(class QPainter &p, const QRect &area);
    bool PlaceNow(TRuleNotePlace &place) const;
    void Reshape(int w, int h);
    void MoveTo(int x, int y);
    void ApplyAlpha(int alpha);
    void AnchorGone();
    void ClearAction();

    QPointer<QWidget> FHostWnd;
    QString FTitle;
    QString FLine;
    bool FRemoved = false;
    TRuleNoteKind FKind = TRuleNoteKind::nkDone;
    char FStyle = 'A';
    TProgramTimer *FTimer = nullptr;
    qint64 FShownAt = 0;
    qint64 FHold = 0;
    int FAlpha = 0;
    int FX = 0;
    int FY = 0;
    int FDX = 0;
    int FDY = 0;
    QRect FCloseR;
    QPointer<QWidget> FAnchorCtl;
    QMetaObject::Connection FAnchorGone;
    bool FAsChild = false;
    bool FAnchorHidden = false;
    qint64 FHiddenSince = 0;
    int FCornerTop = 0;
    int FCornerLeft = 0;
    QRect FBar;
    QRect FCorner;
    int FTW = 0;
    int FLW = 0;
    int FShapeW = 0;
    int FShapeH = 0;
    QRect FPlaced;
    QString FActText;
    std::function<void()> FAction;
    QRect FActR;
    bool FHovered = false;
    bool FShowing = false;
};

// The style-B note (a floating card at a corner).
class TRuleToastFloat : public TRuleToast
{
public:
    explicit TRuleToastFloat(QWidget *AOwner = nullptr) : TRuleToast(AOwner, 'B') {}
};

// Shows the note anchored to a control: its screen rectangle is the bar area and the corner
// rectangle; the offsets place a style-B note inside it; AFloat forces style B. Nothing for no
// control.
void ShowRuleNote(QWidget *AControl, const QString &ATitle, const QString &ALine, TRuleNoteKind AKind,
                  int ACornerTop = 0, int ACornerLeft = 0, bool AFloat = false);
// ShowRuleNote with an action link (AActText) that runs AAction on the GUI thread when clicked.
void ShowRuleNoteAction(QWidget *AGrid, const QString &ATitle, const QString &ALine, TRuleNoteKind AKind,
                        const QString &AActText, std::function<void()> AAction);
// A note without anchor: style A at the foot of the bar area, style B at the corner (screen rects).
void ShowFormRuleNote(QWidget *AForm, const QRect &ABarArea, const QRect &ACorner, const QString &ATitle,
                      const QString &ALine, TRuleNoteKind AKind);
// ShowFormRuleNote as "removed" or "done".
void ShowRuleChangeNote(QWidget *AForm, const QRect &ABarArea, const QRect &ACorner, const QString &ATitle,
                        const QString &ALine, bool ARemoved);
// The screen rectangle of a control; empty for none.
void ControlScreenRect(const QWidget *AControl, QRect &ARect);
// Hides the program's note when there is one.
void DismissRuleNote();

// For tests: the program's note, or nullptr before the first one.
TRuleToast *RuleNoteWidget();
// The note style of the settings ('A' or 'B'), read once per run from tavrel.ini in the data folder.
char RuleNoteStyle();
// Tests: forget the style read (and the note), so the next note reads the settings again.
void ResetRuleNotesForTests();

// Pinning a control to an anchor.
enum class TNoteFit { nfEdges, nfRows, nfCentre, nfFoot };

struct TNoteSpec
{
    QPointer<QWidget> Note;
    TNoteFit Fit = TNoteFit::nfEdges;
    int Inset = 0;
};

// Where a pinned note goes, in its parent's coordinates. AAnchorInParent is the anchor's rectangle
// mapped into the note's parent, AAnchorClient its contents rectangle mapped likewise.
QRect FitNoteRect(TNoteFit AFit, int AInset, const QRect &ANote, const QRect &AAnchorInParent,
                  const QRect &AAnchorClient);

// Keeps notes placed on an anchor as the anchor is resized or moved: an event filter owned by the
// anchor (a child object, so it goes with it).
class TNoteFollower : public QObject
{
public:
    static TNoteFollower *CreateFor(QWidget *AAnchor);
    ~TNoteFollower() override;

    void Add(QWidget *ANote, TNoteFit AFit, int AInset);
    void FitAll();
    int Count() const { return int(FSpecs.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TNoteFollower(QWidget *AAnchor);
    void FitOne(const TNoteSpec &ASpec);
    void NoteFreed(QObject *ANote);

    QPointer<QWidget> FAnchor;
    std::vector<TNoteSpec> FSpecs;
    bool FBusy = false;
};

// Keeps ANote placed on AAnchor from now on (a second call for the same note replaces its fit and
// inset) and places it once now. Nothing when either is missing.
void PinNoteToAnchor(QWidget *ANote, QWidget *AAnchor, TNoteFit AFit, int AInset);
