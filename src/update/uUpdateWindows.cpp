/*
 * Builds and runs the update's windows: the offer with its release notes, the download progress
 * window, the up-to-date card and the ten-second restart countdown. The offer and the up-to-date
 * card are local windows that live for one modal run. The progress window is held in gUpdating,
 * and the restart card takes that same window over, replacing its contents and filtering its
 * events. ShowRestartCard builds the window if there is none, lets the card run to its end and
 * then closes the window. Pointers to the running parts are kept at file level so that other code
 * can reach them.
 */
#include "uUpdateWindows.h"

#include "uReleaseNotes.h"

#include "activity/uActivity.h"
#include "bridge/uMainThreadWait.h"
#include "data/uDataHooks.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

const QColor kGreen{0x1E, 0x8E, 0x3E};
const QColor kTrack{0xE4, 0xE9, 0xF3};

// Being QPointers, these two turn null when their widget is deleted, so the accessors below never
// hand out a dangling pointer.
QPointer<TUpdatingWindow> gUpdating;
QPointer<QScrollArea> gNotesBox;
// A plain pointer to a card on ShowRestartCard's stack. Run sets and clears it, and the destructor
// clears it when an exception cuts Run short.
TRestartCard *gRestartCard = nullptr;

void HideSplashWhenVisible()
{
    if (DataHooks().HideSplash)
        DataHooks().HideSplash();
}

// Scrolls the notes box by a third of the wheel's turn wherever the wheel turns over the offer.
class TWheelSink : public QObject
{
public:
    TWheelSink(QWidget *window, QScrollArea *box) : QObject(window), FWindow(window), Box(box)
    {
        // Filtering the application catches wheel events sent to the offer's labels, buttons and
        // picture as well, which a filter on the box alone would miss. The sink is a child of the
        // window and goes with it.
        qApp->installEventFilter(this);
    }
    ~TWheelSink() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Wheel events in other windows pass through untouched.
        if (!widget || widget->window() != FWindow)
            return false;
        OnWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        // Swallowing the event keeps the scroll area from scrolling a second time for the same
        // turn.
        return true;
    }

private:
    void OnWheel(int delta)
    {
        QScrollBar *bar = Box->verticalScrollBar();
        // A usual wheel notch of 120 moves the notes by 40 pixels; turning away from the user
        // gives a positive delta and so scrolls up. The scroll bar itself limits the value to its
        // range.
        bar->setValue(bar->value() - delta / 3);
    }

    QWidget *FWindow;
    QScrollArea *Box;
};

QLabel *NoteLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color, int left, int y,
                  int width)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text shows any markup in the release notes as written instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // The label wraps at the given width, so its height depends on it. The taller of that height
    // and the size hint is used, and callers read it back from the label to place the next line.
    const int height = label->heightForWidth(width);
    label->setGeometry(left, y, width, std::max(height, label->sizeHint().height()));
    return label;
}

// The notes drawn into a panel of the box's width; the panel's height follows them.
QWidget *BuildNotesPanel(const QString &whatsNew, int width)
{
    auto *panel = new QWidget;
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    // The running top edge of the next line. A heading 24 pixels high placed at 4 moves it to 4 +
    // 24 + 8 = 36.
    int y = 4;
    for (const TNoteLine &line : ParseReleaseNotes(whatsNew)) {
        switch (line.Kind) {
        case TNoteKind::Space:
            y += 10;
            break;
        case TNoteKind::Heading:
            y += NoteLabel(panel, line.Text, UiFont(16, true), CardColors::Brand, 0, y, width)->height() + 8;
            break;
        case TNoteKind::Bullet:
            // The indent of 6 is taken off the width too, so bullets end at the same right edge as
            // plain text: 6 + 298 = 304.
            y += NoteLabel(panel, QStringLiteral("\u2022  ") + line.Text, UiFont(13), CardColors::CaptionText, 6, y, width - 6)->height() + 6;
            break;
        case TNoteKind::Text:
            y += NoteLabel(panel, line.Text, UiFont(13), CardColors::CaptionText, 0, y, width)->height() + 6;
            break;
        }
    }
    // The panel has no layout, so it must be given its size here; the scroll area takes its scroll
    // range from that size.
    panel->resize(width, y + 8);
    return panel;
}

