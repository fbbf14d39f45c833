/*
 * The editor window for one advanced rule: it opens on a seed or on a stored rule, lets the user
 * change it, and saves or deletes it on the server. FForm holds the values being edited; the
 * controls write into it and redraw from it, so a new control has to do both. A typed or picked
 * value goes through Changed to the preview, while adding, removing or retyping a row goes through
 * RefreshAll, which deletes the row widgets and builds them again. Saving turns the form into a
 * rule, checks its new names and sends it; the dialog closes once the server has taken it.
 * FOutcome then tells EditAdvRule what was done, for the card shown afterwards.
 */
#include "uAdvRuleEditor.h"

#include "uRuleCards.h"
#include "uRuleServiceCards.h"
#include "uSpellingStrip.h"

#include "rules/uAdvPosting.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleNameList.h"
#include "rules/uRuleService.h"
#include "rules/uRuleSessions.h"
#include "rules/uRuleSpellings.h"

#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"
#include "ui/uFormLayout.h"
#include "ui/uPickBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The label is sized to its text here, so callers can place it with move() alone. A text set later
// needs a new adjustSize or its own geometry, as Relayout does for the split link.
QLabel *Label(QWidget *parent, const QString &text, int px, const QColor &color, bool bold = false)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);   // names and words show as typed, never as markup
    label->setText(text);
    label->setFont(UiFont(px, bold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->adjustSize();
    return label;
}

QWidget *Card(QWidget *parent, const QString &title, const QColor &colour)
{
    // A flat border drawn by the style sheet, so the card's palette stays the controls' own.
    auto *card = new QFrame(parent);
    // The style sheet below selects by this name. QLabel is a QFrame too, so a plain QFrame rule
    // would draw the border around each label inside the card as well.
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card { border: 1px solid " TAVREL_HEX_CARD_BORDER "; background: %1; }").arg(colour.name()));
    // The title is placed here at the top left; the test card passes an empty one because its
    // check box stands in that spot.
    if (!title.isEmpty())
        Label(card, title, 11, CardColors::Secondary, true)->move(16, 10);
    return card;
}

QList<TPickEntry> PickEntries(const QList<TAccountEntry> &AEntries)
{
    QList<TPickEntry> entries;
    for (const TAccountEntry &e : AEntries) {
        TPickEntry p;
        p.Name = e.Name;
        p.Info = e.Info;
        p.Off = e.Off;
        p.Rank = e.Rank;
        entries.append(p);
    }
    return entries;
}

// Only the name is filled in; the other fields keep the defaults of TPickEntry, since customers
// and vendors come as bare names.
QList<TPickEntry> NameEntries(const QStringList &ANames)
{
    QList<TPickEntry> entries;
    for (const QString &name : ANames) {
        TPickEntry p;
        p.Name = name;
        entries.append(p);
    }
    return entries;
}

// Shows a name in a pick box, marked "not in list" when no entry has it.
void SetPickName(TPickBox *ABox, const QString &AName)
{
    // A name of spaces counts as no name, so the box shows its none text instead of an entry
    // marked "not in list".
    if (AName.trimmed().isEmpty()) {
        ABox->SetNone();
        return;
    }
    ABox->SetValue(AName, ABox->IndexOfName(AName) < 0);
}

// A name outside the list may be used, because a rule can name an account or party that the loaded
// lists do not have. Such names are dealt with when the rule is saved, in CheckNamesOfRule. The
// caller still has to place the box; just its height is set here.
TPickBox *PickBox(QWidget *parent, const QList<TPickEntry> &entries, const QString &hint, const QString &newFormat, bool info)
{
    auto *box = new TPickBox(parent);
    box->SetItems(entries);
    box->SetTextHint(hint);
    box->SetAllowNew(true);
    box->SetNewFormat(newFormat);
    box->SetNewTag(QStringLiteral("not in list"));
    box->SetInfoInBox(info);
    box->resize(box->width(), 26);
    return box;
}

// Deposits come from customers; for any other side the party is a vendor.
QString PartyWord(TRuleSide ASide)
{
    return ASide == TRuleSide::rsDeposit ? QStringLiteral("customer") : QStringLiteral("vendor");
}

// The hourglass while the service is asked; taken back on every way out.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copied object
    // would restore twice and take away a cursor that someone else had set.
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

} // namespace

// The order at the end matters: BuildEditor creates the controls, PlaceFrame gives the scroll area
// its width, and RefreshAll builds the rows from that width.
TfAdvRuleEditor::TfAdvRuleEditor(const TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed, QWidget *parent)
    : QDialog(parent), FForm(AContext, AAdvID, ASeed, ChartAccountTypeList())
{
    // What the outcome needs from the context is copied now; SendSave and DeleteClick add the
    // result later.
    FOutcome.Seed = ASeed;
    FOutcome.ClientID = AContext.ClientID;
    FOutcome.ClientName = AContext.ClientName;
    FOutcome.ConvertTable = AContext.ConvertTable;
    FOutcome.ConvertIDs = AContext.ConvertIDs;
    FOutcome.AdvID = AAdvID;
    setWindowTitle(FForm.Title());
    setObjectName(QStringLiteral("TfAdvRuleEditor"));
    resize(900, 780);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardColors::FormFill);
    setPalette(pal);
    setAutoFillBackground(true);
    BuildEditor();
    PlaceFrame();
    RefreshAll();
}

