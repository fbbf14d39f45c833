/*
 * Runs the copy wizard as one dialog whose five pages share a single TCopyState. Control goes from
 * the client list to the match page, the preview and the done page, with a message page for
 * failures; the decisions come from uCopyRules, while this code reads, shows and passes choices
 * back. The order counts: source rules first, then the chart, then the maps built from both, and a
 * card page is filled before ShowPage measures it. Account suggestions run beside the match page
 * on two timers, one polling the job and one moving the bar. Every way of closing ends in done(),
 * which stops the timers and may cancel the job.
 */
#include "uCopyRulesDialog.h"

#include "uCopyRulesRun.h"
#include "uRuleNames.h"

#include "rules/uSmartJobs.h"
#include "rules/uIndustryService.h"
#include "rules_ui/uRuleCards.h"
#include "rules_ui/uRuleServiceCards.h"

#include "bridge/uBridgeClient.h"
#include "platform/uMainThread.h"
#include "quickbooks/uAccountTypes.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uPickBox.h"
#include "ui/uResultCard.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextDocument>
#include <climits>

namespace {

const QColor kOddRow(0xF5, 0xF8, 0xFB);
const QColor kGridSelected(0xD6, 0xE6, 0xF6);
// Taken from the window's height by each page: a wide page is 680 - 62 = 618 pixels high.
constexpr int kHeaderHeight = 62;
constexpr int kWideWidth = 1200;
// The pick page's column, right of its picture.
constexpr int kPickLeft = 230;
// 1200 - 230 - 40 = 930, which leaves a 40 pixel margin at the right edge, the same margin the
// Next button keeps.
constexpr int kPickWidth = kWideWidth - kPickLeft - 40;
// The match page: the grid of maps at the left, the detail panel at the right.
constexpr int kGridWidth = 680;
// 20 + 680 + 20 = 720: the left margin, the grid and the gap between grid and panel. Widening the
// grid moves the panel right and narrows it by the same amount.
constexpr int kDetailLeft = 20 + kGridWidth + 20;
// 1200 - 720 - 20 = 460. The fixed column widths of the panel's rules grid have to fit inside
// this.
constexpr int kDetailWidth = kWideWidth - kDetailLeft - 20;
constexpr int kWideHeight = 680;
// The card pages are narrower than the wide ones, and their height is measured from their content
// in ShowPage and FitCardPage.
constexpr int kCardWidth = 820;

// The header band: the page title and subtitle at the left, "TO CLIENT" and the client at the right.
class TCopyHeader : public QWidget
{
public:
    TCopyHeader(QWidget *AParent, const QString &AClient) : QWidget(AParent), FClient(AClient) {}
    // Only stores the texts and asks for a repaint; ShowPage calls it on each page change, after
    // giving the header the new page's width.
    void SetTexts(const QString &ATitle, const QString &ASub)
    {
        FTitle = ATitle;
        FSub = ASub;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(rect(), CardColors::TableHeader);
        p.setPen(Qt::white);
        p.setFont(UiFont(-19, true));
        const int right = width() - 20;
        // The client's name gets a third of the band but at most 320 pixels: 320 at the wide width
        // of 1200, 273 on an 820 pixel card page. The title and subtitle get what remains, less 40
        // for the margin and the gap.
        const int nameWidth = std::min(320, width() / 3);
        p.drawText(QRect(20, 10, right - nameWidth - 40, 26), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FTitle, Qt::ElideRight, right - nameWidth - 40));
        p.setFont(UiFont(-12));
        p.setPen(CardColors::HeaderSubtitle);
        p.drawText(QRect(21, 36, right - nameWidth - 40, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FSub, Qt::ElideRight, right - nameWidth - 40));
        QFont caps = UiFont(-10, true);
        // The spacing belongs to this font copy alone, so the client's name drawn next is not
        // spread out.
        caps.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(caps);
        p.drawText(QRect(right - nameWidth, 10, nameWidth, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("TO CLIENT"));
        p.setFont(UiFont(-17, true));
        p.setPen(Qt::white);
        p.drawText(QRect(right - nameWidth, 28, nameWidth, 24), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FClient, Qt::ElideRight, nameWidth));
    }

private:
    QString FClient, FTitle, FSub;
};

// The client list's rows: the name at the left, the count of rules in grey at the right.
class TClientRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, 32}; }
    // Draws the count first, because its measured width decides how much room the name has. A
    // count 50 pixels wide takes 50 + 16 = 66 from the name's rectangle, and a longer name is
    // elided there instead of running into the count.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? CardColors::ListSelected : (index.row() % 2 ? kOddRow : QColor(Qt::white)));
        const QRect text = option.rect.adjusted(12, 0, -12, 0);
        p->setFont(UiFont(-12));
        p->setPen(CardColors::Secondary);
        // FillClientList stores the finished text, such as "3 rules", under this role; the name is
        // the item's ordinary text.
        const QString count = index.data(Qt::UserRole).toString();
        p->drawText(text, Qt::AlignRight | Qt::AlignVCenter, count);
        const int countWidth = p->fontMetrics().horizontalAdvance(count) + 16;
        p->setFont(UiFont(-14, selected));
        p->setPen(CardColors::Text);
        p->drawText(text.adjusted(0, 0, -countWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width() - countWidth));
        p->restore();
    }
};

