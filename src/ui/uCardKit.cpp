/*
 * Puts card dialogs together and keeps them in front of other windows. PrepareCardForm sets
 * stay-on-top, attaches a TFrontShowFix and may then hang the card under a window already showing;
 * KeepCardOverOwnWindows takes stay-on-top off again, so it has to run after it. From then on the
 * fix reacts to the card's Show event and its own timer. Placement goes from OwnerWorkArea to
 * CenteredTopLeft. The hooks, helpers, area override and depth counter are process-wide statics
 * without locks.
 */
#include "uCardKit.h"

#include "uAppFiles.h"
#include "uArtFit.h"
#include "uCardPictures.h"
#include "uCardWidgets.h"
#include "uFonts.h"

#include "platform/uErrors.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// Held in a function so that it is built at first use, whatever order the program's other statics
// start in; the accessors below follow the same pattern.
std::function<bool()> &PromptGuardHook()
{
    static std::function<bool()> hook;
    return hook;
}

QMap<int, std::function<void()>> &FocusHelpers()
{
    static QMap<int, std::function<void()>> helpers;
    return helpers;
}

std::optional<QRect> &WorkAreaOverride()
{
    static std::optional<QRect> area;
    return area;
}

std::function<QRect()> &WorkAreaBandHook()
{
    static std::function<QRect()> hook;
    return hook;
}

bool IsShownModally(const QWidget *w)
{
    return w->isVisible() && (w->isModal() || w->testAttribute(Qt::WA_ShowModal));
}

} // namespace

// --- Hooks ---------------------------------------------------------------------------------------

void SetQBPromptGuardActiveHook(std::function<bool()> hook)
{
    PromptGuardHook() = std::move(hook);
}

// Asked afresh at each raise and beat, not cached, so a visible card follows a changed answer
// within one beat.
bool QBPromptGuardActive()
{
    if (!PromptGuardHook())
        return false;
    try {
        return PromptGuardHook()();
    } catch (...) {
        LogSwallowed("uCardKit: QBPromptGuardActive");   // no guard known to run: the card shows as usual
        return false;
    }
}

int AddQuietFocusHelper(std::function<void()> quiet)
{
    // Ids start at 1 and are not handed out again after a removal, so removing an old id twice
    // does no harm to a newer helper.
    static int next = 0;
    FocusHelpers().insert(++next, std::move(quiet));
    return next;
}

void RemoveQuietFocusHelper(int id)
{
    FocusHelpers().remove(id);
}

void QuietFocusHelpers()
{
    const auto helpers = FocusHelpers();   // a helper may remove itself
    for (const auto &quiet : helpers) {
        try {
            if (quiet)
                quiet();
        } catch (...) {
            // A screen's highlighter that fails to switch off must not stop the card.
            LogSwallowed("uCardKit: QuietFocusHelpers");
        }
    }
}

// --- TFrontShowFix -------------------------------------------------------------------------------

TFrontShowFix::TFrontShowFix(QWidget *form)
    : QObject(form)
    , FForm(form)
{
    if (form)
        form->installEventFilter(this);
}

bool TFrontShowFix::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FForm && event->type() == QEvent::Show)
        DoShow();
    return QObject::eventFilter(watched, event);
}

void TFrontShowFix::DoShow()
{
    // A widget that still holds the mouse grab would go on receiving the clicks meant for the
    // card.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (!FForm)
        return;
    Raise();
    // Raise makes this check itself; activateWindow needs its own, or the card would take the
    // keyboard from the waiting prompt.
    if (!QBPromptGuardActive())
        FForm->activateWindow();
    if (!FBeat) {
        FBeat = new QTimer(this);
        FBeat->setInterval(400);
        connect(FBeat, &QTimer::timeout, this, &TFrontShowFix::BeatTick);
    }
    FBeat->start();
}

void TFrontShowFix::Raise()
{
    if (!FForm || !FForm->testAttribute(Qt::WA_WState_Created) || QBPromptGuardActive())
        return;
    if (FOwnWindowsOnly && !QApplication::activeWindow())
        return;   // another program's window is in front: the card stays under it
    FForm->raise();
}

// The timer stops at the first tick that finds the card hidden or gone, so it can outlast the
// hiding by up to one interval. The next Show event starts the same timer again.
void TFrontShowFix::BeatTick()
{
    if (FForm && FForm->isVisible()) {
        Raise();
        TakeBackTheKeyboard();
        return;
    }
    FBeat->stop();
}

