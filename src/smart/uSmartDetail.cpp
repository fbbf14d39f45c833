/*
 * Drives the panel that shows the board's current item and lets the user change its account, type,
 * keyword and customer or vendor. ShowItemDetail copies the item into the controls; the controls'
 * signals come back through DetailEdited, which writes the Fin fields, settles the decision, tells
 * the board and refreshes the panel. FLoadingDetail separates the two directions: while it is set,
 * changes made by the code are not taken for the user's edits. The panel keeps no copy of the item
 * but works on the entry at the board model's FCur, so that index is tested before use.
 * BuildPickEntries has to run before the pick lists have anything to offer.
 */
#include "uSmartDetail.h"

#include "uSmartBoard.h"
#include "uSmartCaptions.h"
#include "uSmartCategorize.h"
#include "uSmartCells.h"
#include "uSmartChecks.h"
#include "uSmartItems.h"
#include "uSmartKit.h"

#include "bridge/uBridgeTable.h"
#include "platform/uMemTable.h"
#include "quickbooks/uAccountTypes.h"
#include "rules/uAdvRulesTable.h"
#include "ui/uBigHint.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uPickBox.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

constexpr int kLeft = 16;
constexpr int kLeftWidth = 560;
constexpr int kRightColumn = 600;
// The left column covers 16 to 576 and the right one 600 to 1160; the positions below are built
// from these.
constexpr int kRightWidth = 560;
constexpr int kBoxHeight = 28;

// The order matters: it is the order on screen, and FillAccountBox selects a type by its index in
// this list. The entries must be spelled as AccountTypeCaption returns them, or the lookup finds
// nothing.
const QStringList &DetailTypes()
{
    static const QStringList types = {QStringLiteral("Expense"),           QStringLiteral("Cost of Goods Sold"),
                                      QStringLiteral("Other Expense"),     QStringLiteral("Income"),
                                      QStringLiteral("Other Income"),      QStringLiteral("Fixed Asset"),
                                      QStringLiteral("Other Current Asset"), QStringLiteral("Other Current Liability"),
                                      QStringLiteral("Long Term Liability"), QStringLiteral("Equity")};
    return types;
}

QLabel *Caps(QWidget *parent, const QString &text)
{
    QLabel *l = SmartLabel(parent, text, 11, true, SmartColors::Secondary);
    return l;
}

QFrame *Card(QWidget *parent)
{
    auto *f = new QFrame(parent);
    // QLabel derives from QFrame, so the first rule would also put a border and a white box around
    // each label in the card; the second rule takes them off again.
    f->setStyleSheet(QStringLiteral("QFrame{background:white;border:1px solid " TAVREL_HEX_PANEL_BORDER ";border-radius:6px;}"
                                    "QLabel{border:0;background:transparent;}"));
    return f;
}

// A smaller rank stands higher in the list, and 9 means no preference. For money in on a bank
// account, Income is 0 and Other Income 1; on a card, and for journal entries, each account gets
// 9. The type is compared as a caption, so an entry without one also gets 9.
int RankOf(const QString &info, QChar side, bool isCard)
{
    if (side == QLatin1Char('J'))
        return 9;
    if (side == QLatin1Char('P')) {
        if (isCard)
            return 9;
        return info == QLatin1String("Income") ? 0 : info == QLatin1String("Other Income") ? 1 : 9;
    }
    if (info == QLatin1String("Expense"))
        return 0;
    if (info == QLatin1String("Cost of Goods Sold"))
        return 1;
    return info == QLatin1String("Other Expense") ? 2 : 9;
}

} // namespace

// Fills ExistWord and ExistEntity from the stored rule with the item's CurRuleID. When the table
// is missing or closed, has no ID field or holds no such rule, the item keeps what it had.
void ReadStoredRule(TSmartItem &item)
{
    const TMemTable *t = RulesTableByName(item.CurTable);
    if (!t || !t->Active())
        return;
    const TField *id = t->FindField(QStringLiteral("ID"));
    const TField *word = t->FindField(QStringLiteral("WORD"));
    // Deposit rules name a customer and the other tables a vendor, in differently named fields. A
    // missing word or party field only skips that one value.
    const bool deposit = item.CurTable.compare(QLatin1String("TV_DEPOSIT_RULES"), Qt::CaseInsensitive) == 0;
    const TField *party = t->FindField(deposit ? QStringLiteral("CUSTOMER_ACCOUNT") : QStringLiteral("VENDOR_ACCOUNT"));
    if (!id)
        return;
    const int n = t->DisplayRowCount();
    for (int r = 0; r < n; ++r) {
        if (t->DisplayValue(r, id->Index()).toLongLong() != item.CurRuleID)
            continue;
        if (word)
            item.ExistWord = t->DisplayValue(r, word->Index()).toString().trimmed();
        if (party)
            item.ExistEntity = t->DisplayValue(r, party->Index()).toString().trimmed();
        return;
    }
}

// Sorts by rank without disturbing the order inside a rank: each entry goes into the group of its
// rank, and the groups are joined from 0 to 9. The ten groups match the highest value RankOf
// returns, so a new rank above 9 needs a larger array.
QList<TPickEntry> RankAccountEntries(const QList<TPickEntry> &entries, QChar side, bool isCard, const QString &leftOut)
{
    std::array<QList<TPickEntry>, 10> groups;
    for (TPickEntry e : entries) {
        // The caller puts this account at the top itself, so leaving it out here keeps it from
        // being listed twice.
        if (!leftOut.isEmpty() && SameTrimmedText(e.Name, leftOut))
            continue;
        e.Rank = RankOf(e.Info, side, isCard);
        groups[e.Rank].append(e);
    }
    QList<TPickEntry> out;
    for (const auto &g : groups)
        out += g;
    return out;
}

