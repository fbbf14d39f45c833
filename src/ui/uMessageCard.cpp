/*
 * Builds and runs the modal message card, and computes its geometry apart from the widgets.
 * ShowCard puts the texts and the owner's work area into a TCardLayoutInput, LayoutCard turns that
 * into pixel positions through a TCardMeasurer, and the widgets are placed from the result. Event
 * filters owned by the card window handle Enter, Esc and the wheel. The live TCardEndsWhen scopes
 * form a stack headed by gCardEnd, and the innermost one can end a card through a timer started
 * before the card runs.
 */
#include "uMessageCard.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardText.h"
#include "uCardTracking.h"
#include "uCardWidgets.h"
#include "uFonts.h"

#include <QApplication>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

// --- TBrandDlgKeys -------------------------------------------------------------------------------

TBrandDlgKeys::TBrandDlgKeys(QDialog *window, TMode mode)
    : QObject(window)
    , FWindow(window)
    , FMode(mode)
{
    // Installed on the application so the window sees its keys before any of its controls does.
    qApp->installEventFilter(this);
}

bool TBrandDlgKeys::eventFilter(QObject *watched, QEvent *event)
{
    // An application filter also sees events of objects that are not widgets, such as the window
    // object Qt gives a key to first. Those are passed over, and the cast below is valid only
    // after this test.
    if (event->type() != QEvent::KeyPress || !FWindow || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget *>(watched)->window() != FWindow)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool esc = key->key() == Qt::Key_Escape;
    if (esc) {
        // The window ends with 2 whatever results its buttons carry, so a caller has to expect
        // Cancel even when no button returns it.
        FWindow->done(CardResult::Cancel);
        return true;
    }
    if (enter && FMode == TMode::KeyDown) {
        // The button with the focus ring is the one Enter presses; 1 only when no button has it.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // A key goes to the focused widget first, so watched is the control with the focus. A
        // checkable button, such as a check box, is not pressed by Enter: it falls through to
        // done(Ok), as does a disabled button.
        if (button && !button->isCheckable() && button->isEnabled() && button->isVisible()) {
            button->click();
            return true;
        }
        FWindow->done(CardResult::Ok);
        return true;
    }
    return false;
}

// --- TBrandCardWheel -----------------------------------------------------------------------------

TBrandCardWheel::TBrandCardWheel(QWidget *window, QAbstractScrollArea *box)
    : QObject(window)
    , FWindow(window)
    , FBox(box)
{
    qApp->installEventFilter(this);
}

bool TBrandCardWheel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !FWindow || !FBox || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget *>(watched)->window() != FWindow)
        return false;
    QScrollBar *bar = FBox->verticalScrollBar();
    if (!bar || !bar->isVisible() || bar->maximum() <= 0)
        return false;
    // Qt reports 120 for one notch of an ordinary wheel, positive when it turns away from the
    // user, hence the subtraction: with the single step of 20 from BuildDetails, +120 moves the
    // bar from 100 to 40. setValue keeps the result in range, and returning true stops the scroll
    // area from scrolling as well.
    const int notches = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
    bar->setValue(bar->value() - notches * 3 * bar->singleStep());
    return true;
}

// --- Measuring and layout ------------------------------------------------------------------------

int TCardMeasurer::Drawn(const QString &text, int fontHeight, bool bold, int width) const
{
    return DrawnHeight(text, fontHeight, bold, width);
}

int TCardMeasurer::Smooth(const QString &text, int fontHeight, bool bold, int width) const
{
    return SmoothHeight(text, fontHeight, bold, width);
}

int TCardMeasurer::Html(const QString &html, int fontHeight, int width) const
{
    return HtmlTextHeight(html, fontHeight, width);
}

int TCardMeasurer::TextWidth(const QString &text, int fontHeight, bool bold) const
{
    return CardTextWidth(text, fontHeight, bold);
}

// Counts lines in two ways and takes the larger: the br tags plus one, and the measured height
// over the height of one line, which also catches items that wrap. With three tags, a line height
// of 18 and a total of 108 the counts are 4 and 6, giving max(6 * 23, 108) = 138.
int CardListHeight(const QString &details, const QString &plain, int width, const TCardMeasurer &measure)
{
    int lines = 1 + int(details.count(QLatin1String("<br>"), Qt::CaseInsensitive));
    const int lineHeight = std::max(1, measure.Smooth(QStringLiteral("Hg"), -14, false, 1000));
    const int total = measure.Smooth(plain, -14, false, width);
    const int measuredLines = int(std::lround(double(total) / lineHeight));
    if (measuredLines > lines)
        lines = measuredLines;
    return std::max(lines * 23, total);
}