void TFrontShowFix::TakeBackTheKeyboard()
{
    // Another of the program's windows was given the keyboard while this card waits for its answer
    // (the dock, which a click reaches over any modal window, or a window that the card blocks):
    // the keys typed would reach nothing the user is asked about. Another program's window keeps it.
    QWidget *active = QApplication::activeWindow();
    if (!FForm || !active || active == FForm || FForm->isAncestorOf(active) || QBPromptGuardActive())
        return;
    // Just the modal window in front may claim the keyboard. When a modal dialog opens over this
    // card, activeModalWidget is that dialog and the card leaves it alone; a card shown without
    // modality takes nothing back here.
    if (QApplication::activeModalWidget() != FForm)
        return;
    FForm->activateWindow();
}

// --- Window placement ----------------------------------------------------------------------------

bool IsTopmostForm(const QWidget *form)
{
    if (!form || !form->isWindow() || !form->isVisible())
        return false;
    const Qt::WindowFlags flags = form->windowFlags();
    const Qt::WindowType type = form->windowType();
    // These kinds may carry the stay-on-top flag too, but they come and go: a card made the child
    // of a tip or popup would be hidden and deleted along with it.
    if (flags.testFlag(Qt::FramelessWindowHint) || type == Qt::Tool || type == Qt::ToolTip
        || type == Qt::Popup || type == Qt::SplashScreen)
        return false;
    return flags.testFlag(Qt::WindowStaysOnTopHint);
}

// Tries four choices in turn: the active modal window, another modal window that is enabled, a
// window kept on top, then the active window. Null when none fits; the form itself is not a
// candidate.
QWidget *TopFormFor(const QWidget *form)
{
    // The modal window shown last is the one in front of every other (a pick dialog over the
    // review): the top-level list is in no such order.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != form && modal->window() != form
        && IsShownModally(modal))
        return modal->window();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w == form || !w->isWindow())
            continue;
        if (IsShownModally(w) && w->isEnabled())
            return w;
    }
    for (QWidget *w : windows) {
        if (w != form && IsTopmostForm(w))
            return w;
    }
    QWidget *active = QApplication::activeWindow();
    if (active && active != form && active->isVisible())
        return active;
    return nullptr;
}

void ParentToTopForm(QWidget *form)
{
    if (!form)
        return;
    // With no other window on top, the card's own stay-on-top flag is enough and its parent stays
    // as it is.
    bool otherTopmost = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != form && IsTopmostForm(w))
            otherTopmost = true;
    if (!otherTopmost)
        return;
    QWidget *top = TopFormFor(form);
    if (!top || top == form || top->window() == form)
        return;
    Qt::WindowFlags flags = form->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, false);
    // The flags must be passed along: setParent with the parent alone would drop the window type
    // and turn the card into a plain widget inside top. Either form of the call hides a widget
    // that is showing, so this belongs before the show.
    form->setParent(top, flags);
}

namespace {

// A count rather than a flag, so that when brackets are nested, the end of the inner one leaves
// the outer one in force.
int &OverOwnWindowsDepth()
{
    static int depth = 0;
    return depth;
}

// The program's window in front: the modal, stay-on-top or active one, else the first ordinary
// window that shows.
QWidget *OwnWindowInFront(const QWidget *form)
{
    if (QWidget *top = TopFormFor(form))
        return top;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The type is compared as a whole because Qt::Tool, Qt::Popup and others contain the
        // Qt::Window bit, so testing that bit would let them through.
        const Qt::WindowType type = w->windowType();
        if (w != form && w->isVisible() && (type == Qt::Window || type == Qt::Dialog)
            && !w->windowFlags().testFlag(Qt::FramelessWindowHint))
            return w;
    }
    return nullptr;
}

} // namespace

TCardOverOwnWindowsOnly::TCardOverOwnWindowsOnly() { ++OverOwnWindowsDepth(); }

TCardOverOwnWindowsOnly::~TCardOverOwnWindowsOnly() { --OverOwnWindowsDepth(); }

bool CardsOverOwnWindowsOnly() { return OverOwnWindowsDepth() > 0; }

void KeepCardOverOwnWindows(QWidget *form, QWidget *owner)
{
    if (!form)
        return;
    Qt::WindowFlags flags = form->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, false);
    // A parent the card already has wins over owner. If there is no parent, owner or window in
    // front, the card stays a parentless window, merely without stay-on-top.
    QWidget *parent = form->parentWidget();
    if (!parent)
        parent = owner ? owner->window() : OwnWindowInFront(form);
    form->setParent(parent, flags);
    // The fix is looked up among the card's children, so a card that has not been through
    // PrepareCardForm has none to switch.
    for (auto *fix : form->findChildren<TFrontShowFix *>(Qt::FindDirectChildrenOnly))
        fix->SetOwnWindowsOnly(true);
}