// The board is held by reference, so it has to outlive the panel.
TSmartDetailPanel::TSmartDetailPanel(TSmartBoard &board, QWidget *parent) : QWidget(parent), FBoard(board)
{
    setObjectName(QStringLiteral("SmartDetail"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, SmartColors::Panel);
    setPalette(pal);
    BuildControls();
}

// Creates the controls once; later calls only fill, show and hide them. The left column and the
// compare cards get their final place here, while the rest of the right column is placed by
// LayOutRight, since its rows depend on the item.
void TSmartDetailPanel::BuildControls()
{
    FDTitle = SmartLabel(this, QString(), 18, true, SmartBoardColors::Text);
    FDTitle->setGeometry(kLeft, 8, kLeftWidth, 26);
    FDSub = SmartLabel(this, QString(), 12, false, SmartColors::Secondary);
    FDSub->setGeometry(kLeft, 34, kLeftWidth, 18);
    FDRows = new QTableWidget(this);
    FDRows->setObjectName(QStringLiteral("SmartDetailRows"));
    FDRows->setColumnCount(3);
    FDRows->horizontalHeader()->hide();
    FDRows->verticalHeader()->hide();
    FDRows->verticalHeader()->setDefaultSectionSize(22);
    FDRows->setShowGrid(false);
    FDRows->setSelectionMode(QAbstractItemView::NoSelection);
    FDRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FDRows->setFocusPolicy(Qt::NoFocus);
    FDRows->setFont(UiFont(12));
    FDRows->setGeometry(kLeft, 56, kLeftWidth, 92);
    FDRows->setColumnWidth(0, 86);
    // The middle column gets 560 - 86 - 110 - 20 = 344 pixels, so the three columns use 540 and
    // leave 20 for the frame and a scroll bar.
    FDRows->setColumnWidth(1, kLeftWidth - 86 - 110 - 20);
    FDRows->setColumnWidth(2, 110);
    FDWhyLbl = Caps(this, QStringLiteral("WHY"));
    FDWhyLbl->setGeometry(kLeft, 154, 200, 16);
    FDWhy = SmartLabel(this, QString(), 12, false, SmartBoardColors::Text, true);
    FDWhy->setGeometry(kLeft, 170, kLeftWidth, 72);
    FDWhy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AttachBigHint(FDWhy);

    FDAccLbl = Caps(this, QStringLiteral("POST TO THIS ACCOUNT"));
    FDAcc = new TPickBox(this);
    FDAcc->setObjectName(QStringLiteral("SmartAccount"));
    FDAcc->SetTextHint(QStringLiteral("Pick an account"));
    FDAcc->SetAllowNew(true);
    FDAcc->SetNewFormat(QStringLiteral("+ Create \"%s\" as a new account"));
    FDAcc->SetNewTag(QStringLiteral("new"));
    FDAcc->SetInfoInBox(true);
    connect(FDAcc, &TPickBox::Picked, this, [this] { DetailEdited(TEdit::Account); });
    FDTypeLbl = Caps(this, QStringLiteral("NEW ACCOUNT, TYPE"));
    FDType = new TChoiceBox(this);
    FDType->setObjectName(QStringLiteral("SmartType"));
    FDType->SetItems(DetailTypes());
    connect(FDType, &TChoiceBox::Changed, this, [this] { DetailEdited(TEdit::Type); });
    FAltTxt = SmartLabel(this, QString(), 12, false, SmartBoardColors::Text);
    AttachBigHint(FAltTxt);
    FAltLink = SmartLink(this, QString(), [this] { UseAlternativeClick(); });
    // The number tells SuggestionLinkClick which value to restore: 0 the account, 1 the keyword,
    // anything else the customer or vendor.
    FAccSug = SmartLink(this, QString(), [this] { SuggestionLinkClick(0); });
    FKwSug = SmartLink(this, QString(), [this] { SuggestionLinkClick(1); });
    FEntSug = SmartLink(this, QString(), [this] { SuggestionLinkClick(2); });
    for (QLabel *link : {FAccSug, FKwSug, FEntSug}) {
        link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AttachBigHint(link);
    }
    FDKwLbl = Caps(this, QStringLiteral("RULE KEYWORD"));
    FDKw = new QLineEdit(this);
    FDKw->setObjectName(QStringLiteral("SmartKeyword"));
    FDKw->setPlaceholderText(QStringLiteral("Words only this payee has"));
    FDKw->setFont(UiFont(13));
    // textChanged also fires when the code calls setText, unlike textEdited; DetailEdited relies
    // on FLoadingDetail to ignore those calls.
    connect(FDKw, &QLineEdit::textChanged, this, [this] { DetailEdited(TEdit::Keyword); });
    FDEntLbl = Caps(this, QStringLiteral("VENDOR"));
    FDEnt = new TPickBox(this);
    FDEnt->setObjectName(QStringLiteral("SmartParty"));
    FDEnt->SetAllowNew(true);
    FDEnt->SetNoneIsChoice(true);
    FDEnt->SetNewTag(QStringLiteral("new"));
    connect(FDEnt, &TPickBox::Picked, this, [this] { DetailEdited(TEdit::Party); });
    FDWarn = SmartLabel(this, QString(), 12, false, SmartBoardColors::Text, true);
    FDWarn->setObjectName(QStringLiteral("SmartAdvice"));
    AttachBigHint(FDWarn);
    // FCur is read at the click, not when the button is made, so the button acts on the item shown
    // at that moment. The focus then goes to the grid, where the keys named below work.
    FBAccept = SmartButton(this, QStringLiteral("Create this rule"), true, [this] {
        FBoard.SetItemTick(FBoard.M.FCur, true);
        FBoard.FGrid->setFocus();
    });
    FBSkip = SmartButton(this, QStringLiteral("Don't create this rule"), false, [this] {
        FBoard.SetItemTick(FBoard.M.FCur, false);
        FBoard.FGrid->setFocus();
    });
    FDState = SmartLabel(this, QString(), 13, true, SmartBoardColors::Green);
    FKeysLbl = SmartLabel(this, QStringLiteral("Keys on the list: Space ticks or unticks  ·  Ctrl+A ticks all, Ctrl+E none  ·  "
                                               "arrows move"),
                          11, false, SmartColors::Secondary);
    FKeysLbl->setGeometry(kLeft, 228, kLeftWidth, 16);
    // Replaces the height of 72 given above: the text now ends at 226, just over the line about
    // the keys at 228.
    FDWhy->setGeometry(kLeft, 170, kLeftWidth, 56);

    FCmpNow = Card(this);
    FCmpNow->setGeometry(kRightColumn, 8, 250, 92);
    SmartLabel(FCmpNow, QStringLiteral("YOUR RULE NOW"), 11, true, SmartColors::Secondary)->setGeometry(10, 6, 230, 16);
    FCmpNowAcc = SmartLabel(FCmpNow, QString(), 14, true, SmartBoardColors::Text);
    FCmpNowAcc->setGeometry(10, 24, 230, 22);
    FCmpNowSub = SmartLabel(FCmpNow, QString(), 12, false, SmartColors::Secondary);
    FCmpNowSub->setGeometry(10, 48, 230, 18);
    FCmpNowSub2 = SmartLabel(FCmpNow, QString(), 12, false, SmartColors::Secondary);
    FCmpNowSub2->setGeometry(10, 66, 230, 18);
    FCmpSign = SmartLabel(this, QStringLiteral("→"), 20, true, SmartBoardColors::Grey);
    FCmpSign->setAlignment(Qt::AlignCenter);
    FCmpSign->setGeometry(kRightColumn + 252, 36, 40, 30);
    FCmpSug = Card(this);
    // The two cards and the sign fill the right column: 600 to 850, 852 to 892, and 894 to 1160.
    FCmpSug->setGeometry(kRightColumn + 294, 8, 266, 92);
    FCmpSugCap = SmartLabel(FCmpSug, QString(), 11, true, SmartColors::Secondary);
    FCmpSugCap->setGeometry(10, 6, 246, 16);
    FCmpSugAcc = SmartLabel(FCmpSug, QString(), 14, true, SmartBoardColors::Text);
    FCmpSugAcc->setGeometry(10, 24, 246, 22);
    FCmpSugSub = SmartLabel(FCmpSug, QString(), 12, false, SmartColors::Secondary);
    FCmpSugSub->setGeometry(10, 48, 246, 18);
    FCmpSugSub2 = SmartLabel(FCmpSug, QString(), 12, false, SmartColors::Secondary);
    FCmpSugSub2->setGeometry(10, 66, 246, 18);
}

// Copies the chart and the names from the window into the lists the boxes offer. The lists do not
// follow later changes there, so this has to be called again when the chart or the names change.
void TSmartDetailPanel::BuildPickEntries()
{
    const TfSmart &w = FBoard.Window();
    FAccEntries.clear();
    FVendEntries.clear();
    FCustEntries.clear();
    // Without a chart only the bare names are known. These entries carry no type, so RankOf gives
    // them all 9 and they keep the order they came in.
    if (w.FChart.isEmpty()) {
        for (const QString &name : w.FChartNames)
            FAccEntries.append({name, QString(), QString(), false, false, 0});
    } else {
        // Inactive accounts are not offered.
        for (const TChartAcct &a : w.FChart)
            if (a.Active)
                FAccEntries.append({a.Name, AccountTypeCaption(a.AType), QString(), false, false, 0});
    }
    for (const TClientName &n : w.FNames) {
        // Only C goes to the customer list. Everything else is offered as a vendor, with E
        // captioned as an employee.
        if (n.Kind == QLatin1Char('C'))
            FCustEntries.append({n.Name, QStringLiteral("customer"), QString(), false, false, 0});
        else
            FVendEntries.append({n.Name, n.Kind == QLatin1Char('E') ? QStringLiteral("employee") : QStringLiteral("vendor"),
                                 QString(), false, false, 0});
    }
}

// Any side other than J and P reads as money going out.
QString TSmartDetailPanel::SideWord(QChar side) const
{
    const bool card = FBoard.M.Items.IsCard;
    if (side == QLatin1Char('J'))
        return QStringLiteral("journal entry");
    if (side == QLatin1Char('P'))
        return card ? QStringLiteral("payment or refund") : QStringLiteral("money in");
    return card ? QStringLiteral("charge") : QStringLiteral("money out");
}

// Rebuilds the whole panel from the current item. The order counts: first all children are shown
// or hidden together, then the parts this item does not need are hidden, then the texts are
// filled, and the layout comes last because it depends on what is visible and how wide the link
// is.
void TSmartDetailPanel::ShowItemDetail()
{
    // Setting values below fires the same signals as typing. Without the flag, each would come
    // back through DetailEdited and write half-loaded values into the item. Both ways out of the
    // method must clear it.
    FLoadingDetail = true;
    TSmartBoardModel &m = FBoard.M;
    const bool has = m.FCur >= 0 && m.FCur < m.Items.Items.size();
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setVisible(has);
    // The title and subtitle stay visible without an item, to carry the "Nothing here" text.
    FDTitle->show();
    FDSub->show();
    FDRows->setRowCount(0);
    // Hidden for each item; the Fill and Show methods below bring back just the ones that apply.
    for (QLabel *l : {FAltTxt, FAltLink, FAccSug, FKwSug, FEntSug})
        l->hide();
    if (!has) {
        FDTitle->setText(QStringLiteral("Nothing here"));
        FDSub->setText(QStringLiteral("Pick another filter, or All."));
        FDWhy->clear();
        FDWarn->clear();
        FDState->clear();
        FDAcc->SetValue(QString(), false);
        FDAcc->setEnabled(false);
        FDEnt->SetValue(QString(), false);
        FDEnt->setEnabled(false);
        FDKw->clear();
        FBAccept->setEnabled(false);
        FBSkip->hide();
        FLoadingDetail = false;
        return;
    }
    TSmartItem &it = m.Items.Items[m.FCur];
    const bool keywordRule = m.Items.HasKeywordRule(it);
    // An item with a keyword rule shows the compare cards in place of the keyword and party boxes,
    // because its rule already has both and only the account is in question.
    for (QWidget *w : std::initializer_list<QWidget *>{FCmpNow, FCmpSug, FCmpSign})
        w->setVisible(keywordRule);
    for (QWidget *w : std::initializer_list<QWidget *>{FDKwLbl, FDKw, FDEntLbl, FDEnt})
        w->setVisible(!keywordRule);

    FDTitle->setText(it.Caption);
    QString sub = QStringLiteral("%1 %2  ·  %3  ·  %4")
                      .arg(it.NRows)
                      .arg(SmartPlural(it.NRows, "transaction", "transactions"), FormatSignedMoney(it.TotalAbs), SideWord(it.Side));
    // The source and confidence are named only when there is a suggestion they could belong to.
    if (!it.Account.isEmpty() || !it.NewName.isEmpty() || it.HasSplit) {
        sub += QStringLiteral("  ·  from %1, %2 confidence")
                   .arg(SourceCaptionInText(it.Source), ConfidenceCaption(it.Confidence).toLower());
        if (it.AltState == QLatin1Char('A'))
            sub += QStringLiteral(", AI agrees");
    }
    FDSub->setText(sub);
    FillItemLines(it);

    QString why = it.Reason;
    // The subtitle and the green line already say that the AI agrees, so these sentences are cut
    // from the reason.
    if (it.AltState == QLatin1Char('A')) {
        for (const QString &drop : {QStringLiteral("AI suggests the same account."), QStringLiteral("AI agrees.")}) {
            const qsizetype at = why.indexOf(drop);
            if (at >= 0)
                why.remove(at, drop.size());
        }
        why = why.trimmed();
    }
    const bool check = m.Items.IsCheckRuleItem(it);
    // Since CurAccount must be filled, the long condition comes down to this: a rule posts these
    // lines now, but it is not this payee's own keyword rule, and the item is not a rule to check.
    // A new rule then stands beside the old one, which the added sentence explains.
    if (!check && !(keywordRule && !it.CurAccount.isEmpty()) && !it.CurAccount.isEmpty() && it.CurRuleID != 0) {
        // The part before the bar names the rule: "ACME | STORE" gives "your rule ACME". Without a
        // bar, or with nothing before it, the general wording is used.
        const qsizetype bar = it.GroupKey.indexOf(QLatin1String(" | "));
        why += QStringLiteral(" A new rule for this payee takes these lines; ") +
               (bar >= 1 ? QStringLiteral("your rule ") + it.GroupKey.left(bar) : QStringLiteral("your existing rule")) +
               QStringLiteral(" stays as it is for its other payees.");
    }
    if (it.HasSplit)
        why += QStringLiteral(" The amounts fall in two groups: over ") + FormatSignedMoney(it.SplitV) + QStringLiteral(" to ") +
               m.Items.AccountWithType(it.SplitThen) + QStringLiteral(", the rest to ") +
               m.Items.AccountWithType(it.SplitElse) + QStringLiteral(" (an advanced rule).");
    FDWhy->setText(why.trimmed());
    FDWhy->setToolTip(HintLineBreaks(why));

    FillAccountBox(it);
    FillAltLine(it);
    FillPartyBox(it);
    if (keywordRule) {
        // Has to run before the box and the cards are filled, as both show ExistWord and
        // ExistEntity.
        m.Items.ReadExistingRule(it);
        FDKw->setText(it.ExistWord);
        // The stored keyword and name are shown but not editable here; LayOutRight also leaves
        // their boxes without a place in this mode.
        FDKw->setEnabled(false);
        FDEnt->SetValue(it.ExistEntity, false);
        FDEnt->setEnabled(false);
        FillCompareCards(it);
    } else {
        FDKw->setText(it.FinKeyword);
        FDKw->setEnabled(true);
        FDEnt->SetValue(it.FinEntity, it.FinEntityNew);
        FDEnt->setEnabled(true);
        ShowSuggestionLinks(it);
    }
    // isVisibleTo asks whether the line would show once the panel does. isVisible would be false
    // while the panel itself is hidden, and the line would then get no room.
    LayOutRight(keywordRule, it.FinIsNew, FAltTxt->isVisibleTo(this));
    ShowItemAdvice(it);
    ShowDetailButtons(it);
    FLoadingDetail = false;
}

// Lists the item's own statement lines. Without row indexes the stored samples stand in, with no
// date or amount; if there are none either, one blank row keeps the table from being empty.
void TSmartDetailPanel::FillItemLines(const TSmartItem &it)
{
    const QList<TSmartRow> &rows = FBoard.M.Items.Rows();
    auto add = [this](const QString &date, const QString &desc, const QString &amount, bool negative) {
        const int r = FDRows->rowCount();
        FDRows->insertRow(r);
        auto *d = new QTableWidgetItem(date);
        d->setForeground(SmartBoardColors::Grey);
        auto *t = new QTableWidgetItem(desc);
        t->setForeground(SmartBoardColors::Text);
        auto *a = new QTableWidgetItem(amount);
        a->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        a->setForeground(negative ? CardColors::Negative : SmartBoardColors::Green);
        FDRows->setItem(r, 0, d);
        FDRows->setItem(r, 1, t);
        FDRows->setItem(r, 2, a);
    };
    for (int r : it.RowIdx) {
        const TSmartRow &row = rows[r];
        // Turns "2024-03-15" into "03/15/2024" by position. A text shorter than ten characters is
        // shown unchanged.
        const QString date = row.Date.size() >= 10 ? row.Date.mid(5, 2) + QLatin1Char('/') + row.Date.mid(8, 2) +
                                                         QLatin1Char('/') + row.Date.left(4)
                                                   : row.Date;
        const Currency amount = row.Amount;
        add(date, row.Desc, FormatSignedMoney(amount), amount < Currency());
    }
    if (it.RowIdx.empty())
        for (const QString &sample : it.Samples)
            add(QString(), sample, QString(), false);
    if (FDRows->rowCount() == 0)
        add(QString(), QString(), QString(), false);
}

// Fills the account list with the suggestion on top and the chart below it, ranked for the item's
// side, then shows the final account, which may differ from the suggestion.
void TSmartDetailPanel::FillAccountBox(const TSmartItem &it)
{
    const TSmartItems &items = FBoard.M.Items;
    const QString suggestion = SuggestedAccountName(it);
    QList<TPickEntry> entries;
    QString leftOut = suggestion;
    if (!suggestion.isEmpty() && !it.HasSplit) {
        const QString type = it.NewName.isEmpty() ? items.ChartTypeOf(suggestion) : QStringLiteral("new account");
        entries.append({suggestion, type, QStringLiteral("suggested"), !it.NewName.isEmpty(), false, 0});
    } else if (suggestion.isEmpty() && !it.HasSplit && it.AltState == QLatin1Char('D') && !it.UsingAlt) {
        // Reached only when there is no main suggestion: the AI's differing answer then takes the
        // top place. A new account under a parent is written "Parent:Name", as in the chart.
        const bool fresh = !it.AltNewName.isEmpty();
        const QString alt = fresh ? (it.AltNewParent.isEmpty() ? QString() : it.AltNewParent + QLatin1Char(':')) + it.AltNewName
                                  : it.AltAccount;
        if (!alt.isEmpty()) {
            entries.append({alt, fresh ? QStringLiteral("new account") : items.ChartTypeOf(alt), QStringLiteral("AI suggests"),
                            fresh, false, 0});
            leftOut = alt;
        }
    }
    entries += RankAccountEntries(FAccEntries, it.Side, items.IsCard, leftOut);
    FDAcc->SetItems(entries);
    // Two accounts do not fit a box that holds one, so a split is shown as text and cannot be
    // edited here.
    if (it.HasSplit) {
        FDAcc->SetValue(items.AccountWithType(it.SplitThen) + QStringLiteral(" or ") + items.AccountWithType(it.SplitElse), true);
        FDAcc->setEnabled(false);
    } else {
        FDAcc->SetValue(it.FinAccount, it.FinIsNew);
        FDAcc->setEnabled(true);
    }
    FDTypeLbl->setVisible(it.FinIsNew);
    FDType->setVisible(it.FinIsNew);
    // The type is looked up by its caption: "Income" gives index 3. A caption missing from the
    // list gives -1.
    if (it.FinIsNew)
        FDType->SetItemIndex(int(DetailTypes().indexOf(AccountTypeCaption(it.FinType))));
}

// Shows the second opinion: for D the other answer with a link to use it, for A a green line of
// agreement. In other states nothing is done, and the line stays hidden as ShowItemDetail left it.
void TSmartDetailPanel::FillAltLine(const TSmartItem &it)
{
    const TSmartItems &items = FBoard.M.Items;
    if (it.AltState == QLatin1Char('D')) {
        const QString alt = !it.AltNewName.isEmpty()
                                ? QStringLiteral("a new account, ") +
                                      (it.AltNewParent.isEmpty() ? QString() : it.AltNewParent + QLatin1Char(':')) + it.AltNewName
                                : it.AltAccount;
        QString line;
        if (!alt.isEmpty()) {
            const QString type = !it.AltNewName.isEmpty() ? AccountTypeCaption(it.AltNewType) : items.ChartTypeOf(it.AltAccount);
            line = (it.UsingAlt ? SourceCaption(it.AltSource) : QStringLiteral("AI suggests")) + QStringLiteral(": ") + alt +
                   QStringLiteral(" (") + (type.isEmpty() ? QString() : type + QStringLiteral(", ")) +
                   ConfidenceCaption(it.AltConf).toLower() + QStringLiteral(" confidence)");
        } else {
            line = SourceCaption(it.AltSource) + QStringLiteral(": not sure");
        }
        // Once the alternative is in use, the text and the link name the source it was swapped
        // with instead of the AI.
        FAltLink->setText(it.UsingAlt ? QStringLiteral("Use ") + SourceCaption(it.AltSource).toLower()
                                      : QStringLiteral("Use AI's suggestion"));
        // The link must have its final size first: both the room for the text here and the
        // positions in LayOutRight are worked out from its width.
        FAltLink->adjustSize();
        // With a link 120 wide the text is cut to 410 pixels, and LayOutRight gives the label 414,
        // so the shortened text fits.
        const int room = 542 - FAltLink->width() - 12;
        FAltTxt->setText(QFontMetrics(FAltTxt->font()).elidedText(line, Qt::ElideRight, room));
        FAltTxt->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_TEXT ";"));
        FAltTxt->setToolTip(it.AltReason);
        FAltTxt->show();
        FAltLink->show();
        return;
    }
    if (it.AltState == QLatin1Char('A')) {
        QString line = QStringLiteral("✔  AI suggests the same account.");
        // Beside the compare cards "the same account" could be read as the rule's account, so the
        // suggested one is named.
        if (items.HasKeywordRule(it) && !SuggestedAccountName(it).isEmpty())
            line = QStringLiteral("✔  AI also suggests ") + SuggestedAccountName(it) + QLatin1Char('.');
        FAltTxt->setText(line);
        FAltTxt->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SUCCESS ";"));
        FAltTxt->setToolTip(it.AltReason);
        FAltTxt->show();
    }
}