namespace {

// One pass over a given body text, touching no widget. Down the card come the header (96), 20, the
// body B, 14, the box X, 20, and 62 for the buttons with the space under them. The fixed parts
// make the 212 tested below, so a change to one distance must also reach that constant, ButtonTop
// and the positions in BuildDetails and ShowCard.
TCardLayout LayoutPass(const TCardLayoutInput &input, const QString &body, const TCardMeasurer &measure)
{
    TCardLayout out;
    out.Body = body;
    out.ClientWidth = input.HasThird ? 760 : 700;
    // The text column starts at CardTextLeft, 224, and stops 28 short of the right edge: W is 448
    // on a 700 card and 508 on a 760 one.
    const int W = out.ClientWidth - 252;
    out.TextWidth = W;

    // Body.
    out.BodyRich = ContainsNoCase(body, QStringLiteral("<b>"));
    int B = 0;
    if (out.BodyRich)
        B = std::max(measure.Drawn(body, -13, false, int(std::lround(W * 0.72))), measure.Html(body, -13, W) + 6);
    else
        B = std::max(measure.Smooth(body, -13, false, W) + 18, measure.Drawn(body, -13, false, W));
    // Stored before the caps below, because LayoutCard compares it with BodyHeight to learn
    // whether the body was clipped.
    out.MeasuredBodyHeight = B;
    if (B > input.WorkAreaHeight - 260)
        B = input.WorkAreaHeight - 260;

    // Details.
    const QString &details = input.Details;
    out.HasDetails = !details.isEmpty();
    int X = 0;
    if (out.HasDetails) {
        out.DetailsRich = ContainsNoCase(details, QStringLiteral("<br>")) || ContainsNoCase(details, QStringLiteral("<font"));
        out.DetailsList = out.DetailsRich && details.startsWith(QLatin1String(CardListMarker), Qt::CaseInsensitive);
        out.DetailsPlain = out.DetailsRich ? CardRichToPlain(details) : details;
        const QString &plain = out.DetailsPlain;
        int D = std::max(measure.Drawn(plain, -14, true, W - 58), measure.Smooth(plain, -14, true, W - 28) + 6);
        if (out.DetailsList)
            D = CardListHeight(details, plain, W - 52, measure) + 8;
        if (out.DetailsRich) {
            // The HTML height replaces the estimate outright for a list, but for other rich
            // details it can only raise it. A height of 0 leaves the list estimate in place.
            const int J = measure.Html(details, -14, W - 28);
            if (J > 0 && out.DetailsList)
                D = J + 6;
            else if (J + 6 > D)
                D = J + 6;
        }
        out.DetailsHeight = D;
        X = D + 24;
    }

    // Fit the work area.
    const int A = input.WorkAreaHeight - input.CaptionHeight - 2 * input.FrameHeight - 24;
    // The body gives way first, leaving the box up to 140 pixels. With a work area of 700, a
    // caption of 30 and frame edges of 4, A is 638; a body of 300 and a box of 500 need 140 + 300
    // + 212 = 652, so B becomes 286. A remainder under 60 is not used.
    if (out.HasDetails && std::min(X, 140) + B + 212 > A) {
        const int N = A - std::min(X, 140) - 212;
        if (N >= 60)
            B = N;
    }
    // What still does not fit scrolls. The content is measured again because the bar takes S
    // pixels of the column and can add line breaks, which would make the first height too small.
    // In the example above X becomes max(140, 638 - 286 - 212) = 140.
    if (out.HasDetails && X + B + 212 > A) {
        const QString &plain = out.DetailsPlain;
        const int S = input.ScrollBarWidth;
        int C = measure.Smooth(plain, -14, true, W - 28 - S) + 14;
        if (out.DetailsList)
            C = CardListHeight(details, plain, W - 52 - S, measure) + 14;
        else if (out.DetailsRich)
            C = std::max(C, measure.Drawn(plain, -14, true, W - 58 - S));
        if (out.DetailsRich) {
            const int K = measure.Html(details, -14, W - 28 - S);
            if (K > 0 && out.DetailsList)
                C = K + 14;
            else if (K + 14 > C)
                C = K + 14;
        }
        out.DetailsScroll = true;
        out.ScrollContentHeight = C;
        X = std::max(140, A - B - 212);
    }
    out.BodyHeight = B;
    out.BoxHeight = X;
    out.ButtonTop = out.HasDetails ? B + X + 54 : B + 40;
    out.ClientHeight = CardHeaderHeight + std::max(out.ButtonTop + 62, 202);
    // The 170-pixel picture is centred in the body panel with at least 16 above it; the 202 in the
    // line before is the picture plus both margins.
    out.PictureTop = std::max(16, (out.ClientHeight - CardHeaderHeight - 170) / 2);
    return out;
}

} // namespace

