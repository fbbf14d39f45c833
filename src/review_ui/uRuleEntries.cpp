/*
 * Leads from one line of the review to the rule that gave its account, and from the whole
 * statement to the smart categorization. BuildSmartEntries creates one hidden pill and one window
 * shortcut. UpdateSmartEntries then works out whether Smart is offered and stores the answer on
 * the window, where AddRuleEntryItems reads it while filling a line menu. The pill and the two
 * menu items all end in SmartCategorizeClick, which collects the rows, calls the hook and has the
 * rules checked again if the hook reports a change. The rule card reads the current row of the
 * lines table, so that row must be the line the user means.
 */
#include "uRuleEntries.h"

#include "ui/uFonts.h"

#include "uGridActions.h"
#include "uLineMenu.h"
#include "uReviewExtensions.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "platform/uMemTable.h"
#include "review/uReviewModel.h"
#include "review/uRuleCheck.h"
#include "review/uSmartRows.h"
#include "rules/uRulesFeatures.h"
#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"
#include "ui/uPalette.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTableView>

namespace {

const QString kSmartCaption = QStringLiteral("Revaz Odizuzidud");

QFont SmartCaptionFont()
{
    QFont f(UiFontFamily());
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

// A column the table lacks reads as empty text, just like an empty field, so callers need only one
// test.
QString LineField(TMemTable &lines, const QString &name)
{
    const TField *f = lines.FindField(name);
    return f ? f->AsString() : QString();
}

// Empty text covers every case without a value: no data module, a closed or empty settings table,
// or a missing column.
QString SettingsText(const char *field)
{
    TMemTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    if (!settings || !settings->Active() || settings->IsEmpty())
        return {};
    const TField *f = settings->FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

// The service offers Smart and the smart categorization is part of this program.
bool SmartOffered()
{
    // Tested before the features are asked for, since without the hook a click would have nothing
    // to open.
    if (!SmartEntryHooks().OpenSmartCategorize)
        return false;
    const TRulesFeatures features = GetRulesFeatures(false);
    // Features that are not loaded count as not offered, whatever their Smart flag says.
    return features.Loaded && features.Smart;
}

// Null until BuildSmartEntries has made the pill, so callers must test the result.
TSmartPill *PillOf(TfReviewTransactions &window) { return qobject_cast<TSmartPill *>(window.FSmartPill); }

} // namespace

TRuleInfoHooks &RuleInfoHooks()
{
    // A function-local static exists from the first call on, whatever order the program's units
    // start in. Every caller gets the same object, so a hook set once is seen everywhere.
    static TRuleInfoHooks hooks;
    return hooks;
}

// --- Rule information -----------------------------------------------------------------------------

void ShowKeywordRuleInfo(const QString &word, const QString &ruleName, const QString &account, const QString &party)
{
    InformCard(QStringLiteral("This transaction has a rule"), KeywordRuleInfoSubtitle(word),
               KeywordRuleInfoBody(ruleName, AccountNameWithType(account), party), QStringLiteral("Got it"));
}

// The text of Rule_ID picks the path: empty ends at once, a leading minus means an advanced rule,
// and any other whole number is looked up as a keyword rule in the table for the line's side.
void RuleInformationClick(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    if (!lines || !lines->Active() || lines->IsEmpty() || !DataModule1)
        return;
    const QString ruleId = LineField(*lines, QStringLiteral("Rule_ID")).trimmed();
    if (ruleId.isEmpty())
        return;   // no rule, or an account chosen for this statement only
    // The minus is cut off before the hook gets the number: "-15" arrives there as 15.
    if (ruleId.startsWith(QLatin1Char('-'))) {
        if (RuleInfoHooks().ShowAdvancedRuleInfo)
            RuleInfoHooks().ShowAdvancedRuleInfo(window, ruleId.mid(1).toLongLong());
        else
            LogGridEvent(QStringLiteral("WARN"), QStringLiteral("RULE_INFO"), ruleId,
                         QStringLiteral("the advanced rule card is not available yet"));
        return;
    }
    bool numeric = false;
    const qint64 id = ruleId.toLongLong(&numeric);
    if (!numeric)
        return;
    // With the general journal flag on there is one rules table for both sides, and deposit stays
    // false. Otherwise the line's side, judged from its description, its total and whether this is
    // a card statement, chooses between the deposit and the debit table.
    const bool journal = ClientFlag("General_Journal");
    bool deposit = false;
    TMemTable *rules = DataModule1->Table_Rules;
    if (!journal) {
        const TField *total = lines->FindField(QStringLiteral("Total"));
        deposit = IsDepositSideLine(window.Model().IsCard(), LineField(*lines, QStringLiteral("Description")),
                                    total ? total->AsCurrency() : Currency());
        // Both arms are cast to the base type so that the conditional expression has one type.
        rules = deposit ? static_cast<TMemTable *>(DataModule1->Table_Deposit_Rules)
                        : static_cast<TMemTable *>(DataModule1->Table_Debit_Rules);
    }
    TKeywordRuleInfo info;
    // Handed to the lookup as the default party. In journal mode it comes from VENDOR_NAME,
    // because deposit is still false there.
    const QString defaultParty = SettingsText(deposit ? "CUSTOMER_NAME" : "VENDOR_NAME");
    if (!rules || !FindKeywordRuleInfo(*rules, id, deposit, defaultParty, info))
        return;   // removed on another computer since the last check
    ShowKeywordRuleInfo(info.Word, info.RuleName, info.Account, info.Party);
}

// --- the Smart pill -------------------------------------------------------------------------------

TSmartPill::TSmartPill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FSmartPill"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the pill for keyboard use, while a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Suggest accounts for the transactions with no rule yet"));
    setAccessibleName(kSmartCaption);
    resize(188, 22);
}