// Sets the wording and the list by side. A suggested name that QuickBooks knows goes on top in its
// known spelling and is dropped from the rest. An unknown one is offered as new, unless it is
// already the final name; then the box shows it and only the plain list follows.
void TSmartDetailPanel::FillPartyBox(const TSmartItem &it)
{
    const bool customer = PartyKind(it.Side) == QLatin1Char('C');
    FDEntLbl->setText(customer ? QStringLiteral("CUSTOMER") : QStringLiteral("VENDOR"));
    FDEnt->SetNoneText(customer ? QStringLiteral("No customer") : QStringLiteral("No vendor"));
    FDEnt->SetTextHint(customer ? QStringLiteral("No customer") : QStringLiteral("No vendor"));
    FDEnt->SetNewFormat(customer ? QStringLiteral("+ Add \"%s\" as a new customer") : QStringLiteral("+ Add \"%s\" as a new vendor"));
    const QList<TPickEntry> &base = customer ? FCustEntries : FVendEntries;
    QList<TPickEntry> entries;
    const QString known = FBoard.M.Items.NameSpelling(it.Entity);
    if (!it.Entity.trimmed().isEmpty() && !known.isEmpty()) {
        entries.append({known, QString(), QStringLiteral("suggested"), false, false, 0});
        for (const TPickEntry &e : base)
            if (!SameTrimmedText(e.Name, known))
                entries.append(e);
    } else if (!it.Entity.trimmed().isEmpty() && !SameTrimmedText(it.Entity, it.FinEntity)) {
        entries.append({it.Entity.trimmed(), QString(), QStringLiteral("suggested, new"), true, false, 0});
        entries += base;
    } else {
        entries = base;
    }
    FDEnt->SetItems(entries);
}