// Creates the controls that live as long as the dialog. The condition, test and split rows are not
// made here but in RebuildRows, inside the three host widgets.
void TfAdvRuleEditor::BuildEditor()
{
    // While this is set, Changed returns at once, so filling the boxes below does not ask for a
    // preview of a half-built window.
    FBuilding = true;
    const TRuleSide side = FForm.Ctx.Side;
    const QString party = PartyWord(side);
    const QString partyCap = side == TRuleSide::rsDeposit ? QStringLiteral("Customer") : QStringLiteral("Vendor");

    FHeader = new QWidget(this);
    FHeader->setObjectName(QStringLiteral("header"));
    FHeader->setAutoFillBackground(true);
    QPalette hp = FHeader->palette();
    hp.setColor(QPalette::Window, CardColors::TableHeader);
    FHeader->setPalette(hp);
    QLabel *title = Label(FHeader, FForm.Title(), 19, Qt::white, true);
    title->move(20, 9);
    QLabel *sub = Label(FHeader, FForm.Subtitle(), 12, CardColors::HeaderSubtitle);
    sub->move(21, 34);

    FScroll = new QScrollArea(this);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Relayout sizes the scrolled body itself from the height of the cards; a resizable widget
    // would be stretched by the scroll area instead.
    FScroll->setWidgetResizable(false);
    // Created without a parent because setWidget hands it to the scroll area, which deletes it.
    FScrollBody = new QWidget;
    FScrollBody->setAutoFillBackground(true);
    QPalette sp = FScrollBody->palette();
    sp.setColor(QPalette::Window, CardColors::FormFill);
    FScrollBody->setPalette(sp);
    FScroll->setWidget(FScrollBody);

    // WHICH TRANSACTIONS
    FCardWhen = Card(FScrollBody, QStringLiteral("WHICH TRANSACTIONS"), Qt::white);
    // The phrase has the room from x = 16 to x = 200, where the all/any box begins; a longer
    // wording needs the box and the label after it moved.
    Label(FCardWhen, QStringLiteral("When ") + SideWhenPhrase(side) + QStringLiteral(" and"), 14, CardColors::Text)->move(16, 34);
    FWhenAllCb = new TChoiceBox(FCardWhen);
    FWhenAllCb->SetItems({QStringLiteral("all"), QStringLiteral("any")});
    FWhenAllCb->setGeometry(200, 31, 90, 26);
    connect(FWhenAllCb, &TChoiceBox::Changed, this, [this] {
        // Index 1 is "any". Everything else counts as "all", also -1 when nothing is selected.
        FForm.WhenAll = FWhenAllCb->ItemIndex() != 1;
        Changed();
    });
    Label(FCardWhen, QStringLiteral("of these are true:"), 14, CardColors::Text)->move(298, 34);
    FWhenHost = new QWidget(FCardWhen);
    FAddWhen = AddLink(FCardWhen, QStringLiteral("+ Add a condition"), [this] {
        if (FForm.AddWhenRow())
            RefreshAll();
    });
    FFirstCb = new QCheckBox(QStringLiteral("Use this rule first, before the keyword rules"), FCardWhen);
    FFirstCb->setFont(UiFont(13, true));
    FFirstCb->resize(600, 22);
    connect(FFirstCb, &QCheckBox::toggled, this, [this](bool on) {
        FForm.First = on;
        Changed();
    });
    FFirstNote = Label(FCardWhen, QStringLiteral("When a line also fits a keyword rule, Tavrel uses this rule for it."), 12,
                       CardColors::Secondary);

    // POST TO
    FCardThen = Card(FScrollBody, QStringLiteral("POST TO"), Qt::white);
    Label(FCardThen, QStringLiteral("QuickBooks account"), 12, CardColors::Secondary)->move(16, 34);
    const QString useNew = QStringLiteral("+ Use \"%s\" (not in the list)");
    FAccCb = PickBox(FCardThen, PickEntries(FForm.AccEntries), QStringLiteral("Pick an account"), useNew, true);
    FAccCb->setGeometry(16, 52, 420, 26);
    connect(FAccCb, &TPickBox::Picked, this, [this] {
        FForm.Account = FAccCb->Value();
        Changed();
    });
    Label(FCardThen, partyCap + QStringLiteral(" (optional)"), 12, CardColors::Secondary)->move(456, 34);
    const QString partyNew = QStringLiteral("+ Use \"%s\" (not in the ") + party + QStringLiteral(" list)");
    FEntCb = PickBox(FCardThen, NameEntries(FForm.Ctx.Entities), QStringLiteral("None"), partyNew, false);
    FEntCb->SetNoneText(QStringLiteral("No ") + party);
    FEntCb->SetNoneIsChoice(true);
    connect(FEntCb, &TPickBox::Picked, this, [this] {
        // Choosing the none entry stores an empty name, which is how the form says that the rule
        // sets no party.
        FForm.Entity = FEntCb->NoneChosen() ? QString() : FEntCb->Value();
        Changed();
    });
    Label(FCardThen, QStringLiteral("Rule name"), 12, CardColors::Secondary)->move(16, 88);
    FName = new TFlatEdit(FCardThen);
    FName->setGeometry(100, 84, 336, 26);
    FName->SetTextHint(QStringLiteral("Optional, e.g. Shell by amount"));
    FName->SetMaxLength(120);
    connect(FName, &TFlatEdit::Changed, this, [this] {
        FForm.Name = FName->Text();
        Changed();
    });
    // The link has no text yet: Relayout gives it the caption that fits the number of split lines.
    FAddSplit = AddLink(FCardThen, QString(), [this] {
        if (!FForm.AddSplitRow())
            return;
        RefreshAll();
        // RefreshAll has just replaced the row widgets, so the new row is looked up by its object
        // name: with three split lines it is "split2". The focus goes to its share box, so the
        // user can type the amount straight away.
        if (QWidget *row = FSplitHost->findChild<QWidget *>(QStringLiteral("split%1").arg(FForm.SplitRows.size() - 1)))
            if (auto *share = row->findChild<TFlatEdit *>(QStringLiteral("share")); share && share->Edit()->isEnabled())
                share->Edit()->setFocus();
    });
    FSplitHost = new QWidget(FCardThen);
    FSplitNote = Label(FCardThen,
                       QStringLiteral("The account above takes what the split lines leave. Type a percentage, like 30%, or an "
                                      "amount, like 212.50."),
                       12, CardColors::Secondary);

    // The test card
    FCardTest = Card(FScrollBody, QString(), Qt::white);
    FUseTest = new QCheckBox(QStringLiteral("Use the account above only when a test passes, and choose what happens otherwise"), FCardTest);
    FUseTest->setFont(UiFont(13, true));
    FUseTest->setGeometry(16, 12, 640, 22);
    // The box is also set by code, at the end of BuildEditor and in RebuildRows. Without the check
    // on FBuilding those calls would start a refresh in the middle of the one under way.
    connect(FUseTest, &QCheckBox::toggled, this, [this](bool on) {
        if (FBuilding)
            return;
        FForm.SetUseTest(on);
        RefreshAll();
    });
    // FTestLabels holds more than labels: it is the list of controls that Relayout shows or hides
    // together with the check box above. The "Add a test" link stays out of it because the layout
    // decides its visibility separately.
    FTestLabels.append(Label(FCardTest, QStringLiteral("Post above only if"), 13, CardColors::Text));
    FTestLabels.last()->move(36, 38);
    FTestAllCb = new TChoiceBox(FCardTest);
    FTestAllCb->SetItems({QStringLiteral("all"), QStringLiteral("any")});
    FTestAllCb->setGeometry(160, 35, 70, 26);
    connect(FTestAllCb, &TChoiceBox::Changed, this, [this] {
        FForm.TestAll = FTestAllCb->ItemIndex() != 1;
        Changed();
    });
    FTestLabels.append(FTestAllCb);
    FTestLabels.append(Label(FCardTest, QStringLiteral("of these are true:"), 13, CardColors::Text));
    FTestLabels.last()->move(238, 38);
    FIfHost = new QWidget(FCardTest);
    FTestLabels.append(FIfHost);
    FAddIf = AddLink(FCardTest, QStringLiteral("+ Add a test"), [this] {
        if (FForm.AddIfRow())
            RefreshAll();
    });
    // No account here means that a line failing the test goes on to the other rules, so the none
    // text says just that.
    FElseCb = PickBox(FCardTest, PickEntries(FForm.AccEntries), QStringLiteral("Check the other rules"), useNew, true);
    FElseCb->SetNoneText(QStringLiteral("Check the other rules"));
    FElseCb->SetNoneIsChoice(true);
    connect(FElseCb, &TPickBox::Picked, this, [this] {
        FForm.ElseAccount = FElseCb->NoneChosen() ? QString() : FElseCb->Value();
        Changed();
    });
    FTestLabels.append(FElseCb);
    FElseEntCb = PickBox(FCardTest, NameEntries(FForm.Ctx.Entities), partyCap + QStringLiteral(" (optional)"), partyNew, false);
    FElseEntCb->SetNoneText(QStringLiteral("No ") + party);
    FElseEntCb->SetNoneIsChoice(true);
    connect(FElseEntCb, &TPickBox::Picked, this, [this] {
        FForm.ElseEntity = FElseEntCb->NoneChosen() ? QString() : FElseEntCb->Value();
        Changed();
    });
    FTestLabels.append(FElseEntCb);
    // Must stay the last one appended: Relayout finds this label with FTestLabels.last() and moves
    // it beside the "otherwise" account.
    FTestLabels.append(Label(FCardTest, QStringLiteral("Otherwise post to"), 13, CardColors::Text));

    // WHAT IT WOULD DO TO THIS STATEMENT
    FCardElse = Card(FScrollBody, QStringLiteral("WHAT IT WOULD DO TO THIS STATEMENT"), CardColors::PaleFill);
    FTestText = Label(FCardElse, QString(), 13, CardColors::Text);
    FTestText->setWordWrap(true);
    FTestList = new QListWidget(FCardElse);
    FTestList->setFrameShape(QFrame::NoFrame);
    FTestList->setFont(UiFont(12));
    // The list is there to be read, so Tab and clicks leave the focus in the fields of the rule.
    FTestList->setFocusPolicy(Qt::NoFocus);
    QPalette lp = FTestList->palette();
    lp.setColor(QPalette::Base, CardColors::PaleFill);
    FTestList->setPalette(lp);

    // Buttons: no default button; Esc is the key preview's.
    FDelete = new TCardButton(this);
    FDelete->setText(QStringLiteral("Delete rule"));
    FDelete->SetColors(CardColors::SecondaryButton, CardColors::Negative);
    // A rule that is not stored yet has no id and nothing to delete.
    FDelete->setVisible(FForm.AdvId > 0);
    connect(FDelete, &QAbstractButton::clicked, this, &TfAdvRuleEditor::DeleteClick);
    FSave = new TCardButton(this);
    FSave->setText(QStringLiteral("Save rule"));
    FSave->SetColors(CardColors::Brand, Qt::white);
    connect(FSave, &QAbstractButton::clicked, this, &TfAdvRuleEditor::SaveClick);
    FCancel = new TCardButton(this);
    FCancel->setText(QStringLiteral("Cancel"));
    FCancel->SetColors(CardColors::SecondaryButton, CardColors::Text);
    connect(FCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    for (TCardButton *b : {FDelete, FSave, FCancel})
        b->setFont(UiFont(14, true));

    // The form's values into the boxes.
    FWhenAllCb->SetItemIndex(FForm.WhenAll ? 0 : 1);
    FTestAllCb->SetItemIndex(FForm.TestAll ? 0 : 1);
    FFirstCb->setChecked(FForm.First);
    FName->SetText(FForm.Name);
    SetPickName(FAccCb, FForm.Account);
    SetPickName(FEntCb, FForm.Entity);
    SetPickName(FElseCb, FForm.ElseAccount);
    SetPickName(FElseEntCb, FForm.ElseEntity);
    FUseTest->setChecked(FForm.UseTest);
    // The dialog filters itself too, so eventFilter also receives the keys sent to the dialog and
    // not to one of its controls.
    installEventFilter(this);
    FBuilding = false;
}

// Makes a label that works as a link. The label has no click of its own: eventFilter catches the
// mouse release, finds the action in FLinks by the label's pointer and queues it.
QLabel *TfAdvRuleEditor::AddLink(QWidget *AParent, const QString &AText, std::function<void()> AAction)
{
    QLabel *link = Label(AParent, AText, 13, CardColors::HeaderTop, true);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
    FLinks.insert(link, std::move(AAction));
    return link;
}

// RebuildRows builds the condition rows in order, so the position in the list is the row number. A
// row that does not exist gives a null pointer.
TSpellingStrip *TfAdvRuleEditor::StripOfRow(int ARow) const
{
    return FWhenStrips.value(ARow);
}

// Builds one condition row, for the WHICH TRANSACTIONS card when AWhen is true and for the test
// card otherwise. The widgets are a picture of the row's state; the handlers write changes back to
// the form by row number, which stays right because rows are rebuilt after an insertion or
// removal.
QWidget *TfAdvRuleEditor::BuildCondRow(QWidget *AHost, bool AWhen, int AIndex)
{
    QList<TCondRowState> &rows = AWhen ? FForm.WhenRows : FForm.IfRows;
    // A copy, taken once for filling in the controls.
    const TCondRowState state = rows[AIndex];
    auto *box = new QWidget(AHost);
    box->setGeometry(0, AIndex * TAdvRuleForm::kRowHeight, AHost->width(), 32);
    // Looks the row up anew at each use. A reference kept in the handlers would dangle as soon as
    // the list moves its items.
    auto row = [this, AWhen, AIndex]() -> TCondRowState & { return (AWhen ? FForm.WhenRows : FForm.IfRows)[AIndex]; };

    auto *field = new TChoiceBox(box);
    field->SetItems(CondFieldItems());
    // The position in the list is used as the enum value, here and in the handler below, so
    // CondFieldItems has to keep the order of TCondField.
    field->SetItemIndex(static_cast<int>(state.Field));
    field->setGeometry(18, 3, 150, 26);
    auto *op = new TChoiceBox(box);
    // The operators depend on the field, so OpItem means a position within this field's own list.
    // CondOpOfItem below turns it into the real operator.
    op->SetItems(CondOpItems(state.Field));
    op->SetItemIndex(state.OpItem);
    op->setGeometry(176, 3, 160, 26);
    auto *ed1 = new TFlatEdit(box);
    ed1->SetText(state.Ed1);
    // A description box ends at 344 + 190 = 534, clear of the spelling strip at 546. An amount box
    // ends at 454, which puts "and" at 462 and the second amount at 496.
    const int ed1Width = state.Field == TCondField::cfDesc ? 190 : state.Field == TCondField::cfAmount ? 110 : 250;
    ed1->setGeometry(344, 3, ed1Width, 26);
    ed1->SetTextHint(state.Field == TCondField::cfDesc     ? QStringLiteral("e.g. SHELL OIL")
                     : state.Field == TCondField::cfAmount ? QStringLiteral("$0.00")
                                                           : FForm.Ctx.BankAccount);
    // Other fields need no typed value, so their box is hidden.
    ed1->setVisible(state.Field == TCondField::cfDesc || state.Field == TCondField::cfAmount || state.Field == TCondField::cfBank);
    TCondOp condOp;
    bool wordStart;
    CondOpOfItem(state.Field, state.OpItem, condOp, wordStart);
    const bool between = state.Field == TCondField::cfAmount && condOp == TCondOp::coBetween;
    QLabel *andLbl = Label(box, QStringLiteral("and"), 13, CardColors::Text);
    andLbl->move(344 + ed1Width + 8, 8);
    // The second amount and its "and" belong to the amount field's "between" operator and are
    // hidden for the others.
    andLbl->setVisible(between);
    auto *ed2 = new TFlatEdit(box);
    ed2->SetText(state.Ed2);
    ed2->SetTextHint(QStringLiteral("$0.00"));
    ed2->setGeometry(andLbl->x() + 34, 3, 110, 26);
    ed2->setVisible(between);
    QLabel *del = Label(box, QStringLiteral("×"), 16, CardColors::Secondary, true);
    del->move(box->width() - 24, 6);
    del->setToolTip(QStringLiteral("Remove this condition"));
    del->setCursor(Qt::PointingHandCursor);
    // The rule keeps at least one condition, so the last one has no remove mark. Test rows can
    // each be removed.
    del->setVisible(!AWhen || rows.size() > 1);
    // The row number and its kind travel on the label as properties; eventFilter reads them when
    // the mark is clicked.
    del->setProperty("removeRow", AIndex);
    del->setProperty("removeWhen", AWhen);
    del->installEventFilter(this);

    // The refresh is queued because it deletes this very choice box, which must not happen while
    // its signal is still being handled. The max turns -1, nothing selected, into the first item.
    connect(field, &TChoiceBox::Changed, this, [this, row, field] {
        FForm.ChangeField(row(), static_cast<TCondField>(std::max(0, field->ItemIndex())));
        QueueOnMainThread(this, [this] { RefreshAll(); });
    });
    // Needs a full refresh too, since "between" brings in the second amount box.
    connect(op, &TChoiceBox::Changed, this, [this, row, op] {
        row().OpItem = std::max(0, op->ItemIndex());
        QueueOnMainThread(this, [this] { RefreshAll(); });
    });
    // Typing refreshes the preview and leaves the rows alone: a rebuild would delete the box under
    // the user's cursor.
    connect(ed1, &TFlatEdit::Changed, this, [this, row, ed1] {
        row().Ed1 = ed1->Text();
        Changed();
    });
    connect(ed2, &TFlatEdit::Changed, this, [this, row, ed2] {
        row().Ed2 = ed2->Text();
        Changed();
    });

    auto *strip = new TSpellingStrip(box);
    // The strip ends 30 pixels before the row's right edge, short of the remove mark at 24. A row
    // 800 wide gives 800 - 576 = 224, so it runs from 546 to 770 with the mark at 776. At 696 that
    // comes to 120, the least width it gets.
    const int stripWidth = box->width() >= 696 ? box->width() - 576 : 120;
    strip->setGeometry(546, 3, stripWidth, 26);
    strip->setVisible(state.Field == TCondField::cfDesc);
    // Pending holds the extra spellings of a description; other fields start with an empty strip,
    // so no words carry over from a row's earlier field.
    strip->SetWords(state.Field == TCondField::cfDesc ? state.Pending : QStringList());
    strip->SetMainEdit(ed1->Edit());
    // Spellings of a condition are checked against the rest of this rule and the client's other
    // rules before they are added. In the test rows any word is accepted.
    strip->SetWordCheck([this, AWhen, AIndex](const QString &word) { return !AWhen || CheckTypedSpelling(AIndex, word); });
    connect(strip, &TSpellingStrip::Changed, this, [this, row, strip] {
        row().Pending = strip->PendingWords();
        Changed();
    });
    // Kept for the condition rows alone, in row order, for StripOfRow.
    if (AWhen)
        FWhenStrips.append(strip);
    if (state.Field == TCondField::cfDesc && strip->isVisible())
        ed1->setGeometry(344, 3, 190, 26);
    box->show();
    return box;
}

// Builds one split line: a share, typed as a percentage or an amount, and the account it goes to.
// As in the condition rows, the handlers store changes by row number.
QWidget *TfAdvRuleEditor::BuildSplitRow(int AIndex)
{
    const TSplitRowState state = FForm.SplitRows[AIndex];
    auto *box = new QWidget(FSplitHost);
    // The "Add split" link finds the new row by this name and its share box by the name given
    // below.
    box->setObjectName(QStringLiteral("split%1").arg(AIndex));
    box->setGeometry(0, AIndex * TAdvRuleForm::kRowHeight, FSplitHost->width(), 32);
    Label(box, QStringLiteral("and"), 13, CardColors::Secondary)->move(0, 6);
    auto *share = new TFlatEdit(box);
    share->setObjectName(QStringLiteral("share"));
    share->setGeometry(34, 3, 124, 26);
    share->SetTextHint(QStringLiteral("30% or 212.50"));
    share->SetText(state.Share);
    Label(box, QStringLiteral("to"), 13, CardColors::Secondary)->move(166, 6);
    TPickBox *account =
        PickBox(box, PickEntries(FForm.AccEntries), QStringLiteral("Pick an account"), QStringLiteral("+ Use \"%s\" (not in the list)"), true);
    account->setGeometry(190, 3, 346, 26);
    SetPickName(account, state.Account);
    QLabel *del = Label(box, QStringLiteral("×"), 16, CardColors::Secondary, true);
    del->move(548, 5);
    del->setToolTip(QStringLiteral("Remove this split line"));
    del->setCursor(Qt::PointingHandCursor);
    del->setProperty("removeSplit", AIndex);
    del->installEventFilter(this);
    connect(share, &TFlatEdit::Changed, this, [this, AIndex, share] {
        FForm.SplitRows[AIndex].Share = share->Text();
        Changed();
    });
    connect(account, &TPickBox::Picked, this, [this, AIndex, account] {
        FForm.SplitRows[AIndex].Account = account->Value();
        Changed();
    });
    box->show();
    return box;
}

// Deletes the row widgets and builds them again from the form. Since they are deleted at once,
// code running inside a signal of a row's own control must queue this call.
void TfAdvRuleEditor::RebuildRows()
{
    FBuilding = true;
    // Emptied before the deletion, because the strips go away with their rows and the list would
    // point at freed widgets.
    FWhenStrips.clear();
    // Direct children only: each row deletes its own controls, so a list that also held those
    // would delete them twice.
    for (QWidget *host : {FWhenHost, FIfHost, FSplitHost})
        qDeleteAll(host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const int cardWidth = CardWidth();
    // The condition and test hosts keep the height of at least one row; the split host shrinks to
    // nothing when there are no split lines.
    FWhenHost->setGeometry(16, 64, cardWidth - 32, TAdvRuleForm::kRowHeight * std::max<int>(1, int(FForm.WhenRows.size())));
    FIfHost->setGeometry(16, 66, cardWidth - 32, TAdvRuleForm::kRowHeight * std::max<int>(1, int(FForm.IfRows.size())));
    FSplitHost->setGeometry(16, 118, cardWidth - 32, TAdvRuleForm::kRowHeight * int(FForm.SplitRows.size()));
    for (int i = 0; i < FForm.WhenRows.size(); ++i)
        BuildCondRow(FWhenHost, true, i);
    for (int i = 0; i < FForm.IfRows.size(); ++i)
        BuildCondRow(FIfHost, false, i);
    for (int i = 0; i < FForm.SplitRows.size(); ++i)
        BuildSplitRow(i);
    // Follows the form's value. It is set while FBuilding is still true so that the toggled
    // handler does not start another refresh.
    FUseTest->setChecked(FForm.UseTest);
    FBuilding = false;
}

// For changes in the number or kind of rows, or in the width. A changed value needs no more than
// Changed, which keeps the row widgets and the focus.
void TfAdvRuleEditor::RefreshAll()
{
    RebuildRows();
    Relayout();
    RefreshPreview();
}

void TfAdvRuleEditor::Changed()
{
    if (FBuilding)
        return;
    RefreshPreview();
}

void TfAdvRuleEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The application-wide filter is in place just while the dialog shows; hideEvent takes it off
    // again.
    qApp->installEventFilter(this);
}

void TfAdvRuleEditor::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

// Places what does not scroll. The header and the button strip take 60 pixels each, so a window
// 780 high leaves 660 for the scroll area.
void TfAdvRuleEditor::PlaceFrame()
{
    FHeader->setGeometry(0, 0, width(), 60);
    FScroll->setGeometry(0, 60, width(), height() - 120);
    FDelete->setGeometry(16, height() - 50, 140, 40);
    FSave->setGeometry(width() - 176, height() - 50, 160, 40);
    FCancel->setGeometry(FSave->x() - 132, height() - 50, 120, 40);
}

// The 32 at the end is the 16 pixel margin left and right of the cards.
int TfAdvRuleEditor::CardWidth() const
{
    // The scroll box's client width; the bar is always there (tracking), so its width is taken off.
    return FScroll->width() - FScroll->verticalScrollBar()->sizeHint().width() - 32;
}

void TfAdvRuleEditor::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (!FScroll || event->oldSize() == size())
        return;
    PlaceFrame();
    // Row widgets get their width when they are built, so a new width needs the rebuild below. For
    // a new height it is enough to place the cards again.
    if (event->oldSize().width() == width()) {
        Relayout();   // only the height changed: the preview card takes the room
        return;
    }
    RefreshAll();
}