TCardButton *Button(QWidget *parent, int left, int top, int width, const QString &caption, bool primary,
                    std::function<void()> onClick)
{
    auto *button = SetupCardButton(new TCardButton(parent), parent, left, top, width, 40, caption,
                                   primary ? CardColors::Brand : CardColors::SecondaryButton,
                                   primary ? QColor(Qt::white) : CardColors::Text, std::move(onClick));
    SetHandCursor(button);
    return button;
}

TCardImage *Picture(QWidget *parent, const QString &name, QRect box)
{
    auto *image = new TCardImage(parent);
    image->setGeometry(box);
    image->SetResource(name, box.size());
    return image;
}

} // namespace

// --- the offer -------------------------------------------------------------------------------------

int ShowUpdateOffer(const TUpdateInfo &info)
{
    HideSplashWhenVisible();
    // Owns the whole offer: body, notes box and wheel sink are its descendants and are deleted
    // when the function returns.
    auto window = std::make_unique<TCardWindow>();
    window->setWindowTitle(QStringLiteral("  Tavrel update"));
    window->setFixedSize(720, 560);
    BuildCardHeader(window.get(), 720, QStringLiteral("A new version of Tavrel is ready"),
                    QStringLiteral("Version ") + info.Version + QStringLiteral(", here's what's new."));
    auto *body = new TCardPanel(window.get());
    body->SetFill(Qt::white);
    body->setGeometry(0, 96, 720, 464);
    window->SetBody(body);
    Picture(body, QStringLiteral("TVUPDATEBOT"), QRect(372, 20, 320, 320));

    SetupCardLabel(new TCardLabel(body), body, 24, 16, 304, 24, QStringLiteral("What's new"), 16, CardColors::Text, true,
                   false, 0);
    auto *box = new QScrollArea(body);
    box->setGeometry(24, 46, 320, 318);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel is 16 pixels narrower than the 320 wide box, which leaves room for the vertical
    // scroll bar without a horizontal one being needed.
    box->setWidget(BuildNotesPanel(info.WhatsNew, 304));
    gNotesBox = box;
    new TWheelSink(window.get(), box);

    const QString note = info.Mandatory
                             ? QStringLiteral("This is a required update, Tavrel will update before continuing.")
                             : QStringLiteral("Tavrel closes and opens again by itself, in under a minute.");
    SetupCardLabel(new TCardLabel(body), body, 24, 374, 672, 20, note, 13, info.Mandatory ? CardColors::Danger : CardColors::Secondary, false, true, 0);
    TCardWindow *dialog = window.get();
    // The dialog's result is the answer: 1 for updating, 2 for the second button. The captured
    // pointer stays good because the button is a descendant of that window.
    Button(body, 24, 406, 160, QStringLiteral("Update now"), true, [dialog] { dialog->done(1); });
    Button(body, 196, 406, 120, info.Mandatory ? QStringLiteral("Exit") : QStringLiteral("Later"), false,
           [dialog] { dialog->done(2); });
    PrepareCardForm(dialog);
    CenterFormIn(dialog, OwnerWorkArea(nullptr));
    const int result = ExecCard(dialog, QString::fromLatin1(kUpdateOfferKey), QStringLiteral("A new version of Tavrel is ready"));
    gNotesBox = nullptr;
    // Whatever else ends the dialog counts as 2. "Exit" and "Later" give the same answer, so a
    // caller that must tell them apart has to look at info.Mandatory.
    return result == 1 ? 1 : 2;
}

QScrollArea *UpdateOfferNotesBox()
{
    return gNotesBox.data();
}

// --- the updating window ----------------------------------------------------------------------------