// Fills the rule's card and the suggestion's card side by side. It expects ExistWord and
// ExistEntity to have been read already.
void TSmartDetailPanel::FillCompareCards(const TSmartItem &it)
{
    const TSmartItems &items = FBoard.M.Items;
    FCmpNowAcc->setText(it.CurAccount);
    FCmpNowAcc->setToolTip(items.AccountWithType(it.CurAccount));
    FCmpNowSub->setText(items.ChartTypeOf(it.CurAccount));
    QString sub2;
    if (!it.ExistWord.isEmpty())
        sub2 = QStringLiteral("Keyword ") + it.ExistWord;
    if (!it.ExistEntity.isEmpty())
        sub2 += (sub2.isEmpty() ? QString() : QStringLiteral("  ·  ")) + it.ExistEntity;
    FCmpNowSub2->setText(sub2);
    FCmpSugCap->setText(SourceCaption(it.Source).toUpper() + QStringLiteral(" SUGGESTS"));
    FCmpSugSub2->setText(ConfidenceCaption(it.Confidence) + QStringLiteral(" confidence"));
    // The labels are reused from item to item, so colours, border and sign go back to their
    // defaults before the state changes them; otherwise the green of one item would stay on the
    // next.
    FCmpSugAcc->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_TEXT ";"));
    FCmpSug->setStyleSheet(QStringLiteral("QFrame{background:white;border:1px solid " TAVREL_HEX_PANEL_BORDER ";border-radius:6px;}"
                                          "QLabel{border:0;background:transparent;}"));
    FCmpSign->setText(QStringLiteral("→"));
    FCmpSign->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY ";"));
    const QChar state = items.CompareState(it);
    // N means there is nothing to set against the rule, either because the rule itself should be
    // looked at or because no account was found. The confidence and the sign are cleared, as they
    // would describe nothing.
    if (state == QLatin1Char('N')) {
        FCmpSugCap->setText(QStringLiteral("SUGGESTED"));
        if (items.IsCheckRuleItem(it)) {
            FCmpSugAcc->setText(QStringLiteral("⚠  Check this rule"));
            FCmpSugAcc->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_WARNING ";"));
            FCmpSugSub->setText(QStringLiteral("Why is below. Pick an account to change it"));
        } else {
            FCmpSugAcc->setText(QStringLiteral("Not sure"));
            FCmpSugAcc->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY ";"));
            FCmpSugSub->setText(QStringLiteral("Tavrel could not place this payee"));
        }
        FCmpSugSub2->clear();
        FCmpSign->clear();
    } else if (state == QLatin1Char('S')) {
        FCmpSugAcc->setText(QStringLiteral("✔  Same as your rule"));
        FCmpSugAcc->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SUCCESS ";"));
        FCmpSugSub->setText(items.AccountWithType(it.CurAccount));
        FCmpSug->setStyleSheet(QStringLiteral("QFrame{background:white;border:1px solid " TAVREL_HEX_SUGGESTION_BORDER ";border-radius:6px;}"
                                              "QLabel{border:0;background:transparent;}"));
        FCmpSign->setText(QStringLiteral("="));
        FCmpSign->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SUCCESS ";"));
    } else if (it.HasSplit) {
        FCmpSugAcc->setText(it.SplitThen + QStringLiteral(" or ") + it.SplitElse);
        FCmpSugSub->setText(QStringLiteral("Over ") + FormatSignedMoney(it.SplitV) + QStringLiteral(" to ") + it.SplitThen);
    } else if (!it.NewName.isEmpty()) {
        FCmpSugAcc->setText(SuggestedAccountName(it));
        FCmpSugSub->setText(QStringLiteral("New account, ") + AccountTypeCaption(it.NewType));
    } else {
        FCmpSugAcc->setText(it.Account);
        FCmpSugSub->setText(items.ChartTypeOf(it.Account));
    }
    // Runs last so that the hints carry the final texts, which may be too long for the card. The
    // rule's account is not in the list, since its hint already adds the type.
    for (QLabel *l : {FCmpSugCap, FCmpSugAcc, FCmpSugSub, FCmpSugSub2, FCmpNowSub, FCmpNowSub2})
        l->setToolTip(l->text());
}

