/*
 * Runs a dialog that takes one client through choosing an industry, waiting for proposals, picking
 * accounts and seeing the result, with a message page for runs that stop early. OpenSmartStart
 * checks the service, fills in the industry and runs the window. StartClick reads the QuickBooks
 * chart and starts a server job, PollTick waits for its answer, and CreateClick creates the ticked
 * accounts one after another. FItems and FTicked are parallel lists that the list model, the row
 * delegate and the create button all read directly, so they have to change together. Closing the
 * dialog goes through done(), which stops the timers and may cancel the job.
 */
#include "uSmartStart.h"

#include "uIndustryPick.h"
#include "uSmartCategorize.h"
#include "uSmartKit.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uServerLog.h"
#include "clients/uClientRow.h"
#include "platform/uMainThread.h"
#include "quickbooks/uAccountTypes.h"
#include "rules/uIndustryService.h"
#include "rules/uRuleService.h"
#include "rules/uRuleSessions.h"
#include "rules/uRuleJson.h"
#include "rules/uRulesFeatures.h"
#include "rules/uSmartJobs.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uResultCard.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>
#include <climits>

namespace {

// Width of the intro, done and message pages; the work and pick pages use kWideWidth.
constexpr int kCardWidth = 820;
constexpr int kWideWidth = 980;
// Starting height of the window and upper limit for the work page. The pick page is sized from its
// rows instead.
constexpr int kWideHeight = 640;
constexpr int kRowHeight = 50;
constexpr int kBarWidth = 600;
constexpr int kBarHeight = 10;
// Length of the moving part of the work page's bar. SegmentEnd adds it to the bar's width and the
// painter subtracts it from the end, so both have to use the same value.
constexpr int kSegment = 120;

QString HeadTitle()
{
    return QStringLiteral("Ridir Idezi");
}

QString HeadSub()
{
    return QStringLiteral("The accounts a new client needs");
}

// Buttons are made at 0,0 because their place depends on the page: ShowPage and FillPickPage
// position them once the content above is known.
TCardButton *Button(QWidget *parent, int width, const QString &caption, bool primary, std::function<void()> onClick)
{
    return SetupCardButton(new TCardButton, parent, 0, 0, width, 40, caption,
                           primary ? CardColors::Brand : CardColors::SecondaryButton,
                           primary ? QColor(Qt::white) : CardColors::Text, std::move(onClick));
}

QLabel *Label(QWidget *parent, int px, bool bold, const QColor &color, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new TInkLabel(parent);
    label->setFont(UiFont(px, bold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // Plain text, because these labels also show industry names and stage texts from the server,
    // which must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    // Centres vertically whatever align says; a caller that needs another vertical position has to
    // set the alignment again, as BuildIntro does for the industry line.
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

} // namespace

// The pick list over the window's items and ticks.
class TStartListModel : public QAbstractListModel
{
public:
    // The model holds no rows of its own, so whoever replaces FItems has to call Changed() before
    // the view asks again. It stands outside the unnamed namespace because the header declares the
    // class for FModel.
    explicit TStartListModel(TfSmartStart *window) : QAbstractListModel(window), FWindow(window) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(FWindow->FItems.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= FWindow->FItems.size())
            return {};
        const TStartItem &item = FWindow->FItems[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return StartRowText(item);
        // value() answers false for a row that has no tick entry, so a short FTicked reads as
        // unticked instead of failing. The delegate paints the tick from FTicked itself, not
        // through this role.
        if (role == Qt::CheckStateRole)
            return FWindow->FTicked.value(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    // For a new list of items; it makes the view drop its current row, which is why FillPickPage
    // selects the first row again afterwards.
    void Changed() { beginResetModel(), endResetModel(); }
    // For a changed tick, state or error of one row; unlike a reset, it keeps the selection and
    // the scroll position while accounts are being created.
    void RowChanged(int row) { emit dataChanged(index(row), index(row)); }

private:
    TfSmartStart *FWindow;
};

namespace {

// A row of the pick list at the scale of its height / 50.
class TStartRowDelegate : public QStyledItemDelegate
{
public:
    TStartRowDelegate(TfSmartStart *window) : QStyledItemDelegate(window), FWindow(window) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {400, kRowHeight}; }
    // Paints the whole row from FItems and FTicked: tick box on the left, name over second line in
    // the middle, type over status word on the right. Nothing is passed on to the base class, so
    // selection and tick have to be drawn here as well.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TStartItem &item = FWindow->FItems.at(index.row());
        const QRect r = option.rect;
        // All the offsets below are written for a row of 50 and multiplied by this. At a height of
        // 75, s is 1.5, so the tick box is 30 wide and starts 21 from the left edge.
        const qreal s = r.height() / qreal(kRowHeight);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->fillRect(r, option.state & QStyle::State_Selected ? CardColors::ChoiceFill : QColor(Qt::white));
        const QRectF tick(r.left() + 14 * s, r.top() + 15 * s, 20 * s, 20 * s);
        const bool ticked = FWindow->FTicked.value(index.row());
        p->setPen(ticked ? Qt::NoPen : QPen(CardColors::TickBorder, 1.4));
        p->setBrush(ticked ? CardColors::Brand : QColor(Qt::white));
        p->drawRoundedRect(tick, 4 * s, 4 * s);
        if (ticked) {
            p->setPen(QPen(Qt::white, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF pts[] = {{tick.left() + 5 * s, tick.top() + 10.5 * s},
                                   {tick.left() + 8.5 * s, tick.top() + 14 * s},
                                   {tick.left() + 15 * s, tick.top() + 6.5 * s}};
            p->drawPolyline(pts, 3);
        }
        const int left = r.left() + int(48 * s);
        const int right = r.right() - int(16 * s);
        const int typeWidth = int(190 * s);
        p->setFont(UiFont(int(14 * s), true));
        p->setPen(item.Done ? CardColors::Success : CardColors::Text);
        // Leaves a gap of 12 before the type column. In a row 900 wide starting at 0, right is 899
        // - 16 = 883, so the text gets 883 - 190 - 48 - 12 = 633 and ends at 681, while the type
        // starts at 693.
        const int textWidth = right - typeWidth - left - 12;
        p->drawText(QRect(left, r.top() + int(6 * s), textWidth, int(20 * s)), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(StartRowText(item), Qt::ElideRight, textWidth));
        p->setFont(UiFont(int(12 * s)));
        // An empty Err is what marks an item as not failed, here and for the status word below;
        // CreateClick therefore fills in a text of its own when a failure comes without one.
        p->setPen(item.Err.isEmpty() ? CardColors::Secondary : CardColors::Danger);
        p->drawText(QRect(left, r.top() + int(26 * s), textWidth, int(18 * s)), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(StartSecondLine(item, FWindow->FIndustry), Qt::ElideRight, textWidth));
        p->setPen(CardColors::Secondary);
        p->drawText(QRect(right - typeWidth, r.top() + int(6 * s), typeWidth, int(20 * s)), Qt::AlignRight | Qt::AlignVCenter,
                    AccountTypeCaption(item.AType));
        const QString status = StartStatusWord(item);
        if (!status.isEmpty()) {
            p->setFont(UiFont(int(12 * s), true));
            // Done is tested first, so a created account shows as a success; a failed one comes
            // next, and Caution is left for a status that is neither.
            p->setPen(item.Done ? CardColors::Success : (item.Err.isEmpty() ? CardColors::Caution : CardColors::Danger));
            p->drawText(QRect(right - typeWidth, r.top() + int(26 * s), typeWidth, int(18 * s)),
                        Qt::AlignRight | Qt::AlignVCenter, status);
        }
        p->setPen(QColor(0xE6, 0xE8, 0xEC));
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p->restore();
    }
    // A left click anywhere in the row toggles it, not just one on the tick box. Returning true
    // tells the view that the event is used up, so Space does not also change the selection.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &index) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            FWindow->ToggleItem(index.row());
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            FWindow->ToggleItem(index.row());
            return true;
        }
        return false;
    }

private:
    TfSmartStart *FWindow;
};

} // namespace

// Moves the end at 200 pixels a second and wraps after the bar's width plus one segment, so the
// segment slides in from the left and out at the right. With a bar of 600 a round is 720 pixels or
// 3.6 seconds: at phase 1.0 the end is 200 and the segment covers 80 to 200; at 3.6 it is 0 again
// and the segment lies wholly left of the bar.
int TfSmartStart::SegmentEnd(double phase, int barWidth)
{
    return int(std::lround(phase * 200.0)) % (barWidth + kSegment);
}

TfSmartStart::TfSmartStart(qint64 clientId, const QString &clientName, bool onlineClient)
    : FClientID(clientId), FClientName(clientName), FOnline(onlineClient)
{
    InitSmartArt();
    FAnimT0.start();
    PrepareSmartDialog(this, HeadTitle());
    resize(kWideWidth, kWideHeight);
    // One page for each TStartPage value, in the same order, because the enum value is used as the
    // index into FPages. A new page needs both a value there and a higher count here.
    for (int i = 0; i < 5; ++i) {
        auto *page = new QWidget(this);
        page->hide();
        FPages << page;
    }
    BuildHeader();
    BuildIntro();
    BuildWork();
    BuildPick();
    BuildDone();
    BuildMessage();
    FTick = new TProgramTimer(this);
    FTick->SetInterval(kStartTickMs);
    FTick->OnTimer = [this] { Animate(); };
    FPoll = new TProgramTimer(this);
    FPoll->SetInterval(kStartPollMs);
    FPoll->OnTimer = [this] { PollTick(); };
}

// The cards are plain structs made with new, so no Qt parent frees them. The delete has to stand
// here, where the full type is included; the header just declares its name.
TfSmartStart::~TfSmartStart()
{
    delete FIntroCard;
    delete FDoneCard;
    delete FMsgCard;
}

void TfSmartStart::BuildHeader()
{
    // The lambda reads FHeadTitle and FHeadSub each time it paints, so ShowPage changes the header
    // by setting them and calling update().
    FHeader = new TSmartPaintBox(this, [this](QPainter &p, const QRect &r) {
        p.fillRect(r, CardColors::Brand);
        // The client's name gets a third of the width, at most 320. At 980 wide the name runs from
        // 636 to 956 and the title from 24 to 612, which leaves 24 between them; at 820 the name
        // shrinks to 273.
        const int nameWidth = std::min(320, r.width() / 3);
        const int right = r.width() - 24;
        p.setPen(Qt::white);
        p.setFont(UiFont(19, true));
        p.drawText(QRect(24, 9, right - nameWidth - 48, 26), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FHeadTitle, Qt::ElideRight, right - nameWidth - 48));
        p.setFont(UiFont(12));
        p.setPen(CardColors::Subtitle);
        p.drawText(QRect(24, 35, right - nameWidth - 48, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FHeadSub, Qt::ElideRight, right - nameWidth - 48));
        DrawCapsRight(p, right, 10, QStringLiteral("CLIENT"), CardColors::Subtitle);
        p.setFont(UiFont(16, true));
        p.setPen(Qt::white);
        p.drawText(QRect(right - nameWidth, 28, nameWidth, 24), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FClientName, Qt::ElideRight, nameWidth));
    });
}

void TfSmartStart::BuildIntro()
{
    FIntroCard = new TResultCard(BuildResultCard(this, FPages[int(TStartPage::tpIntro)]));
    TResultCard &card = *FIntroCard;
    LoadPngResource(card.Art, QStringLiteral("TVSMARTSTART"));
    // Set before the text, since the client's name goes into the title and could hold characters
    // that look like markup.
    card.Title->setTextFormat(Qt::PlainText);
    card.Title->setText(QStringLiteral("Set up ") + FClientName + QStringLiteral("'s chart"));
    card.Body->setTextFormat(Qt::PlainText);
    card.Body->setText(QStringLiteral(
        "Ridir Idezi proposes the accounts a business like this one usually needs and its chart does not have yet.\r\n\r\n"
        "You tick the ones to create; they are created in QuickBooks and nothing else changes.\r\n\r\n"
        "Then Revaz Odizuzidud has the right accounts to suggest from the first statement on."));
    auto *box = new TSmartPaintBox(card.Page, [](QPainter &p, const QRect &r) {
        p.setPen(QPen(QColor(0xD4, 0xDC, 0xEE), 1));
        p.setBrush(QColor(0xF4, 0xF7, 0xFD));
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        DrawCapsRight(p, 16 + 70, 10, QStringLiteral("INDUSTRY"), CardColors::Secondary);
    });
    box->setFixedHeight(56);
    // The industry and its "Change" link stand on one line of capitals.
    FIndLbl = Label(box, 15, true, CardColors::Text);
    FIndLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FIndLbl->setGeometry(16, 26, 380, FontLineHeight(FIndLbl->font()));
    FIndChange = Label(box, 13, true, CardColors::Brand, Qt::AlignRight);
    FIndChange->setAlignment(Qt::AlignRight | Qt::AlignTop);
    FIndChange->setText(QStringLiteral("Change"));
    FIndChange->setCursor(Qt::PointingHandCursor);
    // The link is a label without a click signal of its own; eventFilter catches the mouse release
    // on it and opens the picker.
    FIndChange->installEventFilter(this);
    FIndChange->setObjectName(QStringLiteral("industryChange"));
    card.Extra = box;
    card.Note->setText(
        QStringLiteral("Accounts already in the chart are never proposed twice. Nothing is created without your tick."));
    FBStart = Button(card.Page, 190, QStringLiteral("Propose accounts"), true, [this] { StartClick(); });
    auto *cancel = Button(card.Page, 120, QStringLiteral("Cancel"), false, [this] { reject(); });
    card.Buttons = {FBStart, cancel};
    // Has to come after FBStart exists, because it also sets that button. The industry is still
    // empty at this point, so Propose accounts starts disabled.
    RefreshIntro();
}

void TfSmartStart::RefreshIntro()
{
    FIndLbl->setText(FIndustry.isEmpty() ? QStringLiteral("not set") : FIndustry);
    FIndLbl->setAccessibleName(FIndLbl->text());
    // The link's place is taken from the box's current width, 80 wide with 16 left at the right.
    // That width changes when the card is laid out, so ShowPage calls this again after the layout.
    if (auto *box = FIndChange->parentWidget()) {
        FIndChange->setGeometry(box->width() - 96, 26, 80, FontLineHeight(FIndChange->font()));
        AlignInkTop(FIndLbl, FIndChange);
    }
    // StartClick puts FIndustry into the request without checking it; this is where an empty one
    // is held back.
    FBStart->setEnabled(!FIndustry.isEmpty());
}

void TfSmartStart::BuildWork()
{
    QWidget *page = FPages[int(TStartPage::tpWork)];
    FWorkImg = new TCardImage(page);
    FWorkImg->setGeometry((kWideWidth - 120) / 2, 32, 120, 120);
    LoadPngResource(FWorkImg, QStringLiteral("TVSMARTSTART"));
    FWorkTxt = Label(page, 17, true, CardColors::Text, Qt::AlignHCenter);
    FWorkTxt->setGeometry(40, 170, kWideWidth - 80, 28);
    FBar = new TSmartPaintBox(page, [this](QPainter &p, const QRect &r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE4, 0xE9, 0xF4));
        p.drawRoundedRect(QRectF(r), kBarHeight / 2.0, kBarHeight / 2.0);
        const int end = SegmentEnd(FPhase, r.width());
        const QRectF seg(end - kSegment, 0, kSegment, kBarHeight);
        // The segment starts left of the bar and runs out past its right end, so it is clipped to
        // the bar.
        p.setClipRect(r);
        p.setBrush(CardColors::Brand);
        p.drawRoundedRect(seg, kBarHeight / 2.0, kBarHeight / 2.0);
    });
    FBar->setGeometry((kWideWidth - kBarWidth) / 2, 214, kBarWidth, kBarHeight);
    FWorkSub = Label(page, 13, false, CardColors::Secondary, Qt::AlignHCenter);
    FWorkSub->setGeometry(40, 238, kWideWidth - 80, 22);
    FBStop = Button(page, 120, QStringLiteral("Stop"), false, [this] { reject(); });
    // Just the horizontal place counts here; ShowPage hands the button to PlaceBelowContent for
    // its height on the page.
    FBStop->move((kWideWidth - 120) / 2, 0);
}

