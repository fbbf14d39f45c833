/*
 * Builds the review window's quick rule panel and fills it from the grid's current line, for a new
 * rule or an existing keyword rule; a rule id starting with "-" goes to the advanced editor
 * instead. A fill first reads the QuickBooks lists if they are not this client's, then loads the
 * boxes and records the line's key and bookmark. Edits of that line are followed through the grid
 * model's signals, and a save first returns to the recorded line, so the user may move about
 * meanwhile. FQRFilling, FQRNested and FQRDeferFocus hold back docking, repainting and focus while
 * one fill runs inside another step.
 */
#include "uQuickRulePanel.h"

#include "uGridActions.h"
#include "uLineFind.h"
#include "uLineMenu.h"
#include "uLineRuleFits.h"
#include "uListLoading.h"
#include "uQuickRuleNames.h"
#include "uQuickRuleSave.h"
#include "uReviewExtensions.h"
#include "uReviewTransactions.h"
#include "uRuleCheckUi.h"
#include "uSetAccountUi.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "quickbooks/uQBDTiming.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uRuleJournal.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRuleSave.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSide.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uSpellingStrip.h"
#include "ui/uAppFiles.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"
#include "ui/uFlatEdit.h"
#include "ui/uFocusRing.h"
#include "ui/uFonts.h"
#include "ui/uWaitCursor.h"
#include "ui/uKeysForWindow.h"
#include "ui/uWorkCard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

const char *const kOtherRules = "Check the other rules";
const char *const kLoadTitle = "Talking to QuickBooks...";
const char *const kLoadNote = "Reading the Chart of Accounts, vendors and customers for this client, one moment.";

QLabel *MakeText(QWidget *parent, const QString &text, int height, bool bold, const QColor &color, QRect place)
{
    auto *label = new TInkLabel(parent);
    label->setText(text);
    label->setFont(UiFont(height, bold));
    label->SetFontColor(color);
    label->setGeometry(place);
    return label;
}

TCardButton *MakeButton(QWidget *parent, const QString &caption, const QColor &color, const QColor &ink, int height,
                        QRect place)
{
    auto *button = new TCardButton(parent);
    button->setText(caption);
    StyleCardButton(button, color, ink, height);
    button->setGeometry(place);
    return button;
}

// The link starts hidden and unplaced: the callers size it to its text, set its right edge on the
// box below it and show it when it applies.
TInkLabel *MakeLink(QWidget *parent, const QString &text, const QString &hint)
{
    auto *link = new TInkLabel(parent);
    link->setText(text);
    link->setFont(UiFont(12, true));
    link->SetFontColor(CardColors::HeaderTop);
    link->setToolTip(hint);
    link->setCursor(Qt::PointingHandCursor);
    link->adjustSize();
    link->hide();
    return link;
}

// A link label acts on a left click.
class TLinkClicks : public QObject
{
public:
    TLinkClicks(QWidget *link, std::function<void()> click) : QObject(link), FClick(std::move(click))
    {
        // The filter is a child of the link it watches, so it is deleted with it and nobody has to
        // keep the pointer.
        link->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Everything but the release of the left button goes on to the label as usual.
        if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        FClick();
        return true;
    }

private:
    std::function<void()> FClick;
};

// Return (or Enter) in the panel's lists saves the rule, as a dialog's default button does; with a
// list's drop-down open it picks the entry there as before.
class TReturnSaves : public QObject
{
public:
    // Parented to the list, not to the button, so FSave is a QPointer: it turns null if the button
    // is deleted first.
    TReturnSaves(QWidget *box, QAbstractButton *save) : QObject(box), FSave(save) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that one is let through; Return with Ctrl,
        // Shift or Alt is not taken as a save.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (FSave && FSave->isVisible() && FSave->isEnabled())
            FSave->click();
        // The key is swallowed even when the button is hidden or disabled, so Return then does
        // nothing in the list.
        return true;
    }

private:
    QPointer<QAbstractButton> FSave;
};

// The painted header: the brand gradient, the caption and its line under it.
class TQRHeader : public QWidget
{
public:
    TQRHeader(TQuickRulePanel &panel, QWidget *parent) : QWidget(parent), FPanel(panel) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, CardColors::Brand);
        g.setColorAt(1, CardColors::HeaderTop);
        p.fillRect(rect(), g);
        p.setPen(Qt::white);
        p.setFont(UiSemiboldFont(16));
        // The caption is read from the panel at each paint, so a change of it needs an update() of
        // the header. The text ends 70 px from the panel's right edge (the header starts at 4, the
        // text at 20 and is 90 narrower than the header), clear of the close button, which starts
        // at 52 px from it.
        p.drawText(QRect(20, 7, width() - 90, 22), Qt::AlignLeft | Qt::AlignVCenter, FPanel.Caption);
        p.setPen(CardColors::BannerSubtitle);
        p.setFont(UiFont(12));
        p.drawText(QRect(20, 28, width() - 90, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Matching transactions get this account automatically."));
    }

private:
    TQuickRulePanel &FPanel;
};

// The account lists: the name at the left, the account's type caption at the right in grey.
class TAccountItemPainter : public QStyledItemDelegate
{
public:
    TAccountItemPainter(TQuickRulePanel &panel, QObject *parent) : QStyledItemDelegate(parent), FPanel(panel) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 20};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString name = index.data().toString();
        const QString type = FPanel.AccountType(name);
        const bool selected = o.state & QStyle::State_Selected;
        p->fillRect(o.rect, selected ? CardColors::Selection : QColor(Qt::white));
        p->setFont(UiFont(13));
        const QRect r = o.rect.adjusted(6, 0, -6, 0);
        // The type with a 12 px gap is reserved first and the name is elided to what remains: in a
        // row of 300 px, 288 are left inside the margins, and a 60 px type leaves the name 216.
        const int typeWidth = type.isEmpty() ? 0 : p->fontMetrics().horizontalAdvance(type) + 12;
        p->setPen(CardColors::Text);
        p->drawText(r.adjusted(0, 0, -typeWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(name, Qt::ElideRight, r.width() - typeWidth));
        if (!type.isEmpty()) {
            p->setPen(CardColors::Secondary);
            p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, type);
        }
    }

private:
    TQuickRulePanel &FPanel;
};

// The account list opens wide enough for its longest name with its type caption (never narrower
// than the box), so no account reads cut.
void FitAccountList(const TQuickRulePanel &panel)
{
    QComboBox *combo = panel.Combo_QuickRule_Account;
    // The same font size as TAccountItemPainter draws with; a different one here would measure the
    // wrong width.
    const QFontMetrics metrics(UiFont(13));
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        const QString type = panel.AccountType(combo->itemText(i));
        widest = qMax(widest, metrics.horizontalAdvance(combo->itemText(i)) + (type.isEmpty() ? 0 : metrics.horizontalAdvance(type) + 12));
    }
    const int scrollBar = combo->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // 12 is the painter's 6 px margin on both sides, 8 is spare room. A widest entry of 400 px
    // with a 16 px scroll bar asks for 436; a box of 524 px keeps its 524.
    combo->view()->setMinimumWidth(qMax(combo->width(), widest + 12 + scrollBar + 8));
}

QComboBox *MakeList(QWidget *parent, int height, QRect place)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setFont(UiFont(height));
    combo->setGeometry(place);
    combo->setCursor(Qt::PointingHandCursor);
    AddFocusRing(combo);
    return combo;
}

QLineEdit *WordEdit(const TQuickRulePanel &panel) { return panel.Edit_QuickRule_Word->Edit(); }

// The Account_Name of every row of a list table, in table order; the table keeps its place.
QStringList ListNames(TMemTable *table)
{
    QStringList names;
    if (!table || !table->Active())
        return names;
    // A second cursor over the same rows: walking it leaves the table's own current row alone,
    // which other code may be standing on.
    TMemTable rows;
    rows.CloneCursor(*table);
    const TField *f = rows.FindField(QStringLiteral("Account_Name"));
    // A table without the column gives an empty list, and blank names are left out.
    for (rows.First(); f && !rows.Eof(); rows.Next())
        if (const QString n = f->AsString().trimmed(); !n.isEmpty())
            names << n;
    return names;
}