// Offers a way back to each suggested value the user has changed. A link appears only when the
// suggestion differs from the final value; ShowItemDetail has hidden all three beforehand, so
// nothing needs hiding here.
void TSmartDetailPanel::ShowSuggestionLinks(const TSmartItem &it)
{
    const TSmartItems &items = FBoard.M.Items;
    auto set = [](QLabel *link, const QString &text) {
        link->setText(text);
        link->setToolTip(QStringLiteral("Click to use \"") + text + QStringLiteral("\" again"));
        link->show();
    };
    const QString suggestion = SuggestedAccountName(it);
    if (!it.HasSplit && !suggestion.isEmpty() && !SameTrimmedText(suggestion, it.FinAccount)) {
        const QString type = it.NewName.isEmpty() ? items.ChartTypeOf(suggestion) : AccountTypeCaption(it.NewType);
        set(FAccSug, QStringLiteral("Suggested: ") + suggestion + (type.isEmpty() ? QString() : QStringLiteral(" (") + type + QLatin1Char(')')));
    }
    if (!it.Keyword.isEmpty() && !SameTrimmedText(it.Keyword, it.FinKeyword))
        set(FKwSug, it.Keyword);
    if (!it.Entity.isEmpty() && !SameTrimmedText(it.Entity, it.FinEntity))
        set(FEntSug, it.Entity);
}

