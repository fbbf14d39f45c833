/*
 * Shows the Academy's modal card, which asks for a name and work email or tells the user to look
 * in the inbox, and returns how it ended. The loop at the end makes a new card for each change of
 * mode: a card sets its switch flag and next mode, closes, and the loop reads its fields before
 * deleting it. Service calls go through RunLocked, which locks the controls while it waits and
 * reports whether the card still exists afterwards. Answers are turned into a step that shows a
 * message, closes the card or moves to the sent mode. Since the modes have different controls, the
 * member pointers can be null.
 */
#include "uAcademyCard.h"

#include "uAcademy.h"
#include "uAcademyClient.h"

#include "platform/uMainThread.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"
#include "ui/uPalette.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE declares a function that has to be
// found at global scope. The static local makes repeated calls cost nothing.
void InitDashboardArt()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(dashart);
        return true;
    }();
    (void)done;
}

namespace {

constexpr int kWidth = 700;
// The picture spans 24 to 194 and the column 224 to 672, which leaves 28 at the right of the 700
// wide card. The least panel height of 210 gives the 170 picture 20 above and below.
constexpr int kColumnLeft = 224;
constexpr int kColumnWidth = 448;
constexpr int kPicture = 170;
constexpr int kMinPanel = 210;

TCardLabel *Line(QWidget *parent, int top, int height, const QString &text, int fontHeight = -14,
                 const QColor &color = CardColors::Text, bool bold = false)
{
    return SetupCardLabel(new TCardLabel, parent, 0, top, kColumnWidth, height, text, fontHeight, color, bold, true, 0);
}

// The claimable people of a hello answer that are objects, at most three.
QList<QJsonObject> Claimable(const QJsonObject &hello)
{
    QList<QJsonObject> people;
    const QJsonValue claimable = hello.value(QLatin1String("claimable"));
    if (!claimable.isArray())
        return people;
    // Entries that are not objects do not use up a place: a null followed by four people gives the
    // first three people. The position in this list is the index that Claim receives.
    for (const QJsonValue &person : claimable.toArray()) {
        if (person.isObject() && people.size() < 3)
            people.append(person.toObject());
    }
    return people;
}

bool HasClaimable(const QJsonObject &hello)
{
    const QJsonValue claimable = hello.value(QLatin1String("claimable"));
    return claimable.isArray() && !claimable.toArray().isEmpty();
}

} // namespace

QString AcademyCardTitle(TCardMode mode)
{
    return mode == TCardMode::cmJoin ? QStringLiteral("Join the Tavrel Academy") : QStringLiteral("Check your email");
}

QString AcademyCardSubtitle(TCardMode mode)
{
    switch (mode) {
    case TCardMode::cmJoin:
        return QStringLiteral("Short video lessons for you and your team");
    case TCardMode::cmPending:
        return QStringLiteral("Your Academy link is waiting in your inbox");
    case TCardMode::cmSent:
        return QStringLiteral("One click on the link and you're in");
    }
    return {};
}

QString AcademyCardPicture(TCardMode mode)
{
    return mode == TCardMode::cmJoin ? QStringLiteral("TVACADEMY") : QStringLiteral("TVMAILSENT");
}

QString AcademyEmailPrefill(const QJsonObject &hello, const QString &prefillDomain)
{
    // The service's suggestion goes before the carried-over domain.
    QString domain = AcademyText(hello, QStringLiteral("suggest_email_domain")).trimmed();
    if (domain.isEmpty())
        domain = prefillDomain.trimmed();
    // The leading signs are stripped and one is put back, so "firm.com" and "@@firm.com" both give
    // "@firm.com", and a lone "@" gives an empty text.
    while (domain.startsWith(QLatin1Char('@')))
        domain.remove(0, 1);
    return domain.isEmpty() ? QString() : QStringLiteral("@") + domain;
}

QString DomainOfMasked(const QString &emailMasked)
{
    // "j***@firm.com" gives "firm.com"; without an @ the result is empty, and so is the prefill
    // made from it.
    const qsizetype at = emailMasked.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : emailMasked.mid(at + 1).trimmed();
}

