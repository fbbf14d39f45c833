/*
 * Builds and runs two modal cards: one picks a name from a searchable list of candidates, the
 * other picks the type of an account to be created. In the name card TNamePicker holds the state:
 * a change of the search text refills the rows, and clicks, arrow keys and refills all set the
 * selection through Select, which also enables the confirm button. The row delegates paint from
 * that state or from the list of choices by reference, not from the list items. Both entry
 * functions run the card with ExecCard, check that the form still exists, read the answer from its
 * controls and only then delete it.
 */
#include "uNamePickDialog.h"

#include "quickbooks/uAccountTypes.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uMessageCard.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace {

constexpr int kPickWidth = 700;
// The card width less a margin of 32 on each side: 700 - 64 = 636.
constexpr int kInner = 636;
constexpr int kRowHeight = 28;
const QColor kHeaderLine(0xDA, 0xE1, 0xEA);
const QColor kRefusedNote(0xC0, 0x60, 0x00);

QLabel *BodyText(QWidget *parent, const QString &text, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("PickBody"));
    // Plain text, so a name that contains < or & is shown as it is and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(UiFont(-14));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, CardColors::Text);
    label->setPalette(palette);
    label->setGeometry(32, top, kInner, std::max(20, WrapHeight(label->font(), text, kInner)));
    return label;
}

TCardWindow *NewCardWindow(QWidget *owner, const QString &name)
{
    auto *form = new TCardWindow(owner);
    form->setObjectName(name);
    form->setWindowTitle(QStringLiteral("  Tavrel"));
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::WindowStaysOnTopHint);
    ParentToTopForm(form);
    return form;
}

// The height is that of the whole card; the body gets what is left under the header.
QWidget *NewBody(TCardWindow *form, int height)
{
    auto *body = new QWidget(form);
    body->setObjectName(QStringLiteral("CardBody"));
    body->setGeometry(0, CardHeaderHeight, kPickWidth, height - CardHeaderHeight);
    form->SetBody(body);
    return body;
}

// The picker's rows: headers in small grey capitals under a thin line; candidates with their name
// and, on the right, their type or why they do not fit.
class TNameRowDelegate : public QStyledItemDelegate
{
public:
    // Keeps references to the picker's members, so a refill reaches the next paint without telling
    // the delegate. The picker must not move or replace these members by others.
    TNameRowDelegate(QObject *parent, const QList<TPickItem> &items, const TNamePickArgs &args, const TNamePickFill &fill)
        : QStyledItemDelegate(parent), FItems(items), FArgs(args), FFill(fill)
    {
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const int row = index.row();
        // Refill replaces the rows before it rebuilds the list, so a list row may for a moment
        // have no entry here.
        if (row < 0 || row >= FFill.Rows.size())
            return;
        const TPickRow &pickRow = FFill.Rows[row];
        p->save();
        if (pickRow.Header) {
            p->fillRect(r, Qt::white);
            p->setPen(kHeaderLine);
            p->drawLine(r.left() + 10, r.top(), r.right() - 10, r.top());
            QFont font = UiFont(-11, true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
            p->setFont(font);
            p->setPen(CardColors::SlateText);
            p->drawText(r.adjusted(10, 6, -10, 0), Qt::AlignLeft | Qt::AlignTop, pickRow.Text);
            p->restore();
            return;
        }
        const TPickItem &item = FItems[pickRow.Item];
        p->fillRect(r, option.state & QStyle::State_Selected ? CardColors::SelectedItem : QColor(Qt::white));
        const QFont nameFont = UiFont(-15);
        // The name and the note must not overlap. In a row 634 wide starting at 0, the name takes
        // 10 to 403 and the note 405 to 622.
        const QRect nameArea(r.left() + 10, r.top(), r.width() - 230 - 10, r.height());
        p->setFont(nameFont);
        p->setPen(item.Valid ? CardColors::Text : CardColors::DisabledText);
        p->drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(nameFont).elidedText(item.Name, Qt::ElideRight, nameArea.width()));
        const QString note = PickRowNote(item, FArgs);
        if (!note.isEmpty()) {
            const QFont noteFont = UiFont(-13);
            const QRect noteArea(r.right() - 228, r.top(), 228 - 10, r.height());
            p->setFont(noteFont);
            p->setPen(item.Valid ? CardColors::Secondary : kRefusedNote);
            // A note that is too long loses its beginning and keeps its end, while a long name
            // above loses its end.
            p->drawText(noteArea, Qt::AlignVCenter | Qt::AlignRight,
                        QFontMetrics(noteFont).elidedText(note, Qt::ElideLeft, noteArea.width()));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kInner - 4, kRowHeight}; }

private:
    const QList<TPickItem> &FItems;
    const TNamePickArgs &FArgs;
    const TNamePickFill &FFill;
};