// Stacks the right column from the top, with y as the next free line. A new rule without a second
// opinion puts the advice at 112 and the buttons at 150; in compare mode, which starts at 108
// below the cards, with a second opinion they are at 182 and 220.
void TSmartDetailPanel::LayOutRight(bool compare, bool typeShown, bool altShown)
{
    int y = compare ? 108 : 8;
    FDAccLbl->setGeometry(kRightColumn, y, 300, 16);
    FAccSug->setGeometry(kRightColumn + 200, y, kRightWidth - 200, 16);
    y += 18;
    // With the type shown, the account box shrinks to 364: it ends at 964, the type starts at 976
    // and ends at 1160, in line with the column.
    const int accWidth = typeShown ? kRightWidth - 196 : kRightWidth;
    FDAcc->setGeometry(kRightColumn, y, accWidth, kBoxHeight);
    FDTypeLbl->setGeometry(kRightColumn + accWidth + 12, y - 18, 184, 16);
    FDType->setGeometry(kRightColumn + accWidth + 12, y, 184, kBoxHeight);
    y += kBoxHeight + 6;
    if (altShown) {
        FAltTxt->setGeometry(kRightColumn, y, 542 - FAltLink->width() - 8, 18);
        FAltLink->move(kRightColumn + 542 - FAltLink->width(), y);
        y += 22;
    }
    if (!compare) {
        FDKwLbl->setGeometry(kRightColumn, y, 200, 16);
        FKwSug->setGeometry(kRightColumn + 140, y, 130, 16);
        FDEntLbl->setGeometry(kRightColumn + 284, y, 200, 16);
        FEntSug->setGeometry(kRightColumn + 284 + 100, y, kRightWidth - 384, 16);
        y += 18;
        FDKw->setGeometry(kRightColumn, y, 270, kBoxHeight);
        FDEnt->setGeometry(kRightColumn + 284, y, kRightWidth - 284, kBoxHeight);
        y += kBoxHeight + 6;
    }
    FDWarn->setGeometry(kRightColumn, y, kRightWidth, 34);
    y += 38;
    // Both buttons get the same place, because ShowDetailButtons never leaves the two visible
    // together.
    FBAccept->setGeometry(kRightColumn, y, 190, 34);
    FBSkip->setGeometry(kRightColumn, y, 190, 34);
    FDState->setGeometry(kRightColumn + 204, y + 6, kRightWidth - 204, 22);
}