// Empty for every reason a setting cannot be read: no data module, a closed or empty table, no
// such field. The callers take that as no default.
QString SettingText(const char *field)
{
    TMemTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    if (!settings || !settings->Active() || settings->IsEmpty())
        return {};
    const TField *f = settings->FindField(QString::fromLatin1(field));
    return f ? f->AsString().trimmed() : QString();
}

// FillNameCombo: sorted when it holds more than one name, replaced in one update.
void FillNameCombo(QComboBox *combo, const QStringList &names)
{
    const QSignalBlocker block(combo);
    combo->setUpdatesEnabled(false);
    combo->clear();
    combo->addItems(SortedNames(names));
    // A list box selects its first entry when filled from empty; this takes that back, so no name
    // looks chosen until SelectName picks one.
    combo->setCurrentIndex(-1);
    combo->setUpdatesEnabled(true);
}

void SelectName(QComboBox *combo, const QString &name)
{
    // A name that is empty or not in the list clears the selection, so the entry of an earlier
    // fill does not stay behind.
    const int at = name.isEmpty() ? -1 : combo->findText(name, Qt::MatchFixedString);
    combo->setCurrentIndex(at);
}

bool CardStatement(TfReviewTransactions &window) { return window.Model().IsCard(); }

bool LinesReady(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    return lines && lines->Active() && !lines->IsEmpty();
}

QString LineField(TfReviewTransactions &window, const char *name)
{
    // The lines table is used unchecked here and in DepositSide, so callers must have passed
    // LinesReady first.
    const TField *f = window.Tables().Lines->FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

bool DepositSide(TfReviewTransactions &window)
{
    // A journal client's lines count as not on the deposit side here, so the panel offers the
    // expense accounts and the vendors for them, whatever the amount's sign.
    if (ClientFlag("General_Journal"))
        return false;
    TMemTable &lines = *window.Tables().Lines;
    const TField *total = lines.FindField(QStringLiteral("Total"));
    return IsDepositSideLine(CardStatement(window), LineField(window, "Description"), total ? total->AsCurrency() : Currency());
}

// The loading overlay with its busy card, around a read of the client's lists (the clients window
// moves it on with each list group read); a failure hides the overlay and passes on. The caller
// hides it once it is done with the lists.
void ReadListsUnderOverlay(TfReviewTransactions &window, bool activityLines)
{
    // The overlay is part of the panel, so the panel is docked first; shown on a hidden panel it
    // would not be seen.
    window.DockQuickRulePanel();
    ShowQuickRuleLoading(window, true);
    TWaitCursor wait;
    if (activityLines)
        for (const char *line : {"", "Reading Chart of Accounts from QuickBooks...", "", "Please wait.", ""})
            CommAddLine(QString::fromLatin1(line));
    try {
        ReadReviewLists(&window);
    } catch (...) {
        ShowQuickRuleLoading(window, false);
        throw;
    }
}

void RepaintPanel(TQuickRulePanel &panel)
{
    // repaint() draws at once, where update() would wait for the event loop; the filled boxes are
    // on screen before the caller goes on.
    panel.repaint();
    for (QWidget *child : panel.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            child->repaint();
}

void FocusWord(TQuickRulePanel &panel)
{
    QLineEdit *edit = WordEdit(panel);
    if (!panel.isVisible() || !edit->isEnabled())
        return;
    edit->setFocus();
    // With nothing selected and the caret at the start, a long description reads from its
    // beginning and typing does not wipe it out.
    edit->deselect();
    edit->setCursorPosition(0);
}

void BringBack(TfReviewTransactions &window)
{
    if (window.isVisible())
        window.BringToFront();
}

} // namespace

// --- the panel ----------------------------------------------------------------------------------------

TQuickRulePanel::TQuickRulePanel(TfReviewTransactions &window) : QFrame(&window), FWindow(window)
{
    // QuickRulePanelOf finds the panel by this name among the window's direct children. With
    // another name or parent it would not be found, and BuildQuickRuleChrome would make a new
    // panel at each call.
    setObjectName(QStringLiteral("Panel_QuickRule"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(0xC8, 0xD4, 0xE0));
    setPalette(pal);
    setFixedHeight(232);
    // The parts are placed by subtracting from the width, so a narrow or not yet sized window
    // still starts from 1100; resizeEvent fits them later.
    const int w = qMax(window.width(), 1100);
    resize(w, 232);
    BuildLook();
    // Has to follow BuildLook, because it reads the positions of the account box and the Save
    // button.
    BuildConditionLook();
    hide();
}

// Positions come from the panel's width, and resizeEvent repeats the same formulas, so a change
// here needs the same change there. At 1100 px the account box runs from 24 to 548 (1100 - 576 =
// 524 wide), and the vendor box starts at 572 (1100 - 528), 24 px further on.
void TQuickRulePanel::BuildLook()
{
    const int w = width();
    Caption = QStringLiteral("Create a quick rule");
    FQRAccent = new QWidget(this);
    FQRAccent->setGeometry(0, 0, 4, height());
    FQRAccent->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_BRAND ";"));
    FQRHeader = new TQRHeader(*this, this);
    FQRHeader->setGeometry(4, 0, w - 4, 48);
    B_QuickRule_Cancel = MakeButton(this, QStringLiteral("X"), CardColors::HeaderTop, Qt::white, 12, {w - 52, 10, 28, 26});
    B_QuickRule_Cancel->setToolTip(QStringLiteral("Close Quick Rule Panel"));
    MakeText(this, QStringLiteral("TRANSACTION"), 11, true, CardColors::Secondary, {24, 55, 92, 14});
    L_QuickRule_Desc = MakeText(this, {}, 13, false, QColor(0x45, 0x45, 0x45), {120, 53, w - 144, 17});
    QFont italic = L_QuickRule_Desc->font();
    italic.setItalic(true);
    L_QuickRule_Desc->setFont(italic);
    L_QuickRule_Word = MakeText(this, QStringLiteral("KEYWORD TO MATCH"), 11, true, CardColors::Secondary, {24, 80, 300, 14});
    Edit_QuickRule_Word = new TFlatEdit(this);
    Edit_QuickRule_Word->setObjectName(QStringLiteral("Edit_QuickRule_Word"));
    Edit_QuickRule_Word->Edit()->setFont(UiFont(14));
    // The keyword box takes 45% of the inner width, the spellings the rest: at 1100 px that is
    // 1052 * 45 / 100 = 473, so the spellings start at 24 + 473 + 20 = 517 and are 1100 - 517 - 24
    // = 559 wide.
    const int editWidth = (w - 48) * 45 / 100;
    Edit_QuickRule_Word->setGeometry(24, 96, editWidth, 26);
    const int spellLeft = 24 + editWidth + 20;
    FQRSpellCap = MakeText(this, QStringLiteral("OTHER SPELLINGS"), 11, true, CardColors::Secondary, {spellLeft, 80, 300, 14});
    FQRSpell = new TSpellingStrip(this);
    FQRSpell->setGeometry(spellLeft, 96, w - spellLeft - 24, 26);
    FQRSpell->SetMainEdit(WordEdit(*this));
    L_QuickRule_Account = MakeText(this, QStringLiteral("QB ACCOUNT"), 11, true, CardColors::Secondary, {24, 134, w - 576, 14});
    Combo_QuickRule_Account = MakeList(this, 13, {24, 150, w - 576, 26});
    Combo_QuickRule_Account->setObjectName(QStringLiteral("Combo_QuickRule_Account"));
    Combo_QuickRule_Account->setItemDelegate(new TAccountItemPainter(*this, Combo_QuickRule_Account));
    L_QuickRule_VendorCustomer = MakeText(this, QStringLiteral("VENDOR"), 11, true, CardColors::Secondary, {w - 528, 134, 504, 14});
    Combo_QuickRule_VendorCustomer = MakeList(this, 13, {w - 528, 150, 504, 26});
    Combo_QuickRule_VendorCustomer->setObjectName(QStringLiteral("Combo_QuickRule_VendorCustomer"));
    // Two lines where the panel is narrow, so the hint is read whole.
    L_QuickRule_Hint = MakeText(this, {}, 12, false, CardColors::Secondary, {24, 196, w - 568, 32});
    L_QuickRule_Hint->setWordWrap(true);
    L_QuickRule_Hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QColor grey = CardColors::SecondaryButton;
    B_QuickRule_Refresh = MakeButton(this, QStringLiteral("Refresh QB Accounts"), grey, CardColors::Text, 12, {w - 528, 188, 170, 34});
    B_QuickRule_NewVC = MakeButton(this, QStringLiteral("New Vendor"), grey, CardColors::Text, 13, {w - 346, 188, 150, 34});
    B_QuickRule_Save = MakeButton(this, QStringLiteral("Save rule"), CardColors::Brand, Qt::white, 14, {w - 184, 188, 160, 34});
    B_QuickRule_Save->setObjectName(QStringLiteral("B_QuickRule_Save"));
    FQRNewLink = MakeLink(this, QStringLiteral("+ New rule for this line"),
                          QStringLiteral("Keep this rule as it is and make a new rule from this line.\r\nIf the line still "
                                         "goes to this rule, Tavrel asks which one to use first."));

    // The busy overlay: bare while the busy card shows; its parts are for the look without the card.
    FQRLoading = new QWidget(this);
    FQRLoading->setObjectName(QStringLiteral("FQRLoading"));
    FQRLoading->setAutoFillBackground(true);
    FQRLoading->setGeometry(4, 0, w - 4, height());
    auto *logo = new TCardImage(FQRLoading);
    logo->setGeometry((w - 40) / 2, 30, 36, 36);
    const QString file = LocateAppFile(QStringLiteral("QB.png"));
    // A QB.png that is not found or does not load gives way to the picture in the program's
    // resources.
    if (file.isEmpty() || !LoadImageFile(logo, file))
        LoadPngResource(logo, QStringLiteral("QBLOGO36"));
    FQRLoadLogo = logo;
    FQRLoadTitle = MakeText(FQRLoading, QString::fromLatin1(kLoadTitle), 17, false, CardColors::Text, {0, 76, w - 4, 26});
    FQRLoadTitle->setFont(UiSemiboldFont(17));
    FQRLoadTitle->setAlignment(Qt::AlignCenter);
    FQRLoadSub = MakeText(FQRLoading, QString::fromLatin1(kLoadNote), 12, false, CardColors::Secondary, {0, 106, w - 4, 18});
    FQRLoadSub->setAlignment(Qt::AlignCenter);
    FQRTrack = new QWidget(FQRLoading);
    FQRTrack->setGeometry((w - 524) / 2, 146, 520, 8);
    FQRTrack->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_LOAD_TRACK ";"));
    FQRLoading->hide();

    // The X closes the panel without a question; asking about unsaved input is done in
    // QuickPanelEscape.
    connect(B_QuickRule_Cancel, &QAbstractButton::clicked, this, [this] { QuickPanelClosed(FWindow); });
    connect(B_QuickRule_Refresh, &QAbstractButton::clicked, this, [this] { B_QuickRule_RefreshClick(FWindow); });
    connect(B_QuickRule_Save, &QAbstractButton::clicked, this, [this] { SaveClick(); });
    // Each filter belongs to its list and is deleted with it.
    for (QComboBox *list : {Combo_QuickRule_Account, Combo_QuickRule_VendorCustomer})
        new TReturnSaves(list, B_QuickRule_Save);
    new TLinkClicks(FQRNewLink, [this] { NewRuleLinkClick(FWindow); });
    connect(B_QuickRule_NewVC, &QAbstractButton::clicked, this, [this] { B_QuickRule_NewVCClick(FWindow); });
    // New names come from the rules screen; without it the button stays off.
    B_QuickRule_NewVC->setEnabled(bool(QuickNameHooks().AddQBDName));
}

