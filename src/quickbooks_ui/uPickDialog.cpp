/*
 * Runs the modal card in which the user takes an existing account from a searchable list or types
 * the name of a new one. The choice lives in one TPickState on the stack of
 * PickDestinationAccount; the dialog object and the row painter only refer to it, so the form is
 * deleted before that function returns. User events change the state first, then Refill rebuilds
 * the list or Sync copies the state into the controls, with Syncing set so that the handlers
 * ignore those changes. The primary button, Enter and a double click all accept in the same order:
 * PrimaryEnabled, Confirm, then done with Ok.
 */
#include "uPickDialog.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// The width follows from the columns: the picture takes 28 to 168, the right column starts at 196
// and is 436 wide, and a margin of 28 is left, so 196 + 436 + 28 = 660. The positions below are
// fixed numbers and must change together with it.
constexpr int kWidth = 660;
const QColor kGroupFill(0xF1, 0xF8, 0xFC);

// One list row: the name, the kind caption on the right and the row's note in the accent colour.
class TRowDelegate : public QStyledItemDelegate
{
public:
    TRowDelegate(QObject *parent, const TPickState &state) : QStyledItemDelegate(parent), FState(state) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        p->fillRect(r, option.state & QStyle::State_Selected ? CardColors::SelectedRow : QColor(Qt::white));
        const QFont captionFont = UiFont(-12);
        const QString caption = AcctKindCaption(FState.Kind);
        const int captionWidth = QFontMetrics(captionFont).horizontalAdvance(caption);
        p->setFont(captionFont);
        p->setPen(CardColors::Secondary);
        p->drawText(r.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, caption);
        // The list row is used directly as an index into Shown, which in turn gives the index into
        // All. The list must therefore hold one row for each entry of Shown, in the same order,
        // which is why Refill rebuilds both in one go.
        const int row = index.row();
        const QString name = FState.All[FState.Shown[row]].Name;
        // The row text is expected to start with the full account name, and what follows it is the
        // note. The name is cut off by length, not searched for, so a row text that does not begin
        // with the name would give a wrong note.
        const QString tail = index.data().toString().mid(name.size()).trimmed();
        const QFont nameFont = UiFont(-13);
        const QFontMetrics nameMetrics(nameFont);
        // The caption ends 8 pixels from the right edge and the name area stops captionWidth + 24
        // before that edge, so at least 16 pixels stay free between name and caption.
        const QRect nameArea(r.left() + 6, r.top(), r.width() - 6 - captionWidth - 24, r.height());
        const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, nameArea.width());
        p->setFont(nameFont);
        p->setPen(CardColors::Text);
        p->drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft, shownName);
        const int used = nameMetrics.horizontalAdvance(shownName);
        // The note starts 14 pixels after the drawn name, so it is left out unless more than 16
        // pixels remain. With a name area of 300 and a name of 290 only 10 remain and the row
        // shows the name alone.
        if (!tail.isEmpty() && nameArea.width() - used > 16) {
            p->setFont(UiFont(-12));
            p->setPen(CardColors::Brand);
            p->drawText(QRect(nameArea.left() + used + 14, r.top(), nameArea.width() - used - 14, r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(UiFont(-12)).elidedText(tail, Qt::ElideRight, nameArea.width() - used - 14));
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(CardColors::Secondary, 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    // The width matches the list's 408 pixels, and at 22 pixels a row the list's height of 110 has
    // room for about five rows before it scrolls.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {408, 22}; }

private:
    // A reference, not a copy, so painting follows the state after each refill. The state must
    // outlive the list that owns this delegate.
    const TPickState &FState;
};

TCardPanel *Group(QWidget *parent, int top, int height)
{
    auto *group = new TCardPanel(parent);
    group->setGeometry(196, top, 436, height);
    group->SetRounding(10);
    group->SetFill(kGroupFill);
    group->SetBorder(CardColors::ListBorder);
    return group;
}

QLineEdit *Edit(QWidget *parent, int top, const QString &cue)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(14, top, 408, 26);
    edit->setFont(UiFont(-13));
    edit->setPlaceholderText(cue);
    // The focused border is one pixel thicker and the padding one pixel smaller, 1 + 6 against 2 +
    // 5, so the text does not shift sideways when the box gets the focus.
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 5px; padding: 0 6px;"
                                       " background: " TAVREL_HEX_WINDOW "; color: " TAVREL_HEX_TEXT "; }"
                                       "QLineEdit:focus { border: 2px solid " TAVREL_HEX_BRAND "; padding: 0 5px; }"));
    return edit;
}