// The match grid: column 0 as mini-HTML (values escaped before), the others in their colours.
class TMapGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Column 0 goes through a text document because its value carries markup; the other columns
    // are plain text, elided to fit, in the colour Cell stored on the item. Column 0 ignores the
    // item's colour and takes its base colour from the span around it.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? kGridSelected : (index.row() % 2 ? kOddRow : QColor(Qt::white)));
        const QRect r = option.rect.adjusted(6, 0, -6, 0);
        if (index.column() == 0) {
            QTextDocument doc;
            doc.setDefaultFont(UiFont(-13));
            doc.setDocumentMargin(0);
            // The cell's text is read as HTML here, so a value that reaches it unescaped would
            // have its "<" or "&" taken as markup. The escaping is done where the row is built,
            // not here.
            doc.setHtml(QStringLiteral("<span style=\"color:" TAVREL_HEX_TEXT "\">") + index.data().toString() + QStringLiteral("</span>"));
            // No text width means no wrapping: the row stays one line, and the clip below cuts
            // what does not fit, since a document is not elided.
            doc.setTextWidth(-1);
            // The clip is set before the translation because r is in the view's coordinates; after
            // the translation the same rectangle would land in the wrong place.
            p->setClipRect(r);
            p->translate(r.left(), r.top() + (r.height() - doc.size().height()) / 2);
            doc.drawContents(p);
        } else {
            p->setFont(UiFont(-13));
            p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
            const Qt::Alignment align = (index.column() == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            p->drawText(r, align, p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, r.width()));
        }
        p->restore();
    }
};

// Plain cells of the rules grid, in the colours the items carry; a text wider than its column wraps
// and the row grows to hold it (the notes are long, the panel narrow).
class TPlainGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Measures the wrapped text with the font and the 6 pixel side margins that paint() uses;
    // change one and the other must follow, or lines get cut. A column of 84 leaves 84 - 12 = 72
    // for the text. If the text wraps to a height of 48 the row asks for 48 + 12 = 60, while a
    // single short line still gets 30.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QTableView *>(option.widget);
        const int width = std::max(1, (view ? view->columnWidth(index.column()) : 100) - 12);
        // The 10000 is just a height that wrapped text will not reach, so the bounding box grows
        // downwards freely.
        const QRect bound = QFontMetrics(UiFont(-12)).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                                   index.data().toString());
        return {width + 12, std::max(30, bound.height() + 12)};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->fillRect(option.rect, index.row() % 2 ? kOddRow : QColor(Qt::white));
        p->setClipRect(option.rect);
        p->setFont(UiFont(-12));
        p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        p->drawText(option.rect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                    index.data().toString());
        p->restore();
    }
};

// The suggestions bar: a track and a sweeping segment.
class TAIBar : public QWidget
{
public:
    // Keeps a pointer to the dialog's phase, not a copy, so TickBar moves the bar by changing that
    // number and asking for a repaint. The number has to exist as long as the bar is painted.
    TAIBar(QWidget *AParent, const double *APhase) : QWidget(AParent), FPhase(APhase) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::Track);
        p.drawRoundedRect(rect(), 4, 4);
        const QPair<int, int> segment = CopyBarSegment(*FPhase, width());
        // An empty segment, where from is not below to, draws the bare track.
        if (segment.first < segment.second) {
            p.setBrush(CardColors::Brand);
            p.drawRoundedRect(QRect(segment.first, 0, segment.second - segment.first, height()), 4, 4);
        }
    }

private:
    const double *FPhase;
};

TInkLabel *Label(QWidget *AParent, int AHeight, bool ABold, const QColor &AColour, const QRect &AGeometry,
                 const QString &AText = {})
{
    auto *label = MakeCardLabel(AParent, AParent, AHeight, ABold, AColour);
    label->setGeometry(AGeometry);
    label->setText(AText);
    // Client and account names go into these labels, so plain text keeps a "<" in a name from
    // being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

TInkLabel *Caps(QWidget *AParent, const QRect &AGeometry, const QString &AText)
{
    auto *label = new TCapsLabel(AParent);
    label->setFont(UiFont(-10, true));
    label->SetFontColor(CardColors::Secondary);
    label->setGeometry(AGeometry);
    label->setText(AText);
    return label;
}

TCardButton *Button(QWidget *AParent, const QRect &AGeometry, const QString &ACaption, bool APrimary,
                    std::function<void()> AOnClick)
{
    return SetupCardButton(new TCardButton, AParent, AGeometry.x(), AGeometry.y(), AGeometry.width(), AGeometry.height(),
                           ACaption, APrimary ? CardColors::Brand : CardColors::SecondaryButton,
                           APrimary ? QColor(Qt::white) : CardColors::Text, std::move(AOnClick));
}

// Common set-up of the match grid and the panel's rules grid: whole rows, no editing, no grid
// lines. The view does not take ownership of its delegate, which is why both callers create the
// delegate with the dialog as parent.
QTableWidget *Grid(QWidget *AParent, const QStringList &AColumns, QStyledItemDelegate *ADelegate)
{
    auto *grid = new QTableWidget(AParent);
    grid->setColumnCount(int(AColumns.size()));
    grid->setHorizontalHeaderLabels(AColumns);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(false);
    grid->setItemDelegate(ADelegate);
    grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: " TAVREL_HEX_TABLE_HEADER "; color: white; font-weight: bold; border: none; "
                       "padding: 4px 6px; }"));
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->verticalHeader()->setDefaultSectionSize(30);
    grid->setFrameShape(QFrame::Box);
    grid->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; }"));
    return grid;
}

// The colour travels with the item; the delegates read it back through Qt::ForegroundRole when
// they draw the cell.
QTableWidgetItem *Cell(const QString &AText, const QColor &AColour)
{
    auto *item = new QTableWidgetItem(AText);
    item->setForeground(AColour);
    return item;
}

// Unset is tested first, so a map that still needs a choice gets the caution colour whatever its
// How says. A map left out has an empty Dest too but does not count as unset, and so comes out
// grey.
QColor DestColour(const QString &AHow, bool AUnset)
{
    if (AUnset)
        return CardColors::Caution;
    if (AHow == QLatin1String(kHowLeaveOut))
        return CardColors::Secondary;
    if (AHow == QLatin1String(kHowCreate))
        return CardColors::HeaderTop;
    return CardColors::Text;
}

// Green marks matches made by name, caution marks a choice still to make. Suggested, chosen,
// created and left out accounts share the quiet grey.
QColor HowColour(const QString &AHow)
{
    if (AHow == QLatin1String(kHowSame) || AHow == QLatin1String(kHowSimilar))
        return CardColors::Success;
    if (AHow == QLatin1String(kHowChoose))
        return CardColors::Caution;
    return CardColors::Secondary;
}

