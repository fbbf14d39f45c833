/*
 * Runs the suggestion window for one statement, from the entry checks to the hand-over to the
 * board. OpenSmartCategorize passes the gate, settles the industry and then resumes an open server
 * session or shows the setup page; StartJob and ResumeSmartSession both read the chart first and
 * then poll the server, or go straight to the board when a resumed session is ready. FPollState
 * carries stage, text and progress between the polling code, the step list and the animation.
 * FSession names the server job, and polling ends once it is empty. Closing goes through
 * StopTimersForClose, which uploads decisions still waiting to be saved.
 */
#include "uSmartCategorize.h"

#include "uIndustryPick.h"
#include "uSmartCaptions.h"
#include "uSmartConsent.h"
#include "uSmartBoard.h"
#include "uSmartGates.h"
#include "uSmartItems.h"
#include "uSmartKit.h"
#include "uSmartSessions.h"
#include "uSmartStart.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uClientQB.h"
#include "rules/uIndustryService.h"
#include "rules/uRulesFeatures.h"
#include "rules/uSmartJobs.h"
#include "rules_ui/uRuleServiceCards.h"
#include "services/uMainWindow.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uResultCard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kWidth = 1120;
constexpr int kMaxHeight = 720;
constexpr int kCardWidth = 820;
// Used by ShowPage for a page that is not the setup, work, message, apply or done page.
constexpr int kBoardWidth = 1240;
constexpr int kRight = 270;   // the setup and work pages' text column
// The text column's width: 1120 - 270 - 30 = 820, which leaves a 30 pixel margin on the right.
constexpr int kColumn = kWidth - kRight - 30;

// Empty means the main window is asked; a set value, true or false, overrides it.
std::optional<bool> gAdminForTests;

bool CurrentUserIsAdmin()
{
    if (gAdminForTests)
        return *gAdminForTests;
    return MainWindowUserIsAdmin();
}

const QString kNote = QStringLiteral(
    "You can close this window: the work goes on, and Revaz Odizuzidud opens the suggestions where they are the next "
    "time you start it for this statement.");

} // namespace

// The work page's progress bar: a rounded track filled to the shown percentage with a sweeping
// highlight.
class TSmartWorkBar : public QWidget
{
public:
    explicit TSmartWorkBar(QWidget *parent) : QWidget(parent) {}
    // A percentage; painting clamps it to 0..100.
    double Shown = 0;
    // Seconds since the animation began; the highlight's position is worked out from this alone.
    double Phase = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 0, width(), height());
        p.setPen(Qt::NoPen);
        p.setBrush(CardColors::IconDisc);
        p.drawRoundedRect(track, 8, 8);
        double fill = width() * std::clamp(Shown, 0.0, 100.0) / 100.0;
        // A very short fill is widened to 10 pixels so that its rounded ends keep their shape. On
        // an 820 pixel bar, 1% would be 8.2 pixels and is drawn as 10; at 0 nothing is filled.
        if (fill > 0 && fill < 10)
            fill = 10;
        if (fill > 0) {
            p.setBrush(SmartColors::Accent);
            p.drawRoundedRect(QRectF(0, 0, fill, height()), 8, 8);
        }
        // While the fill is under 160 pixels (about 19% of an 820 pixel bar) the highlight sweeps
        // the whole track, so movement can still be seen early on. After that it stays inside the
        // filled part.
        const bool small = fill < 160;
        const double span = small ? width() : fill;
        // One sweep takes 1.6 seconds. The 120 pixel band starts just outside the left end and
        // finishes just past the right end of the span: at Phase 2.0, t is 0.25, and with a span
        // of 820 x is -120 + 0.25 * 940 = 115. The clip below cuts off what sticks out.
        const double t = std::fmod(Phase, 1.6) / 1.6;
        const double x = -120 + t * (span + 120);
        QLinearGradient g(x, 0, x + 120, 0);
        const QColor shine = small ? QColor(255, 255, 255, 110) : QColor(255, 255, 255, 150);
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, shine);
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setClipRect(QRectF(0, 0, span, height()));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x, 3, 120, std::max(0, height() - 6)), 3, 3);
    }
};

// A step dot: done (green disc with a tick), current (a ring with a circling dot), or to come.
class TSmartStepDot : public QWidget
{
public:
    TSmartStepDot(QWidget *parent, int index) : QWidget(parent), Index(index) { resize(26, 26); }
    int Index;
    // The step now running. At -1 each dot paints as still to come; at the step count each one
    // paints as done.
    int Current = -1;
    double Phase = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(13, 13);
        if (Index < Current) {
            p.setPen(Qt::NoPen);
            p.setBrush(SmartColors::Green);
            p.drawEllipse(c, 12, 12);
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(7.5, 13.5), QPointF(11.5, 17.5), QPointF(18.5, 9)}));
            return;
        }
        if (Index == Current) {
            p.setPen(QPen(QColor(0xC9, 0xD6, 0xF2), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 10, 10);
            // The dot circles at 400 degrees a second, so a round takes 0.9 seconds; at Phase 1.0
            // it stands at 40 degrees.
            const int angle = int(Phase * 400) % 360;
            const double rad = angle * M_PI / 180.0;
            p.setPen(Qt::NoPen);
            p.setBrush(SmartColors::Accent);
            p.drawEllipse(QPointF(c.x() + 10 * std::cos(rad), c.y() + 10 * std::sin(rad)), 3.6, 3.6);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(SmartColors::Grey);
        p.drawEllipse(c, 5, 5);
    }
};

TfSmart::TfSmart() : QDialog(nullptr) {}

TfSmart::~TfSmart()
{
    // The card is a plain value on the heap and not a child widget, so Qt's parent ownership does
    // not free it.
    delete FMsgCard;
}

// Builds the window without showing it; the caller owns the result. The fields are filled before
// BuildPages because the page builders read them: the header takes the client name, and the setup
// texts depend on the kind.
TfSmart *TfSmart::CreateFor(qint64 AClientID, const QString &AClientName, const QString &ATitle,
                            const QList<TSmartRow> &ARows, bool AIsCard, TSmartKind AKind)
{
    auto *w = new TfSmart();
    w->FClientID = AClientID;
    w->FClientName = AClientName;
    w->FTitle = ATitle;
    w->FRows = ARows;
    w->FIsCard = AIsCard;
    w->FKind = AKind;
    w->FIsAdmin = CurrentUserIsAdmin();
    // -1 stands for the time before the first server step.
    w->FPollState.StageIdx = -1;
    w->FAnimT0 = TClock::TickCount();
    w->BuildPages();
    return w;
}