TUpdatingWindow::TUpdatingWindow()
{
    setWindowTitle(QStringLiteral("  Tavrel update"));
    Header = BuildCardHeader(this, 600, QStringLiteral("Updating Tavrel"),
                             QStringLiteral("A fresh version is on its way, and it only takes a moment."));
    Panel = new TCardPanel(this);
    Panel->SetFill(Qt::white);
    SetBody(Panel);
    // The leading :: is needed because the member named Picture hides the function of that name
    // here.
    Picture = ::Picture(Panel, QStringLiteral("TVUPDATE"), QRect(384, 10, 200, 200));
    Status = SetupCardLabel(new TCardLabel(Panel), Panel, 24, 24, 344, 24, QStringLiteral("Downloading Tavrel..."), 15,
                            CardColors::Text, true, false, 0);
    Bar = new QProgressBar(Panel);
    Bar->setRange(0, 100);
    Bar->setValue(0);
    Bar->setTextVisible(false);
    Bar->setGeometry(24, 60, 344, 14);
    const QString first = QStringLiteral("When the download finishes, Tavrel closes and opens again by itself, on the new version.");
    // Measures the wrapped text before its label is made, because the second note and the window
    // height depend on it. The 1000 is only a generous limit for the height.
    const int firstHeight =
        QFontMetrics(UiFont(13)).boundingRect(QRect(0, 0, 344, 1000), Qt::TextWordWrap, first).height();
    Note = SetupCardLabel(new TCardLabel(Panel), Panel, 24, 92, 344, firstHeight, first, 13, CardColors::Secondary, false, true, 0);
    Note2 = SetupCardLabel(new TCardLabel(Panel), Panel, 24, 92 + firstHeight + 6, 344, 20,
                           QStringLiteral("There is nothing to click."), 13, CardColors::Secondary, false, false, 0);
    // The second note starts 6 below the first, is 20 high and has 16 left under it. A first note
    // of 34 gives 92 + 34 + 6 + 20 + 16 = 168, so the minimum of 220 applies; the body grows only
    // when that note is higher than 86.
    const int bodyHeight = std::max(220, 92 + firstHeight + 6 + 20 + 16);
    Panel->setGeometry(0, 96, 600, bodyHeight);
    setFixedSize(600, std::max(316, 96 + bodyHeight));
    PrepareCardForm(this);
}

void TUpdatingWindow::SetStatus(const QString &text)
{
    Status->SetCaption(text);
}

void TUpdatingWindow::SetPercent(int percent)
{
    // Out-of-range values are pulled to the nearest end, as QProgressBar ignores a value outside
    // its range.
    Bar->setValue(std::clamp(percent, 0, 100));
}

void TUpdatingWindow::closeEvent(QCloseEvent *event)
{
    // The window goes when the update is done with it, not at the user's click.
    event->ignore();
}

TUpdatingWindow *BuildUpdatingWindow()
{
    // Keeps at most one updating window: an earlier one is deleted first, so pointers to it must
    // not be used after this call. The new window is returned hidden.
    CloseUpdatingWindow();
    gUpdating = new TUpdatingWindow();
    CenterFormIn(gUpdating, OwnerWorkArea(nullptr));
    return gUpdating;
}

TUpdatingWindow *UpdatingWindow()
{
    return gUpdating.data();
}

void CloseUpdatingWindow()
{
    if (gUpdating) {
        gUpdating->hide();
        // Deleted outright, because closeEvent refuses to close. Children go with the window, so
        // no restart card living on a stack may still be attached to it at this point.
        delete gUpdating.data();
    }
    gUpdating = nullptr;
}

// --- the up-to-date card ------------------------------------------------------------------------------