// Both hooks of the smart categorization are set: the suggestions step exists.
bool SuggestionsStepExists()
{
    return CopySmartHooks().SmartCategorizeOn && CopySmartHooks().CanRunSmartCategorize;
}

} // namespace

// The pages are created before the Build functions, which put their controls on them. Nothing is
// read from the client list here; Start does that once the window exists.
TfCopyRules::TfCopyRules(qint64 AClientID, const QString &AClientName, QWidget *AParent) : QDialog(AParent)
{
    FState.ClientID = AClientID;
    FState.ClientName = AClientName;
    // Asked of the current client, not of AClientID, so the wizard has to be opened for the client
    // that is current in the clients table.
    FState.IsJournal = CurrentClientUsesJournal();
    setWindowTitle(QStringLiteral("Copy rules"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(UiFont(-13));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CardColors::Window);
    setPalette(palette);
    resize(kWideWidth, kWideHeight);
    BuildHeader();
    for (QWidget *&page : FPages) {
        page = new QWidget(this);
        page->hide();
    }
    BuildPickPage();
    BuildMapPage();
    BuildCardPages();
    FPoll = new TProgramTimer(this);
    // PollTimer stops this timer on entry and ApplyPoll starts it again, so the 1.5 seconds run
    // from the end of one poll to the start of the next.
    FPoll->SetInterval(1500);
    FPoll->OnTimer = [this] { PollTimer(); };
    FTick = new TProgramTimer(this);
    FTick->SetInterval(40);
    FTick->OnTimer = [this] { TickBar(); };
}

// Covers a window deleted without having been closed: done() still stops the timers and cancels a
// running suggestions job. After a normal close FClosing is set and nothing is repeated.
TfCopyRules::~TfCopyRules()
{
    if (!FClosing)
        done(QDialog::Rejected);
}

void TfCopyRules::BuildHeader()
{
    FHeader = new TCopyHeader(this, FState.ClientName);
    FHeader->setGeometry(0, 0, kWideWidth, kHeaderHeight);
}

void TfCopyRules::BuildPickPage()
{
    QWidget *page = FPages[size_t(TCopyPage::cpPick)];
    auto *art = new TCardImage(page);
    art->setGeometry(40, 36, 150, 150);
    LoadPngResource(art, QStringLiteral("TVCOPYRULES"));
    Label(page, -20, true, CardColors::Text, QRect(kPickLeft, 30, kPickWidth, 30),
          QStringLiteral("Give ") + FState.ClientName + QStringLiteral(" the rules of another client"));
    auto *text = Label(page, -13, false, CardColors::Text, QRect(kPickLeft, 66, kPickWidth, 40),
                       QStringLiteral("Pick the client to copy from. Tavrel matches each account to this client's chart "
                                      "and shows everything before a rule is saved. Rules this client already has stay "
                                      "as they are."));
    text->setWordWrap(true);
    Caps(page, QRect(230, 118, 300, 16), QStringLiteral("COPY FROM"));
    FSearch = new TFlatEdit(page);
    FSearch->setGeometry(230, 138, 560, 32);
    FSearch->SetTextHint(QStringLiteral("Type part of the client's name"));
    connect(FSearch, &TFlatEdit::Changed, this, [this] { FillClientList(); });
    FList = new QListWidget(page);
    FList->setGeometry(kPickLeft, 178, kPickWidth, 292);
    FList->setItemDelegate(new TClientRowDelegate(FList));
    FList->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; }"));
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) { SelectClient(row); });
    // A double click takes the same path as Next, including its check that Next is enabled.
    connect(FList, &QListWidget::itemDoubleClicked, this, [this] { PickNextClick(); });
    FOptAdv = new QCheckBox(QStringLiteral("Also copy its advanced rules"), page);
    FOptAdv->setGeometry(230, 480, 400, 22);
    FOptAdv->setChecked(true);
    FPickNote = Label(page, -12, false, CardColors::Secondary, QRect(kPickLeft, 508, kPickWidth, 40));
    FPickNote->setWordWrap(true);
    FBNext = Button(page, QRect(kWideWidth - 40 - 140, 560, 140, 38), QStringLiteral("Next"), true, [this] { PickNextClick(); });
    // Stays off until SelectClient finds a valid row. PickNextClick tests this state, so the
    // button also guards the double click.
    FBNext->setEnabled(false);
    Button(page, QRect(kWideWidth - 40 - 140 - 12 - 120, 560, 120, 38), QStringLiteral("Cancel"), false, [this] { reject(); });
}