// --- the card --------------------------------------------------------------------------------------------

TAcademyCard::TAcademyCard(TCardMode mode, const QJsonObject &hello)
    : TCardWindow(nullptr)
    , FMode(mode)
    , FHello(hello)
{
    // Registers the pictures before BuildContents below asks for one of them.
    InitDashboardArt();
    setObjectName(QStringLiteral("AcademyCard"));
    setWindowTitle(QStringLiteral("  Tavrel"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(UiFont(-14));
    // Has to be set before BuildContents, because the pending mode writes this address into its
    // box.
    FEmailMasked = AcademyText(hello, QStringLiteral("email_masked")).trimmed();
    BuildContents();
}

TAcademyCard::~TAcademyCard()
{
    // Makes Lock return at once from here on, so it does not reach for controls during the
    // teardown.
    FDestroying = true;
}

void TAcademyCard::CarryOver(const QString &emailMasked, const QString &prefillDomain)
{
    // The constructor has already built the card without these values, so the contents are built a
    // second time. The carried address replaces the one from the hello answer, which may be older
    // than the address just used.
    FEmailMasked = emailMasked;
    FPrefillDomain = prefillDomain;
    BuildContents();
}

void TAcademyCard::ClearContents()
{
    // The pointers are cleared before the widgets go, so an event raised by the deletes finds null
    // and not a freed control.
    FClaims.clear();
    FMsg = nullptr;
    FEdName = FEdEmail = nullptr;
    FPrimary = FSecondary = nullptr;
    FContent = nullptr;
    // Direct children are enough, as each one deletes its own subtree. A recursive list would also
    // hold widgets that their parents had already freed.
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        delete child;
}

QLineEdit *TAcademyCard::NewEdit(QWidget *parent, int top, const QString &text)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(0, top, kColumnWidth, 34);
    edit->setFont(UiFont(-14));
    edit->setTextMargins(6, 0, 6, 0);
    // The focus border grows from 1 to 2 pixels while the side padding shrinks from 6 to 5, so the
    // sum stays 7 and the text does not jump sideways.
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 5px; padding: 0 6px; background: " TAVREL_HEX_WINDOW ";"
        " color: " TAVREL_HEX_TEXT "; selection-background-color: " TAVREL_HEX_BRAND "; selection-color: " TAVREL_HEX_WINDOW "; }"
        "QLineEdit:focus { border: 2px solid " TAVREL_HEX_BRAND "; padding: 0 5px; }"
        "QLineEdit:read-only { background: " TAVREL_HEX_TAB_FILL "; }"));
    edit->setText(text);
    edit->setCursorPosition(0);
    // Lets the card see Enter, Escape and focus changes before the edit handles them.
    edit->installEventFilter(this);
    // textEdited fires for the user's typing and not for setText, so filling the box from code
    // leaves a message standing.
    connect(edit, &QLineEdit::textEdited, this, [this] { ShowMessage(QString()); });
    return edit;
}