void TQuickRulePanel::BuildConditionLook()
{
    const int w = width();
    // The sizes without the condition box, kept as the base for both states: height 232 and
    // buttons at 188. With the box, 86 + 10 = 96 is added to each, giving 328 and 284. Adding to
    // the current values instead would let the panel grow with each switch.
    FQRBaseHeight = height();
    FQRFooterTop = B_QuickRule_Save->y();
    FQRCondLink = MakeLink(this, QStringLiteral("+ Add a condition"),
                           QStringLiteral("Post to another account when the amount is over, under or between amounts you choose"));
    new TLinkClicks(FQRCondLink, [this] { ConditionLinkClick(); });
    PlaceCondLink();

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("FQRCondBox"));
    box->setStyleSheet(QStringLiteral("QFrame#FQRCondBox { background: " TAVREL_HEX_PALE_FILL "; border: 1px solid " TAVREL_HEX_CONDITION_BORDER "; }"));
    // QRect::bottom() is the last row inside the box, hence the + 1: 150 + 26 = 176, and 12 px
    // lower the condition box starts at 188, where the buttons stand without it.
    box->setGeometry(24, Combo_QuickRule_Account->geometry().bottom() + 1 + 12, w - 48, 86);
    FQRCondBox = box;
    const int bw = box->width();
    MakeText(box, QStringLiteral("CONDITION"), 11, true, CardColors::HeaderTop, {12, 7, 220, 17});
    FQRCondCount = MakeText(box, {}, 12, false, CardColors::Secondary, {240, 7, bw - 256, 18});
    FQRCondCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MakeText(box, QStringLiteral("Only when the amount is"), 13, false, CardColors::Text, {12, 33, 160, 19});
    FQRCondOp = MakeList(box, 13, {172, 29, 104, 26});
    // The index in this list is what goes to BuildQuickCondition and is compared with
    // kCondOpBetween, so the order of the items counts.
    FQRCondOp->addItems(ConditionOpItems());
    FQRCondOp->setCurrentIndex(0);
    const auto amountEdit = [box](int left) {
        auto *edit = new QLineEdit(box);
        edit->setFont(UiFont(13));
        edit->setPlaceholderText(QStringLiteral("$0.00"));
        edit->setGeometry(left, 29, 96, 26);
        return edit;
    };
    FQRCondAmt = amountEdit(284);
    FQRCondAnd = MakeText(box, QStringLiteral("and"), 13, false, CardColors::Text, {386, 33, 28, 19});
    FQRCondAnd->hide();
    FQRCondAmt2 = amountEdit(416);
    FQRCondAmt2->hide();
    FQRCondPostLbl = MakeText(box, QStringLiteral("post to the QB account above."), 13, false, CardColors::Text, {390, 33, 320, 19});
    MakeText(box, QStringLiteral("Otherwise post to"), 13, false, CardColors::Text, {12, 61, 160, 19});
    FQRCondElse = MakeList(box, 13, {172, 57, 340, 26});
    FQRCondElse->setItemDelegate(new TAccountItemPainter(*this, FQRCondElse));
    // The first entry is not an account but the choice to let the other rules decide;
    // SetQuickRuleCondition and StartNewRule put it back first whenever they refill the list.
    FQRCondElse->addItem(QString::fromLatin1(kOtherRules));
    box->hide();

    connect(FQRCondOp, &QComboBox::currentIndexChanged, this, [this] { ConditionChanged(); });
    connect(FQRCondAmt, &QLineEdit::textChanged, this, [this] { ConditionChanged(); });
    connect(FQRCondAmt2, &QLineEdit::textChanged, this, [this] { ConditionChanged(); });
    connect(FQRCondElse, &QComboBox::currentIndexChanged, this, [this] { ConditionChanged(); });
    // The count also depends on the keyword, so typing there has to refresh it as well.
    connect(WordEdit(*this), &QLineEdit::textChanged, this, [this] { ConditionChanged(); });
    // One call by hand puts the second amount and the label in line with the starting operator,
    // before any signal has come.
    ConditionChanged();
}

void TQuickRulePanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The look keeps its right-hand parts on the right edge as the window changes width.
    const int w = width();
    // A resize that comes before BuildLook has made the parts has nothing to place. Under 700 px
    // the account box would be narrower than 124 px, so the last layout stays.
    if (!FQRHeader || w < 700)
        return;
    // The same addition as in SetQuickRuleCondition, so a resize with the condition open keeps the
    // buttons below its box.
    const int extra = FQRCondOn ? FQRCondBox->height() + 10 : 0;
    FQRAccent->setGeometry(0, 0, 4, height());
    FQRHeader->setGeometry(4, 0, w - 4, 48);
    B_QuickRule_Cancel->move(w - 52, 10);
    L_QuickRule_Desc->setFixedWidth(w - 144);
    const int editWidth = (w - 48) * 45 / 100;
    Edit_QuickRule_Word->setFixedWidth(editWidth);
    const int spellLeft = 24 + editWidth + 20;
    FQRSpellCap->move(spellLeft, 80);
    FQRSpell->setGeometry(spellLeft, 96, w - spellLeft - 24, 26);
    L_QuickRule_Account->setFixedWidth(w - 576);
    Combo_QuickRule_Account->setFixedWidth(w - 576);
    L_QuickRule_VendorCustomer->move(w - 528, 134);
    Combo_QuickRule_VendorCustomer->move(w - 528, 150);
    L_QuickRule_Hint->setGeometry(24, FQRFooterTop + extra + 8, w - 568, 32);
    B_QuickRule_Refresh->move(w - 528, FQRFooterTop + extra);
    B_QuickRule_NewVC->move(w - 346, FQRFooterTop + extra);
    B_QuickRule_Save->move(w - 184, FQRFooterTop + extra);
    FQRLoading->setGeometry(4, 0, w - 4, height());
    FQRLoadLogo->move((w - 40) / 2, 30);
    FQRLoadTitle->setFixedWidth(w - 4);
    FQRLoadSub->setFixedWidth(w - 4);
    FQRTrack->move((w - 524) / 2, 146);
    FQRCondBox->setFixedWidth(w - 48);
    FQRCondCount->setFixedWidth(FQRCondBox->width() - 256);
    PlaceCondLink();
    // A hidden link needs no place here: EditQuickRule moves it right before showing it.
    if (FQRNewLink->isVisible())
        FQRNewLink->move(Edit_QuickRule_Word->geometry().right() + 1 - FQRNewLink->width(), L_QuickRule_Word->y());
}

TMemTable *TQuickRulePanel::LineRulesTable() const
{
    if (!DataModule1)
        return nullptr;
    if (ClientFlag("General_Journal"))
        return DataModule1->Table_Rules;
    // Without a current line the debit rules are the answer. B_QuickRule_NewVCClick tells a
    // customer from a vendor by comparing with Table_Deposit_Rules, so this must return the table
    // itself, not a copy.
    return LinesReady(FWindow) && DepositSide(FWindow) ? DataModule1->Table_Deposit_Rules : DataModule1->Table_Debit_Rules;
}

TRuleSide TQuickRulePanel::CurrentLineSide() const
{
    // Debit is the fallback without a line, as in LineRulesTable, so the side and the table agree.
    if (!LinesReady(FWindow))
        return TRuleSide::rsDebit;
    const TRuleTxn txn = CurrentLineTxn(*FWindow.Tables().Lines, CardStatement(FWindow), FWindow.WorkingOnAccount());
    return RuleSideOfLine(ClientFlag("General_Journal"), txn.IsCard, txn.Description, txn.Total);
}

QString TQuickRulePanel::AccountType(const QString &account) const
{
    // The entries read as the name in capitals, "=", and the type. With the "=" in the key, "Bank"
    // looks for "BANK=" and does not stop at "BANK FEES=Expense". An account not listed gives an
    // empty type, which the painter leaves out.
    const QString key = account.trimmed().toUpper() + QLatin1Char('=');
    for (const QString &line : FQRAccTypes)
        if (line.startsWith(key))
            return line.mid(key.size());
    return {};
}

TQuickRuleInput TQuickRulePanel::Input() const
{
    TQuickRuleInput in;
    in.Keyword = WordEdit(*this)->text();
    in.Account = Combo_QuickRule_Account->currentText();
    in.Party = Combo_QuickRule_VendorCustomer->currentText();
    // Words wait in the strip while there is no rule row to hold them; when it is not pending, an
    // empty list is passed.
    in.Pending = FQRSpell->IsPending() ? FQRSpell->PendingWords() : QStringList();
    in.EditMode = FQuickRuleEditMode;
    in.EditID = FQuickRuleEditID;
    in.SpellKey = FQRSpellKey;
    in.ConditionOn = FQRCondOn;
    // The condition's fields are copied even when it is off, so ConditionOn has to be looked at
    // before them.
    in.ConditionOp = FQRCondOp->currentIndex();
    in.Amount1 = FQRCondAmt->text();
    in.Amount2 = FQRCondAmt2->text();
    in.ElseAccount = FQRCondElse->currentText();
    QComboBox *accounts = Combo_QuickRule_Account;
    // Lets the save send the user to the account list and open it without knowing the panel. The
    // callbacks hold plain pointers, so they are for use while the window and panel exist.
    in.FocusAccount = [accounts] {
        accounts->setFocus();
        accounts->showPopup();
    };
    TfReviewTransactions *window = &FWindow;
    in.ClosePanel = [window] {
        QuickPanelClosed(*window);
        window->Grid_Quickbooks->setFocus();
    };
    return in;
}

bool TQuickRulePanel::GotoPanelLine()
{
    TMemTable *lines = FWindow.Tables().Lines;
    if (!lines || !lines->Active() || FQRLineKey.isEmpty())
        return false;
    // An edit still open on the current row is written before the table moves to another one.
    if (lines->State() == dsEdit || lines->State() == dsInsert)
        lines->Post();
    // The line is found by its recorded key, not by its position, so sorting or a rebuild in
    // between does not matter. False means that the statement has no line with that key.
    if (!GotoLineKey(*lines, FQRLineKey))
        return false;
    // The grid is redrawn and scrolled too, so that the user sees the line which the following
    // step works on.
    RefreshGridKeepPlace(FWindow.Grid_Quickbooks, lines);
    ShowCurrentRow(FWindow.Grid_Quickbooks, lines);
    return true;
}

void TQuickRulePanel::SaveClick()
{
    // The rule is made from the panel's line, wherever the grid's current line went meanwhile.
    if (!GotoPanelLine()) {
        // The tooltip is used for the text because it holds the plain description, while the label
        // shows it as a caption with the amount.
        InformCard(QStringLiteral("The line is not on this statement any more"), {},
                   QStringLiteral("This rule was made from the line ") + L_QuickRule_Desc->toolTip().trimmed()
                       + QStringLiteral(", which this statement does not have as it was. So Tavrel did not save the "
                                        "rule.\r\n\r\nOpen the quick rule again from the line."),
                   QStringLiteral("OK"), QStringLiteral("TVRULES"));
        return;
    }
    const TQuickRuleInput in = Input();
    SaveQuickRule(FWindow, in);
}

// --- the condition box ------------------------------------------------------------------------------

void TQuickRulePanel::PlaceCondLink()
{
    FQRCondLink->adjustSize();
    // Right edge on right edge with the account box, so the text change between "+ Add a
    // condition" and "Remove condition" moves the link's left end.
    FQRCondLink->move(Combo_QuickRule_Account->geometry().right() + 1 - FQRCondLink->width(), L_QuickRule_Account->y());
}