void ShowUpToDateCard(const QString &version)
{
    // Works like the offer, but has a single button and its result is dropped, since there is
    // nothing to choose.
    auto window = std::make_unique<TCardWindow>();
    window->setWindowTitle(QStringLiteral("  Tavrel"));
    window->setFixedSize(660, 380);
    BuildCardHeader(window.get(), 660, QStringLiteral("You're all set"),
                    QStringLiteral("Tavrel checked for updates, you have the latest version."));
    auto *body = new TCardPanel(window.get());
    body->SetFill(Qt::white);
    body->setGeometry(0, 96, 660, 284);
    window->SetBody(body);
    Picture(body, QStringLiteral("TVUPTODATE"), QRect(456, 24, 180, 180));
    SetupCardLabel(new TCardLabel(body), body, 28, 28, 410, 34, QStringLiteral("\u2713  You're up to date"), 24, kGreen,
                   true, false, 0);
    SetupCardLabel(new TCardLabel(body), body, 28, 74, 410, 60,
                   QStringLiteral("You're running Tavrel ") + version +
                       QStringLiteral(", the newest release. There's nothing to install right now."),
                   14, CardColors::Text, false, true, 0);
    SetupCardLabel(new TCardLabel(body), body, 28, 142, 410, 40,
                   QStringLiteral("We'll let you know here the moment a new version is available."), 13, CardColors::Secondary, false,
                   true, 0);
    TCardWindow *dialog = window.get();
    Button(body, 28, 210, 170, QStringLiteral("Great, thanks"), true, [dialog] { dialog->done(1); });
    PrepareCardForm(dialog);
    CenterFormIn(dialog, OwnerWorkArea(nullptr));
    ExecCard(dialog, QString::fromLatin1(kUpToDateKey), QStringLiteral("You're all set"));
}

// --- the count ring -------------------------------------------------------------------------------------

TCountRing::TCountRing(QWidget *parent) : QWidget(parent)
{
    // Tells Qt not to clear the background first; paintEvent must therefore cover the whole
    // widget, which its white frame does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCountRing::SetState(const QString &number, double fraction)
{
    // Skips a repaint when the number is the same and the arc would move by less than 0.002 of a
    // turn, about 0.7 degrees. A 50 ms step of the ten seconds is 0.005 and gets through.
    if (std::abs(fraction - FFrac) < 0.002 && number == FNum)
        return;
    FFrac = fraction;
    FNum = number;
    update();
}

void TCountRing::paintEvent(QPaintEvent *)
{
    // Drawn into an image first and copied over in one go, so no half-drawn ring shows. The image
    // has the screen's real pixel count, and its ratio keeps the coordinates below in logical
    // pixels.
    QImage frame(size() * devicePixelRatioF(), QImage::Format_RGB32);
    frame.setDevicePixelRatio(devicePixelRatioF());
    frame.fill(Qt::white);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The pen is 5 wide and centred on this outline, so 2.5 is added to the margin of 3. With a
    // side of 76 the outline is 65 wide from 5.5, and the stroke reaches from 3 to 73.
    const QRectF ring(3 + 2.5, 3 + 2.5, side - 6 - 5, side - 6 - 5);
    p.setPen(QPen(kTrack, 5));
    p.drawEllipse(ring);
    // At practically zero no arc is drawn, which leaves the plain track.
    if (FFrac > 0.001) {
        QPen arc(CardColors::Brand, 5);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
        // starts at the top and the minus sign runs clockwise: a fraction of 0.25 gives -1440, a
        // quarter turn.
        p.drawArc(ring, 90 * 16, -int(std::lround(FFrac * 360 * 16)));
    }
    p.setPen(CardColors::Brand);
    p.setFont(UiSemiboldFont(26));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, FNum);
    p.end();
    QPainter(this).drawImage(0, 0, frame);
}

// --- the restart card -------------------------------------------------------------------------------------

TRestartCard::TRestartCard(TUpdatingWindow *window, const QString &version)
    : QObject(window), F(window), FVersion(version)
{
    Build();
}

TRestartCard::~TRestartCard()
{
    // Compared first, so that a card that is not the registered one leaves the pointer alone.
    if (gRestartCard == this)
        gRestartCard = nullptr;
    if (F)
        F->removeEventFilter(this);
}