// Stacks the controls downwards and returns the bottom edge, from which BuildContents sizes the
// panel. Without claimable people that is 54 + 64 + 64 + 30 + 40 = 252; with two people the first
// part is 28 + 2 * 42 + 32 = 144 and the bottom 342.
int TAcademyCard::BuildJoin(QWidget *column, int top)
{
    const QList<QJsonObject> people = Claimable(FHello);
    if (HasClaimable(FHello)) {
        Line(column, top, 22, QStringLiteral("Already invited? Pick your name"), -14, CardColors::Text, true);
        top += 28;
        for (int i = 0; i < people.size(); ++i) {
            const QJsonObject &person = people[i];
            const QString caption = AcademyText(person, QStringLiteral("name")).trimmed() + QStringLiteral("   ·   ") +
                                    AcademyText(person, QStringLiteral("email_masked"));
            auto *button = SetupCardButton(new TCardButton, column, 0, top, kColumnWidth, 36, caption, CardColors::DetailsFill, CardColors::Text,
                                           [this, i] { Claim(i); });
            button->setObjectName(QStringLiteral("AcademyClaim%1").arg(i));
            // Kept on the button so that PressEnter can find the person from the focused button
            // alone.
            button->setProperty("claimIndex", i);
            FClaims.append(button);
            top += 42;
        }
        Line(column, top + 2, 22, QStringLiteral("New here? Join with your work email"), -14, CardColors::Text, true);
        top += 32;
    } else {
        Line(column, top, 44,
             QStringLiteral("Learn Tavrel at your own pace, a few minutes at a time. Tell us where to send your link and you're in."));
        top += 54;
    }
    // The name guessed from the operating-system account goes first and the service's suggestion
    // fills in when there is none. Focus later goes to the name box if the name is still empty,
    // otherwise to the email box.
    const QString login = OsUserName();
    QString name = GuessDisplayName(login, OsAccountFullName(login));
    if (name.isEmpty())
        name = AcademyText(FHello, QStringLiteral("suggest_name")).trimmed();
    Line(column, top, 20, QStringLiteral("Your name"), -13, CardColors::Secondary);
    FEdName = NewEdit(column, top + 22, name);
    FEdName->setObjectName(QStringLiteral("AcademyName"));
    top += 64;
    Line(column, top, 20, QStringLiteral("Work email"), -13, CardColors::Secondary);
    FEdEmail = NewEdit(column, top + 22, AcademyEmailPrefill(FHello, FPrefillDomain));
    FEdEmail->setObjectName(QStringLiteral("AcademyEmail"));
    top += 64;
    FMsg = Line(column, top, 22, QString(), -13, CardColors::Caution);
    top += 30;
    FSecondary = SetupCardButton(new TCardButton, column, kColumnWidth - 290, top, 120, 40, QStringLiteral("Not now"),
                                 CardColors::SecondaryButton, CardColors::Text);
    FSecondary->SetModalResult(CardResult::Cancel);
    FPrimary = SetupCardButton(new TCardButton, column, kColumnWidth - 160, top, 160, 40, QStringLiteral("Send my link"),
                               CardColors::Brand, Qt::white, [this] { SendMyLink(); });
    (name.isEmpty() ? FEdName : FEdEmail)->setFocus(Qt::OtherFocusReason);
    return top + 40;
}

// Serves two modes. The sent form has one closing button and returns from the middle, leaving FMsg
// and FSecondary null; the pending form adds the message line and the buttons to resend or change
// the address. The bottoms are 174 and 204.
int TAcademyCard::BuildPending(QWidget *column, int top, bool sent)
{
    Line(column, top, 22, sent ? QStringLiteral("We sent your link to") : QStringLiteral("We sent a link to"));
    top += 28;
    auto *box = new TCardPanel(column);
    box->setGeometry(0, top, kColumnWidth, 44);
    box->SetFill(CardColors::DetailsFill);
    box->SetBorder(CardColors::DetailsBorder);
    box->SetRounding(8);
    auto *address = SetupCardLabel(new TCardLabel, box, 16, 0, kColumnWidth - 32, 44,
                                   FEmailMasked.isEmpty() ? QStringLiteral("your work email") : FEmailMasked, -15,
                                   CardColors::Brand, true, false, 4);
    address->setObjectName(QStringLiteral("AcademyAddress"));
    top += 56;
    Line(column, top, 44,
         sent ? QStringLiteral("Click the link once and you're in. Next time this button opens the Academy directly.")
              : QStringLiteral("Click it once and you're in. Can't find it? Look in the spam folder, or we can send it again."));
    top += 50;
    if (sent) {
        FPrimary = SetupCardButton(new TCardButton, column, kColumnWidth - 120, top, 120, 40, QStringLiteral("Got it"),
                                   CardColors::Brand, Qt::white);
        // Closing with Cancel means that nothing more is opened, as the link is now in the user's
        // inbox.
        FPrimary->SetModalResult(CardResult::Cancel);
        FPrimary->setFocus(Qt::OtherFocusReason);
        return top + 40;
    }
    FMsg = Line(column, top, 22, QString(), -13, CardColors::Caution);
    top += 30;
    FSecondary = SetupCardButton(new TCardButton, column, kColumnWidth - 400, top, 200, 40, QStringLiteral("Use a different email"),
                                 CardColors::SecondaryButton, CardColors::Text, [this] { UseDifferentEmail(); });
    FPrimary = SetupCardButton(new TCardButton, column, kColumnWidth - 190, top, 190, 40, QStringLiteral("Send my link again"),
                               CardColors::Brand, Qt::white, [this] { SendAgain(); });
    FPrimary->setFocus(Qt::OtherFocusReason);
    return top + 40;
}