void TfSmartStart::BuildPick()
{
    QWidget *page = FPages[int(TStartPage::tpPick)];
    FPickInfo = Label(page, 14, false, CardColors::Text);
    FPickInfo->setWordWrap(true);
    FList = new QListView(page);
    FModel = new TStartListModel(this);
    FList->setModel(FModel);
    FList->setItemDelegate(new TStartRowDelegate(this));
    FList->setUniformItemSizes(true);
    FList->setFrameShape(QFrame::NoFrame);
    FList->setStyleSheet(QStringLiteral("QListView { border: 1px solid " TAVREL_HEX_SOFT_BORDER "; border-radius: 8px; }"));
    FList->setAccessibleName(QStringLiteral("Proposed accounts"));
    FCreateTxt = Label(page, 13, true, CardColors::Brand);
    FCreateCount = Label(page, 13, true, CardColors::Secondary, Qt::AlignRight);
    FCreateBar = new TBrandBar(page);
    FBCreate = Button(page, 220, StartCreateCaption(0), true, [this] { CreateClick(); });
    FBCancelPick = Button(page, 120, QStringLiteral("Cancel"), false, [this] { reject(); });
    // Starts the page without progress text, counter and bar; needs the three widgets made above.
    SetCreateProgress({}, 0, 0);
}