QString TRestartCard::SecondsLine(int seconds)
{
    return QStringLiteral("Tavrel will close and open again in %1 %2.")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

void TRestartCard::Build()
{
    // Painting is held until the rebuild is finished, so the change from progress window to
    // countdown appears at once.
    F->setUpdatesEnabled(false);
    delete F->Header;
    F->Header = BuildCardHeader(F, 600, QStringLiteral("Tavrel is ready to update"),
                                QStringLiteral("The new version is downloaded and checked."));
    F->Header->show();
    // Hidden and not deleted, so SetStatus and SetPercent still have their widgets to work on.
    for (QWidget *part : {static_cast<QWidget *>(F->Bar), static_cast<QWidget *>(F->Status),
                          static_cast<QWidget *>(F->Note), static_cast<QWidget *>(F->Note2)})
        part->hide();
    QWidget *panel = F->Panel;
    Ring = new TCountRing(panel);
    Ring->setGeometry(24, 24, 76, 76);
    Ring->SetState(QStringLiteral("10"), 1.0);
    // The text column starts at 120, right of the ring, and is 256 wide, which ends it 8 pixels
    // before the picture at 384.
    const int column = 24 + 76 + 20;
    const int width = 384 - column - 8;
    Line = SetupCardLabel(new TCardLabel(panel), panel, column, 22, width, 44, SecondsLine(FSecs), 15, CardColors::Text,
                          true, true, 0);
    VerLbl = SetupCardLabel(new TCardLabel(panel), panel, column, 70, width, 20,
                            QStringLiteral("It opens with version ") + FVersion + QStringLiteral("."), 13,
                            CardColors::Text, false, false, 0);
    Note = SetupCardLabel(new TCardLabel(panel), panel, column, 96, width, 20,
                          QStringLiteral("You do not need to do anything."), 13, CardColors::Secondary, false, false, 0);
    Note2 = SetupCardLabel(new TCardLabel(panel), panel, column, 118, width, 20,
                           QStringLiteral("To do it now, click Restart now."), 13, CardColors::Secondary, false, false, 0);
    Btn = Button(panel, column, 118 + 20 + 22, 150, QStringLiteral("Restart now"), true, [this] { End(QStringLiteral("button")); });
    // Without focus the button cannot take Space or Enter for itself; the keys go to the window,
    // where the filter records them as "key".
    Btn->setFocusPolicy(Qt::NoFocus);
    // Children added to a window that is already visible stay hidden until they are shown
    // explicitly.
    for (QWidget *part : {static_cast<QWidget *>(Ring), static_cast<QWidget *>(Line), static_cast<QWidget *>(VerLbl),
                          static_cast<QWidget *>(Note), static_cast<QWidget *>(Note2), static_cast<QWidget *>(Btn)})
        part->show();
    // The button's top is 160 and its height 40, so bottom() is 199 in Qt's inclusive count and
    // the body becomes 223 high.
    const int bodyHeight = std::max(220, Btn->geometry().bottom() + 24);
    // Read before the resize, so the window keeps its centre when its height changes, as far as
    // the work area allows.
    const QPoint centre = F->geometry().center();
    panel->setGeometry(0, 96, 600, bodyHeight);
    F->setFixedSize(600, 96 + bodyHeight);
    F->move(CenteredTopLeft(F->size(), OwnerWorkArea(F), QRect(centre - QPoint(300, (96 + bodyHeight) / 2), F->size())));
    F->installEventFilter(this);
    FTimer = new TProgramTimer(this);
    // Only set up here; the countdown starts in Run.
    FTimer->SetInterval(50);
    FTimer->OnTimer = [this] { Tick(); };
    F->setUpdatesEnabled(true);
}

bool TRestartCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != F)
        return false;
    // Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress and not as a
    // shortcut. Only the KeyPress ends the card, so one stroke counts once.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (event->type() == QEvent::KeyPress)
                End(QStringLiteral("key"));
            event->accept();
            return true;
        }
    }
    // Comes before the window's own closeEvent, which would just refuse. Here the click on the
    // close box ends the countdown early, and the restart goes ahead.
    if (event->type() == QEvent::Close) {
        event->ignore();
        End(QStringLiteral("close"));
        return true;
    }
    return false;
}

void TRestartCard::End(const QString &how)
{
    // The first ending wins. A later tick, key or click cannot change FHow or end the dialog
    // again.
    if (FDone)
        return;
    FHow = how;
    FDone = true;
    // Ends the modal run in Run. The 0 is not read there, because FDone is already set.
    if (F && F->isVisible())
        F->done(0);
}