// Amber text also gets a hint with line breaks; plain information gets none, and an old hint is
// cleared.
void TSmartDetailPanel::ShowItemAdvice(const TSmartItem &it)
{
    const TItemAdvice advice = ItemAdvice(FBoard.M.Items, it);
    FDWarn->setText(advice.Text);
    FDWarn->setStyleSheet(advice.Warning ? QStringLiteral("color:" TAVREL_HEX_CAUTION ";") : QStringLiteral("color:" TAVREL_HEX_TEXT ";"));
    FDWarn->setToolTip(advice.Warning && !advice.Text.isEmpty() ? HintLineBreaks(advice.Text) : QString());
}

// Chooses the button and the state text from the item's tick and problem. A ticked item shows the
// button that takes the tick away, an unticked one the button that sets it, enabled only without a
// problem.
void TSmartDetailPanel::ShowDetailButtons(const TSmartItem &it)
{
    const TSmartItems &items = FBoard.M.Items;
    const bool keywordRule = items.HasKeywordRule(it);
    FBAccept->setText(keywordRule ? QStringLiteral("Change this rule") : QStringLiteral("Create this rule"));
    FBSkip->setText(keywordRule ? QStringLiteral("Keep the rule as it is") : QStringLiteral("Don't create this rule"));
    FBAccept->setAccessibleName(FBAccept->text());
    FBSkip->setAccessibleName(FBSkip->text());
    // Nothing differs from the rule, so the button stays in sight but disabled. Without an account
    // there was nothing to compare in the first place.
    if (items.SameAsRule(it) && !it.Ticked()) {
        FBAccept->show();
        FBAccept->setEnabled(false);
        FBSkip->hide();
        const bool set = !it.FinAccount.isEmpty();
        FDState->setText(set ? QStringLiteral("✔  Nothing to change") : QStringLiteral("Nothing to compare"));
        FDState->setStyleSheet(set ? QStringLiteral("color:" TAVREL_HEX_SUCCESS ";font-weight:bold;") : QStringLiteral("color:" TAVREL_HEX_SECONDARY ";font-weight:normal;"));
        return;
    }
    const bool can = ItemProblem(items, it).isEmpty();
    FBAccept->setEnabled(can);
    FBAccept->setVisible(!it.Ticked());
    FBSkip->setVisible(it.Ticked());
    if (it.Ticked()) {
        FDState->setText(QStringLiteral("✔  ") + (keywordRule ? QStringLiteral("Will change the rule") : QStringLiteral("Will create a rule")));
        FDState->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SUCCESS ";font-weight:bold;"));
    } else if (can) {
        FDState->setText(keywordRule ? QStringLiteral("Won't change the rule") : QStringLiteral("Won't create a rule"));
        FDState->setStyleSheet(QStringLiteral("color:" TAVREL_HEX_SECONDARY ";font-weight:normal;"));
    } else {
        FDState->clear();
    }
}

// Takes the user to what most likely blocks the tick: an empty account opens its list, otherwise
// the keyword gets the focus. With an existing keyword rule that box is disabled and the focus
// stays where it is.
void TSmartDetailPanel::FocusFirstProblem()
{
    const TSmartBoardModel &m = FBoard.M;
    if (m.FCur < 0)
        return;
    const TSmartItem &it = m.Items.Items[m.FCur];
    if (it.FinAccount.trimmed().isEmpty() && FDAcc->isEnabled()) {
        FDAcc->setFocus();
        FDAcc->DropDown();
        return;
    }
    if (FDKw->isEnabled() && FDKw->isVisibleTo(this))
        FDKw->setFocus();
}