// Creates the header, the pages and the timers, in that order of need: the page widgets must exist
// before the builders fill them. The timers start disabled and are switched on by the page or step
// that needs them.
void TfSmart::BuildPages()
{
    FHeader = SetUpSmartDialog(this, QStringLiteral("Revaz Odizuzidud"), kWidth, QString(), QString(), FClientName);
    for (QWidget *&page : FPages) {
        page = new QWidget(this);
        page->hide();
    }
    BuildSetupPage();
    BuildWorkPage();
    BuildCardPages();
    auto timer = [this](int ms, std::function<void()> handler) {
        auto *t = new TProgramTimer(this);
        t->SetInterval(ms);
        t->SetEnabled(false);
        t->OnTimer = std::move(handler);
        return t;
    };
    // 40 ms gives about 25 animation frames a second.
    FTick = timer(40, [this] { TickAnim(); });
    FPoll = timer(kSmartPollMs, [this] { PollSmartSession(); });
    // Works as a one-shot: it stops itself before uploading. If it is still enabled when the
    // window closes, StopTimersForClose does the upload in its place.
    FSaveTimer = timer(1500, [this] {
        FSaveTimer->Stop();
        UploadSmartDecisionsFor(*this, false);
    });
    // The short delay moves the resume work into the event loop, after BeginResume has returned
    // and the window has had a chance to appear.
    FResumeTimer = timer(300, [this] { ResumeSmartSession(); });
}

void TfSmart::BuildSetupPage()
{
    QWidget *page = FPages[spSetup];
    SmartPicture(page, QStringLiteral("TVSMART340"), 220)->move(28, 28);
    auto add = [page](QLabel *l) {
        l->setObjectName(l->text());
        return l;
    };
    // LayOutSetupPage finds these widgets by object name, so a name changed here must be changed
    // there too. A label that is not found there is skipped, but lookPanel and changeIndustry are
    // used directly and have to exist.
    add(SmartLabel(page, SmartSetupHeading(FKind), 20, true, SmartColors::Text))->setObjectName("heading");
    add(SmartLabel(page, SmartSetupIntro(FKind), 13, false, SmartColors::Secondary, true))->setObjectName("intro");
    auto *panel = new QWidget(page);
    panel->setObjectName("lookPanel");
    panel->setAutoFillBackground(true);
    QPalette pp = panel->palette();
    pp.setColor(QPalette::Window, SmartColors::Panel);
    panel->setPalette(pp);
    SmartLabel(panel, QStringLiteral("WHAT IT LOOKS AT"), 11, true, SmartColors::Secondary)->move(16, 10);
    FScopeLbl = SmartLabel(panel, {}, 14, true, SmartColors::Text);
    FScopeLbl->move(16, 30);
    FIndLbl = SmartLabel(panel, {}, 13, false, SmartColors::Text);
    FIndLbl->move(16, 54);
    SmartLink(panel, QStringLiteral("Change industry"), [this] { ChangeIndustryClick(); })->setObjectName("changeIndustry");
    SmartLabel(page, QStringLiteral("OPTIONS"), 11, true, SmartColors::Secondary)->setObjectName("optionsCaps");
    auto option = [page](const QString &text, const QString &hint, bool ticked) {
        auto *cb = new QCheckBox(text, page);
        cb->setFont(UiFont(13));
        cb->setChecked(ticked);
        cb->setToolTip(hint);
        return cb;
    };
    FOptNew = option(QStringLiteral("Suggest a new account when nothing in the chart fits (it is created only if you accept it)"),
                     QStringLiteral("When none of this client's accounts fits a payee, Tavrel can suggest a new one, with its "
                                    "name and type.\r\n\r\nIt shows as NEW on the board.\r\nIt is created in QuickBooks only "
                                    "if you tick it and apply.\r\n\r\nUntick this to get suggestions from the existing chart only."),
                     true);
    FOptBlue = option(QStringLiteral("Also get a second opinion on the rules this statement already uses (listed apart, under "
                                     "Your existing rules)"),
                      QStringLiteral("A second opinion on the rules this client already has.\r\n\r\nThe lines that already have "
                                     "a rule (the blue ones) are checked too.\r\nThey are listed apart, under Your existing "
                                     "rules, with your rule beside what Tavrel suggests, so you see where they differ.\r\n\r\n"
                                     "Nothing changes unless you tick one and apply.\r\nWhen every line already has a rule, "
                                     "this is what Start does."),
                      false);
    // clicked fires for the user's own clicks and not for setChecked, so FillSetupPage can set the
    // tick without a recount halfway through; it ends in UpdateStartState anyway.
    connect(FOptBlue, &QCheckBox::clicked, this, [this] { UpdateStartState(); });
    FOptFirm = option(QStringLiteral("Also get AI's second opinion on answers taken from your firm's rules for other clients"),
                      QStringLiteral("For payees with no rule for this client, Tavrel first uses how your firm categorized "
                                     "them for other clients.\r\n\r\nWith this on, AI gives a second opinion on those answers. "
                                     "Each shows:\r\n  \u2714 AI agrees, or\r\n  the account AI would pick instead.\r\n\r\n"
                                     "The rules this client already has are the option above."),
                      false);
    SmartLabel(page, QStringLiteral("The work runs on Tavrel's server. You see each step as it happens, and you can close "
                                    "this window at any time: the suggestions wait for you."),
               13, false, SmartColors::Secondary, true)
        ->setObjectName("note");
    FStartLink = SmartLink(page, QStringLiteral("New client with a bare chart? Ridir Idezi adds the accounts its industry needs first"),
                           [this] { SmartStartClick(); });
    // The count of 0 is a placeholder until FillSetupPage puts in the client's real number of
    // rules.
    FAllRulesLink = SmartLink(page, AllRulesLinkText(0), [this] { AllRulesClick(); });
    FAllRulesLink->setToolTip(QStringLiteral("A second opinion on every keyword rule of this client.\r\nEach rule is checked "
                                             "against its account, the client's industry\r\nand how its other rules post. "
                                             "Nothing changes until you apply."));
    FStartWhy = SmartLabel(page, {}, 12, false, SmartColors::Secondary);
    FStartWhy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FBCancel = SmartButton(page, QStringLiteral("Cancel"), false, [this] { done(QDialog::Rejected); });
    FBStart = SmartButton(page, QStringLiteral("Start"), true, [this] { StartJob(); });
    FTermsCb = new QCheckBox(page);
    // toggled is needed here instead of clicked: a click on the text next to the box calls
    // toggle(), which does not emit clicked.
    connect(FTermsCb, &QCheckBox::toggled, this, [this] { UpdateStartState(); });
    FTermsTxt = SmartLabel(page, QStringLiteral("I agree to the"), 13, false, SmartColors::Text);
    OnWidgetClick(FTermsTxt, [this] {
        // Once the terms are accepted the box is hidden, and the text must no longer change it.
        if (!FTermsCb->isHidden())
            FTermsCb->toggle();
    });
    FTermsLink = SmartLink(page, QStringLiteral("Revaz Odizuzidud terms"), [] { ShowSmartTerms(); });
    FOffLink = SmartLink(page, QStringLiteral("Turn Revaz Odizuzidud off for the firm"), [this] { TurnOffClick(); }, true);
}