QRadioButton *Radio(QWidget *parent, const QString &caption)
{
    auto *radio = new QRadioButton(caption, parent);
    radio->setGeometry(14, 8, 408, 22);
    radio->setFont(UiFont(-13, true));
    radio->setCursor(Qt::PointingHandCursor);
    return radio;
}

// A caption that holds a name in curly quotes, fitted to the width: the name is cut with an ellipsis
// and the closing quote stays; a caption without such a name is cut at its end.
QString QuotedNameFitted(const QString &caption, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(caption) <= width)
        return caption;
    const qsizetype open = caption.indexOf(QChar(0x201C));
    // The last closing quote is taken, so a name that itself contains such a quote is still
    // treated as one name.
    const qsizetype close = caption.lastIndexOf(QChar(0x201D));
    if (open < 0 || close <= open)
        return metrics.elidedText(caption, Qt::ElideRight, width);
    const QString head = caption.left(open + 1);
    const QString tail = caption.mid(close);
    // The space left for the name once the text up to the opening quote and the text from the
    // closing quote on are kept whole. With a width of 400, a head of 150 and a tail of 60, the
    // name gets 190. If head and tail alone are too wide, the room is 0 and the result can still
    // exceed the width.
    const int room = width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    return head + metrics.elidedText(caption.mid(open + 1, close - open - 1), Qt::ElideRight, std::max(0, room)) + tail;
}

// The dialog's controls over the state; every event goes to the state and the controls follow it.
class TPickDialog : public QObject
{
public:
    // Being a child of the form, this object is freed with it and needs no delete of its own.
    TPickDialog(TPickState &state, TCardWindow *form) : QObject(form), S(state), Form(form) {}

    void Build(const QString &note);
    void Sync();
    void Refill();
    bool Confirm();

    TPickState &S;
    TCardWindow *Form;
    QRadioButton *RbExisting = nullptr;
    QRadioButton *RbNew = nullptr;
    QLineEdit *Search = nullptr;
    QListWidget *List = nullptr;
    QLineEdit *NewName = nullptr;
    QCheckBox *Remember = nullptr;
    TCardLabel *Hint = nullptr;
    TCardButton *Primary = nullptr;
    int RememberTop = 0;
    int ButtonTop = 0;   // body coordinates
    // True while Refill or Sync changes the controls from code. Handlers for signals that such
    // changes also raise test it, otherwise a refill would count as the user's choice or start
    // another Sync.
    bool Syncing = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

void TPickDialog::Build(const QString &note)
{
    const QString html = note.isEmpty() ? S.Explanation() : note;
    const int h = HtmlTextHeight(html, -13, 436);
    // Explanations up to 52 pixels high fit the standard layout. A taller one moves everything
    // below it down and makes the form higher by the excess: a height of 80 gives e = 28, a panel
    // of 86 from 14 to 100, and the list group at 106, the same 6 pixel gap as in the standard
    // case.
    const int e = h >= 53 ? h - 52 : 0;
    const int height = (S.Mode == pmLink ? 498 : 572) + e;
    Form->setFixedSize(kWidth, height);
    BuildCardHeader(Form, kWidth, S.Title(), S.Subtitle());
    auto *body = new QWidget(Form);
    body->setObjectName(QStringLiteral("CardBody"));
    body->setGeometry(0, CardHeaderHeight, kWidth, height - CardHeaderHeight);
    Form->SetBody(body);

    auto *picture = new TCardImage(body);
    picture->setGeometry(28, 20, 140, 140);
    LoadPngResource(picture, S.Kind == akCreditCard ? QStringLiteral("TVACCOUNT") : QStringLiteral("TVACCTBANK"));
    auto *explanation = new TCardPanel(body);
    explanation->setObjectName(QStringLiteral("PickExplanation"));
    explanation->setGeometry(196, 14, 436, e > 0 ? h + 6 : 58);
    explanation->SetHtml(html, -13, CardColors::Text);

    TCardPanel *existing = Group(body, e + 78, 186);
    RbExisting = Radio(existing, S.ExistingCaption());
    Search = Edit(existing, 34, S.SearchCueText());
    Search->setObjectName(QStringLiteral("PickSearch"));
    List = new QListWidget(existing);
    List->setObjectName(QStringLiteral("PickList"));
    List->setGeometry(14, 66, 408, 110);
    // The view does not take ownership of a delegate, so the list is also passed as its parent,
    // which frees it.
    List->setItemDelegate(new TRowDelegate(List, S));
    List->setCursor(Qt::PointingHandCursor);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid " TAVREL_HEX_LIST_BORDER "; background: " TAVREL_HEX_WINDOW "; }"));