// Lays the card out once and, when a plain body was clipped and holds double line breaks, again
// with those made single. The second result is returned even if still clipped. The shortened text
// travels in the layout's Body, so the caller must show that one, or the text would not match its
// measured height.
TCardLayout LayoutCard(const TCardLayoutInput &input, const TCardMeasurer &measure)
{
    TCardLayout first = LayoutPass(input, input.Body, measure);
    const QString blank = QStringLiteral("\r\n\r\n");
    const bool clipped = first.BodyHeight < first.MeasuredBodyHeight;
    if (!clipped || !input.Body.contains(blank) || ContainsNoCase(input.Body, QStringLiteral("<b>")))
        return first;
    QString collapsed = input.Body;
    collapsed.replace(blank, QStringLiteral("\r\n"));
    TCardLayout second = LayoutPass(input, collapsed, measure);
    second.Passes = 2;
    return second;
}

// Without a third caption the places are fixed: on a 700 card Left spans 224 to 440 and Right 456
// to 672. With one, widths follow the captions and are set from the right edge inwards: on a 760
// card, captions of 100 (third) and 90 (right) give widths of 160 and 138 and left edges of 572
// and 422.
TCardButtonsLayout LayoutCardButtons(int clientWidth, int top, const QString &leftCaption,
                                     const QString &rightCaption, const QString &thirdCaption,
                                     const std::function<int(const QString &)> &captionWidth)
{
    TCardButtonsLayout out;
    const bool hasLeft = !leftCaption.isEmpty();
    if (hasLeft)
        out.Left = QRect(CardTextLeft, top, CardButtonWidth, 42);
    out.Right = QRect(clientWidth - 244, top, CardButtonWidth, 42);
    if (thirdCaption.isEmpty())
        return out;
    const int V = std::max(captionWidth(thirdCaption) + 48, 160);
    out.Third = QRect(clientWidth - 28 - V, top, V, 42);
    const int rightWidth = std::max(captionWidth(rightCaption) + 48, 120);
    out.Right = QRect(out.Third.left() - 12 - rightWidth, top, rightWidth, 42);
    out.RightSecondary = true;
    if (hasLeft) {
        int leftWidth = std::max(captionWidth(leftCaption) + 48, 120);
        // Left gets at most what the other two leave, in the example above 422 - 12 - 224 = 186.
        // The max with 0 below prevents a negative width when long captions use up the row.
        leftWidth = std::min(leftWidth, out.Right.left() - 12 - CardTextLeft);
        out.Left = QRect(CardTextLeft, top, std::max(0, leftWidth), 42);
    }
    return out;
}

// --- ShowCard ------------------------------------------------------------------------------------