// The picker's controls over its state.
class TNamePicker : public QObject
{
public:
    // The candidates are worked out once. Refills only choose among them, so the Item index of a
    // row stays valid for the life of the card.
    TNamePicker(TCardWindow *form, const TNamePickArgs &args)
        : QObject(form), Form(form), Args(args), Items(NamePickCandidates(args))
    {
    }

    void Build(const QString &checkCaption, bool ticked);
    void Refill();
    void Select(int row);
    // A row counts only when it is inside the current rows and is not a header; -1 means nothing
    // is selected. The button, Enter, a double click and the final reading of the answer all
    // depend on this test.
    bool CanConfirm() const { return Selected >= 0 && Selected < Fill.Rows.size() && !Fill.Rows[Selected].Header; }
    void Confirm()
    {
        if (CanConfirm())
            Form->done(CardResult::Ok);
    }
    QString Chosen() const { return CanConfirm() ? Items[Fill.Rows[Selected].Item].Name : QString(); }

    TCardWindow *Form;
    TNamePickArgs Args;
    QList<TPickItem> Items;
    // The rows now shown, in list order: list row n is Fill.Rows[n], and its Item is the index
    // into Items.
    TNamePickFill Fill;
    int Selected = -1;
    TFlatEdit *Search = nullptr;
    QListWidget *List = nullptr;
    QLabel *NoMatch = nullptr;
    // Stays null when the caller gives no caption; test it before use.
    QCheckBox *Check = nullptr;
    TCardButton *Use = nullptr;
    // True while the code itself changes the list, so that the list's currentRowChanged signal is
    // not taken for a user's click.
    bool Syncing = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Lays out the card from top to bottom and makes the first fill. Refill and Select use the list,
// the no-match label and the confirm button without null checks, so the fill must come after all
// of them are created.
void TNamePicker::Build(const QString &checkCaption, bool ticked)
{
    const QString bodyText = NamePickBody(Args);
    const int bodyHeight = std::max(20, WrapHeight(UiFont(-14), bodyText, kInner));
    // The positions follow the height of the body text. With one line of 20 the search box is at
    // 58, the list at 96 and the buttons at 402, and the body is 474 high.
    const int searchTop = 22 + bodyHeight + 16;
    const int listTop = searchTop + 30 + 8;
    const int buttonTop = listTop + 284 + 22;
    const int height = CardHeaderHeight + buttonTop + 72;
    Form->setFixedSize(kPickWidth, height);
    BuildCardHeader(Form, kPickWidth, NamePickTitle(Args), Args.ClientName);
    QWidget *body = NewBody(Form, height);
    BodyText(body, bodyText, 22);

    Search = new TFlatEdit(body);
    Search->setObjectName(QStringLiteral("PickSearch"));
    Search->setGeometry(32, searchTop, kInner, 30);
    Search->SetTextHint(NamePickSearchCue(Args));
    List = new QListWidget(body);
    List->setObjectName(QStringLiteral("PickList"));
    // Room for ten rows: 10 * 28 = 280, plus 4 for the border and a little space. The same 284 is
    // part of buttonTop above.
    List->setGeometry(32, listTop, kInner, 284);
    List->setUniformItemSizes(true);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List->setCursor(Qt::PointingHandCursor);
    List->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid " TAVREL_HEX_LIST_BORDER "; background: " TAVREL_HEX_WINDOW "; }"));
    List->setItemDelegate(new TNameRowDelegate(List, Items, Args, Fill));
    NoMatch = new QLabel(body);
    NoMatch->setObjectName(QStringLiteral("PickNoMatch"));
    NoMatch->setTextFormat(Qt::PlainText);
    NoMatch->setFont(UiFont(-14));
    NoMatch->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY "; background: " TAVREL_HEX_WINDOW ";"));
    NoMatch->setGeometry(34, listTop + 2, kInner - 4, 40);

    if (!checkCaption.isEmpty()) {
        Check = new QCheckBox(checkCaption, body);
        Check->setObjectName(QStringLiteral("PickCheck"));
        Check->setFont(UiFont(-14));
        Check->setGeometry(32, buttonTop + 2, 210, 40);
        Check->setChecked(ticked);
    }
    auto *cancel = SetupCardButton(new TCardButton, body, 254, buttonTop, 160, 44, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, CardColors::Text);
    cancel->SetModalResult(CardResult::Cancel);
    // Ends at 428 + 240 = 668, the right edge of the list (32 + 636).
    Use = SetupCardButton(new TCardButton, body, 428, buttonTop, 240, 44, NamePickUseCaption(Args), CardColors::Brand,
                          Qt::white, [this] { Confirm(); });
    Use->setObjectName(QStringLiteral("PickUse"));

    connect(Search, &TFlatEdit::Changed, this, [this] { Refill(); });
    // The clicked row goes through ClickedPickRow first, because a click can land on a header,
    // which cannot be chosen.
    connect(List, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!Syncing)
            Select(ClickedPickRow(Fill.Rows, row));
    });
    connect(List, &QListWidget::itemDoubleClicked, this, [this] { Confirm(); });
    // The filter sits on the inner edit, so the arrow keys move the selection while the focus
    // stays in the search box. The form is watched too, for keys that the focused control passes
    // up to it.
    Search->Edit()->installEventFilter(this);
    List->installEventFilter(this);
    Form->installEventFilter(this);
    Refill();
    TryFocus(Search->Edit());
}