void TAcademyCard::BuildContents()
{
    // Must come first, both to remove the former widgets and to reset the pointers tested for null
    // further down.
    ClearContents();
    BuildCardHeader(this, kWidth, AcademyCardTitle(FMode), AcademyCardSubtitle(FMode));
    FContent = new QWidget(this);
    FContent->setObjectName(QStringLiteral("AcademyContent"));
    auto *column = new QWidget(FContent);
    column->setObjectName(QStringLiteral("AcademyColumn"));
    int bottom = 0;
    switch (FMode) {
    case TCardMode::cmJoin:
        bottom = BuildJoin(column, 0);
        break;
    case TCardMode::cmPending:
        bottom = BuildPending(column, 0, false);
        break;
    case TCardMode::cmSent:
        bottom = BuildPending(column, 0, true);
        break;
    }
    if (FPrimary)
        FPrimary->setObjectName(QStringLiteral("AcademyPrimary"));
    if (FSecondary)
        FSecondary->setObjectName(QStringLiteral("AcademySecondary"));
    if (FMsg)
        FMsg->setObjectName(QStringLiteral("AcademyMessage"));
    // Adds a margin of 24 above and below the column. A bottom of 252 gives a panel of 300, in
    // which the picture starts at (300 - 170) / 2 = 65.
    const int panelHeight = std::max(kMinPanel, bottom + 24 + 24);
    FContent->setGeometry(0, CardHeaderHeight, kWidth, panelHeight);
    column->setGeometry(kColumnLeft, 24, kColumnWidth, bottom);
    auto *picture = new TCardImage(FContent);
    picture->setObjectName(QStringLiteral("AcademyPicture"));
    picture->setGeometry(24, (panelHeight - kPicture) / 2, kPicture, kPicture);
    picture->SetResource(AcademyCardPicture(FMode), QSize(kPicture, kPicture));
    setFixedSize(kWidth, CardHeaderHeight + panelHeight);
    for (QWidget *child : FContent->findChildren<QWidget *>())
        child->show();
    FContent->show();
}

void TAcademyCard::showEvent(QShowEvent *event)
{
    TCardWindow::showEvent(event);
    // Puts the caret before a prefilled "@firm.com", so that the user can type the part in front
    // of it straight away.
    if (FEdEmail && FEdEmail->hasFocus() && FEdEmail->text().startsWith(QLatin1Char('@')))
        FEdEmail->setCursorPosition(0);
}

void TAcademyCard::ShowMessage(const QString &text)
{
    if (FMsg)
        FMsg->SetCaption(text);
}

void TAcademyCard::Lock(bool locked)
{
    if (FDestroying)
        return;
    for (TCardButton *button : FClaims)
        button->setEnabled(!locked);
    if (FPrimary)
        FPrimary->setEnabled(!locked);
    if (FSecondary)
        FSecondary->setEnabled(!locked);
    // Read-only and not disabled, because a disabled edit would lose the keyboard focus.
    for (QLineEdit *edit : {FEdName, FEdEmail}) {
        if (edit)
            edit->setReadOnly(locked);
    }
}