    TCardPanel *fresh = Group(body, e + 274, 64);
    fresh->setVisible(S.ShowsNewGroup());
    RbNew = Radio(fresh, S.NewCaption());
    NewName = Edit(fresh, 32, S.NewCueText());
    NewName->setObjectName(QStringLiteral("PickNewName"));
    NewName->setText(S.InitialNewName());
    // Setting the text from code does not raise textEdited, and the handler is connected only
    // later, so the state is told the initial name here.
    S.SetNewName(NewName->text());

    // In pmLink the tick box moves up into the area of the new-account group, which spans e + 274
    // to e + 338. ShowsNewGroup must therefore be false in that mode, or the two would overlap.
    RememberTop = S.Mode == pmLink ? e + 282 : e + 346;
    Remember = new QCheckBox(body);
    Remember->setObjectName(QStringLiteral("PickRemember"));
    Remember->setGeometry(196, RememberTop, 436, 22);
    Remember->setFont(UiFont(-13));
    // A long statement name is shortened inside its quotes; the whole caption is the hint.
    const int boxWidth = Remember->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Remember)
                         + Remember->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, Remember);
    // The caption gets the 436 pixels less the tick box, its spacing and 4 to spare. With a box of
    // 13 and a spacing of 6 that leaves 413.
    Remember->setText(QuotedNameFitted(S.RememberCaption(), QFontMetrics(Remember->font()), 436 - boxWidth - 4));
    Remember->setToolTip(S.RememberCaption());
    Hint = SetupCardLabel(new TCardLabel, body, 196, RememberTop, 436, 48, {}, -12, CardColors::Secondary, false, true, 0);
    Hint->setObjectName(QStringLiteral("PickHint"));

    // The buttons sit under the hint, 10 pixels above the dialog's lower edge (form coordinates).
    const int buttonTop = height - 48;
    // Must be set before the first Refill below, because the Sync it ends with sizes the hint from
    // this value.
    ButtonTop = buttonTop - CardHeaderHeight;
    auto *secondary = SetupCardButton(new TCardButton, body, 28, buttonTop - CardHeaderHeight, 140, 38,
                                      S.SecondaryCaption(), CardColors::SecondaryButton, CardColors::Text);
    secondary->SetModalResult(CardResult::Cancel);
    secondary->setObjectName(QStringLiteral("PickSecondary"));
    Primary = SetupCardButton(new TCardButton, body, 342, buttonTop - CardHeaderHeight, 290, 38, {}, CardColors::Brand,
                              Qt::white, [this] {
                                  if (S.PrimaryEnabled() && Confirm())
                                      Form->done(CardResult::Ok);
                              });
    Primary->setObjectName(QStringLiteral("PickPrimary"));

    // The two choices sit in two panels: one group keeps exactly one of them checked.
    auto *choices = new QButtonGroup(this);
    choices->addButton(RbExisting);
    choices->addButton(RbNew);
    // The first check and the first fill come before the signals are connected, so that neither is
    // taken for an action of the user.
    RbExisting->setChecked(true);
    Refill();

    connect(RbExisting, &QRadioButton::toggled, this, [this](bool on) {
        // A change of choice makes both radio buttons report, one switching off and one switching
        // on; only the one switching on is handled.
        if (Syncing || !on)
            return;
        S.SelectNewMode(false);
        TryFocus(Search);
        Sync();
    });
    connect(RbNew, &QRadioButton::toggled, this, [this](bool on) {
        if (Syncing || !on)
            return;
        S.SelectNewMode(true);
        TryFocus(NewName);
        Sync();
    });
    connect(Search, &QLineEdit::textEdited, this, [this](const QString &text) {
        S.SelectNewMode(false);
        Refill();
        // A typed search that leaves a row selected counts as the user's own choice, while
        // emptying the box does not. Refill has already synced by then, so a second Sync is needed
        // to show the effect of PersonChose.
        if (!text.trimmed().isEmpty() && S.Selected() >= 0) {
            S.PersonChose();
            Sync();
        }
    });
    connect(NewName, &QLineEdit::textEdited, this, [this](const QString &text) {
        S.SetNewName(text);
        S.SelectNewMode(true);
        Sync();
    });
    // A row taken by the mouse or by the arrow keys: the list's own moves while it is refilled are
    // not the user's.
    const auto listChose = [this] {
        S.SelectNewMode(false);
        S.Select(List->currentRow());
        if (S.Selected() >= 0)
            S.PersonChose();
        Sync();
    };
    // Both signals are needed: a click on the row that is already current raises no
    // currentRowChanged, and a move by the arrow keys raises no itemClicked.
    connect(List, &QListWidget::itemClicked, this, listChose);
    connect(List, &QListWidget::currentRowChanged, this, [this, listChose](int row) {
        if (!Syncing && row >= 0 && row != S.Selected())
            listChose();
    });
    connect(List, &QListWidget::itemDoubleClicked, this, [this] {
        S.SelectNewMode(false);
        S.Select(List->currentRow());
        Sync();
        if (S.PrimaryEnabled() && Confirm())
            Form->done(CardResult::Ok);
    });
    // The clicked signal comes only from the user, not from setChecked, so Sync can set the tick
    // without ending up here.
    connect(Remember, &QCheckBox::clicked, this, [this](bool ticked) {
        S.RememberClicked(ticked);
        Sync();
    });
    Search->installEventFilter(this);
    NewName->installEventFilter(this);
    Form->installEventFilter(this);
    List->installEventFilter(this);
    // The window is not shown yet: the search box becomes the control that has the focus once it is.
    Search->setFocus(Qt::OtherFocusReason);
}