// Places the cards from the heights that the form's layout works out, then sizes the preview card,
// the scrolled body and, where needed, the window. It has to run after RebuildRows, and again when
// the preview changes, since that card follows its text and lines.
void TfAdvRuleEditor::Relayout()
{
    if (!FScroll)
        return;
    const TAdvRuleLayout l = FForm.Layout();
    const int cardWidth = CardWidth();
    FCardWhen->setGeometry(16, l.WhenTop, cardWidth, l.WhenHeight);
    FAddWhen->move(34, l.WhenLinkTop);
    FAddWhen->setVisible(l.WhenLinkVisible);
    FFirstCb->setVisible(FForm.FirstVisible);
    FFirstNote->setVisible(FForm.FirstVisible);
    FFirstCb->move(16, l.FirstTop);
    FFirstNote->setGeometry(36, l.FirstNoteTop, cardWidth - 52, 18);

    FCardThen->setGeometry(16, l.ThenTop, cardWidth, l.ThenHeight);
    FEntCb->setGeometry(456, 52, cardWidth - 472, 26);
    FSplitNote->move(16, l.SplitNoteTop);
    FSplitNote->setVisible(l.SplitNoteVisible);
    FAddSplit->setText(l.AddSplitCaption);
    // The caption changes with the layout, so the label is fitted to its new text before it is
    // shown.
    FAddSplit->adjustSize();
    FAddSplit->move(16, l.AddSplitTop);
    FAddSplit->setVisible(l.AddSplitVisible);

    FCardTest->setGeometry(16, l.TestTop, cardWidth, l.TestHeight);
    for (QWidget *w : std::as_const(FTestLabels))
        w->setVisible(FForm.UseTest);
    FAddIf->move(34, l.TestLinkTop);
    FAddIf->setVisible(l.TestLinkVisible);
    FElseCb->setGeometry(160, l.ElseTop, 400, 26);
    FElseEntCb->setGeometry(580, l.ElseTop, cardWidth - 596, 26);
    FTestLabels.last()->move(36, l.ElseTop + 3);

    // The preview card takes the room the screen leaves.
    const bool samples = !FForm.Ctx.Samples.isEmpty();
    // The text wraps, so its height depends on the card's width; 20 pixels are kept for an empty
    // or one-line text.
    FTestText->setGeometry(16, 32, cardWidth - 32, std::max(20, FTestText->heightForWidth(cardWidth - 32)));
    const QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    // Before the window has been shown its frame height is not known yet and comes out as 0, so 32
    // stands in for the title bar.
    int frame = frameGeometry().height() - height();
    if (frame < 20)
        frame = 32;
    const int usable = (scr ? scr->availableGeometry().height() : 1000) - frame - 4;
    int cardHeight = 70;
    // With sample lines the card is tall enough for up to eight of them. If a list line takes 18
    // pixels, three lines ask for 54 and twenty for 8 × 18 = 144; the rest is reached by scrolling
    // the list.
    if (samples) {
        const int listTop = FTestText->geometry().bottom() + 1 + 6;
        const int item = QFontMetrics(FTestList->font()).height() + 2;
        const int lines = FTestList->count();
        const int wanted = lines > 0 ? listTop + 16 + item * std::min(lines, 8) : FTestText->geometry().bottom() + 1 + 12;
        const int smallest = listTop + 16 + item;
        cardHeight = wanted;
        // The 136 is what lies outside the card: header and buttons, 120 together, and the 16
        // pixel margin below. When the screen has less room than wanted the card shrinks, but not
        // below one line of the list.
        if (usable - (l.PreviewTop + 136) < wanted)
            cardHeight = std::max(smallest, usable - (l.PreviewTop + 136));
        // In a window taller than needed the card takes the spare height. With PreviewTop at 500
        // and a height of 780 it becomes 780 - 636 = 144, which makes the total below come out at
        // exactly 780, so the window is not resized again.
        if (isVisible() && height() - (l.PreviewTop + 136) > cardHeight)
            cardHeight = height() - (l.PreviewTop + 136);
        FTestList->setGeometry(16, listTop, cardWidth - 32, std::max(0, cardHeight - listTop - 12));
        FTestList->setVisible(lines > 0);
    } else {
        FTestList->hide();
    }
    FCardElse->setGeometry(16, l.PreviewTop, cardWidth, cardHeight);
    const int range = l.PreviewTop + cardHeight + 16;
    FScrollBody->resize(CardWidth() + 32, range);
    // The dialog grows to show every card (never past the work area), keeping its centre; it
    // never shrinks under the user once shown.
    const int clientHeight = std::min(range + 120, usable);
    // Resizing a visible window comes back here through resizeEvent. That round ends because
    // height() has then reached clientHeight.
    if (!isVisible() || height() < clientHeight)
        ResizeFormCentred(this, width(), clientHeight);
}