// Stacks the setup widgets from top to bottom in the text column and sets the page height that
// ShowPage uses for the window. It has to run again after a change of text or visibility, since
// hidden widgets take no room.
void TfSmart::LayOutSetupPage()
{
    QWidget *page = FPages[spSetup];
    int y = 28;
    auto place = [&](QWidget *w, int gap, int width = kColumn) {
        // isHidden tells whether the widget itself was hidden. isVisible would also be false while
        // the page is not on screen yet, and the first layout would then skip everything.
        if (!w || w->isHidden())
            return;
        auto *label = qobject_cast<QLabel *>(w);
        // A wrapping label gets the full width and the height its text needs at that width; other
        // widgets get their preferred size, cut to the column.
        if (label && label->wordWrap())
            w->resize(width, label->heightForWidth(width));
        else
            w->resize(std::min(width, w->sizeHint().width()), w->sizeHint().height());
        w->move(kRight, y);
        y += w->height() + gap;
    };
    place(page->findChild<QLabel *>("heading"), 8);
    place(page->findChild<QLabel *>("intro"), 16);
    auto *panel = page->findChild<QWidget *>("lookPanel");
    FScopeLbl->adjustSize();
    FIndLbl->adjustSize();
    panel->setGeometry(kRight, y, kColumn, 84);
    auto *change = panel->findChild<QLabel *>("changeIndustry");
    change->move(kColumn - change->width() - 16, 56);
    y += 84 + 18;
    place(page->findChild<QLabel *>("optionsCaps"), 6);
    place(FOptNew, 6);
    place(FOptBlue, 6);
    place(FOptFirm, 16);
    place(page->findChild<QLabel *>("note"), 12);
    place(FStartLink, 8);
    place(FAllRulesLink, 8);
    // The text column can end above the foot of the picture, which starts at 28 and has size 220.
    // The floor of 28 + 220 + 20 = 268 keeps the buttons below it.
    y = std::max(y + 12, 28 + 220 + 20);
    const int buttonsTop = y + 30;
    FBStart->move(kWidth - 30 - FBStart->width(), buttonsTop);
    FBCancel->move(FBStart->x() - 12 - FBCancel->width(), buttonsTop);
    FStartWhy->setGeometry(kRight, y, kWidth - 30 - kRight, 20);
    const int termsTop = buttonsTop + 9;
    int x = kRight;
    // With the terms already accepted the box is hidden and the text moves left into its place.
    if (!FTermsCb->isHidden()) {
        FTermsCb->move(x, termsTop);
        x += FTermsCb->sizeHint().width() + 2;
    }
    FTermsTxt->adjustSize();
    FTermsTxt->move(x, termsTop);
    FTermsLink->move(x + FTermsTxt->width() + 4, termsTop);
    FOffLink->move(28, termsTop);
    page->resize(kWidth, buttonsTop + 36 + 22);
}

// Lays out the work page once with fixed positions; later changes are limited to texts, colours,
// the picture's height and the bar.
void TfSmart::BuildWorkPage()
{
    QWidget *page = FPages[spWork];
    SmartPicture(page, QStringLiteral("TVSMARTWORK"), 220)->move(28, 28);
    SmartLabel(page, QStringLiteral("STEP BY STEP"), 11, true, SmartColors::Secondary)->move(kRight, 28);
    for (int i = 0; i < kSmartStepCount; ++i) {
        FDots[size_t(i)] = new TSmartStepDot(page, i);
        FDots[size_t(i)]->move(kRight, 52 + i * 42);
        FStepLbls[size_t(i)] = SmartLabel(page, SmartStepCaption(i), 14, false, SmartColors::Secondary);
        FStepLbls[size_t(i)]->setGeometry(kRight + 38, 52 + i * 42, 520, 26);
    }
    // The picture's resting height, just below the last step row. TickAnim moves the picture
    // around this value, so it must not follow the picture's current position.
    FPicBaseTop = 52 + kSmartStepCount * 42 + 10;
    FStagePic = SmartPicture(page, SmartStepPicture(0), 96);
    FStagePic->move(kRight, FPicBaseTop);
    // 110 leaves 14 pixels under the 96 pixel picture, more than the 6 pixels that TickAnim moves
    // it down.
    const int textTop = FPicBaseTop + 110;
    FWorkText = SmartLabel(page, {}, 15, true, SmartColors::Text);
    FWorkText->setGeometry(kRight, textTop, kColumn, 24);
    FBar = new TSmartWorkBar(page);
    FBar->setGeometry(kRight, textTop + 34, kColumn, 10);
    FElapsed = SmartLabel(page, {}, 12, false, SmartColors::Secondary);
    FElapsed->setGeometry(kRight, textTop + 52, kColumn, 18);
    QLabel *note = SmartLabel(page, kNote, 12, false, SmartColors::Secondary, true);
    note->setGeometry(kRight, textTop + 80, kColumn, note->heightForWidth(kColumn));
    const int buttonsTop = note->y() + note->height() + 20;
    FBBackground = SmartButton(page, QStringLiteral("Continue in the background"), true, [this] { ContinueInBackground(); });
    FBStop = SmartButton(page, QStringLiteral("Stop"), false, [this] { StopClick(); });
    FBBackground->move(kWidth - 30 - FBBackground->width(), buttonsTop);
    FBStop->move(FBBackground->x() - 12 - FBStop->width(), buttonsTop);
    // Kept in its own field because ShowPage resizes every page to the window being shown, so the
    // page's own height is lost after the first switch.
    FWorkHeight = buttonsTop + 36 + 22;
    page->resize(kWidth, FWorkHeight);
}