void TfCopyRules::BuildMapPage()
{
    QWidget *page = FPages[size_t(TCopyPage::cpMap)];
    FMapInfo = Label(page, -13, false, CardColors::Text, QRect(20, 12, kWideWidth - 40, 36));
    FMapInfo->setWordWrap(true);
    FGrid = Grid(page, {QStringLiteral("Account in the rules copied"), QStringLiteral("Rules"),
                        QStringLiteral("   Goes to, in this client's chart"), QStringLiteral("Type"), QStringLiteral("How")},
                 new TMapGridDelegate(this));
    FGrid->setGeometry(20, 54, kGridWidth, 466);
    FGrid->setColumnWidth(0, 212);
    FGrid->setColumnWidth(1, 50);
    FGrid->setColumnWidth(2, 240);
    FGrid->setColumnWidth(3, 78);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The four fixed columns take 212 + 50 + 240 + 78 = 580 of the 680 pixels; How stretches over
    // the rest, less the frame and a vertical scroll bar.
    FGrid->horizontalHeader()->setStretchLastSection(true);
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // While FillMapGrid rebuilds the rows, the current cell moves without a choice by the
        // user, and those signals are ignored. Row -1 arrives when the grid is emptied and has no
        // map to show.
        if (!FLoadingDetail && row >= 0) {
            ShowMapDetail(row);
            FGrid->viewport()->update();
        }
    });

    FDSrc = Label(page, -16, true, CardColors::Text, QRect(kDetailLeft, 54, kDetailWidth, 24));
    FDHow = Label(page, -12, false, CardColors::Secondary, QRect(kDetailLeft, 82, kDetailWidth, 52));
    FDHow->setWordWrap(true);
    Caps(page, QRect(kDetailLeft, 140, 200, 16), QStringLiteral("GOES TO"));
    FDDest = new TPickBox(page);
    FDDest->setGeometry(kDetailLeft, 158, kDetailWidth, 32);
    FDDest->SetTextHint(QStringLiteral("Pick an account"));
    FDDest->SetInfoInBox(true);
    FDDest->SetNoneIsChoice(true);
    FDDest->SetNoneText(QString::fromUtf8(kLeaveRulesOut));
    FDDest->SetAllowNew(true);
    FDDest->SetNewFormat(QStringLiteral("+ Create \"%s\" in QuickBooks"));
    FDDest->SetNewTag(QStringLiteral("new"));
    connect(FDDest, &TPickBox::Picked, this, [this] {
        // The none entry is passed on as an empty value, which DestPicked takes as leaving the
        // account's rules out. The flag keeps ShowMapDetail's own filling of the box from counting
        // as a choice.
        if (!FLoadingDetail)
            PickDestination(FDDest->NoneChosen() ? QString() : FDDest->Value());
    });
    FDTypeLbl = Caps(page, QRect(kDetailLeft, 198, 260, 16), QStringLiteral("NEW ACCOUNT, TYPE"));
    FDType = new TChoiceBox(page);
    FDType->setGeometry(kDetailLeft, 216, kDetailWidth, 32);
    FDType->SetItems(NewAccountTypeCaptions());
    connect(FDType, &TChoiceBox::Changed, this, [this] {
        if (!FLoadingDetail)
            PickNewType(FDType->Text());
    });
    FDRulesLbl = Caps(page, QRect(kDetailLeft, 258, kDetailWidth, 16), {});
    FDRules = Grid(page, {QStringLiteral("Keyword"), QStringLiteral("Kind"), QStringLiteral("Vendor or customer"),
                          QStringLiteral("Note")},
                   new TPlainGridDelegate(this));
    FDRules->setGeometry(kDetailLeft, 276, kDetailWidth, 244);
    // The rows here are for reading; without a selection the delegate needs no selected colour.
    FDRules->setSelectionMode(QAbstractItemView::NoSelection);
    FDRules->setColumnWidth(0, 84);
    FDRules->setColumnWidth(1, 140);
    FDRules->setColumnWidth(2, 146);
    FDRules->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FDRules->horizontalHeader()->setStretchLastSection(true);

    FBAI = Button(page, QRect(20, 546, 240, 38), QStringLiteral("Suggest the rest with AI"), false, [this] { SuggestClick(); });
    FBAI->hide();
    FAIBar = new TAIBar(page, &FPhase);
    FAIBar->setGeometry(276, 561, 200, 8);
    FAIBar->hide();
    FAIText = Label(page, -12, false, CardColors::Secondary, QRect(276, 546, 500, 40));
    FAIText->setWordWrap(true);
    FBMapNext = Button(page, QRect(kWideWidth - 20 - 140, 546, 140, 38), QStringLiteral("Next"), true, [this] { MapNextClick(); });
    Button(page, QRect(kWideWidth - 20 - 140 - 12 - 120, 546, 120, 38), QStringLiteral("Cancel"), false, [this] { reject(); });
}

void TfCopyRules::BuildCardPages()
{
    FPrevCard = BuildResultCard(this, FPages[size_t(TCopyPage::cpPreview)]);
    FBCopy = Button(FPrevCard.Page, QRect(0, 0, 200, 40), QStringLiteral("Copy the rules"), true, [this] { CopyClick(); });
    FBPrevBack = Button(FPrevCard.Page, QRect(0, 0, 120, 40), QStringLiteral("Back"), false, [this] { PreviewBackClick(); });
    FPrevCard.Buttons = {FBCopy, FBPrevBack};

    FDoneCard = BuildResultCard(this, FPages[size_t(TCopyPage::cpDone)]);
    // Close and the title bar's close differ in the dialog result alone. ShowCopyRules ignores
    // that result and reads Changed(), so a finished copy is reported either way.
    FBDoneClose = Button(FDoneCard.Page, QRect(0, 0, 120, 40), QStringLiteral("Close"), true, [this] { accept(); });
    FBUndo = Button(FDoneCard.Page, QRect(0, 0, 180, 40), QStringLiteral("Undo the copy"), false, [this] { UndoClick(); });
    FDoneCard.Buttons = {FBDoneClose, FBUndo};

    FMsgCard = BuildResultCard(this, FPages[size_t(TCopyPage::cpMessage)]);
    auto *ok = Button(FMsgCard.Page, QRect(0, 0, 120, 40), QStringLiteral("OK"), true, [this] { MessageOkClick(); });
    FMsgCard.Buttons = {ok};
}

// Loads the clients and their rule counts together, then fills the list, which needs both. It has
// to run before the dialog is executed, since it also picks the first page and sets the window's
// size.
void TfCopyRules::Start()
{
    FClients = LoadCopyClients(FState.ClientID, FCounts);
    FillClientList();
    ShowPage(TCopyPage::cpPick, QStringLiteral("Copy rules"), QStringLiteral("From another client of your firm"));
}