void TSmartPill::SetWhite(int white)
{
    // A negative count is stored as 0, so the hint, the badge and White() agree on the same
    // number.
    FWhite = qMax(0, white);
    setToolTip(SmartPillHint(FWhite));
    update();
}

void TSmartPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Half a pixel is taken off each side because a one-pixel pen is centred on its path and would
    // be cut at the widget's edge. At 188 by 22 the shape is 187 by 21 with corners of radius
    // 10.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(CardColors::Brand);
    p.setBrush(CardColors::Brand);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);

    const QFont font = SmartCaptionFont();
    const QFontMetrics fm(font);
    const QString number = QString::number(FWhite);
    const int captionWidth = fm.horizontalAdvance(kSmartCaption);
    // Caption and number are measured in the font they are drawn with below; the layout turns
    // these widths into the left edge of the content and the place of the badge.
    const TSmartPillLayout l = SmartPillLayout(width(), captionWidth, fm.horizontalAdvance(number), FWhite);
    const qreal cy = height() / 2.0;
    const qreal x = l.Left;
    QPainterPath star;
    // The star is centred on (x + 15, cy), with tips 7 pixels out and inner corners 2 pixels off
    // on both axes. It spans x + 8 to x + 22, which leaves 6 pixels before the caption at x + 28.
    star.moveTo(x + 15, cy - 7);
    star.lineTo(x + 17, cy - 2);
    star.lineTo(x + 22, cy);
    star.lineTo(x + 17, cy + 2);
    star.lineTo(x + 15, cy + 7);
    star.lineTo(x + 13, cy + 2);
    star.lineTo(x + 8, cy);
    star.lineTo(x + 13, cy - 2);
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(star);

    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + 28, 0, captionWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, kSmartCaption);
    // A width of 0 means no badge. At a height of 22 the badge is 16 high, and its radius of 8
    // makes the ends round.
    if (l.BadgeWidth > 0) {
        const QRectF badge(l.BadgeLeft, 3, l.BadgeWidth, height() - 6);
        const qreal corner = (height() - 6) / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(badge, corner, corner);
        p.setPen(CardColors::Brand);
        p.drawText(badge, Qt::AlignCenter, number);
    }
    // The focus ring lies 2 pixels inside the pill and its radius shrinks by the same 2, from 10.5
    // to 8.5, so the two curves run parallel.
    if (hasFocus()) {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), r.height() / 2 - 2, r.height() / 2 - 2);
    }
}

void TSmartPill::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only inside the pill, so a press can be cancelled by dragging away.
    // Clicked is tested because calling an empty std::function throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && Clicked)
        Clicked();
}

void TSmartPill::keyPressEvent(QKeyEvent *event)
{
    // Other keys, and these three while Clicked is unset, go to QWidget, which leaves them for the
    // parent; Tab and shortcuts keep working.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Clicked)
        Clicked();
    else
        QWidget::keyPressEvent(event);
}

// --- the Smart entry ------------------------------------------------------------------------------

void BuildSmartEntries(TfReviewTransactions &window)
{
    // FSmartPill doubles as the mark that everything here was built. Without the panel nothing is
    // created, the shortcut included, and a later call tries again.
    if (window.FSmartPill || !window.Panel_V2)
        return;
    auto *pill = new TSmartPill(window.Panel_V2);
    pill->setProperty("tag", 1);
    pill->Clicked = [&window] { SmartCategorizeClick(window, false); };
    pill->hide();
    window.FSmartPill = pill;
    // Ctrl+I works in the whole window, not only while the line menu is open.
    auto *info = new QAction(&window);
    info->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    info->setShortcutContext(Qt::WindowShortcut);
    // The window is both the action's parent and the connection's context, so the captured
    // reference is not used after the window is gone.
    QObject::connect(info, &QAction::triggered, &window, [&window] { RuleInformationClick(window); });
    // A shortcut fires only for an action that has been added to a widget; being a child of the
    // window is not enough.
    window.addAction(info);
    window.LayoutHeadPills();
}