namespace {

// Serves both the style sheet and the layout's ScrollBarWidth. The two must agree, or the details
// would be measured for another column than the one they are shown in.
constexpr int SlimScrollBar = 10;

void StyleDetailsScroll(QScrollArea *box)
{
    box->setStyleSheet(QStringLiteral(
        "QScrollArea { background: " TAVREL_HEX_DETAILS_FILL "; border: none; }"
        "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
        "QScrollBar::handle:vertical { background: " TAVREL_HEX_DETAILS_BORDER "; border-radius: 4px; min-height: 24px; margin: 0 2px; }"
        "QScrollBar::handle:vertical:hover { background: " TAVREL_HEX_DETAILS_SCROLL_HOVER "; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                           .arg(SlimScrollBar));
}

int TitleBarHeight()
{
    const int metric = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return metric > 0 ? metric : 30;
}

// Centres on the whole monitor and turns to the work area only when the card's top or bottom would
// lie outside it. On a monitor 1080 high with a work area covering the top 1040, a card of 1030
// would span 25 to 1055, so it is centred in the work area instead.
void PlaceCard(QWidget *window, const QRect &workArea)
{
    QScreen *screen = QGuiApplication::screenAt(workArea.center());
    const QRect monitor = screen ? screen->geometry() : workArea;
    const QSize size = window->frameGeometry().size();
    const int top = (monitor.height() - size.height()) / 2 + monitor.top();
    const int left = (monitor.width() - size.width()) / 2 + monitor.left();
    const bool outside = top < workArea.top() || top + size.height() > workArea.top() + workArea.height();
    if (outside) {
        CenterFormIn(window, workArea);
        return;
    }
    window->move(left, top);
}

void BuildDetails(QWidget *body, const TCardLayout &layout, const QString &details, TCardWindow *window)
{
    const int W = layout.TextWidth;
    const int X = layout.BoxHeight;
    auto *box = new TCardPanel(body);
    box->setObjectName(QStringLiteral("CardDetails"));
    box->setGeometry(CardTextLeft, layout.BodyHeight + 34, W, X);
    box->SetFill(CardColors::DetailsFill);
    box->SetBorder(CardColors::DetailsBorder);
    box->SetRounding(10);

    if (layout.DetailsScroll) {
        auto *scroll = new QScrollArea(box);
        scroll->setObjectName(QStringLiteral("CardDetailsScroll"));
        scroll->setGeometry(14, 11, W - 20, X - 22);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->verticalScrollBar()->setSingleStep(20);
        scroll->verticalScrollBar()->setTracking(true);
        StyleDetailsScroll(scroll);
        // Created without a parent, since setWidget below hands it to the scroll area, which then
        // owns it. Its width, W - 28 less the bar, is the one LayoutPass gave the HTML measure.
        auto *inner = new QWidget;
        inner->setAutoFillBackground(true);
        QPalette pal = inner->palette();
        pal.setColor(QPalette::Window, CardColors::DetailsFill);
        inner->setPalette(pal);
        inner->setFixedSize(W - 28 - SlimScrollBar, layout.ScrollContentHeight);
        if (layout.DetailsRich) {
            auto *html = new TCardPanel(inner);
            html->setGeometry(0, 0, inner->width(), inner->height());
            html->SetHtml(details, -14, CardColors::Text, 0);
        } else {
            SetupCardLabel(new TCardLabel(inner), inner, 0, 0, inner->width(), inner->height(),
                           layout.DetailsPlain, -14, CardColors::Text, true, true, 0);
        }
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(inner);
        new TBrandCardWheel(window, scroll);
        return;
    }
    if (layout.DetailsRich) {
        auto *html = new TCardPanel(box);
        html->setGeometry(14, 11, W - 28, X - 22);
        html->SetHtml(details, -14, CardColors::Text, 3);
        return;
    }
    SetupCardLabel(new TCardLabel(box), box, 14, 0, W - 28, X, layout.DetailsPlain, -14, CardColors::Text, true,
                   true, 3);
}

} // namespace

namespace {

TCardEndsWhen *gCardEnd = nullptr;

// The card ends with the innermost scope's result once its condition holds.
void EndWhenDone(QDialog *window)
{
    if (!gCardEnd)
        return;
    // The timer is a child of the card and goes with it. The scope is captured now, so one opened
    // later, while this card shows, does not take the card over.
    auto *timer = new QTimer(window);
    timer->setInterval(200);
    // The scope outlives the card: the card is shown and closed inside it.
    QObject::connect(timer, &QTimer::timeout, window, [window, end = gCardEnd] {
        // The visibility test leaves alone a card not yet shown and one already closed, since
        // done() hides it and the timer can tick again before the deletion. Over is tested before
        // the call because calling an empty std::function throws.
        if (window->isVisible() && end->Over && end->Over()) {
            end->Ended = true;
            window->done(end->Result);
        }
    });
    timer->start();
}

} // namespace

// Outer takes the old head in the initialiser list, before the body makes this scope the new one.
// The destructor simply puts Outer back, so scopes have to end in the reverse order of their
// creation, as locals do.
TCardEndsWhen::TCardEndsWhen(std::function<bool()> over, int result) : Over(std::move(over)), Result(result), Outer(gCardEnd)
{
    gCardEnd = this;
}

TCardEndsWhen::~TCardEndsWhen() { gCardEnd = Outer; }

int ShowCard(const QString &title, const QString &subtitle, const QString &body, const QString &leftCaption,
             const QString &rightCaption, int leftResult, int rightResult, const QColor &accent,
             const QString &icon, const QString &details, QWidget *owner, const QString &cardKey,
             const QString &thirdCaption, int thirdResult, bool leftFocused)
{
    QuietFocusHelpers();
    // Held in a QPointer because a parent destroyed while the card runs takes the card with it;
    // the pointer then turns null and the delete at the end does nothing.
    QPointer<TCardWindow> window = new TCardWindow(owner);
    window->setObjectName(QStringLiteral("MessageCard"));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags | Qt::WindowStaysOnTopHint);
    new TFrontShowFix(window);
    ParentToTopForm(window);
    if (CardsOverOwnWindowsOnly())
        KeepCardOverOwnWindows(window, owner);
    const QRect workArea = OwnerWorkArea(owner);

    TCardLayoutInput input;
    input.Body = body;
    input.Details = details;
    input.HasThird = !thirdCaption.isEmpty();
    input.WorkAreaHeight = workArea.height();
    input.CaptionHeight = TitleBarHeight();
    input.FrameHeight = 4;
    input.ScrollBarWidth = SlimScrollBar;
    const TCardMeasurer measurer;
    const TCardLayout layout = LayoutCard(input, measurer);
    const int CW = layout.ClientWidth;
    window->setFixedSize(CW, layout.ClientHeight);

    BuildCardHeader(window, CW, title, subtitle);
    auto *panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("CardBody"));
    // ButtonTop, PictureTop and the details box are counted from the top of this panel, so the
    // header's height is added here once.
    panel->setGeometry(0, CardHeaderHeight, CW, layout.ClientHeight - CardHeaderHeight);
    window->SetBody(panel);