void TfSmart::BuildCardPages()
{
    FMsgCard = new TResultCard(BuildResultCard(this, FPages[spMessage]));
    TCardButton *main = SmartButton(FPages[spMessage], QStringLiteral("OK"), true, [this] { MessageMain(); });
    TCardButton *alt = SmartButton(FPages[spMessage], QStringLiteral("Close"), false, [this] { done(QDialog::Rejected); });
    // The order counts: ShowMessagePage takes the main button from index 0 and the second one from
    // index 1, and casts both to TCardButton.
    FMsgCard->Buttons = {main, alt};
}

// Switches the window to one page and gives it that page's size, with redraw frozen so that the
// steps in between don't flicker. Each page gets the same area below the header, but just the
// chosen one is visible.
void TfSmart::ShowPage(TSmartPage APage, const QString &ATitle, const QString &ASubtitle)
{
    FreezeFormRedraw(this, true);
    FPage = APage;
    int width = kWidth;
    int height = kMaxHeight;
    if (APage == spSetup) {
        // The layout comes first because the window's height is read from the page on the next
        // line.
        LayOutSetupPage();
        height = std::min(kMaxHeight, FPages[spSetup]->height() + kSmartHeaderHeight);
    } else if (APage == spWork) {
        height = std::min(kMaxHeight, FWorkHeight + kSmartHeaderHeight);
    } else if (APage == spMessage || APage == spApply || APage == spDone) {
        // Of these three pages, the message page alone has a card to measure here; the other two
        // start with a height of 400 plus the header.
        TResultCard *card = APage == spMessage ? FMsgCard : nullptr;
        width = kCardWidth;
        height = (card ? LayOutResultCard(*card, kCardWidth) : 400) + kSmartHeaderHeight;
    } else {
        width = kBoardWidth;
    }
    for (size_t i = 0; i < FPages.size(); ++i) {
        FPages[i]->setGeometry(0, kSmartHeaderHeight, width, height - kSmartHeaderHeight);
        FPages[i]->setVisible(i == size_t(APage));
    }
    FHeader->setGeometry(0, 0, width, kSmartHeaderHeight);
    FHeadTitle = ATitle;
    FHeadSub = ASubtitle;
    FHeader->SetTexts(ATitle, ASubtitle);
    // A window already on screen is resized around its centre. Before the first showing there is
    // no position to keep, and OpenSmartCategorize places the window afterwards.
    if (isVisible())
        ResizeFormCentred(this, width, height);
    setFixedSize(width, height);
    FreezeFormRedraw(this, false);
    // When Start is disabled, the focus goes to the terms box if it is shown, since that may be
    // what Start is waiting for.
    if (APage == spSetup) {
        if (FBStart->isEnabled())
            FBStart->setFocus();
        else if (!FTermsCb->isHidden())
            FTermsCb->setFocus();
    }
    // The animation runs while the work page is shown and stops with any other page.
    FTick->SetEnabled(APage == spWork);
}

// Fills the one shared card and shows it. ARetry decides what the main button does: MessageMain
// goes back to the setup page when it is true and closes the window when it is false. An empty
// AAltCaption hides the second button.
void TfSmart::ShowMessagePage(const QString &ATitle, const QString &ABody, bool ARetry, const QString &AMainCaption,
                              const QString &AAltCaption, const QString &APicture)
{
    // A poll still due must not replace the message with another page.
    FPoll->Stop();
    FMsgRetry = ARetry;
    LoadPngResource(FMsgCard->Art, APicture);
    FMsgCard->Title->setText(ATitle);
    FMsgCard->Body->setText(ABody);
    auto *main = static_cast<TCardButton *>(FMsgCard->Buttons.at(0));
    main->setText(AMainCaption);
    main->setAccessibleName(AMainCaption);
    // The button grows with its caption, 36 pixels wider than the text and at least 110. This has
    // to be done before ShowPage lays out the card.
    main->resize(std::max(110, QFontMetrics(UiFont(14, true)).horizontalAdvance(AMainCaption) + 36), 36);
    auto *alt = static_cast<TCardButton *>(FMsgCard->Buttons.at(1));
    alt->setText(AAltCaption);
    alt->setAccessibleName(AAltCaption);
    alt->setVisible(!AAltCaption.isEmpty());
    ShowPage(spMessage, QStringLiteral("Revaz Odizuzidud"), FTitle);
}

void TfSmart::MessageMain()
{
    if (!FMsgRetry) {
        // The result code does not tell the caller whether anything was changed;
        // OpenSmartCategorize reads FChanged for that.
        done(QDialog::Accepted);
        return;
    }
    ShowSetupAgain();
}

void TfSmart::ShowSetupAgain()
{
    // Filling comes before showing, because ShowPage lays out the page by what is visible at that
    // moment.
    FillSetupPage();
    ShowPage(spSetup, SmartKindHeading(FKind), FTitle);
}

// Brings the setup page up to date with the rows, the industry and the terms. Callers follow it
// with a layout, directly or through ShowPage, as links may have appeared or changed their width.
void TfSmart::FillSetupPage()
{
    const TSmartLineCounts counts = CountSmartLines(FRows);
    FNBlue = counts.Blue;
    FNWhite = counts.White;
    FScopeLbl->setText(SmartScopeLine(FKind, counts, FTitle));
    FScopeLbl->adjustSize();
    FIndLbl->setText(SmartIndustryText(FIndustry));
    FIndLbl->adjustSize();
    FOptBlue->setVisible(FKind == skSmart);
    // The stored choice is read just for skSmart with at least one blue line; in other cases the
    // && stops first and the file is left alone.
    const TSmartBlueOption blue = InitialSmartBlueOption(FKind, counts, FKind == skSmart && counts.Blue > 0
                                                                           && ReadSmartOption(kSmartOptSecondOpinion));
    FOptBlue->setEnabled(blue.Enabled);
    if (FKind == skSmart && counts.Blue > 0)
        FOptBlue->setChecked(blue.Ticked);
    FStartLink->setVisible(FKind == skSmart);
    const int ruleCount = ClientKeywordRuleCount();
    FAllRulesLink->setText(AllRulesLinkText(ruleCount));
    FAllRulesLink->adjustSize();
    FAllRulesLink->setVisible(OffersAllRulesLink(FTitle, ruleCount));
    FOffLink->setVisible(FIsAdmin);
    // Must come after the counts and the second-opinion box are set: it ends in UpdateStartState,
    // which reads them and decides whether Start is enabled for the focus test below.
    UpdateTermsLine();
    if (FBStart->isEnabled())
        FBStart->setFocus();
}