// Switches page, window size and header in one step, with redrawing frozen so that the stages in
// between are not seen. A card page must have its texts, list and buttons set before this call,
// because its height is measured here: a card laid out 400 high makes a window of 400 + 62 = 462.
void TfCopyRules::ShowPage(TCopyPage APage, const QString &ATitle, const QString &ASub)
{
    FreezeFormRedraw(this, true);
    // Set before anything else uses it; FitCardPage later finds the page to resize through this
    // field.
    FPage = APage;
    int width = kWideWidth;
    int height = kWideHeight;
    TResultCard *card = APage == TCopyPage::cpPreview ? &FPrevCard
                        : APage == TCopyPage::cpDone  ? &FDoneCard
                        : APage == TCopyPage::cpMessage ? &FMsgCard
                                                        : nullptr;
    if (card) {
        width = kCardWidth;
        height = LayOutResultCard(*card, kCardWidth) + kHeaderHeight;
    }
    for (size_t i = 0; i < FPages.size(); ++i) {
        FPages[i]->setGeometry(0, kHeaderHeight, width, height - kHeaderHeight);
        // The enum value doubles as the index into FPages, so the order of TCopyPage and the array
        // must agree.
        FPages[i]->setVisible(i == size_t(APage));
    }
    FHeader->setGeometry(0, 0, width, kHeaderHeight);
    FHeadTitle = ATitle;
    FHeadSub = ASub;
    static_cast<TCopyHeader *>(FHeader)->SetTexts(ATitle, ASub);
    // Before the first show there is nothing on screen to keep centred, and setting the fixed size
    // is enough.
    if (isVisible())
        ResizeFormCentred(this, width, height);
    setFixedSize(width, height);
    FreezeFormRedraw(this, false);
}

// Measures the card again after its content changed while it is on screen, for example when
// progress or an error text appears. ACard must be the card of the page now shown, because the
// page is taken from FPage.
void TfCopyRules::FitCardPage(TResultCard &ACard)
{
    const int height = LayOutResultCard(ACard, kCardWidth) + kHeaderHeight;
    FPages[size_t(FPage)]->setGeometry(0, kHeaderHeight, kCardWidth, height - kHeaderHeight);
    if (isVisible())
        ResizeFormCentred(this, kCardWidth, height);
    setFixedSize(kCardWidth, height);
}

void TfCopyRules::ShowMessagePage(const QString &ATitle, const QString &ABody, bool ABack, const QString &AIcon)
{
    LoadPngResource(FMsgCard.Art, AIcon);
    FMsgCard.Title->setText(ATitle);
    FMsgCard.Body->setText(ABody);
    // The one message card serves several messages, so its list, note and status are emptied each
    // time, or a previous text would stay and count in the height.
    SetResultCardList(FMsgCard, {}, {});
    FMsgCard.Note->clear();
    FMsgCard.Status->clear();
    FMsgBack = ABack;
    ShowPage(TCopyPage::cpMessage, QStringLiteral("Copy rules"), QStringLiteral("From another client of your firm"));
}

void TfCopyRules::MessageOkClick()
{
    // Going back shows the pick page as it was left, with the search and the selected client
    // intact, so another source can be tried.
    if (FMsgBack)
        ShowPage(TCopyPage::cpPick, QStringLiteral("Copy rules"), QStringLiteral("From another client of your firm"));
    else
        reject();
}

// --- pick page ----------------------------------------------------------------------------------------

void TfCopyRules::SetSearch(const QString &AText)
{
    FSearch->SetText(AText);
    // Fills the list itself, so the result does not depend on whether setting the text raises the
    // Changed signal.
    FillClientList();
}

// Rebuilds the list from the search and selects the first match. FShown ties a list row to its
// client: if the search leaves clients 2 and 5, FShown is {2, 5} and row 1 means client 5. Rows
// must therefore go through FShown before they index FClients.
void TfCopyRules::FillClientList()
{
    FShown = FilterClients(FClients, FSearch->Text());
    // Clearing and adding rows would otherwise call SelectClient with passing rows; it is called
    // once below, when list and FShown agree.
    const QSignalBlocker block(FList);
    FList->clear();
    for (int i : FShown) {
        auto *item = new QListWidgetItem(FClients.at(i).Name, FList);
        item->setData(Qt::UserRole, CountText(FCounts.value(FClients.at(i).ID), QStringLiteral("rule"), QStringLiteral("rules")));
    }
    if (!FShown.isEmpty())
        FList->setCurrentRow(0);
    SelectClient(FShown.isEmpty() ? -1 : 0);
    if (FClients.isEmpty())
        FPickNote->setText(QString::fromUtf8(kNoClientsText));
}

// Makes a row the source client, whether it comes from the list or from code. A row out of range,
// as when the search matches nobody, turns Next off and leaves the earlier source in FState, which
// cannot be used while Next is off.
void TfCopyRules::SelectClient(int ARow)
{
    const bool selected = ARow >= 0 && ARow < FShown.size();
    FBNext->setEnabled(selected);
    if (!selected) {
        FPickNote->setText(FClients.isEmpty() ? QString::fromUtf8(kNoClientsText) : QString());
        return;
    }
    // Called from code, the list may still show another row. Its signal is blocked while it
    // catches up, so this function is not entered a second time.
    if (FList->currentRow() != ARow) {
        const QSignalBlocker block(FList);
        FList->setCurrentRow(ARow);
    }
    const TCopyClient &client = FClients.at(FShown.at(ARow));
    FState.SrcID = client.ID;
    FState.SrcName = client.Name;
    FPickNote->setText(PickNoteText(client.Name, FCounts.value(client.ID), FState.ClientName));
}

