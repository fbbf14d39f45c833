/*
 * Runs two dialogs over the shared users table: one lists the users and adds, changes or removes
 * them, the other writes the first administrator's row. In TfUsers a grid click or a footer button
 * fills the card's fields, TakeSnapshot records them as the baseline, and Changed works out the
 * mode line and the buttons from the fields, the baseline and the table's rows. FFilling mutes
 * Changed while code, not the user, sets the fields. Functions such as PlanUserSave decide on a
 * copy of the rows; the click methods carry the plan out on the table's current record, so a row
 * must be located before it is edited or deleted.
 */
#include "uUsers.h"


#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <exception>

namespace {

// Also carries data: FillGrid writes it into the Administrator cell and LoadRow looks for it there
// to set the check box, so both must go on using the same mark.
const QString kCheck = QStringLiteral("✓");
const QString kFirstInfo = QStringLiteral("The name must match the person's Windows sign-in name. Each user needs their "
                                          "own workstation number.");

TCardPanel *WhiteCard(QWidget *parent, const QRect &geometry)
{
    auto *card = new TCardPanel(parent);
    card->setGeometry(geometry);
    card->SetFill(Qt::white);
    card->SetBorder(QColor(0xDD, 0xDD, 0xDD));
    card->SetRounding(8);
    return card;
}

// The handler listens to textEdited, which Qt sends for typing but not for setText, so the setText
// inside does not call it again. textChanged still fires, so Changed sees the upper-case text.
// Text set by code is not converted here.
QLineEdit *UpperCaseEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // setText moves the cursor to the end; without putting it back, typing a small letter in
        // the middle of a name would throw the user to its end.
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

// Limits the number to 1 to 999. A stored number outside that range cannot be shown, so the
// callers turn anything not above 0 into 1 themselves.
QSpinBox *WorkstationSpin(QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(1, 999);
    spin->setValue(1);
    return spin;
}

// The hint is used twice, as the tooltip and as the small note under the button. The note's object
// name is built from the caption, so "Save" gives "HintSave"; changing a caption changes that name
// too.
TCardButton *FooterButton(QWidget *parent, int left, const QString &symbol, const QString &caption,
                          const QString &hint, std::function<void()> onClick)
{
    auto *button = SetupCardButton(new TCardButton, parent, left, 4, 112, 30, symbol + QStringLiteral("   ") + caption,
                                   CardColors::SecondaryButton, CardColors::Text, std::move(onClick));
    button->setToolTip(hint);
    // Two lines under the button: the longer hints do not fit its width on one.
    auto *note = SetupCardLabel(new TCardLabel, parent, left, 36, 112, 28, hint, -10, CardColors::Secondary, false, true, 0);
    note->setObjectName(QStringLiteral("Hint") + caption);
    return button;
}

}  // namespace

// The switch has no default, so a compiler can warn when a tone is added without a colour. The
// return after it covers a value outside the enumeration.
QColor UserToneColour(TUserTone tone)
{
    switch (tone) {
    case TUserTone::Blue:
        return CardColors::TableHeader;
    case TUserTone::Red:
        return CardColors::Danger;
    case TUserTone::Green:
        return CardColors::Success;
    case TUserTone::Grey:
        return CardColors::Secondary;
    case TUserTone::Plain:
        return CardColors::Text;
    }
    return CardColors::Text;
}

// --- TfUsers ------------------------------------------------------------------------------------

TfUsers::TfUsers(QWidget *parent) : QDialog(parent)
{
    // Kept in the same key form as the name in RemoveClick, which passes both to PlanUserRemove to
    // find out whether the users are removing themselves.
    FOwnAccount = UserKey(OsUserName());
}

// Null when there is no data module, and a table that is there may still be closed, so callers
// test both before they use it.
TMemTable *TfUsers::Users() const
{
    return DataModule1 ? DataModule1->Table_USers : nullptr;
}