// Switches the terms line between asking for agreement and stating that it was given, then
// refreshes Start, which depends on the box.
void TfSmart::UpdateTermsLine()
{
    const bool accepted = SmartTermsAcceptedHere();
    FTermsCb->setVisible(!accepted);
    // An open question starts unticked, so a tick from before a refill does not count as
    // agreement.
    if (!accepted)
        FTermsCb->setChecked(false);
    FTermsTxt->setText(accepted ? QStringLiteral("You agreed to the") : QStringLiteral("I agree to the"));
    QPalette pal = FTermsTxt->palette();
    pal.setColor(QPalette::WindowText, accepted ? SmartColors::Secondary : SmartColors::Text);
    FTermsTxt->setPalette(pal);
    QPalette lp = FTermsLink->palette();
    lp.setColor(QPalette::WindowText, accepted ? SmartColors::Secondary : SmartColors::Link);
    FTermsLink->setPalette(lp);
    UpdateStartState();
    // A page already on screen has to close or open the gap of the box at once; otherwise ShowPage
    // does the layout.
    if (FPage == spSetup && isVisible())
        LayOutSetupPage();
}

// Works out from the line counts, the second-opinion box and the terms whether Start can be used,
// and shows the reason both beside the button and as its tooltip. It must be called after a change
// to any of these inputs.
void TfSmart::UpdateStartState()
{
    const TSmartStartState s = SmartStartState(FKind, {FNWhite, FNBlue}, FOptBlue->isEnabled(), FOptBlue->isChecked(),
                                               !FTermsCb->isHidden(), FTermsCb->isChecked());
    FStartOK = s.StartOK;
    FBStart->setEnabled(s.Enabled);
    FBStart->setToolTip(s.Why);
    FStartWhy->setText(s.Why);
    FStartWhy->setVisible(!s.Why.isEmpty());
}

// Collects the options, the rows and the chart for the server. It also stores the second-opinion
// choice, so ReadChart must have filled FChart before and calling it has a lasting effect.
QJsonObject TfSmart::BuildSmartRequest()
{
    TSmartRequestInput in;
    in.Kind = FKind;
    in.ClientID = FClientID;
    in.Title = FTitle;
    in.Industry = FIndustry;
    in.IsQBO = CurrentClientQB().IsQBO;
    in.IsCard = FIsCard;
    in.OptNew = FOptNew->isChecked();
    // A box can be ticked and disabled at once; it then counts as off.
    in.OptBlue = FOptBlue->isEnabled() && FOptBlue->isChecked();
    in.OptFirm = FOptFirm->isChecked();
    in.Chart = &FChart;
    in.Rows = &FRows;
    // The account holder is optional: with no open table, no such column, no row or an exception,
    // the request goes out without it.
    try {
        TMemTable *tasks = DataModule1 ? DataModule1->Table_Completed : nullptr;
        TField *holder = tasks && tasks->Active() ? tasks->FindField(QStringLiteral("ACCOUNT_HOLDER")) : nullptr;
        if (holder && !tasks->IsEmpty())
            in.Holder = holder->AsString().trimmed();
    } catch (const std::exception &e) {
        qInfo("smart: the account holder was left out: %s", e.what());
    }
    // Stored just when the user was able to change the box, so a state forced by the line counts
    // does not overwrite an earlier choice.
    if (FKind == skSmart && FOptBlue->isEnabled())
        WriteSmartOption(kSmartOptSecondOpinion, FOptBlue->isChecked());
    return BuildSmartRequestJson(in);
}

// Reads the client's chart and names from QuickBooks into the fields. On false the caller just
// returns: either the user stopped and the window is closing, or a message page is already
// showing.
bool TfSmart::ReadChart()
{
    // Cleared first so that a retry cannot mix an earlier read with a new one.
    FChartNames.clear();
    FNames.clear();
    FChart.clear();
    QString error;
    bool ok = false;
    {
        // The Stop controls are tied to this block, so they are released before an error page is
        // shown.
        TStopControls stop;
        stop.Windows = {this};
        stop.Buttons = {FBStop};
        stop.OnStop = [this] { StopClick(); };
        TStopControlsScope scope(stop);
        ok = ReadClientChartAndNames(FChart, FNames, FNamesOK, error, [this] {
            FBarShown = EaseSmartBar(FBarShown, FPollState.Progress);
            FBar->Shown = FBarShown;
            FBar->Phase = (TClock::TickCount() - FAnimT0) / 1000.0;
            // repaint draws at once, where update would wait for the event loop to come round.
            FBar->repaint();
        });
    }
    // StopClick may have run during the read and closed the window; its result, even an error, is
    // then of no interest.
    if (FStopAsked)
        return false;
    if (!ok) {
        // This case is known just by its message text. It gets its own page because the user can
        // cure it by opening the right company file; other errors are logged and get a general
        // text.
        if (error.contains(QLatin1String("QuickBooks has a different company file open"), Qt::CaseInsensitive)) {
            ShowMessagePage(QStringLiteral("Open this client's company file"),
                            QStringLiteral("QuickBooks has another company file open, so Tavrel cannot read this client's "
                                           "chart of accounts.\r\n\r\n") + error,
                            true, QStringLiteral("Try again"), QStringLiteral("Close"), QStringLiteral("TVWARN"));
            return false;
        }
        ServerLog(QStringLiteral("WARN"), QStringLiteral("SMART"),
                  QStringLiteral("Revaz Odizuzidud: chart of accounts not read: ") + error);
        ShowMessagePage(QStringLiteral("QuickBooks did not answer"),
                        QStringLiteral("Revaz Odizuzidud needs the client's chart of accounts from QuickBooks.\r\n\r\nMake "
                                       "sure QuickBooks is open with this client's company file, then try again."),
                        true, QStringLiteral("Try again"), QStringLiteral("Close"), QStringLiteral("TVWARN"));
        return false;
    }
    FChartNames = SmartChartNames(FChart);
    return true;
}