// Asks the form what the rule as edited now would do and shows it. Relayout follows because a
// longer text or list changes the card's height.
void TfAdvRuleEditor::RefreshPreview()
{
    const TAdvRulePreview preview = FForm.Preview();
    FTestText->setText(preview.Text);
    FTestList->clear();
    FTestList->addItems(preview.Lines);
    Relayout();
}

// Handles the clicks on links and remove marks, and the keys Esc and Enter. While the dialog shows
// it runs for events of the whole application, so each case has to make sure that the event
// concerns this dialog.
bool TfAdvRuleEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched != this) {
        if (const auto link = FLinks.constFind(watched); link != FLinks.constEnd()) {
            // Queued because the action may rebuild the rows or open a card, which should not
            // happen inside the handling of the mouse event.
            QueueOnMainThread(this, *link);
            // The label is watched twice, by its own filter and by the application's. Returning
            // true stops the event here, so the action is queued once.
            return true;
        }
        const QVariant whenRow = watched->property("removeRow");
        if (whenRow.isValid()) {
            const int index = whenRow.toInt();
            const bool when = watched->property("removeWhen").toBool();
            // Row number and kind are captured as values: the label they came from is deleted by
            // the refresh.
            QueueOnMainThread(this, [this, index, when] {
                if (when ? FForm.RemoveWhenRow(index) : FForm.RemoveIfRow(index))
                    RefreshAll();
            });
            return true;
        }
        const QVariant split = watched->property("removeSplit");
        if (split.isValid()) {
            const int index = split.toInt();
            QueueOnMainThread(this, [this, index] {
                if (FForm.RemoveSplitRow(index))
                    RefreshAll();
            });
            return true;
        }
    }
    // The key preview: the dialog sees the keys of its controls first (an application filter while
    // it shows), so only keys aimed at this dialog count.
    const bool ours = watched == this || (watched->isWidgetType() && isAncestorOf(static_cast<QWidget *>(watched)));
    if (event->type() == QEvent::KeyPress && ours && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Esc belongs to a focused spelling strip's own edit; elsewhere it cancels the dialog.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (qobject_cast<TSpellingStrip *>(w))
                return false;
        reject();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // An Enter that reaches the dialog itself is swallowed, so it cannot press a button; the
        // controls still get their own.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == this)
            return true;   // no default button
    }
    return QDialog::eventFilter(watched, event);
}