// Rebuilds the list for the current search text. The earlier selection is not carried over:
// FillNamePick names the row to select, and Select applies it at the end, once the list has its
// rows.
void TNamePicker::Refill()
{
    Fill = FillNamePick(Items, Args, Search->Text());
    // Clearing and filling can change the current row; without the flag the handler would select
    // rows in the middle of the rebuild.
    Syncing = true;
    List->clear();
    for (const TPickRow &row : std::as_const(Fill.Rows)) {
        // Passing the list as parent appends the item, which keeps the list rows in step with
        // Fill.Rows.
        auto *item = new QListWidgetItem(row.Text, List);
        item->setSizeHint(QSize(kInner - 4, kRowHeight));
        item->setData(Qt::AccessibleTextRole, row.Text);
    }
    Syncing = false;
    NoMatch->setText(Fill.NoMatch);
    NoMatch->setVisible(!Fill.NoMatch.isEmpty());
    Select(Fill.Selected);
}

// The one place that changes Selected, so the list highlight and the confirm button agree with it.
// A negative row clears the selection and disables the button.
void TNamePicker::Select(int row)
{
    Selected = row;
    Syncing = true;
    if (row >= 0) {
        List->setCurrentRow(row);
        List->scrollToItem(List->item(row));
    } else {
        List->setCurrentRow(-1);
        List->clearSelection();
    }
    Syncing = false;
    Use->setEnabled(CanConfirm());
}

// Returning true keeps the key from the watched control. Enter and the arrows are therefore used
// up here, Enter even when nothing can be confirmed, while other keys pass on, so typing still
// reaches the search box.
bool TNamePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (Fill.Rows.isEmpty())
            return false;
        Select(StepPickRow(Fill.Rows, Selected, key->key() == Qt::Key_Down ? 1 : -1));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Confirm();
        return true;
    case Qt::Key_Escape:
        Form->done(CardResult::Cancel);
        return true;
    default:
        return false;
    }
}

// The account type dialog's rows: the type and, on the right, its hint.
class TTypeRowDelegate : public QStyledItemDelegate
{
public:
    // Holds a reference to the caller's list, which must outlive the dialog. The list widget has
    // one row for each choice in the same order, so paint uses the row number directly as the
    // index.
    TTypeRowDelegate(QObject *parent, const QList<TAccountTypeChoice> &choices) : QStyledItemDelegate(parent), FChoices(choices) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const TAccountTypeChoice &choice = FChoices[index.row()];
        p->save();
        p->fillRect(r, option.state & QStyle::State_Selected ? CardColors::SelectedItem : QColor(Qt::white));
        p->setFont(UiFont(-15));
        p->setPen(CardColors::Text);
        p->drawText(r.adjusted(10, 0, -318, 0), Qt::AlignVCenter | Qt::AlignLeft, choice.Type);
        p->setFont(UiFont(-13));
        p->setPen(CardColors::Secondary);
        p->drawText(QRect(r.right() - 318, r.top(), 308, r.height()), Qt::AlignVCenter | Qt::AlignRight, choice.Hint);
        if (option.state & QStyle::State_Selected) {
            p->setPen(QPen(CardColors::Secondary, 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kInner - 4, kRowHeight}; }

private:
    const QList<TAccountTypeChoice> &FChoices;
};

// Handles only Enter and Escape for the type card; the arrow keys pass through to the list, which
// moves its own current row. Enter without a current row is passed on as well.
class TTypeKeys : public QObject
{
public:
    TTypeKeys(TCardWindow *form, QListWidget *list) : QObject(form), Form(form), List(list) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && List->currentRow() >= 0) {
            Form->done(CardResult::Ok);
            return true;
        }
        if (key == Qt::Key_Escape) {
            Form->done(CardResult::Cancel);
            return true;
        }
        return false;
    }

private:
    TCardWindow *Form;
    QListWidget *List;
};

} // namespace