void TRestartCard::Tick()
{
    const qint64 left = FT0 + 10000 - TClock::TickCount();
    if (left > 0) {
        // Rounds up, so each number stays for its full second: 9001 ms left gives 10, 9000 gives 9
        // and 1 gives 1. "0" appears only when the time is over.
        const int seconds = int((left + 999) / 1000);
        if (seconds != FSecs) {
            FSecs = seconds;
            Line->SetCaption(SecondsLine(seconds));
        }
        // The arc follows the milliseconds and moves smoothly while the number changes once a
        // second.
        Ring->SetState(QString::number(seconds), double(left) / 10000.0);
        return;
    }
    Ring->SetState(QStringLiteral("0"), 0.0);
    End(QStringLiteral("auto"));
}

void TRestartCard::Run()
{
    gRestartCard = this;
    // The ten seconds count from here, so the time spent building the card is not taken off them.
    FT0 = TClock::TickCount();
    Ring->SetState(QString::number(FSecs), 1.0);
    FTimer->Start();
    F->show();
    F->raise();
    F->activateWindow();
    // The kit's modal run: the other windows are disabled until the card ends; Esc and the close
    // box reach the filter above (TCardWindow::reject would answer Cancel).
    const int answer = ExecCard(F, QString::fromLatin1(kRestartCardKey), QStringLiteral("Tavrel is ready to update"));
    FTimer->Stop();
    if (!FDone) {
        // A test answered the card without showing it: its answer names how it ended.
        const QStringList hows = {QStringLiteral("auto"), QStringLiteral("button"), QStringLiteral("key"), QStringLiteral("close")};
        // Answers 1 to 4 pick from the list by position, so 3 gives "key"; other numbers give
        // "closed".
        FHow = answer >= 1 && answer <= 4 ? hows.at(answer - 1) : QStringLiteral("closed");
        FDone = true;
    }
    Line->SetCaption(QStringLiteral("Tavrel is closing now."));
    VerLbl->SetCaption(QStringLiteral("It opens again in a moment."));
    // The line above is now a single short sentence, so this one moves up from 70 to 48.
    VerLbl->move(VerLbl->x(), Line->y() + 26);
    for (QWidget *part : {static_cast<QWidget *>(Note), static_cast<QWidget *>(Note2), static_cast<QWidget *>(Btn)})
        part->hide();
    Ring->SetState(QStringLiteral("0"), 0.0);
    // Shown again in case the modal run left it hidden, so that the closing words can be read.
    F->show();
    F->update();
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    options.BusyCursor = false;
    // Keeps the closing words up for 700 ms. A plain sleep on this thread would stop the window
    // from painting them.
    WaitForWorker([] { TClock::SleepMs(700); }, options);
    gRestartCard = nullptr;
}

// Returns how the card ended: "auto", "button", "key", "close" or "closed". It is empty when an
// exception came before the ending was read; a failure while logging keeps the answer.
QString ShowRestartCard(const QString &version)
{
    QString how;
    try {
        TUpdatingWindow *window = UpdatingWindow();
        // Usually the download's window is reused; without one, a new window is shown and the
        // splash taken away first.
        if (!window) {
            window = BuildUpdatingWindow();
            HideSplashWhenVisible();
            window->show();
        }
        const qint64 started = TClock::TickCount();
        // The card is a child of the window but lives on the stack. It must be gone before the
        // window is deleted, which the end of the try block ensures.
        TRestartCard card(window, version);
        card.Run();
        how = card.How();
        ActLog(QStringLiteral("UPDATE"), QStringLiteral("restart_card"), version,
               ActDetails("to", version, "how", how, "ms", TClock::TickCount() - started), QStringLiteral("ok"), -1);
    } catch (...) {
        LogSwallowed("uUpdateWindows: ShowRestartCard");
    }
    // Reached after a failure too, so the window does not stay behind.
    CloseUpdatingWindow();
    return how;
}

TRestartCard *RunningRestartCard()
{
    return gRestartCard;
}