// Says whether a typed spelling may join row ARow. A word already used in another row or in
// another advanced rule is refused with a card; a word that a keyword rule also looks for is left
// to the user, whose answer is the result.
bool TfAdvRuleEditor::CheckTypedSpelling(int ARow, const QString &AWord)
{
    const QString word = AWord.trimmed();
    if (word.isEmpty())
        return false;
    const QString quoted = Quoted(word);
    if (FForm.SpellingInOtherRow(ARow, word)) {
        InformCard(QStringLiteral("Already in this rule"), quoted,
                   QStringLiteral("Another test of this rule looks for ") + quoted + QStringLiteral(" already. Nothing to add."),
                   QStringLiteral("Got it"), QStringLiteral("TVRULES"));
        return false;
    }
    const TAdvSpellingHit hit = FindAdvRuleSpelling(FForm.Ctx.ClientID, FForm.Ctx.Side, FForm.AdvId, word);
    if (hit.Found) {
        InformCard(QStringLiteral("Used by another advanced rule"), quoted,
                   QStringLiteral("Another advanced rule of this client already looks for ") + Quoted(hit.Word)
                       + QStringLiteral(", so it would be checked for these lines too.\r\n\r\nOne spelling belongs to one rule: add "
                                        "it to that rule, or change it there first."),
                   QStringLiteral("Got it"), QStringLiteral("TVRULES"), hit.Label + QStringLiteral("  →  ") + hit.Account);
        return false;
    }
    TMemTable *keywords = SideKeywordTable(FForm.Ctx.Side);
    TSpellingClash clash;
    // Without a loaded keyword table there is nothing to compare with, and the spelling is
    // accepted without a question.
    if (!keywords || !FindNewRuleClash(*keywords, FForm.Ctx.ClientID, word, clash))
        return true;
    // A keyword rule that is being converted into this one is no rival, so its words pass without
    // a question.
    if (FForm.Ctx.ConvertIDs.contains(clash.ID))
        return true;
    const QString ruleShown = clash.RuleName.isEmpty() ? clash.Word : clash.RuleName;
    return AskCard(QStringLiteral("A keyword rule looks for it too"), quoted + QStringLiteral("  ·  rule ") + ruleShown,
                   QStringLiteral("This advanced rule is checked first: lines with ") + quoted
                       + QStringLiteral(" that pass its tests post the way it says, the others still go to the keyword rule ")
                       + Quoted(clash.Word) + QStringLiteral(" (") + clash.Account + QStringLiteral(").\r\n\r\nAdd it if that is "
                                                                                        "what you want, for example a rule for "
                                                                                        "the large amounts only."),
                   QStringLiteral("Add the spelling"), QStringLiteral("Do not add"), QStringLiteral("TVRULES"));
}