// Reads the source's rules, then the chart, then matches the two. The cheap test comes first: with
// no rule to copy, QuickBooks is not asked at all. Coming here again rebuilds the maps, so choices
// made for an earlier source are dropped.
void TfCopyRules::PickNextClick()
{
    if (!FBNext->isEnabled())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ReadCopySourceRules(FState, FOptAdv->isChecked());
    QApplication::restoreOverrideCursor();
    if (FState.Rules.isEmpty()) {
        ShowMessagePage(QStringLiteral("Nothing to copy"),
                        FState.SrcName + QStringLiteral(" has no rule with a keyword and an account."), true,
                        QStringLiteral("TVCOPYRULES"));
        return;
    }
    ShowPage(TCopyPage::cpMap, QStringLiteral("Reading the chart of accounts"), FState.ClientName);
    FMapInfo->clear();
    FGrid->setRowCount(0);
    // The chart is read on this thread, which keeps the event loop waiting; painting now puts the
    // "Reading the chart of accounts" page on screen before that starts.
    if (isVisible())
        repaint();
    QString error;
    if (!ReadCopyChart(FState, error)) {
        // Without a chart these rules cannot be matched, so they are not kept; the next attempt
        // reads them again.
        FState.Rules.clear();
        ShowMessagePage(QStringLiteral("QuickBooks did not answer"), ChartNotReadBody(FState.ClientName), true,
                        QStringLiteral("TVWARN"));
        return;
    }
    // These are the keywords of this client, not of the source, so they are still usable when
    // another source is picked. They feed the notes in the detail panel and must be there before
    // the grid is filled; the preview reads them afresh.
    if (FState.Existing.isEmpty())
        FState.Existing = ReadClientKeywords(FState.ClientID);
    BuildMaps(FState);
    // The old row pointed into the previous maps, so the new grid starts without one.
    FMapRow = -1;
    FAIOffered = CopySuggestionsOffered();
    SetAIStatus({}, QStringLiteral(TAVREL_HEX_SECONDARY), false);
    // The hint appears when the suggestions step is wired but turned off, and then just when some
    // account still waits for a choice.
    if (SuggestionsStepExists() && !FAIOffered && CountUnsetMaps(FState.Maps) > 0)
        SetAIStatus(QString::fromUtf8(kAIOffText), QStringLiteral(TAVREL_HEX_SECONDARY), false);
    FillMapGrid();
    ShowPage(TCopyPage::cpMap, QStringLiteral("Match the accounts"), QStringLiteral("Copying from ") + FState.SrcName);
}

// --- match page ---------------------------------------------------------------------------------------

void TfCopyRules::FillMapGrid()
{
    // The "::" picks the free function that decides what to show; without it the name would find
    // this method.
    const TMapGridView view = ::FillMapGrid(FState, FMapRow, FAIOffered);
    FLoadingDetail = true;
    FGrid->setRowCount(int(view.Rows.size()));
    for (int row = 0; row < view.Rows.size(); ++row) {
        const TMapGridRow &cells = view.Rows.at(row);
        // Grid rows and maps share one index. FMapRow, the detail panel and DestPicked rely on
        // that, so the grid must not be sorted on its own.
        const TAcctMap &map = FState.Maps.at(row);
        FGrid->setItem(row, 0, Cell(cells.Html, CardColors::Text));
        FGrid->setItem(row, 1, Cell(cells.Rules, CardColors::Secondary));
        FGrid->setItem(row, 2, Cell(cells.Dest, DestColour(map.How, MapUnset(map))));
        FGrid->setItem(row, 3, Cell(cells.Type, CardColors::Secondary));
        FGrid->setItem(row, 4, Cell(cells.How, HowColour(map.How)));
    }
    FMapInfo->setText(view.Summary);
    FBMapNext->setEnabled(view.NextEnabled);
    FBAI->setVisible(view.SuggestVisible);
    if (view.SelectRow >= 0)
        FGrid->setCurrentCell(view.SelectRow, 0);
    FLoadingDetail = false;
    // The signal was ignored during loading, so the panel is filled here by hand. With no maps the
    // row is -1, MapDetail answers nothing and the panel is left as it is.
    ShowMapDetail(view.SelectRow);
    FGrid->viewport()->update();
}

// Works through the grid's currentCellChanged signal, which fills the detail panel, just as a
// click on the row does.
void TfCopyRules::SelectMap(int AIndex)
{
    FGrid->setCurrentCell(AIndex, 0);
}

// Fills the panel from the state and makes the map current, so later picks are written to it. The
// loading flag keeps the boxes' signals from sending the values just shown back into the state as
// the user's choices.
void TfCopyRules::ShowMapDetail(int AIndex)
{
    const std::optional<TMapDetail> detail = MapDetail(FState, AIndex);
    if (!detail)
        return;
    FLoadingDetail = true;
    FMapRow = AIndex;
    FDSrc->setText(detail->Src);
    FDHow->setText(detail->HowText);
    FDDest->SetItems(detail->Entries);
    if (detail->DestNone)
        FDDest->SetNone();
    else
        FDDest->SetValue(detail->DestValue, detail->DestNew);
    FDType->setVisible(detail->TypeVisible);
    FDTypeLbl->setVisible(detail->TypeVisible);
    // A TypeValue that is not one of the captions gives -1, no item; the box is shown when
    // TypeVisible says so.
    FDType->SetItemIndex(int(NewAccountTypeCaptions().indexOf(detail->TypeValue)));
    FDRulesLbl->setText(detail->RulesHeading);
    FDRules->setRowCount(int(detail->Rules.size()));
    for (int row = 0; row < detail->Rules.size(); ++row) {
        const TDetailRule &rule = detail->Rules.at(row);
        // A rule with a note is greyed as a whole, and the note itself stands out in the caution
        // colour.
        const QColor colour = rule.Note.isEmpty() ? CardColors::Text : CardColors::Secondary;
        FDRules->setItem(row, 0, Cell(rule.Keyword, colour));
        FDRules->setItem(row, 1, Cell(rule.Kind, colour));
        FDRules->setItem(row, 2, Cell(rule.Party, colour));
        FDRules->setItem(row, 3, Cell(rule.Note, CardColors::Caution));
    }
    // Comes after the cells are set and the columns have their widths, because the delegate's size
    // hint wraps the actual texts to those widths.
    FDRules->resizeRowsToContents();
    FLoadingDetail = false;
}

// Writes the choice into the current map, then refills the whole grid: one choice can change the
// summary, the Next button, the suggestions button and the row selected next. DestPicked answers
// false when no map is current, and then nothing is redrawn.
void TfCopyRules::PickDestination(const QString &AValue)
{
    if (FLoadingDetail || !::DestPicked(FState, FMapRow, false, AValue))
        return;
    FillMapGrid();
}