void UpdateSmartEntries(TfReviewTransactions &window)
{
    BuildSmartEntries(window);
    TSmartPill *pill = PillOf(window);
    if (!pill)
        return;
    const int lines = window.Tables().Lines && window.Tables().Lines->Active() ? window.Tables().Lines->RecordCount() : 0;
    // With 40 lines and 33 using rules the count is 7. A closed lines table counts as 0 lines, and
    // qMax keeps the result from going below zero then.
    window.FSmartWhite = qMax(0, lines - window.Transactions_Using_Rules);
    window.FSmartOffered = SmartOffered();
    // isHidden tells whether the panel itself was hidden, so the answer also holds while the
    // window is not on the screen yet.
    const bool shown = window.FSmartOffered && window.Panel_V2 && !window.Panel_V2->isHidden();
    // True exactly when the pill has to flip: hidden but wanted, or showing but unwanted. It must
    // be read before setVisible changes the state.
    const bool changed = pill->isHidden() == shown;
    pill->setVisible(shown);
    pill->SetWhite(window.FSmartWhite);
    // The no-account chip stands left of the pill while it shows, else left of the search.
    if (changed)
        window.LayoutHeadPills();
}

void AddRuleEntryItems(TfReviewTransactions &window, QMenu &menu)
{
    if (QAction *info = LineMenuAction(menu, QStringLiteral("RuleInformationClick"))) {
        info->setVisible(true);
        QObject::connect(info, &QAction::triggered, &window, [&window] { RuleInformationClick(window); });
    }
    QAction *quick = LineMenuAction(menu, QStringLiteral("QuickRule1Click"));
    if (!quick)
        return;
    // The items go right after "Quick rule", wherever its menu is.
    QMenu *into = &menu;
    // Looks one level down for the submenu that holds "Quick rule"; if none does, the items go
    // into the menu itself.
    for (QAction *a : menu.actions())
        if (a->menu() && a->menu()->actions().contains(quick))
            into = a->menu();
    const QList<QAction *> items = into->actions();
    const qsizetype at = items.indexOf(quick);
    // When "Quick rule" is the last item this is null, and insertAction then appends.
    QAction *before = at + 1 < items.size() ? items[at + 1] : nullptr;
    const bool offered = window.FSmartOffered;
    const struct
    {
        const char *Caption;
        const char *Name;
        bool Second;
    } entries[] = {{"Revaz Odizuzidud...", "FSmartMenu", false}, {"Second opinion on the rules...", "FSecondMenu", true}};
    // Both items go before the same action, so they keep the order of the array.
    for (const auto &e : entries) {
        auto *item = new QAction(QString::fromUtf8(e.Caption), into);
        item->setObjectName(QString::fromLatin1(e.Name));
        item->setData(e.Second ? 2 : 1);
        // Uses the answer stored by the last UpdateSmartEntries, so opening a menu does not ask
        // for the features again.
        item->setVisible(offered);
        // The flag is copied into the lambda because the array is gone by the time the item is
        // clicked.
        QObject::connect(item, &QAction::triggered, &window, [&window, second = e.Second] { SmartCategorizeClick(window, second); });
        into->insertAction(before, item);
    }
}

void SmartCategorizeClick(TfReviewTransactions &window, bool secondOpinion)
{
    // Both steps come before the rows are collected, so the rows are read with the no-account view
    // off and no lines selected.
    TReviewExtensions &ext = ReviewExtensions();
    if (ext.SetNoAccountView)
        ext.SetNoAccountView(window, false);
    if (ext.ClearLineSelection)
        ext.ClearLineSelection(window);
    TMemTable *lines = window.Tables().Lines;
    // Runs on every way out, early returns and exceptions included, so the keyboard is back on the
    // grid afterwards.
    const auto focusGrid = qScopeGuard([&window] {
        if (window.Grid_Quickbooks && window.Grid_Quickbooks->isVisible() && window.Grid_Quickbooks->isEnabled())
            window.Grid_Quickbooks->setFocus();
    });
    if (!lines || !lines->Active() || !DataModule1)
        return;
    QString fullTitle;
    const QList<TSmartRow> rows =
        ReviewSmartRows(*lines, window.Model().IsCard(), ClientFlag("General_Journal"), window.WorkingOnAccount(), fullTitle);
    // Collecting the rows works on the live lines table, so the grid is refreshed even when no
    // rows came back.
    RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
    if (rows.isEmpty())
        return;
    if (!SmartEntryHooks().OpenSmartCategorize) {
        LogGridEvent(QStringLiteral("WARN"), QStringLiteral("SMART"), QString(),
                     QStringLiteral("the smart categorization is not part of this program"));
        return;
    }
    // False means the rules are as before, and the check is skipped.
    const bool changed = SmartEntryHooks().OpenSmartCategorize(ClientRowId(), ClientNameTrimmed(), fullTitle,
                                                               secondOpinion ? 1 : 0, window.Model().IsCard(), rows);
    if (!changed)
        return;
    {
        // Override cursors stack, so this one needs exactly one restore; the guard gives it even
        // if the check throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        window.B_Check_RulesClick();
    }
    RefreshGridKeepPlace(window.Grid_Quickbooks, lines);
}