void TfSmartStart::BuildDone()
{
    FDoneCard = new TResultCard(BuildResultCard(this, FPages[int(TStartPage::tpDone)]));
    LoadPngResource(FDoneCard->Art, QStringLiteral("TVSMARTDONE"));
    FDoneCard->Title->setText(QStringLiteral("The chart is ready"));
    FDoneCard->Body->setTextFormat(Qt::PlainText);
    FDoneCard->Note->setText(QStringLiteral(
        "Next: send this client's first statement, then click Revaz Odizuzidud on the review to turn its transactions into "
        "rules."));
    FDoneCard->Buttons = {Button(FDoneCard->Page, 120, QStringLiteral("Close"), true, [this] { accept(); })};
}

void TfSmartStart::BuildMessage()
{
    FMsgCard = new TResultCard(BuildResultCard(this, FPages[int(TStartPage::tpMessage)]));
    FMsgCard->Title->setTextFormat(Qt::PlainText);
    FMsgCard->Body->setTextFormat(Qt::PlainText);
    // Close rejects here and accepts on the done page, but OpenSmartStart goes by FCreated and not
    // by the dialog's result.
    FMsgCard->Buttons = {Button(FMsgCard->Page, 120, QStringLiteral("Close"), true, [this] { reject(); })};
}