// Same path as PickDestination, but the flag tells DestPicked that the value is a type caption and
// not an account name.
void TfCopyRules::PickNewType(const QString &ACaption)
{
    if (FLoadingDetail || !::DestPicked(FState, FMapRow, true, ACaption))
        return;
    FillMapGrid();
}

void TfCopyRules::MapNextClick()
{
    if (!FBMapNext->isEnabled())
        return;
    // The preview card is filled first, since ShowPage takes the window's height from it.
    BuildPreview();
    ShowPage(TCopyPage::cpPreview, QStringLiteral("Ready to copy"), QStringLiteral("From ") + FState.SrcName);
}

// --- preview, copy, done ---------------------------------------------------------------------------------

void TfCopyRules::BuildPreview()
{
    // Read again rather than taken from FState.Existing, because rules may have been added since
    // the match page opened. The names check and the preview share this one reading and so speak
    // of the same rules.
    const QHash<QString, QStringList> existing = ReadClientKeywords(FState.ClientID);
    TRuleNameList names;
    CollectCopyNames(FState, existing, names);
    const TCopyPreview preview = ::BuildPreview(FState, existing, MissingRuleNamesText(int(FState.ClientID), names));
    FLeftOut = preview.LeftOut;
    FLeftOutText = preview.LeftOutText;
    LoadPngResource(FPrevCard.Art, QStringLiteral("TVCOPYRULES"));
    FPrevCard.Title->setText(QStringLiteral("This is what happens when you copy"));
    FPrevCard.Body->setText(preview.Body);
    SetResultCardList(FPrevCard, QStringLiteral("The rules copied"), JoinFirstLines(preview.Lines, INT_MAX));
    FPrevCard.Note->setText(preview.Note);
    FPrevCard.Status->clear();
    // A failed copy leaves the status in the danger colour, so a new preview puts the normal one
    // back.
    FPrevCard.Status->SetFontColor(CardColors::Brand);
    FBCopy->setText(preview.CopyCaption);
    FBCopy->setEnabled(preview.CopyEnabled);
    FBPrevBack->setEnabled(true);
}

void TfCopyRules::PreviewBackClick()
{
    // Maps and grid are untouched by the preview, so the choices are still there and nothing has
    // to be rebuilt.
    ShowPage(TCopyPage::cpMap, QStringLiteral("Match the accounts"), QStringLiteral("Copying from ") + FState.SrcName);
}

void TfCopyRules::CopyClick()
{
    if (!FBCopy->isEnabled())
        return;
    // Asked before the buttons are disabled, so declining leaves the preview ready for another
    // click. Copies with no advanced rule skip the question.
    if (CopiesAdvancedRules(FState) && !ConfirmOlderStations())
        return;
    // A click arriving while the copy runs is turned away by the test at the top of this method.
    FBCopy->setEnabled(false);
    FBPrevBack->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The call returns when the copy has ended, so the callback may use this window throughout.
    // Each progress step can change the card's height, hence the new fit, and the immediate
    // repaint shows it without waiting for the event loop.
    const TCopyOutcome outcome = RunCopy(FState, [this](const QString &status, int done, int total) {
        ShowResultCardProgress(FPrevCard, status, done, total);
        FitCardPage(FPrevCard);
        if (isVisible())
            repaint();
    });
    QApplication::restoreOverrideCursor();
    EndResultCardProgress(FPrevCard);
    // Kept for a failed attempt too. FCreated is needed later by the undo text, which speaks of
    // accounts that stay in QuickBooks.
    FCreated = outcome.Created;
    FFailedSrc = outcome.FailedSrc;
    if (!outcome.Copied) {
        FPrevCard.Status->SetFontColor(CardColors::Danger);
        FPrevCard.Status->setText(outcome.Status);
        // After most failures the copy may be tried again. When no rule was left to send, a second
        // click would have nothing to do, so just Back is offered.
        FBCopy->setEnabled(outcome.Status != QLatin1String(kNothingLeftText));
        FBPrevBack->setEnabled(true);
        FitCardPage(FPrevCard);
        return;
    }
    // From here on the caller is told to reload its rules, even if the copy is undone later, and
    // done() no longer cancels the session, which now belongs to the copy.
    FChanged = true;
    FCopied = outcome.RulesSent;
    FCopyLines = JoinFirstLines(outcome.Lines, INT_MAX);
    LoadPngResource(FDoneCard.Art, QStringLiteral("TVSMARTDONE"));
    FDoneCard.Title->setText(QStringLiteral("Rules copied"));
    FDoneCard.Body->setText(CopySummaryText(FCopied, FCreated, FState.SrcName, FState.ClientName));
    SetResultCardList(FDoneCard, QStringLiteral("What was copied"), FCopyLines);
    FDoneCard.Note->setText(CopyDoneNote(FFailedSrc));
    FBUndo->setVisible(true);
    FBUndo->setEnabled(true);
    ShowPage(TCopyPage::cpDone, QStringLiteral("Copy rules"), QStringLiteral("From ") + FState.SrcName);
}

// Takes the copy back through FState, whose session names it. If the undo does not succeed, the
// done page and its Undo button stay, so it can be tried again.
void TfCopyRules::UndoClick()
{
    if (!AskCard(QStringLiteral("Undo the copy?"), {},
                 QStringLiteral("The copied rules are removed. Accounts created in QuickBooks stay there."),
                 QStringLiteral("Undo"), QStringLiteral("Keep the rules"), QStringLiteral("TVHISTORY"), {},
                 QStringLiteral("copy_rules_undo")))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TUndoOutcome outcome = RunUndoCopy(FState);
    QApplication::restoreOverrideCursor();
    if (!outcome.Undone)
        return;
    // Hidden once the copy is undone, as there is nothing left to take back; the card is measured
    // again below because its content changed.
    FBUndo->hide();
    LoadPngResource(FDoneCard.Art, QStringLiteral("TVHISTORY"));
    FDoneCard.Title->setText(QStringLiteral("Undone"));
    FDoneCard.Body->setText(UndoneBodyText(outcome.Count, FState.ClientName, FCreated));
    // The lines kept from the copy serve as the list of what was removed.
    SetResultCardList(FDoneCard, QStringLiteral("Taken back"), FCopyLines);
    FDoneCard.Note->clear();
    FitCardPage(FDoneCard);
}