bool TPickDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Entering either text box, by mouse or by Tab, also switches to the choice it belongs to.
    // Focus changes caused by Sync itself are ignored.
    if (event->type() == QEvent::FocusIn && watched == Search && !Syncing) {
        S.SelectNewMode(false);
        Sync();
    } else if (event->type() == QEvent::FocusIn && watched == NewName && !Syncing) {
        S.SelectNewMode(true);
        Sync();
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys that a child control leaves unhandled travel up to the form, whose filter is this
        // one too, so Escape also works from controls without a filter of their own.
        if (key->key() == Qt::Key_Escape) {
            Form->done(CardResult::Cancel);
            return true;
        }
        // The arrows and page keys in the search box move the choice in the list, so the user can
        // type a few letters and step to the account without leaving the box.
        const bool step = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
                          || key->key() == Qt::Key_PageDown;
        // Arrows from the numeric keypad count as plain arrows, but with Shift, Ctrl or Alt the
        // key stays with the search box. The list handles the forwarded key at once and its
        // currentRowChanged then records the choice. The key is consumed even when the list is
        // empty.
        if (watched == Search && step && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (List->count() > 0) {
                QKeyEvent forwarded(QEvent::KeyPress, key->key(), Qt::NoModifier);
                QApplication::sendEvent(List, &forwarded);
            }
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter) {
            // Enter in the list means the row there. Without a selected row it does nothing, even
            // if the primary button is enabled for a new account name.
            const bool listWithoutRow = watched == List && S.Selected() < 0;
            if (S.PrimaryEnabled() && !listWithoutRow && Confirm())
                Form->done(CardResult::Ok);
            // Enter is consumed whether or not it accepted, so no other control reacts to it after
            // a refusal or after "Go back".
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TPickDialog::Refill()
{
    S.Refill(Search->text());
    // Clearing and filling the list moves its current row several times; the flag keeps these
    // moves from overwriting the selection the state has just worked out.
    Syncing = true;
    List->clear();
    List->addItems(S.RowTexts());
    // With nothing selected this passes -1, which leaves the list without a current row, so the
    // next arrow key or click is seen as a real change.
    List->setCurrentRow(S.Selected());
    if (S.Selected() < 0)
        List->clearSelection();
    Syncing = false;
    Sync();
}

void TPickDialog::Sync()
{
    Syncing = true;
    (S.NewMode() ? RbNew : RbExisting)->setChecked(true);
    Primary->setText(S.PrimaryCaption());
    Primary->setEnabled(S.PrimaryEnabled());
    Remember->setVisible(S.RememberVisible());
    Remember->setChecked(S.RememberTicked());
    Hint->SetCaption(S.HintText());
    Hint->setToolTip(S.HintText());
    // The hint takes the room down to the buttons, so its last line is not cut.
    const int hintTop = S.HintBelowRemember() ? RememberTop + 24 : RememberTop;
    // The hint ends 4 pixels above the buttons and is never lower than 48. With ButtonTop at 450
    // and the hint at 370 it gets 76.
    Hint->setGeometry(196, hintTop, 436, std::max(48, ButtonTop - 4 - hintTop));
    Syncing = false;
}

// The creation question before a new account is taken; false goes back to the dialog.
bool TPickDialog::Confirm()
{
    // An existing account needs no question, so that choice is accepted at once.
    if (!S.NewMode())
        return true;
    const QString name = S.NewName().trimmed();
    const QString kind = AcctKindCaption(S.Kind);
    const QString br = QStringLiteral("\r\n\r\n");
    // The three values of the details text go into one arg call, which replaces them in a single
    // pass, so a name that contains something like %2 is shown as typed.
    return AskCardOwned(
        QStringLiteral("Create this account in QuickBooks?"), kind + QStringLiteral(" for ") + S.ClientName,
        QStringLiteral("A new %1 will be added to this client's QuickBooks when you send, and the transactions will be "
                       "posted to it.")
                .arg(AcctKindWord(S.Kind))
            + br + QStringLiteral("Once transactions are in it, an account is not easily undone.") + br
            + QStringLiteral("If the statement belongs in an account QuickBooks already has, go back and pick that one "
                             "instead."),
        QuotedNameCaption(QStringLiteral("Yes, create "), name, QStringLiteral("Yes, create it"), 24),
        QStringLiteral("Go back"), S.Kind == akCreditCard ? QStringLiteral("TVACCOUNT") : QStringLiteral("TVACCTBANK"),
        QStringLiteral("Name:  %1\r\nKind:  %2\r\nClient:  %3").arg(name, kind, S.ClientName), Form,
        QStringLiteral("acct_create"));
}

} // namespace

bool PickDestinationAccount(TAcctPickMode AMode, const QString &AFileAcct, TAcctKind AKind,
                            const QStringList &AAccounts, TAcctPickResult &AResult, QWidget *AOwner,
                            const QString &ACurrent, const QString &APending, const QString &AClientName,
                            const QString &AExistingLink)
{
    // Cleared first, so a cancelled dialog cannot leave the caller with values from an earlier
    // pick.
    AResult = TAcctPickResult{};
    QuietFocusHelpers();
    TPickState state(AMode, AFileAcct, AKind, AAccounts, ACurrent, APending, AClientName, AExistingLink);
    // The guarded pointer becomes null if the form is destroyed while it is up, for instance
    // together with its owner, and the delete below then does nothing.
    QPointer<TCardWindow> form = new TCardWindow(AOwner);
    form->setObjectName(QStringLiteral("AcctPickDialog"));
    form->setWindowTitle(QStringLiteral("  Tavrel"));
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::WindowStaysOnTopHint);
    // As every card: raised and given the keyboard when it shows, and kept in front while it is up.
    new TFrontShowFix(form);
    ParentToTopForm(form);
    auto *dialog = new TPickDialog(state, form);
    dialog->Build(TakeNextPickNote());
    // Centring needs the final size, which Build sets from the height of the explanation, so it
    // comes after Build.
    CenterFormIn(form, OwnerWorkArea(AOwner));
    const int result = ExecCard(form, QStringLiteral("acct_pick"), state.Title());
    // Only a confirmed choice counts: OK while the primary button is enabled.
    if (result == CardResult::Ok && state.PrimaryEnabled())
        AResult = state.Result();
    // Also frees the dialog object and the row painter, which refer to the local state, while that
    // state still exists.
    delete form.data();
    // A result without a chosen account is reset as a whole, so false always comes with a default
    // result and no other field half filled.
    if (AResult.Chosen.isEmpty())
        AResult = TAcctPickResult{};
    return !AResult.Chosen.isEmpty();
}
