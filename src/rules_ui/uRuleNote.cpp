/*
 * Shows a short note about a rule change, keeps it in place and fades it out; one note widget
 * serves the whole program. The public Show functions meet in ShowNote, which picks a widget of
 * the right style, gives it texts and action, and calls Popup last because Popup measures both.
 * From then on the timer drives Tick, which asks the pure functions for the place and the frame of
 * the moment until the note is dismissed. Dismissing only hides the widget, so the next note can
 * reuse it. The last part is separate: TNoteFollower keeps other note widgets lined up with an
 * anchor.
 */
#include "uRuleNote.h"

#include "bridge/uBridgeClient.h"
#include "platform/uClock.h"
#include "platform/uIniFile.h"
#include "platform/uMainThread.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr int kFadeInMs = 220;
constexpr int kFadeOutMs = 600;
constexpr qint64 kHiddenGiveUpMs = 1500;
constexpr int kMinAnchorWidth = 40;
constexpr int kHeightA = kRuleNoteBarHeight;
constexpr int kHeightB = 86;
constexpr int kMinWidthB = 360;
constexpr int kRadiusA = 16;
constexpr int kRadiusB = 6;
constexpr int kRunGap = 2;

// Module state: the program's note, the style read from the settings, the action for the next note.
struct TNoteState
{
    // In style A the note can be a child of the host window and is then destroyed with it. The
    // pointer turns null in that case and the next note gets a new widget.
    QPointer<TRuleToast> Note;
    // Empty until the setting has been read for the first time.
    std::optional<char> Style;
    QString PendingActText;
    std::function<void()> PendingAction;
};

TNoteState &Notes()
{
    static TNoteState state;
    return state;
}

// Only the space character counts: "a   b" becomes "a b", while tabs and line breaks stay as they
// are. Leading spaces shrink to one and are not removed.
QString CollapseBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char(' ')) {
            if (!blank)
                out += ch;
            blank = true;
            continue;
        }
        blank = false;
        out += ch;
    }
    return out;
}

struct TRun
{
    QString Text;
    bool Bold = false;
};

// The parts between two marks have odd numbers and are bold. With the mark written as *, "Now
// *Rent* here" gives "Now ", bold "Rent" and " here". The number is taken before empty parts are
// dropped, so a line that starts with a mark still comes out right.
std::vector<TRun> LineRuns(const QString &line)
{
    std::vector<TRun> runs;
    const QStringList parts = line.split(kNoteBoldMark);
    for (int i = 0; i < parts.size(); ++i) {
        if (!parts[i].isEmpty())
            runs.push_back({parts[i], i % 2 == 1});
    }
    return runs;
}

// Has to use the same fonts and the same gap as PaintLine, or the note's width wouldn't match its
// text. Three runs add two gaps, 4 px in all.
int LineWidth(const QString &line)
{
    const QFontMetrics regular(UiFont(14));
    const QFontMetrics bold(UiFont(14, true));
    int width = 0;
    const std::vector<TRun> runs = LineRuns(line);
    for (const TRun &run : runs)
        width += (run.Bold ? bold : regular).horizontalAdvance(run.Text);
    if (!runs.empty())
        width += kRunGap * int(runs.size() - 1);
    return width;
}

// For style A the same outline cuts the widget's mask and is painted, so the visible edge and the
// mask agree. The anchored form is drawn 32 px too tall and then clipped, which leaves the lower
// round corners outside the box.
QPainterPath NoteShape(char style, bool anchored, int w, int h)
{
    QPainterPath path;
    const QRectF box(0, 0, w, h);
    if (style == 'B') {
        path.addRoundedRect(box, kRadiusB, kRadiusB);
        return path;
    }
    if (!anchored) {
        path.addRoundedRect(box, kRadiusA, kRadiusA);
        return path;
    }
    // Rounded at the top only; the bottom edge is square where it sits on the anchor's foot.
    path.addRoundedRect(QRectF(0, 0, w, h + 2 * kRadiusA), kRadiusA, kRadiusA);
    QPainterPath clip;
    clip.addRect(box);
    return path.intersected(clip);
}