// --- suggestions --------------------------------------------------------------------------------------------

void TfCopyRules::SetAIStatus(const QString &AText, const QString &AColour, bool ABesideBar)
{
    // Beside the bar, which ends at 276 + 200 = 476, the text starts at 500 and is 388 wide,
    // ending 20 pixels short of Cancel at 908. Without the bar it starts at 276, right of the
    // suggestions button, or at 20 when that button is not visible at the time of the call.
    FAIText->setGeometry(ABesideBar ? QRect(500, 540, kWideWidth - 20 - 140 - 12 - 120 - 20 - 500, 52) : QRect(FBAI->isVisible() ? 276 : 20, 546, 500, 40));
    FAIText->SetFontColor(QColor(AColour));
    FAIText->setText(AText);
}

void TfCopyRules::SuggestClick()
{
    // The second call may show a consent dialog and can answer no; nothing has been started by
    // then.
    if (!CopySmartHooks().CanRunSmartCategorize || !CopySmartHooks().CanRunSmartCategorize())
        return;
    // Built once, before the loop, so a retry sends the same chart and the same open accounts.
    const QJsonObject job = BuildCopyMapJob(FState, ClientIndustry(FState.ClientID, false), CurrentClientUsesQBO());
    LoadStationIdentity();
    for (;;) {
        // Cleared before each attempt, so closing the window after a failed start does not cancel
        // some earlier session.
        FState.Session.clear();
        QString session, error;
        // A start counts when it both succeeds and names a session; without the id the job could
        // be neither polled nor cancelled.
        if (StartSmartJob(job, session, error) && !session.isEmpty()) {
            FState.Session = session;
            FBAI->setEnabled(false);
            FAIBar->show();
            SetAIStatus(QString::fromUtf8(kWaitingQueueText), QStringLiteral(TAVREL_HEX_SECONDARY), true);
            FPollFails = 0;
            FPoll->Start();
            FTick->Start();
            return;
        }
        // Choosing to retry goes round the loop again. Otherwise the error is shown, with a
        // general text when the start gave none, and the button stays enabled.
        if (AskRetryIfUnreachable(QStringLiteral("while asking for suggestions")))
            continue;
        if (error.isEmpty())
            error = QString::fromUtf8(kSmartNotStartedText);
        SetAIStatus(QStringLiteral("The suggestions could not start: ") + error, QStringLiteral(TAVREL_HEX_DANGER), false);
        return;
    }
}

void TfCopyRules::PollTimer()
{
    // Stopped first, so no second poll begins while this one reads or while the retry question is
    // open.
    FPoll->Stop();
    QString error;
    const std::optional<QJsonObject> answer = ReadSmartSession(FState.Session, error);
    TPollOutcome outcome = ReadCopyMapPoll(FState, FPollFails, answer);
    // The answer replaces the outcome of the lost poll: keep trying resets the count and polls on,
    // otherwise the job ends. Eight lost polls in a row mean at least 8 x 1.5 = 12 seconds without
    // an answer.
    if (outcome.AskRetry)
        outcome = LostPollsAnswered(FPollFails, AskRetryIfUnreachable(QStringLiteral("while waiting for the suggestions")));
    ApplyPoll(outcome);
}

// Turns one outcome into what the page shows. The order lets a finished job stop its bar first,
// then change the text, then redraw the grid; the poll timer is started again last, and just when
// the outcome asks for it.
void TfCopyRules::ApplyPoll(const TPollOutcome &AOutcome)
{
    if (AOutcome.Ended) {
        FTick->Stop();
        FAIBar->hide();
        // After a stop the user may ask again, so the button returns. Another ending leaves it
        // disabled.
        if (AOutcome.Text == QLatin1String(kSuggestStoppedText))
            FBAI->setEnabled(true);
    }
    if (!AOutcome.KeepText)
        SetAIStatus(AOutcome.Text, AOutcome.Colour, true);
    // The success colour marks an ending whose suggestions are already written into FState.Maps by
    // ReadCopyMapPoll; the grid still shows the old values until it is refilled.
    if (AOutcome.Ended && AOutcome.Colour == QLatin1String(TAVREL_HEX_SUCCESS))
        FillMapGrid();
    if (AOutcome.Restart)
        FPoll->Start();
}

void TfCopyRules::TickBar()
{
    // At 0.04 every 40 milliseconds the phase grows by about 1 a second. It is not wrapped here;
    // CopyBarSegment turns it into pixels.
    FPhase += 0.04;
    FAIBar->update();
}

// Stops the timers on this side; the job on the server is ended separately, by done().
void TfCopyRules::StopSuggestions()
{
    if (FPoll)
        FPoll->Stop();
    if (FTick)
        FTick->Stop();
}

// --- closing ------------------------------------------------------------------------------------------------

void TfCopyRules::done(int AResult)
{
    if (!FClosing) {
        FClosing = true;
        StopSuggestions();
        // A started suggestions job is cancelled when the window closes without a copy. After a
        // copy the same field holds the copy's session, which must not be cancelled.
        if (!FState.Session.isEmpty() && !FChanged)
            CancelSmartJob(FState.Session);
    }
    QDialog::done(AResult);
}

bool ShowCopyRules(qint64 AClientID, const QString &AClientName)
{
    QWidget *active = QApplication::activeWindow();
    // A hidden active window is not used as parent; the dialog then starts with none.
    auto *window = new TfCopyRules(AClientID, AClientName, active && active->isVisible() ? active : nullptr);
    ParentToTopForm(window);
    window->Start();
    ExecCard(window, QStringLiteral("copy_rules"), QStringLiteral("Copy rules"));
    // Read before the window is deleted, because the answer lives in it.
    const bool changed = window->Changed();
    delete window;
    return changed;
}