// Sizes the window to the page before showing it, so texts that affect the height have to be set
// before the call: the card texts for done and message, FillPickPage for the pick page. The work
// page's labels have fixed places, so StartClick may fill them afterwards.
void TfSmartStart::ShowPage(TStartPage page, const QString &title, const QString &sub)
{
    // Page, header and window size change in several steps; redrawing is held until all are in
    // place. An early return between this and the last line would leave the window frozen.
    FreezeFormRedraw(this, true);
    FPage = page;
    int width = kWideWidth;
    int height = kWideHeight;
    TResultCard *card = page == TStartPage::tpIntro  ? FIntroCard
                      : page == TStartPage::tpDone  ? FDoneCard
                      : page == TStartPage::tpMessage ? FMsgCard
                                                      : nullptr;
    if (card) {
        width = kCardWidth;
        height = LayOutResultCard(*card, kCardWidth) + kStartHeaderHeight;
    } else if (page == TStartPage::tpWork) {
        height = std::min(kWideHeight, PlaceBelowContent(FPages[int(page)], {FBStop}) + kStartHeaderHeight);
    } else {
        height = PickContentHeight() + kStartHeaderHeight;
    }
    for (int i = 0; i < FPages.size(); ++i) {
        FPages[i]->setGeometry(0, kStartHeaderHeight, width, height - kStartHeaderHeight);
        FPages[i]->setVisible(i == int(page));
    }
    FHeader->setGeometry(0, 0, width, kStartHeaderHeight);
    FHeadTitle = title;
    FHeadSub = sub;
    FHeader->update();
    if (page == TStartPage::tpIntro)
        RefreshIntro();
    // Before the first showing there is no position to keep centred, so the size alone is set.
    if (isVisible())
        ResizeFormCentred(this, width, height);
    else
        resize(width, height);
    // The bar's timer runs on the work page alone; changing to another page stops it.
    FTick->SetEnabled(page == TStartPage::tpWork);
    FreezeFormRedraw(this, false);
}