// Switches the condition box and everything that depends on the panel's height. It may be called
// for the state the panel is already in: the hint and the samples are taken just on the step from
// off to on.
void TQuickRulePanel::SetQuickRuleCondition(bool on)
{
    if (!FQRCondBox)
        return;
    if (on && !FQRCondOn) {
        // Kept before the condition's own hint replaces it below. Saving it on a repeated call
        // would keep the condition's hint and lose the original.
        FQRHintSaved = L_QuickRule_Hint->text();
        // The statement's lines are collected once as the box opens; the count then works from
        // these samples with each keystroke instead of walking the lines table.
        FQRSamples = ConditionSamples(CollectStatementSamples(*FWindow.Tables().Lines, ClientFlag("General_Journal"),
                                                              CardStatement(FWindow), FWindow.WorkingOnAccount()));
        // StartNewRule leaves the names waiting, so a panel whose condition is not opened does not
        // pay for filling this list. The blocker keeps the refill from setting off
        // ConditionChanged.
        if (FQRElsePending) {
            FQRElsePending = false;
            const QSignalBlocker block(FQRCondElse);
            FQRCondElse->clear();
            FQRCondElse->addItem(QString::fromLatin1(kOtherRules));
            FQRCondElse->addItems(FQRElseNames);
            FQRCondElse->setCurrentIndex(0);
        }
    } else if (!on && FQRCondOn && !FQRHintSaved.isEmpty()) {
        L_QuickRule_Hint->setText(FQRHintSaved);
    }
    FQRCondOn = on;
    FQRCondBox->setVisible(on);
    const int extra = on ? FQRCondBox->height() + 10 : 0;
    setFixedHeight(FQRBaseHeight + extra);
    // During a fill the caller docks the panel once at the end; docking here as well would place
    // it half filled.
    if (!FQRFilling)
        FWindow.DockQuickRulePanel();
    for (QWidget *b : {static_cast<QWidget *>(B_QuickRule_Refresh), static_cast<QWidget *>(B_QuickRule_NewVC),
                       static_cast<QWidget *>(B_QuickRule_Save)})
        b->move(b->x(), FQRFooterTop + extra);
    L_QuickRule_Hint->move(L_QuickRule_Hint->x(), FQRFooterTop + extra + 8);
    FQRAccent->setFixedHeight(height());
    FQRLoading->setFixedHeight(height());
    if (on) {
        FQRCondLink->setText(QStringLiteral("Remove condition"));
        L_QuickRule_Hint->setText(QStringLiteral("With a condition this is an advanced rule, checked before the keyword rules."));
        UpdateConditionCount();
        // The panel has just changed its height, so the grid is brought back to the line the rule
        // is for.
        if (LinesReady(FWindow))
            ShowCurrentRow(FWindow.Grid_Quickbooks, FWindow.Tables().Lines);
    } else {
        FQRCondLink->setText(QStringLiteral("+ Add a condition"));
    }
    PlaceCondLink();
}

void TQuickRulePanel::ConditionLinkClick()
{
    SetQuickRuleCondition(!FQRCondOn);
    if (FQRCondOn && FQRCondAmt->isVisible())
        FQRCondAmt->setFocus();
}

void TQuickRulePanel::ConditionChanged()
{
    if (!FQRCondBox)
        return;
    const bool between = FQRCondOp->currentIndex() == kCondOpBetween;
    FQRCondAnd->setVisible(between);
    FQRCondAmt2->setVisible(between);
    const QLineEdit *last = between ? FQRCondAmt2 : FQRCondAmt;
    // The label follows the last amount in use: after one amount at 284 + 96 + 10 = 390, with
    // "between" at 416 + 96 + 10 = 522.
    FQRCondPostLbl->move(last->geometry().right() + 1 + 10, FQRCondPostLbl->y());
    if (FQRCondOn)
        UpdateConditionCount();
}

void TQuickRulePanel::UpdateConditionCount()
{
    if (!FQRCondCount)
        return;
    TRuleCond cond;
    QString error;
    // Amounts that do not yet make a condition, as while typing, go on as a null condition; the
    // error text is not shown here.
    const bool valid = BuildQuickCondition(FQRCondOp->currentIndex(), FQRCondAmt->text(), FQRCondAmt2->text(), cond, error);
    FQRCondCount->setText(ConditionCountText(WordEdit(*this)->text(), FQRLineSide, FQRSamples, valid ? &cond : nullptr));
}

// --- opening, closing, busy -----------------------------------------------------------------------

TQuickRulePanel *QuickRulePanelOf(const TfReviewTransactions &window)
{
    // Null until BuildQuickRuleChrome has run for this window; callers outside the building path
    // must check it.
    return window.findChild<TQuickRulePanel *>(QStringLiteral("Panel_QuickRule"), Qt::FindDirectChildrenOnly);
}

namespace {
void FollowPanelLine(TfReviewTransactions &window);
} // namespace

TQuickRulePanel &BuildQuickRuleChrome(TfReviewTransactions &window)
{
    // One panel per window: a later call returns it before the connections below, so a double
    // click or a change is not handled twice.
    if (TQuickRulePanel *built = QuickRulePanelOf(window))
        return *built;
    auto *panel = new TQuickRulePanel(window);
    // The panel is the receiver, so these connections end when it is deleted.
    QObject::connect(window.Grid_Quickbooks, &QAbstractItemView::doubleClicked, panel,
                     [&window](const QModelIndex &at) { Grid_QuickbooksDblClick(window, at.column()); });
    if (QAbstractItemModel *model = window.Grid_Quickbooks->model()) {
        // Once the edit is over (the lines sorted again), not inside the model's own signal.
        const auto follow = [&window, panel] {
            // By the time the queued step runs the panel may be closed or on another line;
            // FollowPanelLine checks that again.
            QueueGridAction(panel, QStringLiteral("QUICK_RULE"), QStringLiteral("the panel follows its line"),
                            [&window] { FollowPanelLine(window); });
        };
        QObject::connect(model, &QAbstractItemModel::dataChanged, panel, follow);
        QObject::connect(model, &QAbstractItemModel::modelReset, panel, follow);
    }
    return *panel;
}

void ShowQuickRuleBusy(TfReviewTransactions &window, const QString &title, const QString &note)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel || !panel->isVisible())
        return;
    // Fits the callers' texts to the card: "Talking to QuickBooks..." loses its dots, and "to
    // QuickBooks, one moment." becomes "to QuickBooks. One moment."
    const QString cleanTitle = QString(title).remove(QStringLiteral("...")).trimmed();
    const QString cleanNote = QString(note).replace(QStringLiteral(", one moment."), QStringLiteral(". One moment."));
    // The overlay is brought up once; a later call while it shows just gives the card new texts.
    if (panel->FQRLoading->isHidden()) {
        HideOverlayParts(*panel);
        panel->FQRLoading->show();
        panel->FQRLoading->raise();
    }
    BeginQuickRuleWork(window, cleanTitle, cleanNote, false);
    panel->FQRLoading->repaint();
}

void HideQuickRuleBusy(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel)
        return;
    EndQuickRuleWork(window);
    // Hidden also when the panel itself is already closed (a save closes it before its busy card
    // ends): an overlay left shown would cover the panel's next opening.
    panel->FQRLoading->hide();
    if (window.Grid_Quickbooks)
        window.Grid_Quickbooks->viewport()->update();
}

QStringList TQuickRulePanel::Typed() const
{
    // The user's input as nine texts in a fixed order. The condition's parts are empty while it is
    // off, so an amount left in the hidden box does not count as typed.
    return {WordEdit(*this)->text(),
            Combo_QuickRule_Account->currentText(),
            Combo_QuickRule_VendorCustomer->currentText(),
            FQRSpell->PendingWords().join(QLatin1Char('\n')),
            FQRCondOn ? QStringLiteral("condition") : QString(),
            FQRCondOn ? FQRCondOp->currentText() : QString(),
            FQRCondOn ? FQRCondAmt->text() : QString(),
            FQRCondOn ? FQRCondAmt2->text() : QString(),
            FQRCondOn ? FQRCondElse->currentText() : QString()};
}