// Must run before TakeSnapshot, FillGrid or any click method, since those use the widgets created
// here without testing them. The constructor does not call it; ShowUsersDialog does.
void TfUsers::Build()
{
    setObjectName(QStringLiteral("TfUsers"));
    setWindowTitle(QStringLiteral("  Tavrel Users"));
    setFixedSize(640, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CardColors::FormFill);
    setPalette(palette);
    setFont(UiFont(-13));

    auto *header = new TCardPanel(this);
    header->setObjectName(QStringLiteral("Panel_Header"));
    header->setGeometry(0, 0, 640, 54);
    header->SetFill(CardColors::TableHeader);
    auto *picture = new TCardImage(header);
    picture->setObjectName(QStringLiteral("Img_Header"));
    picture->setGeometry(14, 7, 40, 40);
    LoadPngResource(picture, QStringLiteral("TVIUSERS"));
    SetupCardLabel(new TCardLabel, header, 64, 6, 560, 24, QStringLiteral("Users & Workstations"), -17, Qt::white, true,
                   false, 0);
    SetupCardLabel(new TCardLabel, header, 64, 30, 560, 18,
                   QStringLiteral("Who can use Tavrel, and which workstation number they work from."), -12,
                   CardColors::PickedFill, false, false, 0);

    TCardPanel *list = WhiteCard(this, QRect(16, 66, 608, 262));
    list->setObjectName(QStringLiteral("Card_List"));
    FGrid = new QTableWidget(list);
    FGrid->setObjectName(QStringLiteral("FGrid"));
    FGrid->setGeometry(0, 0, 608, 262);
    FGrid->setColumnCount(3);
    FGrid->setHorizontalHeaderLabels({QStringLiteral("   User"), QStringLiteral("Workstation"),
                                      QStringLiteral("Administrator")});
    FGrid->setColumnWidth(0, 300);
    FGrid->setColumnWidth(1, 130);
    FGrid->setColumnWidth(2, 156);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(27);
    FGrid->horizontalHeader()->setFixedHeight(27);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->horizontalHeader()->setHighlightSections(false);
    FGrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: " TAVREL_HEX_TABLE_HEADER "; color: white; border: none; font-weight: bold; }"));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setShowGrid(false);
    FGrid->setFrameShape(QFrame::NoFrame);
    // Listens to clicks, not to selection changes, so the selectRow in FillGrid only highlights a
    // row and does not overwrite the card's fields.
    connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int) { LoadRow(row); });

    TCardPanel *edit = WhiteCard(this, QRect(16, 336, 608, 156));
    edit->setObjectName(QStringLiteral("Card_Edit"));
    FMode = SetupCardLabel(new TCardLabel, edit, 16, 10, 576, 20, QString(), -13, CardColors::Text, true, false, 0);
    FMode->setObjectName(QStringLiteral("FMode"));
    SetupCardLabel(new TCardLabel, edit, 16, 38, 300, 16, QStringLiteral("Windows sign-in name"), -12, CardColors::Secondary, false,
                   false, 0);
    SetupCardLabel(new TCardLabel, edit, 332, 38, 120, 16, QStringLiteral("Workstation #"), -12, CardColors::Secondary, false, false,
                   0);
    FEdUser = UpperCaseEdit(edit);
    FEdUser->setObjectName(QStringLiteral("FEdUser"));
    FEdUser->setGeometry(16, 56, 300, 28);
    FSeWs = WorkstationSpin(edit);
    FSeWs->setObjectName(QStringLiteral("FSeWs"));
    FSeWs->setGeometry(332, 56, 100, 28);
    FChkAdmin = new QCheckBox(QStringLiteral("Administrator"), edit);
    FChkAdmin->setObjectName(QStringLiteral("FChkAdmin"));
    FChkAdmin->setGeometry(452, 58, 140, 24);
    FInfo = SetupCardLabel(new TCardLabel, edit, 16, 96, 576, 52, kFirstInfo, -12, CardColors::Secondary, false, true, 0);
    FInfo->setObjectName(QStringLiteral("FInfo"));
    // Connected after the fields have their starting values. Changed uses the footer buttons,
    // which are created further down, so no field may be changed by code between here and there.
    connect(FEdUser, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(FSeWs, &QSpinBox::valueChanged, this, [this] { Changed(); });
    connect(FChkAdmin, &QCheckBox::toggled, this, [this] { Changed(); });

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Panel_Footer"));
    footer->setGeometry(0, 494, 640, 66);
    btnNew = FooterButton(footer, 16, QStringLiteral("+"), QStringLiteral("New"),
                          QStringLiteral("Clear the form to add a new user"), [this] { NewClick(); });
    btnSave = FooterButton(footer, 136, kCheck, QStringLiteral("Save"), QStringLiteral("Add or update this user"),
                           [this] { SaveClick(); });
    btnCancel = FooterButton(footer, 256, QStringLiteral("✕"), QStringLiteral("Cancel"),
                             QStringLiteral("Discard what you typed"), [this] { CancelClick(); });
    btnRemove = FooterButton(footer, 376, QStringLiteral("−"), QStringLiteral("Remove"),
                             QStringLiteral("Remove the selected user"), [this] { RemoveClick(); });
    StyleCardButton(btnSave, CardColors::Brand, Qt::white, -13);
    bClose = SetupCardButton(new TCardButton, footer, 524, 4, 100, 30, QStringLiteral("Close"),
                             CardColors::SecondaryButton, CardColors::Text, [this] { accept(); });
    // Takes the last word of each button's text, past the symbol and the spaces: "✓   Save" gives
    // "btnSave". A caption of two words would lose its first. Close has no symbol and keeps its
    // own form of name.
    for (TCardButton *b : {btnNew, btnSave, btnCancel, btnRemove, bClose})
        b->setObjectName(b == bClose ? QStringLiteral("bClose")
                                     : QStringLiteral("btn") + b->text().section(QLatin1Char(' '), -1));
}