// Returns true only with a name in chosen, which is cleared first; with no candidates it returns
// false and shows no card. remember may be null. Otherwise it sets the initial tick and is written
// back only when the user confirms and the check box exists, so Cancel leaves it as it was.
bool PickQuickBooksName(TNamePickArgs args, QString &chosen, bool *remember, const QString &checkCaption, QWidget *owner)
{
    chosen.clear();
    if (NamePickCandidates(args).isEmpty())
        return false;
    // The types are read here only when the caller gave none, and before the picker is created,
    // because the picker keeps its own copy of args. A failed read is logged and does not stop the
    // pick.
    if (!args.HasTypes && args.KindWord.compare(QLatin1String("account"), Qt::CaseInsensitive) == 0) {
        try {
            args.Types = ChartAccountTypeMap();
            args.HasTypes = true;
        } catch (const std::exception &e) {
            qWarning("name picker: the account types could not be read (%s); accounts are listed without them", e.what());
        }
    }
    QuietFocusHelpers();
    QPointer<TCardWindow> form = NewCardWindow(owner, QStringLiteral("NamePickDialog"));
    auto *picker = new TNamePicker(form, args);
    picker->Build(checkCaption, remember && *remember);
    CenterFormIn(form, OwnerWorkArea(owner));
    const int result = ExecCard(form, QStringLiteral("name_pick"), NamePickTitle(args));
    // The form may have been destroyed while the card ran, and the picker, its child, goes with
    // it, so neither may be touched then.
    if (!form)
        return false;
    // Ok alone is not enough: the result may come from the card hook and not from Confirm, so the
    // selection is tested again.
    if (result == CardResult::Ok && picker->CanConfirm()) {
        chosen = picker->Chosen();
        if (remember && picker->Check)
            *remember = picker->Check->isChecked();
    }
    // Deletes the picker and its controls too, so the name and the tick must be read before this.
    delete form.data();
    return !chosen.isEmpty();
}

// Returns true with the chosen type, or false with type empty after a cancel. The income flag
// selects which types are offered and goes into the body text.
bool ChooseNewAccountType(const QString &name, const QString &clientName, const QString &product, bool income,
                          QString &type, QWidget *owner)
{
    type.clear();
    const QList<TAccountTypeChoice> choices = NewAccountTypeChoices(income);
    const QString bodyText = NewAccountTypeBody(name, clientName, product, income);
    const int bodyHeight = std::max(20, WrapHeight(UiFont(-14), bodyText, kInner));
    const int listTop = 22 + bodyHeight + 16;
    // The list is as high as its rows, since both scroll bars are off: five choices give 5 * 28 +
    // 4 = 144. The buttons and the card height move with it.
    const int listHeight = int(choices.size()) * kRowHeight + 4;
    const int buttonTop = listTop + listHeight + 22;
    const int height = CardHeaderHeight + buttonTop + 72;
    const QString title = QStringLiteral("Create the account in ") + product;

    QuietFocusHelpers();
    QPointer<TCardWindow> form = NewCardWindow(owner, QStringLiteral("AccountTypeDialog"));
    form->setFixedSize(kPickWidth, height);
    BuildCardHeader(form, kPickWidth, title, clientName);
    QWidget *body = NewBody(form, height);
    BodyText(body, bodyText, 22);
    auto *list = new QListWidget(body);
    list->setObjectName(QStringLiteral("TypeList"));
    list->setGeometry(32, listTop, kInner, listHeight);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid " TAVREL_HEX_LIST_BORDER "; background: " TAVREL_HEX_WINDOW "; }"));
    list->setItemDelegate(new TTypeRowDelegate(list, choices));
    for (const TAccountTypeChoice &choice : choices)
        (new QListWidgetItem(choice.Type, list))->setSizeHint(QSize(kInner - 4, kRowHeight));
    // The first type is selected from the start, so Enter can accept it at once.
    list->setCurrentRow(0);
    auto *cancel = SetupCardButton(new TCardButton, body, 254, buttonTop, 160, 44, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, CardColors::Text);
    cancel->SetModalResult(CardResult::Cancel);
    SetupCardButton(new TCardButton, body, 428, buttonTop, 240, 44, QStringLiteral("Create the account"), CardColors::Brand,
                    Qt::white, [form, list] {
                        if (form && list->currentRow() >= 0)
                            form->done(CardResult::Ok);
                    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, form, [form] { form->done(CardResult::Ok); });
    auto *keys = new TTypeKeys(form, list);
    list->installEventFilter(keys);
    form->installEventFilter(keys);
    CenterFormIn(form, OwnerWorkArea(owner));
    // This card has no search box, so the list takes the focus and the arrow keys work
    // immediately.
    TryFocus(list);
    const int result = ExecCard(form, QStringLiteral("account_type"), title);
    if (!form)
        return false;
    // The list row is the index into choices. It is read before the form is deleted, because the
    // list goes with the form.
    if (result == CardResult::Ok && list->currentRow() >= 0)
        type = choices[list->currentRow()].Type;
    delete form.data();
    return !type.isEmpty();
}