// Points are given as shares of the circle's diameter, so one drawing serves the 22 px and the 32
// px symbol. The pen scales too: 2 px wide at 22, about 2.9 at 32.
void DrawSymbol(QPainter &p, TRuleNoteKind kind, const QRectF &circle, const QColor &colour)
{
    const qreal d = circle.width();
    QPen pen(colour, d / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) { return circle.topLeft() + QPointF(x * d, y * d); };
    switch (kind) {
    case TRuleNoteKind::nkDone: {
        const QPointF pts[] = {at(0.28, 0.52), at(0.44, 0.67), at(0.73, 0.36)};
        p.drawPolyline(pts, 3);
        return;
    }
    case TRuleNoteKind::nkRemoved:
        p.drawLine(at(0.30, 0.50), at(0.70, 0.50));
        return;
    case TRuleNoteKind::nkInfo:
        // A stroke this short shows only its round caps, which makes it the dot.
        p.drawLine(at(0.50, 0.29), at(0.50, 0.30));
        p.drawLine(at(0.50, 0.46), at(0.50, 0.72));
        return;
    case TRuleNoteKind::nkWarning:
        p.drawLine(at(0.50, 0.26), at(0.50, 0.54));
        p.drawLine(at(0.50, 0.71), at(0.50, 0.72));
        return;
    case TRuleNoteKind::nkError:
        p.drawLine(at(0.33, 0.33), at(0.67, 0.67));
        p.drawLine(at(0.67, 0.33), at(0.33, 0.67));
        return;
    }
}

void ReportSwallowed(const char *where, const std::exception &e)
{
    qWarning("Rule note: %s failed (%s); the note is left out", where, e.what());
}

TRuleToast *NoteOfStyle(char style)
{
    TNoteState &state = Notes();
    // A widget keeps the style it was built with, so another style needs another widget. Deleting
    // it also clears the QPointer, and the test below then builds the new one.
    if (state.Note && state.Note->Style() != style) {
        state.Note->Dismiss();
        delete state.Note.data();
    }
    if (!state.Note)
        state.Note = style == 'B' ? new TRuleToastFloat : new TRuleToast;
    return state.Note;
}