// Returns a copy in table order, or an empty list when the table is missing or closed. Names and
// workstations are trimmed, so stored padding does not reach the comparisons.
TUserRows TfUsers::ReadRows() const
{
    TUserRows rows;
    TMemTable *t = Users();
    if (!t || !t->Active())
        return rows;
    // The loop moves the current record of a table that other code shares, so the place is marked
    // first and restored afterwards if the mark still holds.
    const TBookmark mark = t->GetBookmark();
    for (t->First(); !t->Eof(); t->Next())
        rows.push_back({t->FieldByName(QStringLiteral("USERNAME")).AsString().trimmed(),
                        t->FieldByName(QStringLiteral("WORKSTATION")).AsString().trimmed(),
                        t->FieldByName(QStringLiteral("IS_ADMIN")).AsBoolean()});
    if (t->BookmarkValid(mark))
        t->GotoBookmark(mark);
    return rows;
}

// On true the table stands on the user's row, which is what Edit in WriteRow and Delete in
// RemoveClick then act on. A blank name returns false without a search.
bool TfUsers::LocateUser(const QString &name)
{
    TMemTable *t = Users();
    return t && t->Active() && !name.trimmed().isEmpty() &&
           t->Locate(QStringLiteral("USERNAME"), UserKey(name), TLocateOptions(loCaseInsensitive));
}

// Hands over the name as typed, neither trimmed nor turned into a key; FSelectedUser is the user
// the card was loaded from, empty for a new one.
TUserCard TfUsers::CardNow() const
{
    return {.Typed = FEdUser->text(), .Workstation = FSeWs->value(), .Admin = FChkAdmin->isChecked(), .SelectedUser = FSelectedUser};
}

