#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class QWidget;
class TCardButton;
class TCardImage;
class TCardLabel;
class TCardPanel;

// The building blocks of every card-like dialog: keeping a card in front, the blue header, labels
// and buttons in the house style and picture loading. Main thread only.

// --- Hooks that higher layers fill ---------------------------------------------------------------

// Whether a QuickBooks prompt waits under the program's windows (or a bracket that lowers them is
// open); while it answers true, cards are not forced in front. Set by the QuickBooks link at start;
// until then nothing is waiting. Called on the main thread; a hook that throws counts as false.
void SetQBPromptGuardActiveHook(std::function<bool()> hook);
bool QBPromptGuardActive();

// Screens with a focus highlighter (clients, Processing Center) register a function that switches
// it off; QuietFocusHelpers runs them all before a card is built, ignoring their failures.
// Returns an id for RemoveQuietFocusHelper (call it when the screen goes).
int AddQuietFocusHelper(std::function<void()> quiet);
void RemoveQuietFocusHelper(int id);
void QuietFocusHelpers();

// --- Keeping cards in front ----------------------------------------------------------------------

// Looks after one card window: when it shows, it is raised and activated; a 400 ms beat raises it
// again while it is visible, gives it the keyboard back when another of the program's windows took
// it while the card is the modal window in front, and stops once it is hidden. Owned by the window.
class TFrontShowFix : public QObject
{
    Q_OBJECT
public:
    explicit TFrontShowFix(QWidget *form);

    void DoShow();
    // Raises the window without moving or resizing it; nothing while a QuickBooks prompt waits
    // under the program's windows or before the window exists, nor, for a card that stays above
    // the program's own windows only, while another program's window is in front.
    void Raise();
    void SetOwnWindowsOnly(bool only) { FOwnWindowsOnly = only; }
    QTimer *Beat() const { return FBeat; }   // for tests

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BeatTick();
    void TakeBackTheKeyboard();

    QPointer<QWidget> FForm;
    QTimer *FBeat = nullptr;
    bool FOwnWindowsOnly = false;
};

// While one lives, the cards shown (ShowCard) stay above the program's own windows only: a card
// that asks the user to go to another program's window (QuickBooks) is not kept on top of every
// window, but is a child dialog of the program's window in front, which the window manager keeps it
// above, and it is raised again only while that window is in front.
class TCardOverOwnWindowsOnly
{
public:
    TCardOverOwnWindowsOnly();
    ~TCardOverOwnWindowsOnly();
    TCardOverOwnWindowsOnly(const TCardOverOwnWindowsOnly &) = delete;
    TCardOverOwnWindowsOnly &operator=(const TCardOverOwnWindowsOnly &) = delete;
};
bool CardsOverOwnWindowsOnly();
// Makes the card window stay above the program's own windows only (see TCardOverOwnWindowsOnly):
// no stay-on-top, a child dialog of its owner's window, of the window ParentToTopForm gave it, or
// else of the program's window in front.
void KeepCardOverOwnWindows(QWidget *form, QWidget *owner);

// Makes a dialog a card window: stays on top, a TFrontShowFix as its show handler, and placed
// above a modal or stay-on-top window that is already showing (ParentToTopForm).
void PrepareCardForm(QWidget *form);

bool IsTopmostForm(const QWidget *form);
QWidget *TopFormFor(const QWidget *form);
// When another window is topmost and TopFormFor gives one, the form becomes that window's child
// dialog (and loses its own stay-on-top), so it shows above it instead of behind it.
void ParentToTopForm(QWidget *form);

// The work area of the monitor of the owner (or the active window, or the primary screen), less
// the band the program's dock takes along its foot, as a desktop bar takes its band off the work
// area: cards and windows placed in it leave the dock in sight.
QRect OwnerWorkArea(const QWidget *owner);
// The band of the screen (screen coordinates) that windows keep clear of: the dock's frame while it
// shows, else an empty rectangle. Set by the program's wiring; main thread only.
void SetWorkAreaBandHook(std::function<QRect()> hook);
// The area less a band that lies across its lower half (the dock): the area ends above the band.
// Any other band, or an empty one, leaves the area as it is.
QRect WorkAreaWithoutBand(const QRect &area, const QRect &band);
// For tests: fix the work area (the dock's band still comes off it); nullopt restores the screens' own.
void SetWorkAreaOverride(std::optional<QRect> area);

// Where a form of the size goes: centred on the relative rectangle when one is given, otherwise in
// the area (halves toward zero), then moved so it ends inside the area and starts inside it (the
// left and top edges win).
QPoint CenteredTopLeft(QSize size, const QRect &area, std::optional<QRect> relative = std::nullopt);
void CenterFormIn(QWidget *form, const QRect &area, const QWidget *relative = nullptr);

// Focuses the control when its window is visible and enabled and it can take the focus.
bool TryFocus(QWidget *control);

// --- Header, labels, buttons ---------------------------------------------------------------------

// The blue header: a gradient panel at (0, 0), width x 96, title (fitted, white, bold) and subtitle,
// an optional 48 x 48 picture at (24, 24).
TCardPanel *BuildCardHeader(QWidget *form, int width, const QString &title, const QString &subtitle,
                            const QString &icon = {});

// The largest bold height from startHeight (-24) down to -16 at which the text fits the width;
// -15 when none fits. Empty text or a width of 0 or less gives the start height.
int FitTitleFont(const QString &text, int startHeight, int width);
// The same decision with a width function (pixel width of the text at a font height).
int FitTitleFontBy(const QString &text, int startHeight, int width, const std::function<int(int)> &widthAt);

TCardLabel *SetupCardLabel(TCardLabel *label, QWidget *parent, int left, int top, int width, int height,
                           const QString &caption, int fontHeight, const QColor &color, bool bold,
                           bool wordWrap, int location);
TCardButton *SetupCardButton(TCardButton *button, QWidget *parent, int left, int top, int width, int height,
                             const QString &caption, const QColor &color, const QColor &captionColor,
                             std::function<void()> onClick = {});
// Colour, rounding 8, bold caption at the height, and the disabled look that goes with the colour.
void StyleCardButton(TCardButton *button, const QColor &color, const QColor &captionColor, int fontHeight);
void SetHandCursor(QWidget *control);

// --- Pictures ------------------------------------------------------------------------------------

// The embedded picture in the image box: at its own size in a 105 x 105 box, otherwise scaled down
// to fit the box (never up). False, with the box unchanged, when there is no such picture.
bool LoadPngResource(TCardImage *image, const QString &name);
// A picture file (untrusted: see ReadUntrustedPicture), scaled up or down to fit and centred.
// False, with the box unchanged, when the file cannot be read as a picture.
bool LoadImageFile(TCardImage *image, const QString &path);