// Has to add up the same distances as FillPickPage, or the buttons end up cut off or with a gap
// below. One row under a one-line text gives 24 + 22 + 16 + 50 + 2 + 14 + 22 + 18 + 40 + 24 = 232;
// more than eight rows keep the height of eight and the list scrolls.
int TfSmartStart::PickContentHeight() const
{
    const int rows = std::clamp(int(FItems.size()), 1, 8);
    const int infoHeight = std::max(22, WrapHeight(FPickInfo->font(), FPickInfo->text(), kWideWidth - 64));
    return 24 + infoHeight + 16 + rows * kRowHeight + 2 + 14 + 22 + 18 + 40 + 24;
}

void TfSmartStart::FillPickPage()
{
    FTicked.clear();
    // Items with confidence L start unticked and all others, including those with no value, start
    // ticked. Confidences H, empty and L give true, true, false, so the button counts two
    // accounts. FTicked has to be complete before Changed() lets the view read it.
    for (const TStartItem &item : FItems)
        FTicked << (item.Conf != QLatin1Char('L'));
    FPickInfo->setText(StartPickInfo(int(FItems.size()), FIndustry, FClientName));
    FModel->Changed();
    const int rows = std::clamp(int(FItems.size()), 1, 8);
    const int infoHeight = std::max(22, WrapHeight(FPickInfo->font(), FPickInfo->text(), kWideWidth - 64));
    FPickInfo->setGeometry(32, 24, kWideWidth - 64, infoHeight);
    int y = 24 + infoHeight + 16;
    FList->setGeometry(32, y, kWideWidth - 64, rows * kRowHeight + 2);
    y += rows * kRowHeight + 2 + 14;
    FCreateTxt->setGeometry(32, y, kWideWidth - 64 - 120, 22);
    FCreateCount->setGeometry(kWideWidth - 32 - 110, y, 110, 22);
    // The bar lies in the gap of 18 between the progress line and the buttons, from y + 24 to y +
    // 30, with the buttons at y + 40.
    FCreateBar->setGeometry(32, y + 24, kWideWidth - 64, 6);
    y += 22 + 18;
    FBCreate->move(kWideWidth - 32 - FBCreate->width(), y);
    FBCancelPick->move(FBCreate->x() - 12 - FBCancelPick->width(), y);
    // Gives the keyboard a row to start from, so Space and the arrow keys work at once.
    if (!FItems.isEmpty())
        FList->setCurrentIndex(FModel->index(0));
    UpdateCreateButton();
}