// Reloads the table and rebuilds the grid, highlighting the row whose name equals select without
// regard to case; a blank select highlights nothing. The card's fields are left alone, so callers
// set those themselves.
void TfUsers::FillGrid(const QString &select)
{
    if (TMemTable *t = Users(); t && t->Active()) {
        try {
            // A failed refresh is only logged: the rows already in memory are still worth showing,
            // and the window stays usable.
            t->Refresh();
        } catch (const std::exception &e) {
            qInfo("users: refresh before filling the grid failed, the rows in memory are shown: %s", e.what());
        }
    }
    const TUserRows rows = ReadRows();
    FFilling = true;
    FGrid->clearContents();
    // An empty list still gets one row, but without items. That is why LoadRow and CancelClick
    // test the item for null before reading its text.
    FGrid->setRowCount(std::max<int>(1, int(rows.size())));
    int selected = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const TUserRow &row = rows[i];
        auto *name = new QTableWidgetItem(QStringLiteral("   ") + row.Name);
        auto *ws = new QTableWidgetItem(row.Workstation);
        auto *admin = new QTableWidgetItem(row.Admin ? kCheck + QStringLiteral("  yes") : QString());
        QFont bold = FGrid->font();
        bold.setBold(true);
        admin->setFont(bold);
        admin->setForeground(CardColors::Success);
        for (QTableWidgetItem *item : {name, ws, admin})
            item->setBackground(i % 2 ? CardColors::ShadeFill : QColor(Qt::white));
        FGrid->setItem(i, 0, name);
        FGrid->setItem(i, 1, ws);
        FGrid->setItem(i, 2, admin);
        if (!select.trimmed().isEmpty() && row.Name.compare(select.trimmed(), Qt::CaseInsensitive) == 0)
            selected = i;
    }
    FGrid->clearSelection();
    if (selected >= 0)
        FGrid->selectRow(selected);
    FFilling = false;
    // Has to come after FFilling is cleared, as Changed returns at once while it is set. The rows
    // may be different after the refresh, so the buttons are worked out anew even though no field
    // changed.
    Changed();
}

// Fills the card from the grid's cells, not from the table, so it shows what the user clicked on.
// The blank row of an empty list is ignored.
void TfUsers::LoadRow(int gridRow)
{
    const QTableWidgetItem *name = FGrid->item(gridRow, 0);
    if (!name || name->text().trimmed().isEmpty())
        return;
    const QTableWidgetItem *ws = FGrid->item(gridRow, 1);
    const QTableWidgetItem *admin = FGrid->item(gridRow, 2);
    FFilling = true;
    // Trimming takes off the three spaces that FillGrid puts before the name as padding.
    FEdUser->setText(name->text().trimmed());
    FSelectedUser = UserKey(name->text());
    const int number = UserWorkstation(ws ? ws->text() : QString());
    // A workstation that does not give a number above 0 is shown as 1, the lowest the box allows.
    FSeWs->setValue(number > 0 ? number : 1);
    FChkAdmin->setChecked(admin && admin->text().contains(kCheck));
    FFilling = false;
    TakeSnapshot();
    Changed();
}

// Makes the present fields the baseline that UserButtons compares the card with. Call it after the
// fields are set and FFilling is cleared; while that flag is set, the Changed at its end does
// nothing.
void TfUsers::TakeSnapshot()
{
    FSnap = {UserKey(FEdUser->text()), FSeWs->value(), FChkAdmin->isChecked()};
    Changed();
}

// Works out the mode line and the three buttons from scratch on each call, so there is no state to
// keep in step. It reads the rows again each time and so also reflects users just added or
// removed.
void TfUsers::Changed()
{
    // Setting three fields would otherwise call this three times, judging a card that is half one
    // user and half another.
    if (FFilling || !FMode)
        return;
    const TUserRows rows = ReadRows();
    const TUserLine line = UserModeLine(rows, FEdUser->text(), FSelectedUser);
    FMode->SetCaption(line.Text);
    FMode->SetColor(UserToneColour(line.Tone));
    const TUserButtons buttons = UserButtons(rows, CardNow(), FSnap);
    btnSave->setEnabled(buttons.Save);
    btnCancel->setEnabled(buttons.Cancel);
    btnRemove->setEnabled(buttons.Remove);
}