void PrepareCardForm(QWidget *form)
{
    if (!form)
        return;
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // One keeper per window: a second call replaces the first.
    for (auto *old : form->findChildren<TFrontShowFix *>(Qt::FindDirectChildrenOnly))
        delete old;
    new TFrontShowFix(form);
    // Has to follow the flag set above: it may clear stay-on-top, and setting the flag afterwards
    // would bring it back.
    ParentToTopForm(form);
}

void SetWorkAreaOverride(std::optional<QRect> area)
{
    WorkAreaOverride() = area;
}

void SetWorkAreaBandHook(std::function<QRect()> hook)
{
    WorkAreaBandHook() = std::move(hook);
}

QRect WorkAreaWithoutBand(const QRect &area, const QRect &band)
{
    // Example: for an area of 1920 x 1080 at (0, 0) the centre is y = 539. A band starting at y =
    // 1040 leaves a height of 1040, over the full width even if the band is narrower. A band
    // starting at y = 0 changes nothing.
    const QRect across = band.intersected(area);
    if (across.isEmpty() || across.top() <= area.center().y())
        return area;
    return QRect(area.left(), area.top(), area.width(), across.top() - area.top());
}

QRect OwnerWorkArea(const QWidget *owner)
{
    const QRect band = WorkAreaBandHook() ? WorkAreaBandHook()() : QRect();
    if (WorkAreaOverride())
        return WorkAreaWithoutBand(*WorkAreaOverride(), band);
    // Falls back step by step: the owner's window, the active window, the primary screen, and a
    // fixed rectangle when Qt reports no screen at all.
    const QWidget *anchor = owner ? owner->window() : QApplication::activeWindow();
    QScreen *screen = nullptr;
    if (anchor)
        screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, 1024, 768);
    return WorkAreaWithoutBand(screen->availableGeometry(), band);
}

QPoint CenteredTopLeft(QSize size, const QRect &area, std::optional<QRect> relative)
{
    // Example: 400 x 300 over a relative rectangle (900, 600, 200 x 200) in a 1024 x 768 area
    // starts at (800, 550), overshoots, and is moved to (624, 468). A form 1200 wide is first
    // pushed to -176, then back to 0, so its right part hangs out.
    const QRect base = relative ? *relative : area;
    int left = base.left() + (base.width() - size.width()) / 2;
    int top = base.top() + (base.height() - size.height()) / 2;
    // Ends inside the area first, then starts inside it: the left and top edges win.
    const int areaRight = area.left() + area.width();
    // Summed from top and height because QRect::bottom gives the last row inside, one less than
    // the edge.
    const int areaBottom = area.top() + area.height();
    if (left + size.width() > areaRight)
        left = areaRight - size.width();
    if (top + size.height() > areaBottom)
        top = areaBottom - size.height();
    if (left < area.left())
        left = area.left();
    if (top < area.top())
        top = area.top();
    return {left, top};
}

void CenterFormIn(QWidget *form, const QRect &area, const QWidget *relative)
{
    if (!form)
        return;
    std::optional<QRect> on;
    if (relative && relative->isVisible())
        on = relative->frameGeometry();
    // For a window, move places the frame, so the frame's size is centred too. Before the first
    // show Qt may not know the title bar's margins yet.
    form->move(CenteredTopLeft(form->frameGeometry().size(), area, on));
}