// Takes the user from Start to the first poll: save the agreement, read the chart, send the
// request. Each step that fails ends on the setup page or a message page, and polling starts once
// the server has given a session.
void TfSmart::StartJob()
{
    if (!FTermsCb->isHidden() && !FTermsCb->isChecked())
        return;
    if (!FTermsCb->isHidden()) {
        // Repeats until the server has the agreement or the user gives up. The local note is
        // written after that, so this computer does not count the terms as accepted when the
        // server call failed.
        for (;;) {
            QString error;
            if (AgreeSmartTerms(error)) {
                RememberSmartTermsHere();
                break;
            }
            if (!ReportServerFailure(QStringLiteral("while saving your agreement"), QStringLiteral("Revaz Odizuzidud did not start"),
                                     error))
                return;
        }
    }
    // A stop left over from an earlier run would make ReadChart return false at once.
    FStopAsked = false;
    ShowPage(spWork, QStringLiteral("Working on it"), FTitle);
    SetStage(-1, QStringLiteral("Reading the chart of accounts from QuickBooks"));
    FStarted = TClock::Now();
    // A small first value, so the bar shows some fill before the server reports progress: 2% of
    // 820 is about 16 pixels.
    FPollState.Progress = 2;
    // Paints the work page now, before the chart read takes over.
    repaint();
    if (!ReadChart())
        return;
    // A read can succeed and still bring no names; that is caught here, before a request is sent.
    if (FChartNames.isEmpty()) {
        ShowMessagePage(QStringLiteral("The chart of accounts is empty"),
                        QStringLiteral("QuickBooks answered with no accounts for this client, so there is nothing to suggest "
                                       "from.\r\n\r\nCheck that the right company file is open."),
                        true, QStringLiteral("Try again"), QStringLiteral("Close"), QStringLiteral("TVWARN"));
        return;
    }
    SetStage(-1, QStringLiteral("Sending the transactions to Tavrel's server"));
    LoadStationIdentity();
    // Built once outside the loop, so a retry sends the same request again.
    const QJsonObject request = BuildSmartRequest();
    for (;;) {
        QString session;
        QString error;
        if (StartSmartJob(request, session, error)) {
            FSession = session;
            SetStage(-1, QString::fromLatin1(kSmartQueuedText));
            FPollState.Fails = 0;
            FPoll->Start();
            return;
        }
        if (!ReportServerFailure(QStringLiteral("while starting Revaz Odizuzidud"), QStringLiteral("Revaz Odizuzidud could not start"),
                                 error)) {
            ShowSetupAgain();
            return;
        }
    }
}

// Shows one step as current. For index 2, steps 0 and 1 turn green, step 2 is bold in the accent
// colour and the rest stay grey. -1 marks none, and kSmartStepCount marks each one as done.
void TfSmart::SetStage(int AIndex, const QString &AText)
{
    // The picture is loaded again just when the step changes, since polls call this with the same
    // index many times.
    if (AIndex != FStageShown) {
        FStagePic->SetResource(SmartStepPicture(AIndex), QSize(96, 96));
        FStageShown = AIndex;
    }
    FPollState.StageIdx = AIndex;
    FPollState.WorkText = AText;
    if (FWorkText->text() != AText)
        FWorkText->setText(AText);
    for (int i = 0; i < kSmartStepCount; ++i) {
        QLabel *l = FStepLbls[size_t(i)];
        const QColor color = i < AIndex ? SmartColors::Green : i == AIndex ? SmartColors::Accent : SmartColors::Secondary;
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
        l->setFont(UiFont(14, i == AIndex));
        FDots[size_t(i)]->Current = AIndex;
        FDots[size_t(i)]->update();
    }
}

// Draws one animation frame. Positions come from the time passed and not from a count of ticks, so
// late ticks don't slow the movement.
void TfSmart::TickAnim()
{
    FPhase = (TClock::TickCount() - FAnimT0) / 1000.0;
    FBarShown = EaseSmartBar(FBarShown, FPollState.Progress);
    // A gentle bob of 6 pixels each way in 2.4 seconds: at 0.6 seconds the sine is 1 and the
    // picture is 6 pixels below its base.
    FStagePic->move(FStagePic->x(), FPicBaseTop + int(std::lround(6 * std::sin(2 * M_PI * FPhase / 2.4))));
    FBar->Shown = FBarShown;
    FBar->Phase = FPhase;
    FBar->update();
    // The stage runs from -1 to kSmartStepCount, one past either end of the dots, so it is clamped
    // before it is used as an index.
    const int current = std::clamp(FPollState.StageIdx, 0, kSmartStepCount - 1);
    FDots[size_t(current)]->Phase = FPhase;
    FDots[size_t(current)]->update();
    // Stays blank during the short wait before a resume, as FStarted is set when the resume itself
    // begins.
    if (FStarted.isValid()) {
        const QString line = SmartElapsedLine(FPollState.Progress, FStarted.secsTo(TClock::Now()));
        if (FElapsed->text() != line)
            FElapsed->setText(line);
    }
}

// Asks the server once and acts on the answer. The timer is stopped first and started again just
// for another round, so a slow call cannot overlap with the next one.
void TfSmart::PollSmartSession()
{
    FPoll->Stop();
    if (FSession.isEmpty() || FPage != spWork)
        return;
    QString error;
    const std::optional<QJsonObject> answer = ReadSmartSession(FSession, error);
    if (FSession.isEmpty() || FPage != spWork || FClosing)
        return;   // stopped or closed while the call ran
    // ApplySmartPoll changes FPollState, so the stage is noted first; when there was no answer,
    // the step list goes on showing this one.
    const int before = FPollState.StageIdx;
    const TSmartPollStep step = ApplySmartPoll(FPollState, answer);
    switch (step.Action) {
    case TSmartPollAction::PollAgain:
        SetStage(answer ? FPollState.StageIdx : before, FPollState.WorkText);
        FPoll->Start();
        return;
    case TSmartPollAction::Ready:
        SetStage(kSmartStepCount, QStringLiteral("Ready"));
        // Relies on Ready being given just when there is an answer, since the optional is read
        // without a test.
        ShowReady(*answer);
        return;
    case TSmartPollAction::Failed:
        ShowMessagePage(QStringLiteral("Revaz Odizuzidud could not finish"), step.Body, true, QStringLiteral("Try again"),
                        QStringLiteral("Close"), QStringLiteral("TVWARN"));
        return;
    case TSmartPollAction::Closed:
        ShowMessagePage(QStringLiteral("This session is closed"),
                        QStringLiteral("It was stopped or already applied.\r\n\r\nStart Revaz Odizuzidud again for new "
                                       "suggestions."),
                        false, QStringLiteral("Close"), {}, QStringLiteral("TVSMARTWORK"));
        return;
    case TSmartPollAction::AskUser:
        // True means try again. Otherwise the job is left running on the server, not cancelled, so
        // that it can be picked up later.
        if (ReportServerFailure(QStringLiteral("while waiting for the suggestions"),
                                QStringLiteral("The suggestions could not be read"), error)) {
            FPoll->Start();
            return;
        }
        ShowMessagePage(QStringLiteral("Waiting paused"),
                        QStringLiteral("Tavrel's server keeps working on these suggestions.\r\n\r\nOpen Revaz Odizuzidud "
                                       "again on this statement to pick them up where they are."),
                        false, QStringLiteral("Close"), {}, QStringLiteral("TVSMARTWORK"));
        return;
    }
}