// Writes FInfo, which Changed does not touch, so the message stays while the user types, until the
// next one replaces it.
void TfUsers::Message(const QString &text, TUserTone tone)
{
    FInfo->SetCaption(text);
    FInfo->SetColor(UserToneColour(tone));
}

void TfUsers::NewClick()
{
    // Forgetting the selected user comes first: with the old name left in FSelectedUser, the next
    // Save would be planned against that user.
    FSelectedUser.clear();
    FFilling = true;
    FEdUser->clear();
    const int next = NextFreeWorkstation(ReadRows());
    FSeWs->setValue(std::min(next, FSeWs->maximum()));
    FChkAdmin->setChecked(false);
    FFilling = false;
    // Taken after the suggestion is filled in, so the suggested number belongs to the baseline and
    // does not count as something the user typed. With 4 as the next free number, the box, the
    // baseline and the message all say 4.
    TakeSnapshot();
    Message(QStringLiteral("Suggested workstation #%1 (the next one free).").arg(next), TUserTone::Grey);
    FEdUser->setFocus();
}

// Used when the plan is to show a user who is already in the list: nothing is written, and what
// was typed is replaced by the stored row. The row comes from the list held by SaveClick, so
// rebuilding the grid first does not affect it.
void TfUsers::ShowExisting(const TUserRow &row, const QString &name, const QString &message)
{
    FillGrid(name);
    FFilling = true;
    FSelectedUser = name;
    FEdUser->setText(name);
    const int number = UserWorkstation(row.Workstation);
    FSeWs->setValue(number > 0 ? number : 1);
    FChkAdmin->setChecked(row.Admin);
    FFilling = false;
    TakeSnapshot();
    Message(message, TUserTone::Red);
}

// Carries out an add, an update or a rename; the caller has made sure the table is open. On false
// the reason is already on the card and the typed fields are unchanged, so the user can correct
// them and save again.
bool TfUsers::WriteRow(const TUserSavePlan &plan)
{
    TMemTable *t = Users();
    // A rename has to be found under the old name. With ANNA selected and ANNE typed, the search
    // is for ANNA and USERNAME then becomes ANNE; searching for ANNE would not find the row being
    // renamed.
    const QString oldName = plan.Action == TUserSaveAction::Rename ? FSelectedUser : plan.Name;
    try {
        if (plan.Action == TUserSaveAction::Add) {
            t->Append();
            t->FieldByName(QStringLiteral("USERNAME")).SetAsString(plan.Name);
        } else {
            if (!LocateUser(oldName)) {
                Message(QStringLiteral("That user is no longer in the list, reopen this window."), TUserTone::Red);
                return false;
            }
            t->Edit();
            if (plan.Action == TUserSaveAction::Rename)
                t->FieldByName(QStringLiteral("USERNAME")).SetAsString(plan.Name);
        }
        t->FieldByName(QStringLiteral("WORKSTATION")).SetAsString(QString::number(FSeWs->value()));
        t->FieldByName(QStringLiteral("IS_ADMIN")).SetAsBoolean(FChkAdmin->isChecked());
        t->Post();
        return true;
    } catch (const std::exception &e) {
        // A failure between Append or Edit and the end of Post can leave the table in insert or
        // edit state. Cancel drops the half-written row, so the next read or save starts from a
        // table that is only browsing.
        if (t->State() != dsBrowse)
            t->Cancel();
        const QString prefix = plan.Action == TUserSaveAction::Add ? QStringLiteral("Could not add: ")
                                                                    : QStringLiteral("Could not save: ");
        Message(prefix + ErrorMessage(e), TUserTone::Red);
        return false;
    }
}