// The outer optional is empty when the card was destroyed during the wait, and the caller must
// then return without touching a member. The inner one is empty when the call brought no answer,
// which callers pass on to be judged as an outcome.
std::optional<std::optional<QJsonObject>> TAcademyCard::RunLocked(const QString &action, const TAcademyMembers &extra)
{
    ShowMessage(QString());
    // Taken before the wait, since afterwards this pointer is the one way to tell whether the card
    // still exists.
    QPointer<TAcademyCard> self(this);
    Lock(true);
    std::optional<QJsonObject> answer = AcademyRun(action, extra);
    if (!self)
        return std::nullopt;
    Lock(false);
    return answer;
}

void TAcademyCard::SwitchTo(TCardMode mode)
{
    // ShowAcademyCard goes by the flag and the next mode, not by the Ok result, and shows the new
    // mode in a new card.
    FSwitch = true;
    FNextMode = mode;
    done(CardResult::Ok);
}

void TAcademyCard::FallBack()
{
    // ShowAcademyCard tests this flag before it looks at a switch or at the result.
    FFellBack = true;
    done(AcademyCardResult::FellBack);
}

void TAcademyCard::SendMyLink()
{
    const QString name = FEdName ? FEdName->text().trimmed() : QString();
    const QString email = FEdEmail ? FEdEmail->text().trimmed() : QString();
    // The name is checked before the email, so with both missing the user is sent to the upper box
    // first. No call is made until both pass.
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("Type your name, so your team knows who you are."));
        TryFocus(FEdName);
        return;
    }
    if (!LooksLikeWorkEmail(email)) {
        ShowMessage(QStringLiteral("Type your work email, for example jane@yourfirm.com."));
        TryFocus(FEdEmail);
        return;
    }
    const std::optional<std::optional<QJsonObject>> answer =
        RunLocked(QStringLiteral("join"), {{QStringLiteral("name"), name}, {QStringLiteral("email"), email}});
    if (!answer)
        return;
    // The typed address is masked here, as the sent card shows it in that form.
    HandleJoinAnswer(JoinAnswerOutcome(*answer, MaskEmail(email)));
}

// Shared by joining and claiming. A message leaves the card open with the typed text in place,
// while the other steps close it.
void TAcademyCard::HandleJoinAnswer(const TCardOutcome &outcome)
{
    switch (outcome.Step) {
    case TCardStep::FallBack:
        return FallBack();
    case TCardStep::Message:
        return ShowMessage(outcome.Text);
    case TCardStep::Ready:
        return done(AcademyCardResult::Ready);
    case TCardStep::Sent:
        FEmailMasked = outcome.Text;
        return SwitchTo(TCardMode::cmSent);
    }
}

void TAcademyCard::Claim(int index)
{
    // The list is built again from the same FHello as the buttons were, so the index points to the
    // same person.
    const QList<QJsonObject> people = Claimable(FHello);
    if (index < 0 || index >= people.size())
        return;
    const QString masked = AcademyText(people[index], QStringLiteral("email_masked"));
    const QString memberId = AcademyText(people[index], QStringLiteral("member_id"));
    // A person without an id cannot be claimed, and the click then does nothing.
    if (memberId.isEmpty())
        return;
    const std::optional<std::optional<QJsonObject>> answer = RunLocked(QStringLiteral("claim"), {{QStringLiteral("member_id"), memberId}});
    if (!answer)
        return;
    HandleJoinAnswer(JoinAnswerOutcome(*answer, masked));
}

void TAcademyCard::SendAgain()
{
    const std::optional<std::optional<QJsonObject>> answer = RunLocked(QStringLiteral("resend"), {});
    if (!answer)
        return;
    const TCardOutcome outcome = ResendAnswerOutcome(*answer, FEmailMasked);
    switch (outcome.Step) {
    case TCardStep::FallBack:
        return FallBack();
    // A member who turns out to be ready is shown the sent card here, where joining would close
    // the card with Ready.
    case TCardStep::Ready:
    case TCardStep::Sent:
        FEmailMasked = outcome.Text;
        return SwitchTo(TCardMode::cmSent);
    case TCardStep::Message:
        ShowMessage(outcome.Text);
        // After a rate-limited answer the main button becomes a closing one: its connections to
        // the card are dropped and it gets the Cancel result. The message stays on view meanwhile.
        if (outcome.RateLimited && FPrimary) {
            FPrimary->setText(QStringLiteral("Got it"));
            FPrimary->disconnect(this);
            FPrimary->SetModalResult(CardResult::Cancel);
            FPrimary->update();
        }
        return;
    }
}