void TfSmartStart::SetIndustry(const QString &industry)
{
    // Trimmed, so an industry of nothing but spaces counts as not set and keeps the start button
    // disabled.
    FIndustry = industry.trimmed();
    RefreshIntro();
}

// The result tells whether the user went back, not whether an industry was chosen: leaving the
// picker in another way without a choice returns true and keeps the old industry.
bool TfSmartStart::ChangeIndustry()
{
    QString chosen;
    bool back = false;
    if (PickIndustry(FClientID, FClientName, FIndustry, chosen, {}, &back) && !chosen.trimmed().isEmpty())
        SetIndustry(chosen);
    return !back;
}

void TfSmartStart::Animate()
{
    // Taken from the clock rather than counted by ticks, so the bar keeps its speed when ticks
    // come late. At the 40 ms interval it moves 8 pixels a tick.
    FPhase = FAnimT0.elapsed() / 1000.0;
    if (FBar)
        FBar->update();
}

// Runs the first half of the work page: read the chart, start the job, then hand over to PollTick.
// A failure in either step ends on the message page without polling.
void TfSmartStart::StartClick()
{
    ShowPage(TStartPage::tpWork, HeadTitle(), FIndustry);
    FWorkTxt->setText(QStringLiteral("Reading the chart of accounts"));
    FWorkSub->setText(QStringLiteral("From the company file that is open in QuickBooks."));
    // Draws the page at once, because the chart is read in this same call and a normal update
    // would wait for the event loop.
    repaint();
    QString error;
    FChart.clear();
    // The callback moves the bar while the chart is being read. FChart is kept after the request,
    // since PollTick needs it to turn the answer into items.
    if (!ReadClientChart(FChart, error, [this] {
            Animate();
        })) {
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SMART"),
                  QStringLiteral("Ridir Idezi: chart of accounts not read: ") + error, FClientName);
        ShowMessagePage(StartMessage(TStartFailure::sfChartNotRead, FClientName, FIndustry));
        return;
    }
    const QJsonObject request = SmartStartRequest(FClientID, FIndustry, FOnline, FChart);
    LoadStationIdentity();
    QString session;
    // Sends the same request again for as long as ReportServerFailure answers true; the chart is
    // not read a second time. Once it answers false, the run ends on the message page.
    for (;;) {
        error.clear();
        if (StartSmartJob(request, session, error))
            break;
        if (ReportServerFailure(QStringLiteral("while starting Ridir Idezi"), QString(), error))
            continue;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SMART"),
                  QStringLiteral("Ridir Idezi not taken by the server: ") + error, FClientName);
        ShowMessagePage(StartMessage(TStartFailure::sfNotTaken, FClientName, FIndustry));
        return;
    }
    // Stored once the server has taken the job, so closing the window earlier finds an empty
    // session and has nothing to cancel.
    FSession = session;
    FWorkTxt->setText(QStringLiteral("Looking up the accounts this industry needs"));
    FWorkSub->setText(QStringLiteral(
        "This takes a few seconds; for an industry Tavrel has no starter chart for yet, AI writes one."));
    FPollFails = 0;
    FPoll->SetEnabled(true);
}

// One poll of the job. The timer is switched off first, so a slow answer or an open question
// cannot overlap with the next poll; each path that goes on waiting has to switch it on again.
void TfSmartStart::PollTick()
{
    FPoll->SetEnabled(false);
    if (FClosed)
        return;
    QString error;
    const std::optional<QJsonObject> answer = ReadSmartSession(FSession, error);
    if (!answer) {
        ++FPollFails;
        // Counts failures in a row, as one good answer sets the count back to 0. The third shows
        // the reconnecting text and the eighth asks the user; agreeing starts a new count,
        // declining ends the wait.
        if (FPollFails >= 3)
            FWorkSub->setText(QStringLiteral("Reconnecting to Tavrel's server..."));
        if (FPollFails < kStartPollGiveUp) {
            FPoll->SetEnabled(true);
            return;
        }
        if (AskRetryIfUnreachable(QStringLiteral("while waiting for the accounts"))) {
            FPollFails = 0;
            FPoll->SetEnabled(true);
            return;
        }
        ShowMessagePage(StartMessage(TStartFailure::sfWaitStopped, FClientName, FIndustry));
        return;
    }
    FPollFails = 0;
    const QString status = JsonStr(*answer, QStringLiteral("STATUS")).toUpper();
    if (status == QLatin1String("QUEUED") || status == QLatin1String("WORKING")) {
        const QString stage = JsonStr(*answer, QStringLiteral("STAGE"));
        // The stage replaces the headline while the job is being worked on; a queued job or an
        // empty stage leaves the present text.
        if (status == QLatin1String("WORKING") && !stage.isEmpty())
            FWorkTxt->setText(stage);
        FPoll->SetEnabled(true);
        return;
    }
    if (status == QLatin1String("READY")) {
        FItems = ReadStartItems(*answer, FChart);
        if (FItems.isEmpty()) {
            ShowMessagePage(StartMessage(TStartFailure::sfNothingToAdd, FClientName, FIndustry));
            return;
        }
        // Before ShowPage, which measures the pick page from the info text and the number of items
        // set here.
        FillPickPage();
        ShowPage(TStartPage::tpPick, QStringLiteral("Pick the accounts to create"), FIndustry);
        return;
    }
    // Any status other than the three above, an empty one included, counts as a failed job, so an
    // unknown answer cannot keep the window polling for good.
    ShowMessagePage(StartMessage(TStartFailure::sfJobFailed, FClientName, FIndustry,
                                 JsonStr(*answer, QStringLiteral("ERROR"))));
}