void TfUsers::SaveClick()
{
    if (!Users() || !Users()->Active())
        return;
    // The plan's Row is an index into exactly this list, so the list is read once and kept for
    // ShowExisting. Reading it again could put another user at that index.
    const TUserRows rows = ReadRows();
    const TUserSavePlan plan = PlanUserSave(rows, CardNow());
    if (plan.Action == TUserSaveAction::Refuse) {
        Message(plan.Message, TUserTone::Red);
        return;
    }
    if (plan.Action == TUserSaveAction::ShowExisting) {
        ShowExisting(rows[plan.Row], plan.Name, plan.Message);
        return;
    }
    if (!WriteRow(plan))
        return;
    // From here on the card stands for the saved name. After a rename, keeping the old one would
    // make the next Save look for a user who no longer exists.
    FSelectedUser = plan.Name;
    FFilling = true;
    FEdUser->setText(plan.Name);
    FFilling = false;
    // The saved values become the baseline before FillGrid, whose closing Changed then compares
    // the card with them and with the reloaded rows.
    TakeSnapshot();
    FillGrid(plan.Name);
    Message(plan.Message, TUserTone::Green);
}

// Goes by the row highlighted in the grid, not by FSelectedUser: with a filled row highlighted its
// values are loaded again, otherwise the card returns to blank, workstation 1 and no tick.
void TfUsers::CancelClick()
{
    const QList<QTableWidgetItem *> selected = FGrid->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    if (row >= 0 && FGrid->item(row, 0) && !FGrid->item(row, 0)->text().trimmed().isEmpty()) {
        LoadRow(row);
    } else {
        FFilling = true;
        FSelectedUser.clear();
        FEdUser->clear();
        FSeWs->setValue(1);
        FChkAdmin->setChecked(false);
        FFilling = false;
        TakeSnapshot();
    }
    Message(QStringLiteral("Changes discarded."), TUserTone::Grey);
}

void TfUsers::RemoveClick()
{
    if (!Users() || !Users()->Active())
        return;
    // The name comes from the text field, so the user removed is the one named on the card,
    // whatever row the grid highlights.
    const QString name = UserKey(FEdUser->text());
    const TUserRemovePlan plan = PlanUserRemove(ReadRows(), name, FOwnAccount);
    if (plan.Refused) {
        Message(plan.Message, TUserTone::Red);
        return;
    }
    if (!ConfirmCard(QStringLiteral("Remove this user?"), name,
                     QStringLiteral("They will no longer be able to open Tavrel, and their workstation number frees up "
                                    "for someone else."),
                     QStringLiteral("Remove user"), QStringLiteral("Keep user"), QString(), QString(), this))
        return;
    // Removing one's own account takes a second confirmation, because it shuts out the person who
    // is clicking. Either refusal leaves the table untouched.
    if (plan.OwnAccount &&
        !ConfirmCard(QStringLiteral("This is your own account"), name,
                     QStringLiteral("Removing your own account means Tavrel will not open for you on this computer any "
                                    "more.\r\n\r\nAre you sure?"),
                     QStringLiteral("Remove my account"), QStringLiteral("Keep it"), QString(), QString(), this))
        return;
    // ReadRows puts the table back on its former record and Delete takes the current one, so the
    // row must be located here. Skipping a failed search would delete whichever user the table
    // happened to stand on.
    if (!LocateUser(name)) {
        Message(name + QStringLiteral(" is no longer in the list, nothing was removed."), TUserTone::Red);
        return;
    }
    try {
        Users()->Delete();
    } catch (const std::exception &e) {
        Message(QStringLiteral("Could not remove: ") + ErrorMessage(e), TUserTone::Red);
        return;
    }
    // Runs only once Delete has succeeded, so a failed removal keeps the name on the card beside
    // its error message.
    FillGrid();
    FFilling = true;
    FSelectedUser.clear();
    FEdUser->clear();
    FFilling = false;
    TakeSnapshot();
    Message(name + QStringLiteral(" removed."), TUserTone::Green);
}