void QuickPanelEscape(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel || !panel->isVisible())
        return;
    if (panel->TypedSinceFill()) {
        // The card takes the keyboard and runs while other events may come in, so the focused box
        // is held by a QPointer and checked before it gets the focus back.
        QPointer<QWidget> focus = QApplication::focusWidget();
        const QString word = WordEdit(*panel)->text().trimmed();
        const QString account = panel->Combo_QuickRule_Account->currentText().trimmed();
        // With a keyword and an account this reads like “RENT” → Office Rent; without an account
        // the arrow is left out.
        QString subtitle = word.isEmpty() ? QStringLiteral("No keyword yet") : QStringLiteral("\u201C") + word + QStringLiteral("\u201D");
        if (!account.isEmpty())
            subtitle += QStringLiteral(" \u2192 ") + account;
        const bool discard = ConfirmCard(
            QStringLiteral("Discard this rule?"), subtitle,
            QStringLiteral("What you typed in the quick rule panel is not saved yet.\r\n\r\nDiscard it and close the "
                           "panel, or keep editing and save it with ") + panel->B_QuickRule_Save->text()
                + QStringLiteral("."),
            QStringLiteral("Discard"), QStringLiteral("Keep editing"), QStringLiteral("TVWARN"), {}, &window,
            QStringLiteral("quick_rule_discard"));
        if (!discard) {
            if (focus && focus->isVisible())
                focus->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QuickPanelClosed(window);
    if (window.Grid_Quickbooks)
        window.Grid_Quickbooks->setFocus(Qt::OtherFocusReason);
}

void QuickPanelClosed(TfReviewTransactions &window)
{
    // Hidden, not deleted: the next opening finds the same panel, and StartNewRule clears what
    // this use left in it.
    if (TQuickRulePanel *panel = QuickRulePanelOf(window))
        panel->hide();
    TMemTable *lines = window.Tables().Lines;
    if (lines && lines->Active()) {
        // Posted before the refresh, so the grid shows the finished row and no edit stays open
        // behind the closed panel.
        if (lines->State() == dsEdit || lines->State() == dsInsert)
            lines->Post();
        RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
    }
    if (window.Grid_Quickbooks)
        window.Grid_Quickbooks->viewport()->repaint();
}

namespace {

// What filling the panel took: the lists' sizes and each part's milliseconds, for the trace.
struct TPanelFill
{
    qint64 TypesMs = 0, AccountsMs = 0, NamesMs = 0, RestMs = 0;
    int AccountCount = 0, NameCount = 0;
    QStringList AccountNames;
};

// Runs step and adds its milliseconds to ms.
template <typename TStep>
void Timed(qint64 &ms, TStep step)
{
    const qint64 at = TClock::TickCount();
    step();
    ms = TClock::TickCount() - at;
}

// The TRANSACTION line: the current line's description and amount as they are now.
void ShowLineCaption(TfReviewTransactions &window, TQuickRulePanel &panel)
{
    TMemTable &lines = *window.Tables().Lines;
    const TField *total = lines.FindField(QStringLiteral("Total"));
    const QString desc = LineField(window, "Description");
    panel.L_QuickRule_Desc->setText(QuickRuleLineCaption(desc, total ? total->AsCurrency() : Currency()));
    // The full description, since the label may show it cut; SaveClick's message takes it from
    // here.
    panel.L_QuickRule_Desc->setToolTip(desc);
}

// The line's caption and its description as the keyword.
void FillLineCaption(TfReviewTransactions &window, TQuickRulePanel &panel)
{
    ShowLineCaption(window, panel);
    WordEdit(panel)->setText(LineField(window, "Description").trimmed());
}

// After a change of the lines: when the open panel's line is the current one and was edited (its
// date, description or amount), the panel follows it: its TRANSACTION line shows the line as it is
// now and the save finds the line by its new key. The keyword stays as the user left it.
void FollowPanelLine(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    TMemTable *lines = window.Tables().Lines;
    // The bookmark tells an edit of the panel's own row from the user moving to another one, where
    // the key differs too but must not be taken over. A row still in edit is left alone until it
    // is posted.
    if (!panel || !panel->isVisible() || panel->FQRFilling || !lines || !lines->Active() || lines->IsEmpty()
        || lines->State() != dsBrowse || panel->FQRLineMark.IsNull() || lines->GetBookmark() != panel->FQRLineMark)
        return;
    const QString now = CurrentLineKey(*lines);
    // Other changes also raise the model's signals, such as an account being set; with the same
    // key there is nothing to follow.
    if (now == panel->FQRLineKey)
        return;
    panel->FQRLineKey = now;
    ShowLineCaption(window, *panel);
}

void FillAccountTypes(TQuickRulePanel &panel)
{
    panel.FQRAccTypes = ChartAccountTypeList();
}

// The accounts of the line's side (income for a deposit, else expenses), the setting's one chosen.
void FillAccounts(TQuickRulePanel &panel, bool deposit, TPanelFill &fill)
{
    // The Desktop income and expense lists are read into the same tables here.
    TDistinctNames accounts;
    // TDistinctNames takes a name that stands twice in the table once.
    accounts.AddAll(ListNames(deposit ? DataModule1->Table_Deposit_Accounts : DataModule1->Table_ChartofAccounts));
    FillNameCombo(panel.Combo_QuickRule_Account, accounts.Names());
    FitAccountList(panel);
    // A setting that names no account in this list leaves the box without a choice, so the user
    // has to pick one.
    SelectName(panel.Combo_QuickRule_Account, SettingText(deposit ? "INCOME_ACCOUNT" : "EXPENSE_ACCOUNT"));
    fill.AccountCount = int(accounts.Names().size());
    fill.AccountNames = accounts.Names();
}

// The customers of a deposit, else the vendors.
void FillNames(TQuickRulePanel &panel, bool deposit, TPanelFill &fill)
{
    // The label and the button follow the line's side together with the list below.
    panel.L_QuickRule_VendorCustomer->setText(deposit ? QStringLiteral("CUSTOMER") : QStringLiteral("VENDOR"));
    panel.B_QuickRule_NewVC->setText(deposit ? QStringLiteral("New Customer") : QStringLiteral("New Vendor"));
    TDistinctNames names;
    names.AddAll(ListNames(deposit ? DataModule1->Table_Customers : DataModule1->Table_Vendors));
    FillNameCombo(panel.Combo_QuickRule_VendorCustomer, names.Names());
    fill.NameCount = int(names.Names().size());
}

// The panel as it opens for a new rule: its captions, no condition, the other spellings pending.
void StartNewRule(TQuickRulePanel &panel, const QStringList &accountNames)
{
    panel.FQuickRuleEditMode = false;
    panel.FQuickRuleEditID.clear();
    panel.FQRNewLink->hide();
    panel.Caption = QStringLiteral("Create a quick rule");
    // The header paints the caption itself, so it has to be told that the text changed.
    panel.FQRHeader->update();
    panel.B_QuickRule_Save->setText(QStringLiteral("Save rule"));
    panel.L_QuickRule_Hint->setText(QStringLiteral("Tip: trim the keyword down to the part that repeats on every statement."));

    panel.SetQuickRuleCondition(false);
    panel.FQRElseNames = SortedNames(accountNames);
    // The names wait here and SetQuickRuleCondition loads them when the condition is first opened.
    panel.FQRElsePending = true;
    {
        const QSignalBlocker block(panel.FQRCondElse);
        panel.FQRCondElse->clear();
        panel.FQRCondElse->addItem(QString::fromLatin1(kOtherRules));
        panel.FQRCondElse->setCurrentIndex(0);
    }
    // Amounts and operator are cleared as well, or a condition opened on this line would start
    // with those of the line before.
    panel.FQRCondAmt->clear();
    panel.FQRCondAmt2->clear();
    panel.FQRCondOp->setCurrentIndex(0);
    // The link is offered where the advanced rules are on, since a rule with a condition is an
    // advanced rule.
    panel.FQRCondLink->setVisible(GetRulesFeatures(false).AdvRules);

    panel.FQRSpellKey = {};
    // No rule row exists yet, so words added to the strip are held until the save; Input passes
    // them on.
    panel.FQRSpell->StartPending(panel.LineRulesTable(), ClientRowId());
}

// The filling ends, raised or not: the panel reacts to its controls again, and the lists' overlay
// goes when the lists were read for it.
void EndFilling(TfReviewTransactions &window, TQuickRulePanel &panel, bool readLists)
{
    panel.FQRFilling = false;
    if (readLists)
        ShowQuickRuleLoading(window, false);
}

TPanelFill FillPanel(TfReviewTransactions &window, TQuickRulePanel &panel, bool readLists)
{
    TPanelFill fill;
    panel.FQRFilling = true;
    try {
        // Two marks for the same line: the key finds it again at the save, and the bookmark
        // recognises the row after an edit of its date, description or amount has changed the key.
        panel.FQRLineKey = TReviewModel::LineKey(*window.Tables().Lines);
        panel.FQRLineMark = window.Tables().Lines->GetBookmark();
        // Taken once for the line, as the condition's count uses it later, when the grid may stand
        // on another line.
        panel.FQRLineSide = panel.CurrentLineSide();
        FillLineCaption(window, panel);
        // The types go first: FillAccounts measures the drop-down's width with the type captions,
        // which come from this list.
        Timed(fill.TypesMs, [&] { FillAccountTypes(panel); });
        bool deposit = false;
        Timed(fill.AccountsMs, [&] {
            // Worked out once and used for the names as well, so the accounts and the vendors or
            // customers are of the same side.
            deposit = DepositSide(window);
            FillAccounts(panel, deposit, fill);
        });
        Timed(fill.NamesMs, [&] { FillNames(panel, deposit, fill); });
        Timed(fill.RestMs, [&] { StartNewRule(panel, fill.AccountNames); });
    } catch (...) {
        // A failure must lower FQRFilling too; left set, it would stop the panel from docking when
        // a condition opens and from following its line.
        EndFilling(window, panel, readLists);
        throw;
    }
    EndFilling(window, panel, readLists);
    return fill;
}

} // namespace

void FillQuickRulePanel(TfReviewTransactions &window)
{
    if (!LinesReady(window) || !DataModule1)
        return;
    TQuickRulePanel &panel = BuildQuickRuleChrome(window);
    EnsureStatementClient(QStringLiteral("quick rule panel"), ReviewStatementClientTables(window));
    // Asked after the statement's client is the current one, since the answer is about the client
    // that is current at that moment.
    const bool readLists = !ListsForThisClient();
    // The keys typed on as the panel opens (reading the lists takes a few seconds, with the Activity
    // window up, which the desktop may give the keyboard) wait for its boxes: Ctrl+A and the keyword
    // to the keyword box, Tab on, the account's name to the account list. A failed fill drops them.
    TKeysForWindow typing(window);
    // The overlay stays up on return and is taken away at the end of FillPanel, so the user does
    // not see the boxes being filled.
    if (readLists)
        ReadListsUnderOverlay(window, true);

    const qint64 start = TClock::TickCount();
    const TPanelFill fill = FillPanel(window, panel, readLists);
    const qint64 filled = TClock::TickCount() - start;
    if (readLists) {
        // Reading the lists can leave another window in front, so the review window is brought
        // back before the panel is placed.
        window.show();
        BringBack(window);
    }
    const qint64 placing = TClock::TickCount();
    window.DockQuickRulePanel();
    ShowCurrentRow(window.Grid_Quickbooks, window.Tables().Lines);
    QBDTimeNote(QString::asprintf("QuickRulePanel: lists filled in %d ms (%d accounts, %d names; types %d, accounts %d, "
                                  "names %d, rest %d ms), placed in %d ms",
                                  int(filled), fill.AccountCount, fill.NameCount, int(fill.TypesMs), int(fill.AccountsMs),
                                  int(fill.NamesMs), int(fill.RestMs), int(TClock::TickCount() - placing)));
    // When EditQuickRule runs this fill, it repaints and sets the focus itself after putting the
    // rule in; doing it here would show the new rule's texts for a moment.
    if (!panel.FQRNested)
        RepaintPanel(panel);
    if (!panel.FQRDeferFocus)
        FocusWord(panel);
    // Comes last, so that what the fill put into the boxes is the starting point and does not
    // count as typed by the user.
    panel.MarkFilled();
    typing.Ready();
}

namespace {

// The keyword row of that ID in the line's table: its word, account and party.
struct TKeywordRow
{
    bool Found = false;
    QString Word, Account, Party;
};

TKeywordRow FindKeywordRow(TMemTable *table, const QString &id)
{
    TKeywordRow row;
    // Locate leaves the table on the found row, so its current row changes for the code after this
    // as well.
    if (!table || !table->Active() || !table->Locate(QStringLiteral("ID"), id, loCaseInsensitive))
        return row;
    row.Found = true;
    row.Word = table->FieldByName(QStringLiteral("WORD")).AsString().trimmed();
    row.Account = table->FieldByName(QStringLiteral("ACCOUNT")).AsString().trimmed();
    // The party's two columns have different names in the deposit table and in the others.
    const bool deposit = table == DataModule1->Table_Deposit_Rules;
    const QString partyField = deposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT");
    const QString emptyField = deposit ? QStringLiteral("EMPTY_CUSTOMER_ACC") : QStringLiteral("EMPTY_VENDOR_ACC");
    const TField *empty = table->FindField(emptyField);
    // When the rule is marked as having no party, that wins over whatever the party column still
    // holds, and Party stays empty.
    if (!(empty && empty->AsBoolean()))
        row.Party = table->FieldByName(partyField).AsString().trimmed();
    return row;
}

void SelectAdding(QComboBox *combo, const QString &name)
{
    if (name.isEmpty()) {
        combo->setCurrentIndex(-1);
        return;
    }
    // A rule may name an account or party that the list does not have; it is added, so the rule
    // opens with its own value and an update does not quietly drop it.
    if (combo->findText(name, Qt::MatchFixedString) < 0)
        combo->addItem(name);
    SelectName(combo, name);
}

// The advanced-rule editor on the rule, with the client's lists and the statement's lines.
void EditAdvancedRule(TfReviewTransactions &window, const QString &ruleId)
{
    if (!ListsForThisClient()) {
        // The panel is needed here just to carry the loading overlay; it is closed again before
        // the editor opens, also when the read fails.
        BuildQuickRuleChrome(window);
        try {
            ReadListsUnderOverlay(window, false);
        } catch (...) {
            QuickPanelClosed(window);
            throw;
        }
        ShowQuickRuleLoading(window, false);
        QuickPanelClosed(window);
    }
    TQuickRulePanel &panel = BuildQuickRuleChrome(window);
    const bool deposit = DepositSide(window);
    TAdvEditContext context;
    context.ClientID = ClientRowId();
    context.ClientName = window.WorkingOnClient();
    if (context.ClientName.isEmpty())
        context.ClientName = ClientText("Client_Name");
    context.Side = panel.CurrentLineSide();
    context.BankAccount = window.WorkingOnAccount();
    TDistinctNames accounts;
    accounts.AddAll(ListNames(deposit ? DataModule1->Table_Deposit_Accounts : DataModule1->Table_ChartofAccounts));
    context.Accounts = accounts.Names();
    context.Entities = ListNames(deposit ? DataModule1->Table_Customers : DataModule1->Table_Vendors);
    context.Samples = CollectStatementSamples(*window.Tables().Lines, ClientFlag("General_Journal"), CardStatement(window),
                                              window.WorkingOnAccount());
    bool numeric = false;
    // The id without its minus sign: "-15" opens rule 15. Text that is not a number, such as "-x",
    // gives 0.
    qint64 advId = ruleId.mid(1).toLongLong(&numeric);
    if (!numeric)
        advId = 0;
    // When the editor answers true, the rule check runs, so the lines reflect the rule as it is
    // now.
    if (EditAdvRule(context, advId, TAdvRule()))
        window.B_Check_RulesClick();
}

} // namespace

void EditQuickRule(TfReviewTransactions &window, const QString &ruleId)
{
    if (!LinesReady(window) || !DataModule1)
        return;
    if (ruleId.trimmed().isEmpty()) {
        FillQuickRulePanel(window);
        return;
    }
    // The rule, its tables and the lists read for it are the statement's client's.
    EnsureStatementClient(QStringLiteral("quick rule panel"), ReviewStatementClientTables(window));
    if (ruleId.startsWith(QLatin1Char('-'))) {
        EditAdvancedRule(window, ruleId);
        return;
    }
    TQuickRulePanel &panel = BuildQuickRuleChrome(window);
    const qint64 start = TClock::TickCount();
    TMemTable *table = panel.LineRulesTable();
    const TKeywordRow row = FindKeywordRow(table, ruleId);
    const qint64 foundMs = TClock::TickCount() - start;
    // The id is looked up in the table of the line's side; a rule that is no longer there opens
    // the panel for a new rule instead.
    if (!row.Found) {
        FillQuickRulePanel(window);
        return;
    }
    // Asked before the nested fill, because once the lists are read the answer changes. The nested
    // fill then finds them there and leaves the overlay alone, so it has to be hidden here, on
    // success and on failure.
    const bool readLists = !ListsForThisClient();
    TKeysForWindow typing(window);
    if (readLists)
        ReadListsUnderOverlay(window, true);
    const qint64 fillStart = TClock::TickCount();
    // Both marks are lowered on either way out; left set, the next plain opening would neither
    // repaint nor take the keyboard.
    panel.FQRDeferFocus = true;
    panel.FQRNested = true;
    try {
        FillQuickRulePanel(window);
    } catch (...) {
        panel.FQRDeferFocus = false;
        panel.FQRNested = false;
        if (readLists)
            ShowQuickRuleLoading(window, false);
        throw;
    }
    panel.FQRDeferFocus = false;
    panel.FQRNested = false;
    const qint64 fillMs = TClock::TickCount() - fillStart;

    // Has to come after the nested fill, whose StartNewRule puts the edit mark, the caption, the
    // button text and the keyword at their values for a new rule.
    panel.FQuickRuleEditMode = true;
    panel.FQuickRuleEditID = ruleId;
    panel.Caption = QStringLiteral("Edit quick rule");
    panel.FQRHeader->update();
    panel.B_QuickRule_Save->setText(QStringLiteral("Update rule"));
    WordEdit(panel)->setText(row.Word);
    panel.FQRNewLink->adjustSize();
    panel.FQRNewLink->move(panel.Edit_QuickRule_Word->geometry().right() + 1 - panel.FQRNewLink->width(),
                           panel.L_QuickRule_Word->y());
    panel.FQRNewLink->show();
    panel.FQRNewLink->raise();
    // The rule may have been picked from the others that fit the line, so the hint says whether it
    // is the one the line uses now.
    const bool ownRule = LineField(window, "Rule_ID").trimmed() == ruleId.trimmed();
    panel.L_QuickRule_Hint->setText(ownRule
                                        ? QStringLiteral("This transaction already has a rule, adjust it here and click Update rule.")
                                        : QStringLiteral("Another rule that fits this line. Adjust it here and click Update rule."));
    SelectAdding(panel.Combo_QuickRule_Account, row.Account);
    // Fitted again, as the rule's account may just have been added and be longer than the rest.
    FitAccountList(panel);
    SelectAdding(panel.Combo_QuickRule_VendorCustomer, row.Party);

    const qint64 spellStart = TClock::TickCount();
    // Located a second time because the fill in between may have moved the table. With the row
    // found, the strip works on the rule itself instead of holding pending words; otherwise it
    // stays as StartNewRule left it.
    if (table->Locate(QStringLiteral("ID"), ruleId, loCaseInsensitive)) {
        panel.FQRSpellKey = CurrentRuleKey(*table);
        panel.FQRSpell->BindTo(table);
    }
    const qint64 spellMs = TClock::TickCount() - spellStart;
    if (readLists) {
        ShowQuickRuleLoading(window, false);
        window.show();
        BringBack(window);
    }
    RepaintPanel(panel);
    FocusWord(panel);
    // Marked again with the rule's values, or closing an untouched rule would ask whether to
    // discard it.
    panel.MarkFilled();
    typing.Ready();
    QBDTimeNote(QString::asprintf("QuickRuleEditPanel: ready in %d ms (rule found in %d, panel %d, spellings %d ms%s)",
                                  int(TClock::TickCount() - start), int(foundMs), int(fillMs), int(spellMs),
                                  readLists ? ", lists read first" : ""));
}

void EditLineRule(TfReviewTransactions &window)
{
    // A line without a rule passes an empty id, which EditQuickRule turns into the panel for a new
    // rule.
    if (LinesReady(window))
        EditQuickRule(window, LineField(window, "Rule_ID").trimmed());
}

void QuickRule1Click(TfReviewTransactions &window)
{
    if (!LinesReady(window))
        return;
    if (LineField(window, "Rule_ID").trimmed().isEmpty())
        FillQuickRulePanel(window);
    else
        EditLineRule(window);
}

void Grid_QuickbooksDblClick(TfReviewTransactions &window, int column)
{
    // A double click in the first column does not open the panel.
    if (column == 0 || !LinesReady(window))
        return;
    TMemTable &lines = *window.Tables().Lines;
    // The double click may have started an edit; it is posted so that the key below is that of the
    // stored row.
    if (lines.State() == dsEdit || lines.State() == dsInsert)
        lines.Post();
    const QString key = TReviewModel::LineKey(lines);
    // A line noted as in doubt shows the rules that fit it, so the user can choose, instead of
    // opening one of them.
    if (ReviewRuleState().Notes.Doubt.contains(key))
        ShowLineRuleFits(window);
    else
        QuickRule1Click(window);
    RefreshGridKeepPlace(window.Grid_Quickbooks, &lines);
    window.Grid_Quickbooks->viewport()->repaint();
}

void NewRuleLinkClick(TfReviewTransactions &window)
{
    // Back to the panel's line before the fill, which takes the grid's current line. If that line
    // is gone, the current one is used.
    if (TQuickRulePanel *open = QuickRulePanelOf(window); open && open->isVisible())
        open->GotoPanelLine();
    FillQuickRulePanel(window);
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    if (!panel)
        return;
    panel->L_QuickRule_Hint->setText(QStringLiteral("A new rule for this line. Type its words and pick the account."));
    // Selected as a whole, so the first key replaces the line's description; the fill itself
    // leaves nothing selected.
    if (WordEdit(*panel)->hasFocus())
        WordEdit(*panel)->selectAll();
}

void B_QuickRule_RefreshClick(TfReviewTransactions &window)
{
    // Filled again for the panel's line; when the statement no longer has it, for the current line.
    if (TQuickRulePanel &panel = BuildQuickRuleChrome(window); panel.isVisible())
        panel.GotoPanelLine();
    TKeysForWindow typing(window);
    // Read without asking ListsForThisClient, since the click is meant to fetch accounts changed
    // in QuickBooks since the last read. The fill below resets the keyword and the account, so a
    // caller that wants them kept must save them first, as AddOnlineName does.
    ReadListsUnderOverlay(window, false);
    ShowQuickRuleLoading(window, false);
    window.show();
    BringBack(window);
    FillQuickRulePanel(window);
    typing.Ready();
}

bool OpenEveryMonthRule(TfReviewTransactions &window, const QString &words, const QString &account)
{
    FillQuickRulePanel(window);
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    // The fill returns early without a line or data, leaving no panel or a hidden one; false tells
    // the caller that nothing opened.
    if (!panel || !panel->isVisible())
        return false;
    WordEdit(*panel)->setText(words.trimmed());
    // An account that is not in the list leaves the one chosen from the settings instead of
    // clearing the box.
    if (panel->Combo_QuickRule_Account->findText(account, Qt::MatchFixedString) >= 0)
        SelectName(panel->Combo_QuickRule_Account, account);
    // The proposed words and account become the starting point, so closing the panel untouched
    // does not ask about discarding them.
    panel->MarkFilled();
    return true;
}

void AddQuickRuleItems(TfReviewTransactions &window, QMenu &menu)
{
    QAction *quick = LineMenuAction(menu, QStringLiteral("QuickRule1Click"));
    if (!quick)
        return;
    quick->setVisible(true);
    // Each call adds a connection, so calling this twice for the same menu item would run the
    // click twice.
    QObject::connect(quick, &QAction::triggered, &window, [&window] { QuickRule1Click(window); });
}
