/*
 * Builds and runs a modal card that asks whether QuickBooks Desktop is ready, and turns the button
 * pressed into a bool. The layout runs down one running y: a block is placed at y and then
 * advances it, so the button row and the window height follow from how many client pills and
 * optional notes were placed. Three small functions decide from the number of names alone what
 * step two says, how many pills appear and what the overflow line reads. Reporting the card as
 * shown and closed is kept apart from the answer, so an exception there is logged and the question
 * still gets its result.
 */
#include "uQBReadyCard.h"

#include "uQBUiArt.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardTracking.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uMessageCard.h"
#include "ui/uVectorMarks.h"
#include "platform/uErrors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int kCardWidth = 700;
constexpr int kColumnLeft = 230;
constexpr int kColumnWidth = 438;
// Shared by ReadyPillCount and ReadyMoreText, so the pills shown and the number in the overflow
// line add up to the whole list: six names give four pills and "and 2 more".
constexpr int kMaxPills = 4;

// One client's pill: rounded outline, a small file glyph and the name in bold, cut with an ellipsis.
class TNamePill : public QWidget
{
public:
    TNamePill(QWidget *parent, const QString &name) : QWidget(parent), FName(name)
    {
        setObjectName(QStringLiteral("ReadyPill"));
        // The painted name can be cut short, so the accessible name carries it whole.
        setAccessibleName(name);
        setFixedSize(kColumnWidth, 38);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xC9, 0xD6, 0xF5), 1.0));
        p.setBrush(CardColors::LinkedFill);
        // The half-pixel inset puts the one-pixel pen on pixel centres; on whole coordinates the
        // antialiased outline would smear over two pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 10, 10);
        // The file glyph: a page in the accent colour with four white squares.
        const QRectF page(14, 9, 16, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::Brand);
        p.drawRoundedRect(page, 2, 2);
        p.setBrush(Qt::white);
        // Squares of 4 pixels at a pitch of 6: columns start at x 17 and 23, rows at y 14 and 20,
        // all inside the page.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawRect(QRectF(page.left() + 3 + col * 6, page.top() + 5 + row * 6, 4, 4));
        const QFont font = UiFont(-13, true);
        p.setFont(font);
        p.setPen(CardColors::Text);
        // The text starts 12 pixels past the glyph, which ends at x 30, and stops 14 pixels before
        // the right edge.
        const QRect textRect(42, 0, width() - 56, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(FName, Qt::ElideRight, textRect.width()));
    }

private:
    QString FName;
};

TCardLabel *Line(QWidget *parent, int left, int top, int width, const QString &text, int fontHeight, const QColor &color,
                 bool bold)
{
    // The height comes from the same font the label gets, so callers give only a top and their
    // text has to fit on one line.
    const int height = FontLineHeight(UiFont(fontHeight, bold)) + 2;
    return SetupCardLabel(new TCardLabel, parent, left, top, width, height, text, fontHeight, color, bold, false, 0);
}

} // namespace

QString ReadyStepTwoText(int names)
{
    return names > 1 ? QStringLiteral("The company file of one of these clients is open")
                     : QStringLiteral("This client's company file is open");
}

int ReadyPillCount(int names)
{
    // The clamp also keeps the caller's loop inside the name list, since the result never exceeds
    // a non-negative count.
    return std::clamp(names, 0, kMaxPills);
}

QString ReadyMoreText(int names)
{
    if (names <= kMaxPills)
        return {};
    return QStringLiteral("and %1 more").arg(names - kMaxPills);
}