// Shared by every way of showing a note.
void ShowNote(QWidget *host, const QRect &bar, const QRect &corner, QWidget *anchor, int cornerTop,
              int cornerLeft, bool forceFloat, const QString &title, const QString &line, TRuleNoteKind kind)
{
    // The waiting action is taken out before anything can fail, so it belongs to this note alone
    // and can't turn up on a later one.
    TNoteState &state = Notes();
    QString actText = std::move(state.PendingActText);
    std::function<void()> action = std::move(state.PendingAction);
    state.PendingActText.clear();
    state.PendingAction = nullptr;
    try {
        const char style = forceFloat ? 'B' : RuleNoteStyle();
        TRuleToast *note = NoteOfStyle(style);
        note->SetTexts(CollapseBlanks(title), CollapseBlanks(line), kind);
        note->SetAction(actText, std::move(action));
        note->Popup(host, bar, corner, anchor, cornerTop, cornerLeft);
    } catch (const std::exception &e) {
        ReportSwallowed("showing", e);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pure rules of the note

TRuleNoteColors RuleNoteColors(TRuleNoteKind AKind)
{
    switch (AKind) {
    case TRuleNoteKind::nkDone:
    case TRuleNoteKind::nkRemoved:
        // Done and removed notes share their colours; the symbol tells them apart.
        return {CardColors::Positive, CardColors::TakenBorder, CardColors::TakenFill, CardColors::PositiveFill};
    case TRuleNoteKind::nkInfo:
        return {CardColors::InfoInk, CardColors::InfoBorder, CardColors::InfoFill, CardColors::InfoBand};
    case TRuleNoteKind::nkWarning:
        return {CardColors::DoubtInk, CardColors::DoubtBorder, CardColors::DoubtFill, CardColors::DoubtBand};
    case TRuleNoteKind::nkError:
        return {CardColors::ErrorInk, CardColors::ErrorBorder, CardColors::ErrorFill, CardColors::ErrorBand};
    }
    return {};
}

qint64 RuleNoteHoldMs(const QString &ATitle, const QString &ALine, TRuleNoteKind AKind, bool AHasAction)
{
    // Four seconds, plus 30 ms for each character beyond 60, with the extra capped at two seconds.
    // 100 characters hold for 4000 + 40 * 30 = 5200 ms; from 127 characters on it is 6000 ms. Bold
    // marks in the line count as characters.
    const qint64 extra = std::min<qint64>(std::max<qint64>(ATitle.size() + ALine.size() - 60, 0) * 30, 2000);
    qint64 hold = 4000 + extra;
    if (AKind == TRuleNoteKind::nkWarning)
        hold = 10000;
    if (AKind == TRuleNoteKind::nkError)
        hold = 86400000;
    if (AHasAction)
        hold = std::max<qint64>(hold, 9000);
    return hold;
}

// Fades in over 220 ms, stays opaque for the hold time, then fades out over 600 ms. At age 110 the
// share is 0.5, so alpha is 127 and a quarter of the slide is left. With a hold of 4000 the
// fade-out runs from 4220 to 4820; at 4520 alpha is 128. After that the frame reports Done.
TRuleNoteFrame RuleNoteFrameAt(qint64 AAgeMs, qint64 AHoldMs)
{
    TRuleNoteFrame frame;
    if (AAgeMs < kFadeInMs) {
        const double share = double(std::max<qint64>(AAgeMs, 0)) / kFadeInMs;
        frame.Alpha = int(share * 255);
        frame.Slide = (1.0 - share) * (1.0 - share);
        frame.IntervalMs = 15;
        return frame;
    }
    if (AAgeMs <= AHoldMs + kFadeInMs) {
        frame.Alpha = 255;
        frame.IntervalMs = 60;
        return frame;
    }
    if (AAgeMs <= AHoldMs + kFadeInMs + kFadeOutMs) {
        frame.Alpha = int(255 - (AAgeMs - AHoldMs - kFadeInMs) * 255 / kFadeOutMs);
        frame.IntervalMs = 20;
        return frame;
    }
    frame.Done = true;
    frame.IntervalMs = 15;
    return frame;
}

// Two answers matter here. Placed is false only when the anchor has no valid rectangle;
// AnchorHidden means there is a place but the anchor can't be seen now. Callers give up on the
// first and wait on the second.
TRuleNotePlace PlaceRuleNote(const TRuleNotePlaceIn &AIn)
{
    TRuleNotePlace out;
    QRect bar = AIn.Bar;
    QRect corner = AIn.Corner;
    if (AIn.HasAnchor) {
        if (!AIn.AnchorRect.isValid())
            return out;
        const QRect &a = AIn.AnchorRect;
        out.AnchorHidden = a.width() < kMinAnchorWidth || !AIn.AnchorShowing;
        const int right = a.x() + a.width();
        // Keeps the corner area at least 360 px wide, measured from the anchor's right edge. An
        // anchor at x = 100, 800 wide, with CornerLeft 700 would start at 800; the limit moves it
        // to 540.
        const int left = std::min(right - 360, a.x() + AIn.CornerLeft);
        corner = QRect(left, a.y() + AIn.CornerTop, right - left, 90);
        bar = a;
    }
    out.Placed = true;
    if (AIn.Style == 'B') {
        const int cap = std::max(corner.width(), kMinWidthB);
        // The wider of title and line, with padding, held between 360 px and the corner's width. A
        // line of 400 and a title of 200 give max(400, 284) + 32 = 432. A corner narrower than 360
        // still gets a note of 360.
        const int w = std::min(std::max(std::max(AIn.LineWidth, AIn.TitleWidth + 84) + 32, kMinWidthB), cap);
        out.Rest = QRect(corner.x() + corner.width() - w, corner.y(), w, kHeightB);
        out.DX = 28;
        return out;
    }
    if (AIn.HasAnchor) {
        out.Rest = QRect(bar.x(), bar.y() + bar.height() - kHeightA, bar.width(), kHeightA);
        return out;
    }
    // From 376 px on the note leaves 8 px free at each side of the bar, so a bar of 1000 gives
    // 984. A narrower bar gets a fixed 360, centred.
    const int w = bar.width() >= 376 ? bar.width() - 16 : 360;
    out.Rest = QRect(bar.x() + (bar.width() - w) / 2, bar.y() + bar.height() - 66, w, kHeightA);
    out.DY = 14;
    return out;
}

// Used both by Reshape for the click areas and by the painting code, so both have to pass the same
// action text width for clicks to land where the button is drawn. In style A, 600 wide with an
// action text of 50, the button runs from 470 to 548, the line ends at 454 and the close area
// starts at 562. Without an action its rectangle is empty.
TRuleNoteLayout RuleNoteLayout(char AStyle, int AWidth, int AHeight, int AActionTextWidth)
{
    TRuleNoteLayout l;
    const bool action = AActionTextWidth > 0;
    if (AStyle == 'B') {
        l.Symbol = QRect(12, 6, 22, 22);
        l.Title = QRect(44, 0, AWidth - 40 - 44, 34);
        l.Close = QRect(AWidth - 34, 0, 30, 34);
        if (action)
            l.Action = QRect(AWidth - 24 - AActionTextWidth, 40, AActionTextWidth + 16, 32);
        const int lineRight = action ? l.Action.x() - 12 : AWidth - 16;
        l.Line = QRect(16, 48, lineRight - 16, 22);
        return l;
    }
    l.Symbol = QRect(16, (AHeight - 32) / 2, 32, 32);
    l.Title = QRect(62, 7, AWidth - 44 - 62, 23);
    l.Close = QRect(AWidth - 38, 0, 32, AHeight);
    if (action)
        l.Action = QRect(AWidth - 80 - AActionTextWidth, (AHeight - 32) / 2, AActionTextWidth + 28, 32);
    const int lineRight = action ? l.Action.x() - 16 : AWidth - 44;
    l.Line = QRect(62, 30, lineRight - 62, 22);
    return l;
}

// ---------------------------------------------------------------------------------------------
// The note

TRuleToast::TRuleToast(QWidget *AOwner, char AStyle)
    : QWidget(AOwner)
    , FStyle(AStyle)
{
    // Showing the note must not take the keyboard away from the window the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(15);
    FTimer->OnTimer = [this] { Tick(); };
}

TRuleToast::~TRuleToast()
{
    if (FAnchorGone)
        disconnect(FAnchorGone);
}

void TRuleToast::SetTexts(const QString &ATitle, const QString &ALine, TRuleNoteKind AKind)
{
    FTitle = ATitle;
    FLine = ALine;
    FKind = AKind;
    FRemoved = AKind == TRuleNoteKind::nkRemoved;
    setAccessibleName(FTitle);
    // The bold marks are removed, so a screen reader gets plain text.
    setAccessibleDescription(QString(FLine).remove(kNoteBoldMark));
}

void TRuleToast::SetAction(const QString &AText, std::function<void()> AAction)
{
    // Text and function are kept or dropped together, so the rest of the class needs to test only
    // FAction.
    FActText = AAction ? AText : QString();
    FAction = FActText.isEmpty() ? nullptr : std::move(AAction);
}

void TRuleToast::ClearAction()
{
    FActText.clear();
    FAction = nullptr;
    FActR = QRect();
}

int TRuleToast::TimerInterval() const
{
    return FTimer->Interval();
}

void TRuleToast::Popup(QWidget *AHostWnd, const QRect &ABarArea, const QRect &ACorner, QWidget *AAnchor,
                       int ACornerTop, int ACornerLeft)
{
    // Stopped while the fields are replaced, and started again only when the note has its place
    // and its start time.
    FTimer->Stop();
    FTimer->SetInterval(15);
    // A child of the host when anchored in style A; else a pop-up owned by nobody that never takes
    // the focus (a tool window above the program).
    const bool asChild = AAnchor && FStyle != 'B';
    if (asChild) {
        // Changing parent or window flags makes the note hide and rebuild, so it's done only when
        // the last note was shown in another way.
        if (parentWidget() != AHostWnd || !FAsChild || isWindow()) {
            hide();
            setParent(AHostWnd, Qt::Widget);
        }
    } else if (FAsChild || !isWindow() || parentWidget() || !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        hide();
        setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    FAsChild = asChild;
    FHostWnd = AHostWnd;
    FBar = ABarArea;
    FCorner = ACorner;
    FCornerTop = ACornerTop;
    FCornerLeft = ACornerLeft;
    // A size of zero forces Reshape to work. The new note may have the size of the last one but
    // another action or anchor, and would otherwise keep the old click areas and mask.
    FShapeW = 0;
    FShapeH = 0;
    FActR = QRect();

    FTW = QFontMetrics(UiFont(17, true)).horizontalAdvance(FTitle);
    FLW = LineWidth(FLine);
    if (FAction)
        FLW += QFontMetrics(UiFont(14, true)).horizontalAdvance(FActText) + 28;

    // The link to the previous anchor has to go, or the end of that control would dismiss a note
    // that has nothing to do with it.
    if (FAnchorGone)
        disconnect(FAnchorGone);
    FAnchorCtl = AAnchor;
    if (AAnchor)
        FAnchorGone = connect(AAnchor, &QObject::destroyed, this, [this] { AnchorGone(); });

    FHold = RuleNoteHoldMs(FTitle, FLine, FKind, bool(FAction));
    TRuleNotePlace place;
    const bool placed = PlaceNow(place);
    // No place at all ends the note here. A hidden anchor doesn't: the timer starts anyway and
    // Tick waits for the anchor.
    if ((!placed && !place.AnchorHidden) || place.Rest.width() <= 0) {
        Dismiss();
        return;
    }
    FAnchorHidden = place.AnchorHidden;
    FHiddenSince = FAnchorHidden ? TClock::TickCount() : 0;
    FX = place.Rest.x();
    FY = place.Rest.y();
    // A child neither slides nor fades, since window opacity works only for top-level windows. It
    // appears at its resting place at once.
    FDX = FAsChild ? 0 : place.DX;
    FDY = FAsChild ? 0 : place.DY;
    Reshape(place.Rest.width(), place.Rest.height());
    // No real alpha is -1, so the next ApplyAlpha can't skip the call as unchanged.
    FAlpha = -1;
    ApplyAlpha(FAsChild ? 255 : 0);
    MoveTo(FX + FDX, FY + FDY);
    FPlaced = place.Rest;
    FShowing = !FAnchorHidden;
    if (FShowing) {
        show();
        raise();
    } else {
        hide();
    }
    update();
    FShownAt = TClock::TickCount();
    FTimer->Start();
}

bool TRuleToast::PlaceNow(TRuleNotePlace &place) const
{
    TRuleNotePlaceIn in;
    in.Style = FStyle;
    in.Bar = FBar;
    in.Corner = FCorner;
    in.CornerTop = FCornerTop;
    in.CornerLeft = FCornerLeft;
    in.TitleWidth = FTW;
    in.LineWidth = FLW;
    in.HasAnchor = FAnchorCtl != nullptr;
    if (in.HasAnchor) {
        ControlScreenRect(FAnchorCtl, in.AnchorRect);
        in.AnchorShowing = FAnchorCtl->isVisible();
    }
    place = PlaceRuleNote(in);
    return place.Placed && !place.AnchorHidden;
}

void TRuleToast::Reshape(int w, int h)
{
    // Tick calls this on each visible frame, so an unchanged size must cost nothing.
    if (w == FShapeW && h == FShapeH)
        return;
    FShapeW = w;
    FShapeH = h;
    resize(w, h);
    // The font has to match the one PaintA or PaintB uses for the action: 15 in style A, 14 in
    // style B.
    const int actW = !FAction ? 0
                     : QFontMetrics(FStyle == 'B' ? UiFont(14, true) : UiFont(15, true)).horizontalAdvance(FActText);
    const TRuleNoteLayout l = RuleNoteLayout(FStyle, w, h, actW);
    FCloseR = l.Close;
    FActR = l.Action;
    const QPainterPath shape = NoteShape(FStyle, FAnchorCtl != nullptr, w, h);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    update();
}

void TRuleToast::MoveTo(int x, int y)
{
    QPoint at(x, y);
    // Places are worked out in screen coordinates, but a child moves in those of its parent.
    if (FAsChild && FHostWnd)
        at = FHostWnd->mapFromGlobal(at);
    move(at);
}

void TRuleToast::ApplyAlpha(int alpha)
{
    if (FAsChild || alpha == FAlpha)
        return;
    FAlpha = alpha;
    setWindowOpacity(alpha / 255.0);
}

// One step of the note's life. It ends the note when host or anchor is gone, waits while they are
// hidden, and otherwise moves it and sets its opacity for its age. An exception is logged and the
// timer goes on.
void TRuleToast::Tick()
{
    if (!FTimer->Enabled())
        return;
    try {
        TRuleNotePlace place;
        const bool hostShowing = FHostWnd && FHostWnd->isVisible();
        const bool anchorLost = FAnchorGone && !FAnchorCtl;
        if (!FHostWnd || anchorLost) {
            Dismiss();
            return;
        }
        const bool placed = PlaceNow(place);
        if (!place.Placed) {
            Dismiss();
            return;
        }
        const qint64 now = TClock::TickCount();
        if (!hostShowing || !placed) {
            // Wait for the host or the anchor to show again; give up after 1.5 s.
            if (FHiddenSince == 0)
                FHiddenSince = now;
            FShowing = false;
            hide();
            if (now - FHiddenSince >= kHiddenGiveUpMs)
                Dismiss();
            return;
        }
        FHiddenSince = 0;
        FAnchorHidden = false;
        qint64 age = now - FShownAt;
        // Under the mouse the age is held at the end of the fade-in, so the full hold time starts
        // again when the mouse leaves. A note that was already fading comes back to full strength.
        // The fade-in itself is not disturbed.
        if (age > kFadeInMs && FHovered) {
            FShownAt = now - kFadeInMs;
            age = kFadeInMs;
        }
        const TRuleNoteFrame frame = RuleNoteFrameAt(age, FHold);
        if (frame.Done) {
            FTimer->SetInterval(15);
            Dismiss();
            return;
        }
        FX = place.Rest.x();
        FY = place.Rest.y();
        Reshape(place.Rest.width(), place.Rest.height());
        // The slide share falls from 1 to 0, so a style B note starts 28 px to the right of its
        // place and drifts into it.
        MoveTo(FX + int(FDX * frame.Slide), FY + int(FDY * frame.Slide));
        FPlaced = place.Rest;
        ApplyAlpha(frame.Alpha);
        if (!FShowing) {
            FShowing = true;
            show();
            raise();
        }
        if (FTimer->Interval() != frame.IntervalMs)
            FTimer->SetInterval(frame.IntervalMs);
    } catch (const std::exception &e) {
        ReportSwallowed("animating", e);
    }
}

// Stops the timer before hiding, so no later tick can bring the note back. The widget stays alive
// for the next note.
void TRuleToast::Dismiss()
{
    FTimer->Stop();
    FShowing = false;
    if (!FAsChild)
        setWindowOpacity(0.0);
    FAlpha = 0;
    hide();
}

void TRuleToast::AnchorGone()
{
    // The anchor is being destroyed, so the pointer is dropped before anything can use it again.
    FAnchorCtl = nullptr;
    Dismiss();
}

void TRuleToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TRuleNoteColors c = RuleNoteColors(FKind);
    if (FStyle == 'B')
        PaintB(p, c);
    else
        PaintA(p, c);
}

void TRuleToast::PaintA(QPainter &p, const TRuleNoteColors &c)
{
    const int w = width();
    const int h = height();
    const QPainterPath shape = NoteShape('A', FAnchorCtl != nullptr, w, h);
    p.fillPath(shape, c.Background);
    p.setPen(QPen(c.Border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(NoteShape('A', FAnchorCtl != nullptr, w, h).translated(0.5, 0.5));
    // The outline is shifted by half a pixel for a sharp line, which puts its lower edge outside
    // the widget. The foot of an anchored note is therefore drawn on its own.
    if (FAnchorCtl)
        p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

    const int actW = FAction ? QFontMetrics(UiFont(15, true)).horizontalAdvance(FActText) : 0;
    const TRuleNoteLayout l = RuleNoteLayout('A', w, h, actW);
    p.setPen(Qt::NoPen);
    p.setBrush(c.Strong);
    p.drawEllipse(l.Symbol);
    DrawSymbol(p, FKind, l.Symbol, Qt::white);

    p.setFont(UiFont(17, true));
    p.setPen(c.Strong);
    p.drawText(l.Title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(FTitle, Qt::ElideRight, l.Title.width()));
    FActR = l.Action;
    if (FAction) {
        p.setBrush(Qt::white);
        p.setPen(QPen(c.Strong, 1));
        p.drawRoundedRect(QRectF(l.Action).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.setFont(UiFont(15, true));
        p.drawText(l.Action, Qt::AlignCenter, FActText);
    }
    PaintLine(p, l.Line);
    FCloseR = l.Close;
    p.setFont(UiFont(18));
    p.setPen(CardColors::Secondary);
    p.drawText(l.Close, Qt::AlignCenter, QStringLiteral("\u00D7"));
}

void TRuleToast::PaintB(QPainter &p, const TRuleNoteColors &c)
{
    const int w = width();
    const int h = height();
    // Fills plain rectangles right into the corners; the mask set in Reshape rounds them off.
    p.fillRect(QRect(0, 0, w, h), c.Light);
    p.fillRect(QRect(0, 0, w, 34), c.Strong);
    p.setPen(QPen(c.Border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kRadiusB, kRadiusB);

    const int actW = FAction ? QFontMetrics(UiFont(14, true)).horizontalAdvance(FActText) : 0;
    const TRuleNoteLayout l = RuleNoteLayout('B', w, h, actW);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(l.Symbol);
    DrawSymbol(p, FKind, l.Symbol, c.Strong);

    p.setFont(UiFont(16, true));
    p.setPen(Qt::white);
    p.drawText(l.Title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(FTitle, Qt::ElideRight, l.Title.width()));
    FCloseR = l.Close;
    p.setFont(UiFont(18));
    p.drawText(l.Close, Qt::AlignCenter, QStringLiteral("\u00D7"));
    FActR = l.Action;
    if (FAction) {
        QFont font = UiFont(14, true);
        font.setUnderline(true);
        p.setFont(font);
        p.setPen(c.Strong);
        p.drawText(l.Action, Qt::AlignCenter, FActText);
    }
    PaintLine(p, l.Line);
}

// Draws the runs one after another and stops at the first that has to be shortened, so the line
// has at most one ellipsis and nothing follows it.
void TRuleToast::PaintLine(QPainter &p, const QRect &area)
{
    int x = area.x();
    const int right = area.x() + area.width();
    for (const TRun &run : LineRuns(FLine)) {
        const QFont font = UiFont(14, run.Bold);
        const QFontMetrics fm(font);
        const int room = right - x;
        if (room <= 0)
            return;
        const QString shown = fm.elidedText(run.Text, Qt::ElideRight, room);
        p.setFont(font);
        p.setPen(run.Bold ? CardColors::Text : CardColors::CaptionText);
        p.drawText(QRect(x, area.y(), room, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (shown != run.Text)
            return;
        x += fm.horizontalAdvance(run.Text) + kRunGap;
    }
}

void TRuleToast::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    const bool onAction = FAction && FActR.adjusted(-4, -4, 4, 4).contains(at);
    const bool onClose = FCloseR.contains(at);
    // With an action, a click beside the button and the close mark does nothing, so a near miss
    // doesn't lose the offer. Without an action a click anywhere closes the note.
    if (FAction && !onAction && !onClose)
        return;
    // Copied before ClearAction empties the member. Clearing also means a second press can't start
    // the action again.
    std::function<void()> action = onAction ? FAction : nullptr;
    ClearAction();
    Dismiss();
    if (!action)
        return;
    // The note's action is the person's click: its failure goes on to the program's handler.
    RunOnMainThread([action = std::move(action)] { action(); });
}

void TRuleToast::mouseMoveEvent(QMouseEvent *event)
{
    const bool onAction = FAction && FActR.adjusted(-4, -4, 4, 4).contains(event->position().toPoint());
    setCursor(onAction ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TRuleToast::enterEvent(QEnterEvent *)
{
    FHovered = true;
}

void TRuleToast::leaveEvent(QEvent *)
{
    FHovered = false;
}

// ---------------------------------------------------------------------------------------------
// Showing notes

void ShowRuleNote(QWidget *AControl, const QString &ATitle, const QString &ALine, TRuleNoteKind AKind,
                  int ACornerTop, int ACornerLeft, bool AFloat)
{
    if (!AControl)
        return;
    QRect rect;
    ControlScreenRect(AControl, rect);
    // The rectangle passed as bar and corner is only a start value: with an anchor, PlaceRuleNote
    // works out both from the anchor's current position.
    ShowNote(AControl->window(), rect, rect, AControl, ACornerTop, ACornerLeft, AFloat, ATitle, ALine, AKind);
}

void ShowRuleNoteAction(QWidget *AGrid, const QString &ATitle, const QString &ALine, TRuleNoteKind AKind,
                        const QString &AActText, std::function<void()> AAction)
{
    // The action travels through the module state because ShowRuleNote has no parameter for it;
    // ShowNote picks it up from there.
    TNoteState &state = Notes();
    state.PendingActText = AActText;
    state.PendingAction = std::move(AAction);
    ShowRuleNote(AGrid, ATitle, ALine, AKind, 0, 0, false);
    // ShowRuleNote returns early when there is no control, and the action would then wait for the
    // next, unrelated note.
    state.PendingActText.clear();
    state.PendingAction = nullptr;
}

void ShowFormRuleNote(QWidget *AForm, const QRect &ABarArea, const QRect &ACorner, const QString &ATitle,
                      const QString &ALine, TRuleNoteKind AKind)
{
    if (!AForm)
        return;
    // Without an anchor the note is a window of its own in either style and rests at the place
    // worked out from the two rectangles given.
    ShowNote(AForm->window(), ABarArea, ACorner, nullptr, 0, 0, false, ATitle, ALine, AKind);
}

void ShowRuleChangeNote(QWidget *AForm, const QRect &ABarArea, const QRect &ACorner, const QString &ATitle,
                        const QString &ALine, bool ARemoved)
{
    ShowFormRuleNote(AForm, ABarArea, ACorner, ATitle, ALine,
                     ARemoved ? TRuleNoteKind::nkRemoved : TRuleNoteKind::nkDone);
}

void ControlScreenRect(const QWidget *AControl, QRect &ARect)
{
    ARect = QRect();
    if (!AControl)
        return;
    // Covers the control's whole area in screen coordinates, whether or not the control is
    // visible.
    ARect = QRect(AControl->mapToGlobal(QPoint(0, 0)), AControl->size());
}

void DismissRuleNote()
{
    if (TRuleToast *note = Notes().Note)
        note->Dismiss();
}

TRuleToast *RuleNoteWidget()
{
    return Notes().Note;
}

char RuleNoteStyle()
{
    TNoteState &state = Notes();
    if (state.Style)
        return *state.Style;
    char style = 'A';
    try {
        const QString folder = BridgeDataFolder();
        if (!folder.isEmpty()) {
            const TIniFile ini(QDir(folder).filePath(QStringLiteral("tavrel.ini")));
            const QString value = ini.ReadString(QStringLiteral("Rules"), QStringLiteral("NoteStyle"), QString());
            // Only the letter B, in either case and with blanks around it, selects style B; a
            // missing or different value leaves A.
            if (value.trimmed().compare(QStringLiteral("B"), Qt::CaseInsensitive) == 0)
                style = 'B';
        }
    } catch (const std::exception &e) {
        qInfo("Rule note: tavrel.ini not read (%s); notes use style A", e.what());
    }
    // Kept even when reading failed, so the file is read once and a later change to it counts from
    // the next start.
    state.Style = style;
    return style;
}

void ResetRuleNotesForTests()
{
    TNoteState &state = Notes();
    delete state.Note.data();
    state.Note = nullptr;
    state.Style.reset();
    state.PendingActText.clear();
    state.PendingAction = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pinning

QRect FitNoteRect(TNoteFit AFit, int AInset, const QRect &ANote, const QRect &AAnchorInParent,
                  const QRect &AAnchorClient)
{
    const QRect &a = AAnchorInParent;
    // Rows cover the client area below the inset: 600 by 200 with an inset of 24 gives a height of
    // 176, and never less than 0. Centre and foot keep the note's own size and centre it sideways
    // only, so a note of 200 on an anchor at x = 100, 600 wide, starts at 300. Edges takes x and
    // width from the anchor and leaves the vertical position alone.
    switch (AFit) {
    case TNoteFit::nfRows:
        return QRect(AAnchorClient.x(), AAnchorClient.y() + AInset, AAnchorClient.width(),
                     std::max(AAnchorClient.height() - AInset, 0));
    case TNoteFit::nfCentre:
        return QRect(a.x() + (a.width() - ANote.width()) / 2, a.y() + AInset, ANote.width(), ANote.height());
    case TNoteFit::nfFoot:
        return QRect(a.x() + (a.width() - ANote.width()) / 2, a.y() + a.height() - AInset - ANote.height(),
                     ANote.width(), ANote.height());
    case TNoteFit::nfEdges:
        return QRect(a.x(), ANote.y(), a.width(), ANote.height());
    }
    return ANote;
}

// The anchor is also the parent, so the follower ends with it and needs no other owner.
TNoteFollower::TNoteFollower(QWidget *AAnchor)
    : QObject(AAnchor)
    , FAnchor(AAnchor)
{
    setObjectName(QStringLiteral("TNoteFollower"));
    AAnchor->installEventFilter(this);
}

TNoteFollower *TNoteFollower::CreateFor(QWidget *AAnchor)
{
    return new TNoteFollower(AAnchor);
}

TNoteFollower::~TNoteFollower()
{
    FBusy = true;
    if (FAnchor)
        FAnchor->removeEventFilter(this);
}

void TNoteFollower::Add(QWidget *ANote, TNoteFit AFit, int AInset)
{
    for (TNoteSpec &pin : FSpecs) {
        // Pinning the same note again changes its entry; a second one would place it twice and
        // connect its destroyed signal twice.
        if (pin.Note == ANote) {
            pin.Fit = AFit;
            pin.Inset = AInset;
            return;
        }
    }
    FSpecs.push_back({ANote, AFit, AInset});
    connect(ANote, &QObject::destroyed, this, [this](QObject *note) { NoteFreed(note); });
}

void TNoteFollower::NoteFreed(QObject *ANote)
{
    // Entries whose pointer has already turned null go too, since the note may no longer be
    // reachable through it when the signal arrives.
    std::erase_if(FSpecs, [ANote](const TNoteSpec &pin) { return !pin.Note || pin.Note.data() == ANote; });
}

bool TNoteFollower::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the anchor's own moves and resizes, then lets the event pass, so the anchor still
    // handles it.
    if (watched == FAnchor && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && !FSpecs.empty())
        FitAll();
    return QObject::eventFilter(watched, event);
}

void TNoteFollower::FitAll()
{
    // Placing a note can make the anchor resize and bring the filter back here; the flag ends that
    // circle.
    if (FBusy || !FAnchor)
        return;
    FBusy = true;
    // Works on a copy because placing a note can lead to one being freed, and NoteFreed would then
    // change the list during the loop.
    const std::vector<TNoteSpec> specs = FSpecs;
    for (const TNoteSpec &pin : specs) {
        if (pin.Note)
            FitOne(pin);
    }
    FBusy = false;
}

void TNoteFollower::FitOne(const TNoteSpec &ASpec)
{
    QWidget *note = ASpec.Note;
    QWidget *parent = note->parentWidget();
    if (!parent)
        return;
    // A note a layout places: only its side margins follow the anchor's, when they share a parent.
    const bool laidOut = parent->layout() && parent->layout()->indexOf(note) >= 0;
    if (laidOut) {
        if (ASpec.Fit == TNoteFit::nfEdges && FAnchor->parentWidget() == parent) {
            const QMargins am = FAnchor->contentsMargins();
            QMargins nm = note->contentsMargins();
            nm.setLeft(am.left());
            nm.setRight(am.right());
            note->setContentsMargins(nm);
        }
        return;
    }
    // Goes through screen coordinates because note and anchor may have different parents.
    const QPoint origin = parent->mapFromGlobal(FAnchor->mapToGlobal(QPoint(0, 0)));
    const QRect anchor(origin, FAnchor->size());
    const QRect client = FAnchor->contentsRect().translated(origin);
    note->setGeometry(FitNoteRect(ASpec.Fit, ASpec.Inset, note->geometry(), anchor, client));
}

void PinNoteToAnchor(QWidget *ANote, QWidget *AAnchor, TNoteFit AFit, int AInset)
{
    if (!ANote || !AAnchor)
        return;
    try {
        // An anchor keeps one follower however many notes are pinned to it, so an existing one is
        // looked for first.
        TNoteFollower *follower = nullptr;
        for (QObject *child : AAnchor->children()) {
            if (auto *found = dynamic_cast<TNoteFollower *>(child))
                follower = found;
        }
        if (!follower)
            follower = TNoteFollower::CreateFor(AAnchor);
        follower->Add(ANote, AFit, AInset);
        // Places the note right away; otherwise it would stay where it is until the anchor next
        // moves or changes size.
        follower->FitAll();
    } catch (const std::exception &e) {
        ReportSwallowed("pinning", e);
    }
}