// Checks the names that are new in this rule and puts the resolved names into ARule and back into
// the form. It changes ARule, so it has to run before the rule is judged or sent.
void TfAdvRuleEditor::CheckNamesOfRule(TAdvRule &ARule)
{
    try {
        const TRuleNameKind accountKind = SideAccountKind(ARule.Side);
        const TRuleNameKind partyKind = SidePartyKind(ARule.Side);
        // The names the rule had when the editor opened, from both branches and their split lines.
        // They are not checked again, so an old rule can be saved without questions about names
        // the user did not touch.
        QStringList old;
        auto oldName = [&old](const QString &name) {
            if (!name.trimmed().isEmpty())
                old.append(NormalizeRuleName(name));
        };
        const TAdvRule &seed = FForm.Seed;
        for (const TRuleAction *a : {&seed.ThenA, &seed.ElseA}) {
            oldName(a->Account);
            oldName(a->Entity);
            for (const TSplitLine &s : a->Splits)
                oldName(s.Account);
        }
        TRuleNameList names;
        // Compared in normalized form, as the old names are stored.
        auto add = [&](const QString &name, TRuleNameKind kind) {
            if (!old.contains(NormalizeRuleName(name)))
                AddRuleName(names, name, kind);
        };
        add(ARule.ThenA.Account, accountKind);
        for (const TSplitLine &s : std::as_const(ARule.ThenA.Splits))
            add(s.Account, accountKind);
        // The "otherwise" branch counts when it is present; a party is left out where the rule
        // says that it sets none.
        if (ARule.ElseA.Present) {
            add(ARule.ElseA.Account, accountKind);
            for (const TSplitLine &s : std::as_const(ARule.ElseA.Splits))
                add(s.Account, accountKind);
        }
        if (!ARule.ThenA.NoEntity)
            add(ARule.ThenA.Entity, partyKind);
        if (ARule.ElseA.Present && !ARule.ElseA.NoEntity)
            add(ARule.ElseA.Entity, partyKind);
        if (names.isEmpty())
            return;
        CheckRuleNames(FForm.Ctx.ClientID, FForm.Ctx.ClientName, QStringLiteral("editor"), names, true);
        auto resolve = [&names](QString &name, TRuleNameKind kind) { name = ResolveRuleName(names, name, kind); };
        for (TRuleAction *a : {&ARule.ThenA, &ARule.ElseA}) {
            resolve(a->Account, accountKind);
            resolve(a->Entity, partyKind);
            for (TSplitLine &s : a->Splits)
                resolve(s.Account, accountKind);
        }
        // The form takes the resolved names too. If the save then fails and the window stays open,
        // the boxes show what was sent, and the next try builds the same rule.
        FForm.Account = ARule.ThenA.Account;
        SetPickName(FAccCb, FForm.Account);
        if (ARule.ElseA.Present) {
            FForm.ElseAccount = ARule.ElseA.Account;
            SetPickName(FElseCb, FForm.ElseAccount);
        }
        if (!ARule.ThenA.NoEntity && !ARule.ThenA.Entity.isEmpty()) {
            FForm.Entity = ARule.ThenA.Entity;
            SetPickName(FEntCb, FForm.Entity);
        }
        if (ARule.ElseA.Present && !ARule.ElseA.NoEntity && !ARule.ElseA.Entity.isEmpty()) {
            FForm.ElseEntity = ARule.ElseA.Entity;
            SetPickName(FElseEntCb, FForm.ElseEntity);
        }
        for (int i = 0; i < FForm.SplitRows.size() && i < ARule.ThenA.Splits.size(); ++i)
            if (!FForm.SplitRows[i].Account.trimmed().isEmpty())
                FForm.SplitRows[i].Account = ARule.ThenA.Splits[i].Account;
    } catch (const std::exception &e) {
        // A failed check is logged and does not hold up the save; the rule goes on with the names
        // it has at that point.
        qInfo("names of the rule not checked: %s", e.what());
    }
}