// Shows the work page for a session found on the server and leaves the slow part to FResumeTimer.
// The session and its status wait in fields until the timer fires.
void TfSmart::BeginResume(const QString &ASession, const QString &AStatus)
{
    FResumeSession = ASession;
    FResumeStatus = AStatus;
    ShowPage(spWork, QStringLiteral("Picking up where you left off"), FTitle);
    SetStage(-1, QStringLiteral("Reading the chart of accounts from QuickBooks"));
    FResumeTimer->Start();
}

void TfSmart::ResumeSmartSession()
{
    FResumeTimer->Stop();
    // Set before the chart is read, so that Stop during the read can cancel the job on the server.
    FSession = FResumeSession;
    FStarted = TClock::Now();
    FStopAsked = false;
    if (!ReadChart())
        return;
    // A job that is not ready goes into the same polling as a fresh start; a ready one is read
    // once, directly, and opens the board.
    if (FResumeStatus != QLatin1String("READY")) {
        ShowPage(spWork, QStringLiteral("Working on it"), FTitle);
        SetStage(-1, QStringLiteral("Picking up where it was"));
        FPollState.Fails = 0;
        FPoll->Start();
        return;
    }
    QString error;
    const std::optional<QJsonObject> answer = ReadSmartSession(FSession, error);
    if (answer) {
        FPollState.Progress = 100;
        SetStage(kSmartStepCount, QStringLiteral("Ready"));
        ShowReady(*answer);
        return;
    }
    if (ReportServerFailure(QStringLiteral("while reading the suggestions"), QStringLiteral("The suggestions could not be read"),
                            error)) {
        // The retry runs this whole method again, the chart read included.
        FResumeTimer->Start();
        return;
    }
    ShowMessagePage(QStringLiteral("The suggestions could not be read"),
                    QStringLiteral("They wait on Tavrel's server: open Revaz Odizuzidud again on this statement to pick "
                                   "them up, or start again."),
                    true, QStringLiteral("Start again"), QStringLiteral("Close"), QStringLiteral("TVWARN"));
}

void TfSmart::ShowReady(const QJsonObject &ASession)
{
    FPoll->Stop();
    ShowSmartBoardFor(*this, ASession);
}

// Gives the job up: it is cancelled on the server, unlike in ContinueInBackground. FStopAsked
// tells a chart read in progress to end without a message, and the emptied FSession makes a poll
// in progress drop its answer.
void TfSmart::StopClick()
{
    FPoll->Stop();
    FResumeTimer->Stop();
    FStopAsked = true;
    if (!FSession.isEmpty())
        CancelSmartJob(FSession);
    FSession.clear();
    done(QDialog::Rejected);
}

// Closes the window but leaves the server job alone. The save timer is stopped before the upload,
// so that StopTimersForClose does not send the same decisions again.
void TfSmart::ContinueInBackground()
{
    FPoll->Stop();
    FSaveTimer->Stop();
    UploadSmartDecisionsFor(*this, true);
    done(QDialog::Rejected);
}

// Can run twice for one closing, since QDialog's closeEvent leads on to done. The second run finds
// the save timer stopped and uploads nothing.
void TfSmart::StopTimersForClose()
{
    FClosing = true;
    FPoll->Stop();
    FTick->Stop();
    FResumeTimer->Stop();
    // A running save timer means that decisions have not been sent yet; they go out now instead of
    // being lost.
    if (FSaveTimer->Enabled()) {
        FSaveTimer->Stop();
        UploadSmartDecisionsFor(*this, true);
    }
}

void TfSmart::closeEvent(QCloseEvent *event)
{
    StopTimersForClose();
    event->accept();
    QDialog::closeEvent(event);
}

// accept, reject and Esc also arrive here, so the timers are stopped however the dialog ends.
void TfSmart::done(int result)
{
    StopTimersForClose();
    QDialog::done(result);
}

void TfSmart::ChangeIndustryClick()
{
    QString chosen;
    if (!PickIndustry(FClientID, FClientName, FIndustry, chosen))
        return;
    FIndustry = chosen;
    FillSetupPage();
    LayOutSetupPage();
}

void TfSmart::SmartStartClick()
{
    OpenSmartStart(FClientID, FClientName);
    // Read again because the window just closed may have set another industry.
    FIndustry = ClientIndustry(FClientID, false);
    FillSetupPage();
    LayOutSetupPage();
}

// Just leaves a request behind: OpenSmartCategorize opens the all-rules run after this window is
// gone, so the two are not open together.
void TfSmart::AllRulesClick()
{
    FWantAllRules = true;
    done(QDialog::Rejected);
}

// Turns the feature off for the whole firm after a confirmation. The window closes once the server
// has accepted it; if the user gives up after an error, it stays open and nothing has changed.
void TfSmart::TurnOffClick()
{
    if (!AskCard(QStringLiteral("Turn Revaz Odizuzidud off?"), QStringLiteral("For the whole firm"),
                 QStringLiteral("Nobody at the firm can start it until an admin turns it on again.\r\n\r\nRules already "
                                "made with it stay as they are."),
                 QStringLiteral("Turn it off"), QStringLiteral("Keep it on"), QStringLiteral("TVCONSENT"), {},
                 QStringLiteral("smart_turn_off")))
        return;
    for (;;) {
        QString error;
        if (WithdrawSmartTerms(error))
            break;
        if (!ReportServerFailure(QStringLiteral("while turning off Revaz Odizuzidud"), QStringLiteral("It is still on"), error))
            return;
    }
    InformCard(QStringLiteral("Revaz Odizuzidud is off"), {},
               QStringLiteral("An admin can turn it on again by opening Revaz Odizuzidud."), QStringLiteral("Got it"),
               QStringLiteral("TVCONSENT"), {}, QStringLiteral("smart_off_done"));
    done(QDialog::Rejected);
}