// Settles the decision after an edit. Going back to the rule's own account clears it; an item
// accepted as suggested (A) becomes changed (C); an unticked item is ticked as soon as it has no
// problem, with A or C depending on whether it still equals the suggestion.
void TSmartDetailPanel::DecisionAfterEdit(TSmartItem &it)
{
    TSmartItems &items = FBoard.M.Items;
    const int index = FBoard.M.FCur;
    if (items.SameAsRule(it)) {
        it.Decision = QChar();
    } else if (it.Decision == QLatin1Char('A')) {
        it.Decision = QLatin1Char('C');
    } else if (!it.Ticked()) {
        // A new account needs a type that can be created, so an unsuitable one is replaced by the
        // side's default before the item can be ticked.
        if (it.FinIsNew && !IsCreatableAccountType(it.FinType))
            it.FinType = DefaultNewAccountType(it.Side);
        if (ItemProblem(items, it).isEmpty())
            it.Decision = items.ItemEdited(it) ? QLatin1Char('C') : QLatin1Char('A');
    }
    FBoard.ItemChanged(index);
}

// Takes the value of the one control that changed into the item. The account and the name are
// looked up first, so the item holds the spelling of the chart or the name list, not the one
// typed.
void TSmartDetailPanel::DetailEdited(TEdit what)
{
    TSmartBoardModel &m = FBoard.M;
    // The first test drops signals caused by ShowItemDetail itself; the others cover an empty
    // list.
    if (FLoadingDetail || m.FCur < 0 || m.FCur >= m.Items.Items.size())
        return;
    TSmartItem &it = m.Items.Items[m.FCur];
    switch (what) {
    case TEdit::Account: {
        QString value = FDAcc->Value().trimmed();
        const QString spelled = m.Items.ChartSpelling(value);
        if (!spelled.isEmpty())
            value = spelled;
        it.FinAccount = value;
        // An empty spelling means the chart has no such account, so a filled value counts as new.
        // A type already set is kept, and only a blank one gets the default.
        it.FinIsNew = !value.isEmpty() && spelled.isEmpty();
        if (it.FinIsNew && it.FinType.isEmpty())
            it.FinType = DefaultNewAccountType(it.Side);
        break;
    }
    case TEdit::Type:
        it.FinType = AccountTypeKey(FDType->Text());
        break;
    case TEdit::Keyword:
        it.FinKeyword = FDKw->text().trimmed();
        break;
    case TEdit::Party: {
        const QString value = FDEnt->NoneChosen() ? QString() : FDEnt->Value().trimmed();
        const QString known = m.Items.NameSpelling(value);
        it.FinEntity = known.isEmpty() ? value : known;
        // A name counts as new only when the name list is usable; otherwise an unknown spelling
        // proves nothing.
        it.FinEntityNew = !value.isEmpty() && m.Items.NamesOK() && known.isEmpty();
        break;
    }
    }
    DecisionAfterEdit(it);
    // A full reload would write the trimmed keyword back into the box while the user types: the
    // blank in "ACME " would vanish before the next word, and the cursor would jump to the end. So
    // only the parts that depend on the keyword are refreshed.
    if (what == TEdit::Keyword) {
        FLoadingDetail = true;
        FKwSug->setVisible(!it.Keyword.isEmpty() && !SameTrimmedText(it.Keyword, it.FinKeyword));
        FLoadingDetail = false;
        ShowItemAdvice(it);
        ShowDetailButtons(it);
        return;
    }
    ShowItemDetail();
}

// Puts one suggested value back into the item. Items with a keyword rule are left alone, as
// ShowItemDetail offers these links only for new rules.
void TSmartDetailPanel::SuggestionLinkClick(int which)
{
    TSmartBoardModel &m = FBoard.M;
    if (m.FCur < 0 || m.FCur >= m.Items.Items.size())
        return;
    TSmartItem &it = m.Items.Items[m.FCur];
    if (m.Items.HasKeywordRule(it))
        return;
    if (which == 0) {
        it.FinAccount = SuggestedAccountName(it);
        it.FinIsNew = !it.NewName.isEmpty();
        if (it.FinIsNew) {
            it.FinType = AccountTypeKey(it.NewType);
            if (it.FinType.isEmpty())
                it.FinType = QStringLiteral("Expense");
        }
    } else if (which == 1) {
        it.FinKeyword = it.Keyword;
    } else {
        const QString known = m.Items.NameSpelling(it.Entity);
        it.FinEntity = known.isEmpty() ? it.Entity.trimmed() : known;
        it.FinEntityNew = !it.FinEntity.isEmpty() && m.Items.NamesOK() && known.isEmpty();
    }
    // When this was the last difference, a changed item counts as accepted as suggested again. An
    // unticked item stays unticked.
    if (it.Decision == QLatin1Char('C') && !m.Items.ItemEdited(it))
        it.Decision = QLatin1Char('A');
    FBoard.ItemChanged(m.FCur);
    ShowItemDetail();
}

// Swaps the main suggestion with the second opinion. The final account follows only if it was
// still the suggested one; an account the user picked stays.
void TSmartDetailPanel::UseAlternativeClick()
{
    TSmartBoardModel &m = FBoard.M;
    if (m.FCur < 0 || m.FCur >= m.Items.Items.size())
        return;
    TSmartItem &it = m.Items.Items[m.FCur];
    if (it.AltState != QLatin1Char('D'))
        return;
    // Must be worked out before the swap, because SuggestedAccountName gives the other account
    // afterwards.
    const bool followed = SameTrimmedText(it.FinAccount, SuggestedAccountName(it));
    SwapSmartAlternative(it);
    if (followed) {
        it.FinAccount = SuggestedAccountName(it);
        it.FinIsNew = !it.NewName.isEmpty();
        it.FinType = AccountTypeKey(it.NewType);
        if (it.FinType.isEmpty())
            it.FinType = DefaultNewAccountType(it.Side);
        // An existing account takes the chart's spelling, so that it matches the entry in the
        // list.
        const QString spelled = m.Items.ChartSpelling(it.FinAccount);
        if (!it.FinIsNew && !spelled.isEmpty())
            it.FinAccount = spelled;
    }
    // Using the alternative also ticks the item when it has no problem. If the result equals the
    // rule's account there is nothing to change, so the tick is cleared.
    if (m.Items.SameAsRule(it))
        it.Decision = QChar();
    else if (it.Ticked() || ItemProblem(m.Items, it).isEmpty())
        it.Decision = m.Items.ItemEdited(it) ? QLatin1Char('C') : QLatin1Char('A');
    FBoard.ItemChanged(m.FCur);
    ShowItemDetail();
}