// Sends the rule and offers another try after a failure. Returns true once the server has taken
// it, with FOutcome filled in; false leaves the dialog open with its contents.
bool TfAdvRuleEditor::SendSave(const TAdvRule &ARule)
{
    // Serves as the mark of "unchanged". The name is added after the definition so that a rename
    // alone also makes a new request.
    const QString def = BuildRuleDef(ARule) + QLatin1Char('\n') + ARule.Name;
    const QChar origin = FForm.Ctx.ConvertTable.isEmpty() ? QLatin1Char('M') : QLatin1Char('Q');
    // A form saved again unchanged after an answer that never came sends the very same request:
    // the service may have stored it, and then answers the repeat without storing it twice.
    TAdvRuleSave save = FUnanswered && FUnansweredDef == def
                            ? *FUnanswered
                            : PrepareAdvRuleSave(ARule, FForm.Ctx.ClientID, FForm.AdvId, FForm.Ctx.ConvertIDs, FForm.Ctx.ConvertTable, origin);
    // Taken before the loop, so Ms covers repeated tries and the time a failure card stood open.
    const qint64 start = TClock::TickCount();
    for (;;) {
        QString error;
        bool sent = false;
        {
            // The inner block ends the hourglass before a failure card can appear.
            TBusyCursor busy;
            sent = SendAdvRuleSave(save, error);
        }
        if (sent) {
            FUnanswered.reset();
            // A rule stored as a keyword rule, or converted from keyword rules, changes the
            // keyword table, so the copy in memory is read again.
            if (save.AsKeyword || !FForm.Ctx.ConvertTable.isEmpty())
                RefreshRulesMem(ARule.Side);
            FOutcome.Done = 1;
            FOutcome.Rule = ARule;
            FOutcome.AsKeyword = save.AsKeyword;
            FOutcome.Ms = TClock::TickCount() - start;
            return true;
        }
        // With the server out of reach it is unknown whether the rule was stored, so the request
        // is kept for an identical repeat. Any other failure was an answer, and the next save
        // prepares a fresh request.
        if (LastServerCallUnreachable()) {
            FUnanswered = save;
            FUnansweredDef = def;
        } else {
            FUnanswered.reset();
        }
        if (!ReportServerFailure(QStringLiteral("while saving the rule"), QStringLiteral("The rule was not saved"), error))
            return false;
    }
}