bool TryFocus(QWidget *control)
{
    if (!control)
        return false;
    QWidget *w = control->window();
    if (!w->isVisible() || !w->isEnabled() || !control->isEnabled() || !control->isVisible()
        || control->focusPolicy() == Qt::NoFocus)
        return false;
    // True tells the caller that focus was requested, not that the control has it: in an inactive
    // window Qt just remembers the control until the window is activated.
    control->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- Header, labels, buttons ---------------------------------------------------------------------

int FitTitleFontBy(const QString &text, int startHeight, int width, const std::function<int(int)> &widthAt)
{
    // Counting up from a negative height makes the font smaller. If the text takes 500 pixels at
    // -24 and 480 at -23, a width of 484 gives -23.
    if (text.isEmpty() || width <= 0)
        return startHeight;
    // Heights are negative: -24, -23, ... -16.
    for (int height = startHeight; height <= -16; ++height)
        if (widthAt(height) <= width)
            return height;
    return -15;
}

int FitTitleFont(const QString &text, int startHeight, int width)
{
    return FitTitleFontBy(text, startHeight, width, [&text](int height) {
        return QFontMetrics(UiFont(height, true)).horizontalAdvance(text);
    });
}

TCardPanel *BuildCardHeader(QWidget *form, int width, const QString &title, const QString &subtitle,
                            const QString &icon)
{
    auto *header = new TCardPanel(form);
    header->setObjectName(QStringLiteral("CardHeader"));
    header->setGeometry(0, 0, width, 96);
    header->SetGradient(CardColors::HeaderTop, CardColors::HeaderBottom);
    if (!icon.isEmpty()) {
        auto *picture = new TCardImage(header);
        picture->setGeometry(24, 24, 48, 48);
        LoadPngResource(picture, icon);
    }
    const int titleHeight = FitTitleFont(title, -24, width - 56);
    // A title alone is centred in the 96 pixels (30 + 36 + 30). With a subtitle it moves up to 18
    // and ends at 54, clear of the subtitle at 58. Taking 56 off the width leaves 28 on each side.
    auto *titleLabel = SetupCardLabel(new TCardLabel(header), header, 28, subtitle.isEmpty() ? 30 : 18,
                                      width - 56, 36, title, titleHeight, Qt::white, true, false, 4);
    titleLabel->setObjectName(QStringLiteral("CardTitle"));
    if (!subtitle.isEmpty()) {
        auto *sub = SetupCardLabel(new TCardLabel(header), header, 28, 58, width - 56, 24, subtitle, -13,
                                   CardColors::Subtitle, false, false, 4);
        sub->setObjectName(QStringLiteral("CardSubtitle"));
    }
    return header;
}

TCardLabel *SetupCardLabel(TCardLabel *label, QWidget *parent, int left, int top, int width, int height,
                           const QString &caption, int fontHeight, const QColor &color, bool bold,
                           bool wordWrap, int location)
{
    // Changes nothing when this is already the label's parent, as in BuildCardHeader. There is no
    // show() here, so the caller must show a label added to a parent that is already visible.
    label->setParent(parent);
    label->setGeometry(left, top, width, height);
    label->SetWordWrap(wordWrap);
    label->SetLocation(location);
    label->SetCaptionFont(UiFont(fontHeight, bold));
    label->SetColor(color);
    label->SetCaption(caption);
    return label;
}

void SetHandCursor(QWidget *control)
{
    if (control)
        control->setCursor(Qt::PointingHandCursor);
}

void StyleCardButton(TCardButton *button, const QColor &color, const QColor &captionColor, int fontHeight)
{
    button->SetColors(color, captionColor);
    button->SetRounding(8);
    button->setFont(UiFont(fontHeight, true));
    if (color == CardColors::Brand)
        button->SetDisabledColors(CardColors::DisabledButton, CardColors::DisabledButtonText);
    else
        button->SetDisabledColors(CardColors::DisabledQuietButton, CardColors::DisabledQuietButtonText);
    SetHandCursor(button);
}

TCardButton *SetupCardButton(TCardButton *button, QWidget *parent, int left, int top, int width, int height,
                             const QString &caption, const QColor &color, const QColor &captionColor,
                             std::function<void()> onClick)
{
    button->setParent(parent);
    button->setGeometry(left, top, width, height);
    button->setText(caption);
    button->setAccessibleName(caption);
    // The button is the connection's context, so the handler goes with it; whatever onClick
    // captures must live as long as the button. A second setup of the same button adds a second
    // handler.
    if (onClick)
        QObject::connect(button, &QAbstractButton::clicked, button, std::move(onClick));
    StyleCardButton(button, color, captionColor, -15);
    return button;
}

// --- Pictures ------------------------------------------------------------------------------------

bool LoadPngResource(TCardImage *image, const QString &name)
{
    if (!image || !CardPictureExists(name))
        return false;
    const QSize natural = CardPictureNaturalSize(name);
    QSize drawn = natural;
    // The drawn size is worked out once, here, so the box needs its final geometry before the
    // call. Where fitting gives an empty size, the natural size stands.
    if (image->size() != QSize(105, 105)) {
        const QSize fitted = FitPictureSize(natural, image->width(), image->height());
        if (!fitted.isEmpty())
            drawn = fitted;
    }
    image->SetResource(name, drawn);
    return true;
}

bool LoadImageFile(TCardImage *image, const QString &path)
{
    if (!image)
        return false;
    const QImage picture = ReadUntrustedPicture(path);
    if (picture.isNull())
        return false;
    image->SetImage(picture, true);
    return true;
}