void TfSmartStart::ToggleItem(int row)
{
    // A disabled Cancel button marks that CreateClick is at work. Ticks are held then, because its
    // loop and its total both rely on FTicked staying as it was.
    if (row < 0 || row >= FTicked.size() || !FBCancelPick->isEnabled())
        return;
    FTicked[row] = !FTicked[row];
    FModel->RowChanged(row);
    UpdateCreateButton();
}

// Counts what a click would create: ticked and not yet done. If five were ticked and two failed,
// the button offers two, so another click tries just those again.
void TfSmartStart::UpdateCreateButton()
{
    int count = 0;
    for (int i = 0; i < FItems.size(); ++i)
        if (FTicked.value(i) && !FItems[i].Done)
            ++count;
    FBCreate->setText(StartCreateCaption(count));
    FBCreate->setAccessibleName(FBCreate->text());
    FBCreate->setEnabled(count > 0);
}

void TfSmartStart::SetCreateProgress(const QString &text, int done, int total)
{
    // A total of 0 means no progress to show, and it also keeps the division below from dividing
    // by zero.
    if (total <= 0) {
        FCreateTxt->clear();
        FCreateCount->hide();
        FCreateBar->hide();
        return;
    }
    // Set each time, because CreateClick may have left the line in the danger colour after an
    // earlier round with failures.
    QPalette pal = FCreateTxt->palette();
    pal.setColor(QPalette::WindowText, CardColors::Brand);
    FCreateTxt->setPalette(pal);
    FCreateTxt->setText(FitQuotedText(FCreateTxt->font(), text, FCreateTxt->width()));
    FCreateCount->setText(StartCounterText(done, total));
    FCreateCount->setVisible(total >= 2);
    FCreateBar->setVisible(true);
    // Three of four done puts the bar at 0.75; min keeps it from passing 1.
    FCreateBar->SetPosition(double(std::min(done, total)) / total);
}

// Creates the ticked items that are not done yet, reports the new ones to the server and then
// shows the done page, or stays on the pick page if any failed. It can run several times on the
// same list: Done keeps an account from being created twice.
void TfSmartStart::CreateClick()
{
    FBCreate->setEnabled(false);
    FBCancelPick->setEnabled(false);
    int total = 0;
    for (int i = 0; i < FItems.size(); ++i)
        if (FTicked.value(i) && !FItems[i].Done)
            ++total;
    int done = 0;
    int failed = 0;
    QJsonArray created;
    for (int i = 0; i < FItems.size(); ++i) {
        TStartItem &item = FItems[i];
        if (!FTicked.value(i) || item.Done)
            continue;
        const QString text = StartRowText(item);
        // Shows the name before the call, with the count still without this account; repaint draws
        // it at once since the call below runs before the event loop is reached again.
        SetCreateProgress(StartCreatingText(text), done, total);
        repaint();
        QString error;
        if (CreateClientAccount(text, item.AType, error)) {
            item.Done = true;
            item.Err.clear();
            // Adds up over all rounds, while failed and created start anew with each click. Four
            // created and one failed, then a retry that works, gives FCreated 5 and failed 0.
            ++FCreated;
            created.append(QJsonObject{{QStringLiteral("name"), text}, {QStringLiteral("type"), item.AType}});
        } else {
            item.Err = error.isEmpty() ? QStringLiteral("QuickBooks did not create it.") : error;
            ++failed;
        }
        // Failures count as handled too, so the bar reaches its end even when some accounts were
        // refused.
        ++done;
        FModel->RowChanged(i);
        SetCreateProgress(QStringLiteral("Creating the accounts in QuickBooks"), done, total);
    }
    if (!created.isEmpty()) {
        QJsonObject answer;
        QString error;
        // The accounts exist in QuickBooks by now, so a report that fails is logged and does not
        // turn the run into a failure.
        if (!ApplyRulesOnServer(SmartStartCreatedReport(FSession, FClientID, FIndustry, created), answer, error))
            qInfo("Ridir Idezi: the created accounts were not reported: %s", qPrintable(error));
    }
    // Clears the progress line, so it has to come before the failure summary that uses the same
    // label.
    SetCreateProgress({}, 0, 0);
    FBCancelPick->setEnabled(true);
    if (failed > 0) {
        QPalette pal = FCreateTxt->palette();
        pal.setColor(QPalette::WindowText, CardColors::Danger);
        FCreateTxt->setPalette(pal);
        FCreateTxt->setText(StartFailedSummary(FCreated, failed));
        UpdateCreateButton();
        return;
    }
    ShowDonePage();
}