// --- gates and entry -----------------------------------------------------------------------------

bool SmartCategorizeOn()
{
    return SmartIsOn(GetRulesFeatures(false));
}

// Decides whether this user may go on, and tells them when not. Choosing to try again after a
// failed connection starts the loop over with newly read features.
bool SmartCategorizeAllowed()
{
    for (;;) {
        const TRulesFeatures f = GetRulesFeatures(true);
        switch (SmartGateFor(f, CurrentUserIsAdmin())) {
        case TSmartGate::Unreachable:
            if (CloudDownCard(QStringLiteral("while opening Revaz Odizuzidud")))
                continue;
            return false;
        case TSmartGate::NotOffered:
            InformCard(QStringLiteral("Revaz Odizuzidud is not available yet"), {},
                       QStringLiteral("Tavrel's server for your firm does not offer it yet.\r\n\r\nIt arrives with the next "
                                      "server update; nothing to do on this computer."),
                       QStringLiteral("Got it"), QStringLiteral("TVSMARTWORK"), {}, QStringLiteral("smart_not_offered"));
            return false;
        case TSmartGate::On:
            return true;
        case TSmartGate::OffAdmin: {
            if (!AskCard(QStringLiteral("Revaz Odizuzidud is off for your firm"), SmartOffAdminSubtitle(f.SmartOffBy),
                         QStringLiteral("Nobody at the firm can start it while it is off. Turn it on again for everyone?"),
                         QStringLiteral("Turn it on"), QStringLiteral("Not now"), QStringLiteral("TVCONSENT"), {},
                         QStringLiteral("smart_off_admin")))
                return false;
            // Without an agreement on this computer the consent dialog decides the outcome. With
            // one, sending the agreement to the server again is what turns the feature on.
            if (!SmartTermsAcceptedHere())
                return AskSmartConsent();
            // This loop is left just by a return, so control does not run on into the next case.
            for (;;) {
                QString error;
                if (AgreeSmartTerms(error))
                    return true;
                if (!ReportServerFailure(QStringLiteral("while turning on Revaz Odizuzidud"), QStringLiteral("It is still off"),
                                         error))
                    return false;
            }
        }
        case TSmartGate::OffUser:
            InformCard(QStringLiteral("Revaz Odizuzidud is off for your firm"), {}, SmartOffUserBody(f.SmartOffBy),
                       QStringLiteral("Got it"), QStringLiteral("TVCONSENT"), {}, QStringLiteral("smart_off_user"));
            return false;
        }
        // Reached just by a gate value that none of the cases covers; it counts as not allowed.
        return false;
    }
}

bool CanRunSmartCategorize()
{
    if (!SmartCategorizeAllowed())
        return false;
    // Consent is asked for just when this computer has no agreement yet.
    return SmartTermsAcceptedHere() || AskSmartConsent();
}

// Passing an empty value brings back the real check.
void SetSmartAdminForTests(std::optional<bool> isAdmin)
{
    gAdminForTests = isAdmin;
}

// The way into the window; it returns whether anything was changed, and false for each early exit.
// The order matters: the gate and the industry come before the search for an open session, and the
// page is chosen before the window is shown.
bool OpenSmartCategorize(qint64 AClientID, const QString &AClientName, const QString &ATitle,
                         const QList<TSmartRow> &ARows, bool AIsCard, TSmartKind AKind)
{
    // Logged before the gate, so refused attempts are recorded too.
    ActLog(QStringLiteral("SMART"), QStringLiteral("opened"), AClientName,
           QString::fromUtf8(QJsonDocument(QJsonObject{{"client_id", AClientID},
                                                       {"client", AClientName},
                                                       {"lines", int(ARows.size())},
                                                       {"credit_card", AIsCard},
                                                       {"kind", AKind == skSecond ? 1 : 0}})
                                 .toJson(QJsonDocument::Compact)),
           QStringLiteral("info"), -1);
    if (!SmartCategorizeAllowed())
        return false;
    std::unique_ptr<TfSmart> w(TfSmart::CreateFor(AClientID, AClientName, ATitle, ARows, AIsCard, AKind));
    w->FIndustry = ClientIndustry(AClientID, true);
    // With no industry on record the user is asked first. Leaving the picker without a choice,
    // other than by going back, continues with an empty industry.
    if (w->FIndustry.isEmpty()) {
        QString chosen;
        bool back = false;
        if (PickIndustry(AClientID, AClientName, QString(), chosen, {}, &back))
            w->FIndustry = chosen;
        if (back)
            return false;   // Esc on the way in: back where the user came from
    }
    QString session;
    QString status;
    FindOpenSmartSession(AClientID, ATitle, AKind, session, status);
    bool resume = false;
    if (!session.isEmpty()) {
        resume = AskCard(QStringLiteral("Continue where you left off?"), ATitle,
                         status == QLatin1String("READY")
                             ? QStringLiteral("The suggestions for this statement are waiting, with the decisions made so far.")
                             : QStringLiteral("Revaz Odizuzidud is still working on this statement."),
                         QStringLiteral("Continue"), QStringLiteral("Start again"), QStringLiteral("TVSMARTWORK"), {},
                         QStringLiteral("smart_continue"));
        // A resumed job skips the setup page, where the terms are normally ticked, so they are
        // asked for here.
        if (resume && !SmartTermsAcceptedHere() && !AskSmartConsent())
            return false;
    }
    w->FillSetupPage();
    if (resume) {
        w->BeginResume(session, status);
    } else {
        // The user chose to start again, so the old session is cancelled instead of being left
        // open on the server.
        if (!session.isEmpty())
            CancelSmartJob(session);
        w->ShowPage(spSetup, SmartKindHeading(AKind), QStringLiteral("Suggested accounts, rules only for what you accept"));
    }
    PopupOverActiveForm(w.get());
    ExecCard(w.get(), QString::fromLatin1(kSmartWindowKey), w->FHeadTitle);
    // Both results are copied out before the window is destroyed below.
    bool changed = w->FChanged;
    const bool wantAll = w->FWantAllRules;
    w.reset();
    if (wantAll) {
        QList<TSmartRow> rows;
        AllRulesRows(AClientID, rows);
        // A second run over all keyword rules of the client, as skSecond. Its result can raise
        // changed but not clear what the first window reported.
        if (OpenSmartCategorize(AClientID, AClientName, AllRulesTitle(AClientName), rows, AIsCard, skSecond))
            changed = true;
    }
    return changed;
}