    auto *picture = new TCardImage(panel);
    picture->setObjectName(QStringLiteral("CardPicture"));
    picture->setGeometry(28, layout.PictureTop, 170, 170);
    // A caller's unknown picture name must not cost the user the message: the information
    // picture stands in for it.
    if (!LoadPngResource(picture, icon))
        LoadPngResource(picture, QStringLiteral("TVINFO"));

    const int W = layout.TextWidth;
    if (layout.BodyRich) {
        auto *rich = new TCardPanel(panel);
        rich->setObjectName(QStringLiteral("CardText"));
        rich->setGeometry(CardTextLeft, 20, W, layout.BodyHeight);
        rich->SetHtml(layout.Body, -13, CardColors::Text, 0);
    } else {
        auto *label = SetupCardLabel(new TCardLabel(panel), panel, CardTextLeft, 20, W, layout.BodyHeight,
                                     layout.Body, -13, CardColors::Text, false, true, 0);
        label->setObjectName(QStringLiteral("CardText"));
    }
    if (layout.HasDetails)
        BuildDetails(panel, layout, details, window);

    const TCardButtonsLayout buttons = LayoutCardButtons(CW, layout.ButtonTop, leftCaption, rightCaption, thirdCaption,
                                                         [&measurer](const QString &caption) {
                                                             return measurer.TextWidth(caption, -15, true);
                                                         });
    TCardButton *left = nullptr;
    TCardButton *third = nullptr;
    if (!leftCaption.isEmpty()) {
        left = SetupCardButton(new TCardButton, panel, buttons.Left.left(), buttons.Left.top(), buttons.Left.width(),
                               42, leftCaption, CardColors::SecondaryButton, accent);
        left->SetModalResult(leftResult);
        left->setObjectName(QStringLiteral("CardLeftButton"));
    }
    auto *right = SetupCardButton(new TCardButton, panel, buttons.Right.left(), buttons.Right.top(),
                                  buttons.Right.width(), 42, rightCaption, CardColors::Brand, Qt::white);
    right->SetModalResult(rightResult);
    right->setObjectName(QStringLiteral("CardRightButton"));
    if (!thirdCaption.isEmpty()) {
        third = SetupCardButton(new TCardButton, panel, buttons.Third.left(), buttons.Third.top(),
                                buttons.Third.width(), 42, thirdCaption, CardColors::Brand, Qt::white);
        third->SetModalResult(thirdResult);
        third->setObjectName(QStringLiteral("CardThirdButton"));
        StyleCardButton(right, CardColors::SecondaryButton, CardColors::Text, -15);
    }
    // The focus decides what Enter answers, since TBrandDlgKeys clicks the focused button.
    // leftFocused has no effect without a left caption.
    QWidget *focus = third ? third : right;
    if (leftFocused && left)
        focus = left;
    focus->setFocus(Qt::OtherFocusReason);

    window->adjustSize();
    window->setFixedSize(CW, layout.ClientHeight);
    // The size has to be final by now, because PlaceCard centres by the window's frame size.
    PlaceCard(window, workArea);
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);

    QStringList offered{leftCaption, rightCaption};
    if (third)
        offered << thirdCaption;
    QObject *card = ActCardShown(window, cardKey, title, icon, offered);
    ActHookCardButton(card, left);
    ActHookCardButton(card, right);
    ActHookCardButton(card, third);

    // Has to come before ExecCard, which hands back the result only when the card has ended.
    EndWhenDone(window);
    const int result = ExecCard(window, cardKey, title);
    ActCardClosed(card, CardChosenCaption(result, leftCaption, leftResult, rightCaption, rightResult,
                                          thirdCaption, thirdResult));
    delete window.data();
    return result;
}