void TfSmartStart::ShowDonePage()
{
    QStringList lines;
    // Goes through all items rather than the last round, so accounts created before a retry are
    // listed as well.
    for (const TStartItem &item : FItems)
        if (item.Done)
            lines << StartRowText(item) + QStringLiteral("  (") + AccountTypeCaption(item.AType) + QLatin1Char(')');
    FDoneCard->Body->setText(StartDoneBody(FCreated, FClientName));
    SetResultCardList(*FDoneCard, QStringLiteral("Created in QuickBooks"), JoinFirstLines(lines, INT_MAX));
    ShowPage(TStartPage::tpDone, HeadTitle(), FIndustry);
}

void TfSmartStart::ShowMessagePage(const TStartMessage &message)
{
    // Stops the polling whatever led here, so a late tick cannot replace the message with another
    // page.
    FPoll->SetEnabled(false);
    LoadPngResource(FMsgCard->Art, message.Picture);
    FMsgCard->Title->setText(message.Title);
    FMsgCard->Body->setText(message.Body);
    // The done page puts a list on its card; the message card is given an empty one, as its text
    // stands alone.
    SetResultCardList(*FMsgCard, {}, {});
    ShowPage(TStartPage::tpMessage, HeadTitle(), HeadSub());
}

// Runs its clean-up once: FClosed turns away a second call and makes PollTick return early.
void TfSmartStart::SmartStartCloseQuery()
{
    if (FClosed)
        return;
    FClosed = true;
    FTick->SetEnabled(false);
    FPoll->SetEnabled(false);
    // Cancels the job when nothing was created, even if its proposals had already arrived. With
    // one account or more created, the session is left as it is.
    if (!FSession.isEmpty() && FCreated == 0)
        CancelSmartJob(FSession);
}

// QDialog leads accept, reject, Esc and closing the window through done(), so the clean-up stands
// here and not on the buttons.
void TfSmartStart::done(int result)
{
    SmartStartCloseQuery();
    QDialog::done(result);
}

bool TfSmartStart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FIndChange && event->type() == QEvent::MouseButtonRelease) {
        // The result is left unused: going back from the picker here simply returns to the intro
        // page with the industry unchanged.
        ChangeIndustry();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool OpenSmartStart(qint64 clientId, const QString &clientName)
{
    TRulesFeatures features = GetRulesFeatures(true);
    // Asks again as long as the server cannot be reached and the user wants to retry; declining
    // leaves without opening the window.
    while (features.Unreachable) {
        if (!CloudDownCard(QStringLiteral("while opening Ridir Idezi")))
            return false;
        features = GetRulesFeatures(true);
    }
    if (!features.Loaded || !features.Smart) {
        InformCard(QStringLiteral("Ridir Idezi is not available yet"), QString(),
                   QStringLiteral("Tavrel's server for your firm does not offer it yet.\r\n\r\nIt arrives with the next "
                                  "server update."),
                   QStringLiteral("Got it"), QStringLiteral("TVSMARTSTART"), QString(), QStringLiteral("smart_start_off"));
        return false;
    }
    if (!CanRunSmartCategorize())
        return false;
    TfSmartStart window(clientId, clientName, ClientFlag("USE_QBO"));
    window.SetIndustry(ClientIndustry(clientId, true));
    // The picker comes up first when the client has no industry. Leaving it by another way than
    // going back opens the intro page with the start button disabled and the Change link at hand.
    if (window.FIndustry.isEmpty() && !window.ChangeIndustry())
        return false;   // Esc on the way in: back where the user came from
    // Before the window is shown, so that it opens at the intro page's size instead of changing
    // size on screen.
    window.ShowPage(TStartPage::tpIntro, HeadTitle(), HeadSub());
    QWidget *active = QApplication::activeWindow();
    // The flags are passed along because setParent without them would reset the window flags and
    // make the dialog a plain child widget.
    if (active && active->isVisible())
        window.setParent(active, window.windowFlags());
    ParentToTopForm(&window);
    ExecCard(&window, QStringLiteral("smart_start"), HeadTitle());
    // Goes by the accounts created, so a user who cancels after a partly failed round still gets
    // true.
    return window.FCreated > 0;
}