bool AskQBDesktopReady(const QStringList &clientNames, bool anyOnline)
{
    QuietFocusHelpers();
    const QString title = QStringLiteral("Is QuickBooks Desktop ready?");
    // A guarded pointer, because the window could be destroyed while its modal loop runs; it then
    // reads as null below.
    QPointer<TCardWindow> window = new TCardWindow(nullptr);
    window->setObjectName(QStringLiteral("QBReadyCard"));
    window->setWindowTitle(QStringLiteral("  Tavrel"));
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    PrepareCardForm(window);
    BuildCardHeader(window, kCardWidth, title, QStringLiteral("One quick check before Tavrel sends"));
    auto *body = new QWidget(window);
    body->setObjectName(QStringLiteral("CardBody"));
    window->SetBody(body);

    auto *picture = new TCardImage(body);
    picture->setGeometry(40, 20, 142, 200);
    InitQBScreensArt();
    LoadPngResource(picture, QStringLiteral("TVQBOPOINT"));

    int y = 20;
    Line(body, kColumnLeft, y, kColumnWidth, QStringLiteral("Before Tavrel sends, two things in QuickBooks:"), -13,
         CardColors::Text, false);
    y += 32;
    // Captures y by reference and moves it on: 56 pixels for a step with a grey line, 36 without.
    // Step one therefore starts at 52, step two at 108, and what follows at 144.
    const auto step = [&](int number, const QString &bold, const QString &grey) {
        // The round step marker: the number in 13-pixel white bold on the brand colour.
        NewTextMark(body, kColumnLeft, y, 26, QString::number(number), CardColors::Brand, 0.5)
            ->setObjectName(QStringLiteral("ReadyStep%1").arg(number));
        Line(body, kColumnLeft + 38, y + 3, kColumnWidth - 38, bold, -13, CardColors::Text, true);
        y += 24;
        if (!grey.isEmpty()) {
            Line(body, kColumnLeft + 38, y, kColumnWidth - 38, grey, -12, CardColors::Secondary, false);
            y += 20;
        }
        y += 12;
    };
    step(1, QStringLiteral("QuickBooks Desktop is open"),
         QStringLiteral("with no QuickBooks window waiting for an answer"));
    step(2, ReadyStepTwoText(int(clientNames.size())), {});
    for (int i = 0; i < ReadyPillCount(int(clientNames.size())); ++i) {
        auto *pill = new TNamePill(body, clientNames[i]);
        pill->move(kColumnLeft, y);
        // A pill is 38 pixels high, which leaves a gap of 8.
        y += 46;
    }
    const QString more = ReadyMoreText(int(clientNames.size()));
    if (!more.isEmpty()) {
        Line(body, kColumnLeft, y, kColumnWidth, more, -13, CardColors::Text, false)
            ->setObjectName(QStringLiteral("ReadyMore"));
        y += 26;
    }
    y += 4;
    Line(body, kColumnLeft, y, kColumnWidth, QStringLiteral("Tavrel checks the company file before it sends anything."),
         -12, CardColors::Secondary, false);
    y += 20;
    if (anyOnline) {
        Line(body, kColumnLeft, y, kColumnWidth,
             QStringLiteral("Clients connected to QuickBooks Online need nothing open."), -12, CardColors::Secondary, false)
            ->setObjectName(QStringLiteral("ReadyOnlineNote"));
        y += 20;
    }
    // The buttons clear both the text and the picture. QRect::bottom() is the last row inside the
    // rectangle, hence the + 1: the picture ends at 220, so the buttons start at 236 or lower.
    // With one client and no online note y is 214 and the picture decides; with two clients y is
    // 260 and the buttons start at 276.
    const int buttonTop = std::max(y + 16, picture->geometry().bottom() + 1 + 16);
    const QString yesCaption = QStringLiteral("It's open, continue");
    const QString noCaption = QStringLiteral("Not yet");
    auto *no = SetupCardButton(new TCardButton, body, kColumnLeft, buttonTop, 150, 44, noCaption,
                               CardColors::SecondaryButton, CardColors::Text);
    no->SetModalResult(CardResult::Cancel);
    no->setObjectName(QStringLiteral("CardNoButton"));
    auto *yes = SetupCardButton(new TCardButton, body, kColumnLeft + kColumnWidth - 270, buttonTop, 270, 44, yesCaption,
                                CardColors::Brand, Qt::white);
    yes->SetModalResult(CardResult::Ok);
    yes->setObjectName(QStringLiteral("CardYesButton"));
    yes->setFocus(Qt::OtherFocusReason);
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);

    const int bodyHeight = buttonTop + 44 + 24;
    body->setGeometry(0, CardHeaderHeight, kCardWidth, bodyHeight);
    window->setFixedSize(kCardWidth, CardHeaderHeight + bodyHeight);
    CenterFormIn(window, OwnerWorkArea(nullptr));

    QObject *card = nullptr;
    // If reporting the card as shown throws, card stays null and no closing is reported later.
    try {
        card = ActCardShown(window, QStringLiteral("qb_ready"), title, QStringLiteral("TVQBOPOINT"),
                            {yesCaption, noCaption});
        ActHookCardButton(card, yes);
        ActHookCardButton(card, no);
    } catch (...) {
        LogSwallowed("uQBReadyCard: activity of the card");
    }
    const int result = ExecCard(window, QStringLiteral("qb_ready"), title);
    try {
        // Any result other than Ok, the close box included, is reported under the caption of the
        // "Not yet" button.
        if (window && card)
            ActCardClosed(card, result == CardResult::Ok ? yesCaption : noCaption);
    } catch (...) {
        LogSwallowed("uQBReadyCard: activity of the card");
    }
    // The result is already held by value, and deleting null does nothing if the window went away
    // by itself.
    delete window.data();
    return result == CardResult::Ok;
}