// Each step can end the save. Apart from an unchanged conversion, which closes the window, the
// dialog then stays open with what the user entered.
void TfAdvRuleEditor::SaveClick()
{
    TAdvRule rule;
    QString error;
    if (!FForm.RuleFromForm(rule, error)) {
        TellRuleNotComplete(error);
        return;
    }
    // Nothing was changed in the converted rule, so the window closes as if cancelled and the
    // keyword rules stay as they are.
    if (FForm.IsUnchangedConversion(rule)) {
        reject();
        return;
    }
    CheckNamesOfRule(rule);
    // Judged after the name check, because that may have changed the accounts and the party.
    const bool fits = FitsAsKeywordRule(rule, FForm.Ctx.ClientID, FForm.Ctx.ConvertIDs);
    // The question about older stations is left out for a rule that fits as a keyword rule, and
    // for one already stored as an advanced rule that has no extra spellings.
    const bool storedWithoutSpellings = FForm.AdvId > 0 && FForm.Ctx.ConvertTable.isEmpty() && !AdvRuleHasSpellings(rule);
    if (!fits && !storedWithoutSpellings && !ConfirmOlderStationsForRule(AdvRuleHasSpellings(rule)))
        return;
    if (SendSave(rule))
        accept();
}

void TfAdvRuleEditor::DeleteClick()
{
    if (!ConfirmCard(QStringLiteral("Delete this advanced rule?"), {},
                     QStringLiteral("Its transactions go back to the keyword rules, or to the default account when no keyword rule "
                                    "matches.\r\n\r\nThe rule history keeps a copy: Undo brings it back."),
                     QStringLiteral("Delete rule"), QStringLiteral("Keep it"), QStringLiteral("TVTRASH"), {}, this))
        return;
    // Built once, before the loop, so that another try sends the same session id and not a second
    // deletion under a new one.
    const QJsonObject request{{"session", NewSessionId(QStringLiteral("M"))},
                              {"kind", "MANUAL"},
                              {"client_id", FForm.Ctx.ClientID},
                              {"title", "Advanced rule deleted"},
                              {"remove", QJsonArray{QJsonObject{{"table", "TV_ADV_RULES"}, {"id", FForm.AdvId}}}}};
    const qint64 start = TClock::TickCount();
    for (;;) {
        QJsonObject answer;
        QString error;
        bool sent = false;
        {
            TBusyCursor busy;
            sent = ApplyRulesOnServer(request, answer, error);
        }
        if (sent) {
            // 2 stands for a deletion, 1 for a save. The outcome carries the rule as it was
            // opened, not with edits made since.
            FOutcome.Done = 2;
            FOutcome.Rule = FForm.Seed;
            FOutcome.AsKeyword = false;
            FOutcome.Ms = TClock::TickCount() - start;
            accept();
            return;
        }
        if (!ReportServerFailure(QStringLiteral("while deleting the rule"), QStringLiteral("The rule was not deleted"), error))
            return;
    }
}

// Opens the editor and waits for it to close. With an id above 0 the stored rule is read and
// replaces ASeed, and AContext.Side is set to that rule's side, so the caller's context changes;
// otherwise ASeed is the start of a new rule. False means that the rule could not be read or the
// editor closed without a result.
bool EditAdvRule(TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed)
{
    TAdvRule rule = ASeed;
    if (AAdvID > 0) {
        if (!ReadAdvRule(AAdvID, rule)) {
            TellRuleNotOpened();
            return false;
        }
        AContext.Side = rule.Side;
    }
    // The editor belongs to the window it is opened over: the front modal window (the review, the
    // rules screen), which may stay on top of the others. Whether one is active the moment the
    // editor is built (a card may just have closed) does not matter.
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    TfAdvRuleEditor editor(AContext, AAdvID, rule, owner);
    const QScreen *scr = QGuiApplication::primaryScreen();
    if (scr)
        editor.move(scr->availableGeometry().center() - editor.rect().center());
    // Runs until the dialog closes, which is why the editor can live on the stack and still be
    // asked for its outcome below.
    ExecCard(&editor, QStringLiteral("adv_rule_editor"), editor.windowTitle());
    if (!editor.Saved())
        return false;
    // The posting, the preflight and the review read the client's advanced rules again.
    ResetAdvancedPosting();
    ShowRuleDoneCard(editor.Outcome());
    return true;
}

namespace {

// Adds the table's account names to ANames, leaving out empty ones and repeats. The comparison
// minds letter case, so "Fuel" and "fuel" both stay. A missing or closed table adds nothing.
void AddNames(QStringList &ANames, TMemTable *ATable)
{
    if (!ATable || !ATable->Active())
        return;
    TMemTable rows;
    // The walk uses its own cursor, so the shared table stays on the row where the screens have
    // it.
    rows.CloneCursor(*ATable);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString name = rows.FieldByName(QStringLiteral("Account_Name")).AsString();
        if (!name.isEmpty() && !ANames.contains(name))
            ANames.append(name);
    }
}

} // namespace

// Opens a stored rule where the caller has no name lists at hand. The rule is read here first
// because its side decides which lists are loaded; EditAdvRule then reads it again by its id.
bool EditAdvRuleByID(qint64 AClientID, const QString &AClientName, qint64 AAdvID)
{
    TAdvRule rule;
    if (!ReadAdvRule(AAdvID, rule)) {
        TellRuleNotOpened();
        return false;
    }
    TAdvEditContext context;
    context.ClientID = AClientID;
    context.ClientName = AClientName;
    context.Side = rule.Side;
    // Without the data module the lists stay empty and the editor opens all the same.
    if (DataModule1) {
        const bool deposit = rule.Side == TRuleSide::rsDeposit;
        AddNames(context.Accounts, deposit ? DataModule1->Table_Deposit_Accounts : DataModule1->Table_ChartofAccounts);
        AddNames(context.Entities, deposit ? DataModule1->Table_Customers : DataModule1->Table_Vendors);
    }
    return EditAdvRule(context, AAdvID, rule);
}