void TAcademyCard::UseDifferentEmail()
{
    // The mask leaves the domain readable, so "j***@firm.com" brings "@firm.com" into the new join
    // card unless the service suggests a domain of its own.
    FPrefillDomain = DomainOfMasked(FEmailMasked);
    SwitchTo(TCardMode::cmJoin);
}

void TAcademyCard::PressEnter()
{
    QWidget *focused = QApplication::focusWidget();
    for (TCardButton *button : FClaims) {
        if (button == focused) {
            if (button->isEnabled())
                Claim(button->property("claimIndex").toInt());
            // Returns for a disabled claim button as well; otherwise Enter during a running call
            // would go on to the main button.
            return;
        }
    }
    if (FPrimary && FPrimary->isEnabled())
        FPrimary->click();
}

void TAcademyCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(CardResult::Cancel);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        PressEnter();
        return;
    }
    TCardWindow::keyPressEvent(event);
}

bool TAcademyCard::eventFilter(QObject *watched, QEvent *event)
{
    // False while NewEdit is still setting up a box, because the member is assigned after it
    // returns.
    const bool box = watched == FEdName || watched == FEdEmail;
    if (box && event->type() == QEvent::FocusIn) {
        // No select-all on entry; an address that is only "@domain" gets the caret at its start.
        QPointer<QLineEdit> edit = static_cast<QLineEdit *>(watched);
        // Queued because the filter runs before the edit's own focus handling, which selects the
        // whole text on entry by Tab and would undo the change. The box can be deleted before the
        // queued step runs, hence the QPointer.
        QueueOnMainThread(edit, [edit, email = watched == FEdEmail] {
            if (!edit)
                return;
            edit->deselect();
            if (email && edit->text().startsWith(QLatin1Char('@')))
                edit->setCursorPosition(0);
        });
    }
    if (box && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            done(CardResult::Cancel);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // PressEnter can wait for a service call during which the card is destroyed, so the
            // filter returns right after it without reading a member. True keeps the key from
            // reaching the edit.
            PressEnter();
            return true;
        }
    }
    return TCardWindow::eventFilter(watched, event);
}

// --- showing -----------------------------------------------------------------------------------------

int ShowAcademyCard(TCardMode mode, const QJsonObject &hello)
{
    // These values outlive the single cards. From the pending card, "Use a different email"
    // carries "firm.com" into a join card; sending from there carries the masked address into a
    // sent card, whose "Got it" sets no switch and ends the loop.
    QString emailMasked;
    QString prefillDomain;
    bool carry = false;
    for (;;) {
        QuietFocusHelpers();
        QPointer<TAcademyCard> card = new TAcademyCard(mode, hello);
        // Comes before the preparing and centring below, because it replaces the widgets and may
        // change the card's height.
        if (carry)
            card->CarryOver(emailMasked, prefillDomain);
        PrepareCardForm(card);
        CenterFormIn(card, OwnerWorkArea(nullptr));
        const int result = ExecCard(card, QStringLiteral("academy"), AcademyCardTitle(mode));
        // The card can be destroyed while it is shown; its fields are then out of reach and the
        // bare result is returned.
        if (!card)
            return result;
        // Everything needed from the card is copied before the delete. The next mode counts only
        // if the loop goes round again.
        const bool fellBack = card->FFellBack;
        const bool switching = card->FSwitch;
        mode = card->FNextMode;
        emailMasked = card->FEmailMasked;
        prefillDomain = card->FPrefillDomain;
        delete card.data();
        if (fellBack)
            return AcademyCardResult::FellBack;
        if (!switching)
            return result;
        carry = true;
    }
}