// Build comes first because the other calls need its widgets. TakeSnapshot then makes the empty
// card the baseline, and FillGrid reads the users and sets the buttons before the window is shown.
void ShowUsersDialog()
{
    TfUsers dialog;
    dialog.Build();
    dialog.TakeSnapshot();
    dialog.FillGrid();
    ParentToTopForm(&dialog);
    ExecCard(&dialog, QStringLiteral("users"), QStringLiteral("Users & Workstations"));
}

// --- TfFirstAdmin -------------------------------------------------------------------------------

TfFirstAdmin::TfFirstAdmin(const QString &firmName, const QString &winUser, QWidget *parent) : QDialog(parent)
{
    FWinUser = UserKey(winUser);
    // A blank firm name still gives a readable title: "You are the first person to sign in to this
    // office."
    FFirmName = firmName.trimmed().isEmpty() ? QStringLiteral("this office") : firmName.trimmed();
    setObjectName(QStringLiteral("TfFirstAdmin"));
    setWindowTitle(QStringLiteral("  Welcome to Tavrel"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFont(UiFont(-13));
    constexpr int kWidth = 700;
    BuildCardHeader(this, kWidth, QStringLiteral("Welcome to Tavrel"),
                    QStringLiteral("One step left before you can start working."));
    auto *picture = new TCardImage(this);
    picture->setGeometry(28, 122, 104, 104);   // not 105: a 105 box draws the picture at its own size
    LoadPngResource(picture, QStringLiteral("TVADMIN"));

    constexpr int kTextLeft = 156;
    // The column is 700 - 156 - 28 = 516 wide and the text takes 92 percent of it, 474 after
    // integer division.
    const int column = kWidth - kTextLeft - 28;
    const int textW = column * 92 / 100;
    const QString title = QStringLiteral("You are the first person to sign in to %1.").arg(FFirmName);
    const QString body = QStringLiteral("That makes this account the firm's administrator.\r\n\r\nEveryone works from "
                                        "their own workstation number; you can add the rest of the office later, from "
                                        "Users & Workstations.");
    const int flags = Qt::TextWordWrap;
    // The text is measured with the font and width its label uses, in a box tall enough not to
    // limit it, so the firm name can wrap and push down what follows. A font changed in only one
    // of the two places would cut the text off or leave a gap.
    const int titleH = QFontMetrics(UiFont(-16, true)).boundingRect(0, 0, textW, 10000, flags, title).height() + 4;
    const int bodyH = QFontMetrics(UiFont(-13)).boundingRect(0, 0, textW, 10000, flags, body).height() + 4;
    int y = 116;
    SetupCardLabel(new TCardLabel, this, kTextLeft, y, textW, titleH, title, -16, CardColors::Text, true, true, 0)
        ->setObjectName(QStringLiteral("FirstAdminTitle"));
    y += titleH + 8;
    SetupCardLabel(new TCardLabel, this, kTextLeft, y, textW, bodyH, body, -13, CardColors::Text, false, true, 0);
    y += bodyH + 12;

    auto *box = new TCardPanel(this);
    box->setGeometry(kTextLeft, y, column, 62);
    box->SetFill(CardColors::HeadingFill);
    box->SetBorder(CardColors::HeadingRule);
    box->SetRounding(8);
    SetupCardLabel(new TCardLabel, box, 14, 8, 300, 14, QStringLiteral("WINDOWS SIGN-IN NAME"), -10, CardColors::Secondary, true,
                   false, 0);
    SetupCardLabel(new TCardLabel, box, 14, 26, 300, 24, FWinUser, -15, CardColors::Text, true, false, 0)
        ->setObjectName(QStringLiteral("FirstAdminUser"));
    SetupCardLabel(new TCardLabel, box, 340, 8, 140, 14, QStringLiteral("WORKSTATION #"), -10, CardColors::Secondary, true, false, 0);
    FSeWs = WorkstationSpin(box);
    FSeWs->setObjectName(QStringLiteral("FSeWs"));
    FSeWs->setGeometry(340, 26, 90, 28);
    y += 62 + 8;
    // Its 36 pixels are reserved while it is still empty, so an error from CreateClick appears
    // without moving the buttons.
    FInfo = SetupCardLabel(new TCardLabel, this, kTextLeft, y, column, 36, QString(), -12, CardColors::Danger, false, true, 0);
    FInfo->setObjectName(QStringLiteral("FInfo"));
    y += 36 + 8;
    // Leaves 44 for the buttons and 20 below them. With a title of 24 and a body of 100, the box
    // starts at 260, the message at 330 and the buttons at 374, and the card is 438 high.
    const int height = std::max(306, y + 44 + 20);
    auto *notNow = SetupCardButton(new TCardButton, this, kWidth - 28 - 200 - 12 - 120, height - 64, 120, 44,
                                   QStringLiteral("Not now"), CardColors::SecondaryButton, CardColors::Text);
    notNow->SetModalResult(QDialog::Rejected);
    notNow->setObjectName(QStringLiteral("FirstAdminNotNow"));
    // Has a click handler and no modal result of its own, so the card closes as accepted only when
    // CreateClick has stored the row.
    auto *create = SetupCardButton(new TCardButton, this, kWidth - 28 - 200, height - 64, 200, 44,
                                   QStringLiteral("Create my account"), CardColors::Brand, Qt::white,
                                   [this] { CreateClick(); });
    create->setObjectName(QStringLiteral("FirstAdminCreate"));
    setFixedSize(kWidth, height);
}

// Adds the signed-in person as an administrator with the chosen workstation. On failure the
// message is shown and the card stays open for another try.
void TfFirstAdmin::CreateClick()
{
    FInfo->SetCaption(QString());
    TMemTable *t = DataModule1 ? DataModule1->Table_USers : nullptr;
    if (!t || !t->Active())
        return;
    try {
        SetBridgeUser(FWinUser);   // the service takes the first administrator's own row only
        t->Append();
        t->FieldByName(QStringLiteral("USERNAME")).SetAsString(FWinUser);
        t->FieldByName(QStringLiteral("WORKSTATION")).SetAsString(QString::number(FSeWs->value()));
        t->FieldByName(QStringLiteral("IS_ADMIN")).SetAsBoolean(true);
        t->Post();
    } catch (const std::exception &e) {
        if (t->State() != dsBrowse)
            t->Cancel();
        FInfo->SetCaption(QStringLiteral("Could not create the account: ") + ErrorMessage(e));
        return;
    }
    // Set only after Post has returned, so it means that the row was stored; OfferFirstAdmin
    // reports this flag and not the dialog's result.
    FCreated = true;
    done(QDialog::Accepted);
}

// True only when the account was created; "Not now", a blank sign-in name, a closed table and a
// failed write all give false. It does not check whether the table already has users, so the
// caller must decide that the offer is due.
bool OfferFirstAdmin(const QString &firmName, const QString &winUser)
{
    TMemTable *t = DataModule1 ? DataModule1->Table_USers : nullptr;
    if (winUser.trimmed().isEmpty() || !t || !t->Active())
        return false;
    TfFirstAdmin card(firmName, winUser);
    PrepareCardForm(&card);
    const int result = ExecCard(&card, QStringLiteral("first_admin"), QStringLiteral("Welcome to Tavrel"));
    // Shown, only "Create my account" accepts; an answering hook's OK presses it.
    if (result == QDialog::Accepted && !card.FCreated)
        card.CreateClick();
    return card.FCreated;
}
