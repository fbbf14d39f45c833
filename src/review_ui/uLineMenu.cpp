/*
 * Builds the lines grid's context menu from one ordered table and wires its items to handlers
 * looked up by command name. BuildLineMenu comes first; the other functions work on the menu it
 * leaves behind, finding actions by the object names it set. An item's visibility is settled while
 * building, and AdjustLineMenu later changes enabled state, check mark and caption to suit the
 * current line and statement. LineMenuShortcut relies on both visibility and enabled state, so it
 * answers for the menu as last adjusted.
 */
#include "uLineMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {

struct TItem
{
    const char *Caption;   // "-" a separator; a caption ending in ">" opens a sub menu, "<" closes it
    // Empty for an item without a shortcut.
    const char *Shortcut;
    // Both the key into the handlers and the action's object name; empty for separators and sub
    // menu markers.
    const char *Command;
};

// The menu's table, in order.
const TItem kItems[] = {
    {"Open or create a &new transaction rule", "Ctrl+R", "C3Click"},
    {"-", "", ""},
    {"Rule information", "Ctrl+I", "RuleInformationClick"},
    {"Quick rule", "Ctrl+U", "QuickRule1Click"},
    {"Rules that fit this line...", "", "RuleFitsClick"},
    {"-", "", ""},
    {"Show account column", "", "ToggleAccountColumn1Click"},
    {"-", "", ""},
    {"Select all transactions", "Ctrl+A", "SelectAll1Click"},
    {"Deselect all transactions", "", "DeselectAll1Click"},
    {"-", "", ""},
    {"Create or delete transactions>", "", ""},
    {"New transaction", "Ctrl+N", "I1Click"},
    {"Delete selected transaction", "Ctrl+D", "D1Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Credit card payment \r\n(delete this transaction and update the totals)", "Ctrl+Y", "CreditCardPaymentClick"},
    {"-", "", ""},
    {"&Minimize Tavrel", "Ctrl+M", "M1Click"},
    {"-", "", ""},
    {"Debits and credits>", "", ""},
    {"Convert all transactions to debits", "", "C2Click"},
    {"Convert all transactions to credits", "", "C1Click"},
    {"Reverse credits ( + ) and debits ( - ) of all transactions", "Ctrl+S", "I2Click"},
    {"-", "", ""},
    {"Guess debits and credits", "", "G1Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Change the month or year of all transactions>", "", ""},
    {"Change the year of all transactions", "", "C5Click"},
    {"Change the month of all transactions", "", "ChangetheYearofALLtransactions1Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Cleanup tools>", "", ""},
    {"Delete checks with no numbers", "Ctrl+B", "DeleteCheckswithNoNumbers1Click"},
    {"-", "", ""},
    {"DCU Bank: find and delete duplicate credits and debits", "", "D3Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Search transactions>", "", ""},
    {"Search by date", "", "S1Click"},
    {"Search by amount", "", "S2Click"},
    {"Search by description", "", "S3Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Change the order of transactions>", "", ""},
    {"Order by transaction rules  (default)", "Ctrl+T", "O1Click"},
    {"Order by credits, debits and dates", "", "O2Click"},
    {"<", "", ""},
    {"-", "", ""},
    {"Keep transactions that are not in balance", "", "E1Click"},
    {"Update totals and check for errors       [Enter]", "", "UpdateTotalsClick"},
    {"-", "", ""},
    {"Export transactions>", "", ""},
    {"Export transactions to Excel", "Shift+Ctrl+E", "ExcelClick"},
    {"<", "", ""},
    {"-", "", ""},
    {"Close Tavrel and &keep transactions as pending", "Ctrl+K", "C4Click"},
    {"-", "", ""},
    {"&Delete this statement and all pending transactions", "Ctrl+Alt+T", "DeleteAllClick"},
};

// Commands whose item stays hidden even with a command (shown by the balance check that needs it).
bool HiddenByDefault(const QString &command) { return command == QLatin1String("E1Click"); }

// Hides a sub menu left with nothing but separators and hidden items. If neither I1Click nor
// D1Click has a handler, "Create or delete transactions" disappears as well. Looks one level down,
// which is as deep as the table goes.
void HideEmptySubMenus(QMenu &menu)
{
    for (QAction *a : menu.actions()) {
        QMenu *sub = a->menu();
        if (!sub)
            continue;
        bool any = false;
        for (QAction *item : sub->actions())
            any = any || (!item->isSeparator() && item->isVisible());
        a->setVisible(any);
    }
}

} // namespace

void BuildLineMenu(QMenu &menu, const TLineMenuCommands &commands)
{
    // Where the next item goes: the menu itself or the sub menu opened last. "<" goes straight
    // back to the top and sub menus are added to the top menu, so the table can nest only one
    // level.
    QMenu *into = &menu;
    for (const TItem &item : kItems) {
        const QString caption = QString::fromUtf8(item.Caption);
        if (caption == QLatin1String("-")) {
            into->addSeparator();
            continue;
        }
        if (caption == QLatin1String("<")) {
            into = &menu;
            continue;
        }
        if (caption.endsWith(QLatin1Char('>'))) {
            into = menu.addMenu(caption.chopped(1));
            continue;
        }
        const QString command = QString::fromUtf8(item.Command);
        QAction *action = into->addAction(caption);
        // LineMenuAction finds the action by this name, so a later change of caption does no harm.
        action->setObjectName(command);
        if (*item.Shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(item.Shortcut)));
        // Asks for the keys to be shown even where the platform leaves them out of context menus.
        action->setShortcutVisibleInContextMenu(true);
        const auto it = commands.constFind(command);
        // An entry that holds an empty function counts as no handler.
        const bool landed = it != commands.cend() && *it;
        // An item without a handler is still created, only hidden, so looking it up succeeds.
        // E1Click is hidden but connected below, so making it visible is enough to use it.
        action->setVisible(landed && !HiddenByDefault(command));
        // The handler is copied into the connection, so the commands passed in need not outlive
        // this call.
        if (landed)
            QObject::connect(action, &QAction::triggered, action, [fn = *it] { fn(); });
        if (command == QLatin1String("ToggleAccountColumn1Click"))
            action->setCheckable(true);
    }
    // Has to wait until the loop has set the visibility of the items inside.
    HideEmptySubMenus(menu);
}

// The search is recursive and so reaches items in sub menus; null when no action has that name.
QAction *LineMenuAction(QMenu &menu, const QString &command) { return menu.findChild<QAction *>(command); }

// Finds the action for a key press, depth first in menu order, and returns it without triggering
// it. Hidden or disabled entries are passed over, and a hidden sub menu is skipped with its
// contents. Ctrl+D, for instance, is found inside "Create or delete transactions", while Ctrl+Y
// gives null after AdjustLineMenu was told the statement is not a card's.
QAction *LineMenuShortcut(QMenu &menu, const QKeySequence &keys)
{
    for (QAction *a : menu.actions()) {
        if (!a->isVisible() || !a->isEnabled() || a->isSeparator())
            continue;
        if (QMenu *sub = a->menu()) {
            if (QAction *found = LineMenuShortcut(*sub, keys))
                return found;
            continue;
        }
        // The empty check keeps items without a shortcut from matching an empty key sequence.
        if (!a->shortcut().isEmpty() && a->shortcut().matches(keys) == QKeySequence::ExactMatch)
            return a;
    }
    return nullptr;
}

// Sets both outcomes of each condition, so it can be called again for another line without
// rebuilding the menu. It never touches visibility: an item hidden for want of a handler stays
// hidden.
void AdjustLineMenu(QMenu &menu, bool lineHasRule, bool accountColumnShown, bool cardStatement)
{
    if (QAction *a = LineMenuAction(menu, QStringLiteral("RuleInformationClick")))
        a->setEnabled(lineHasRule);
    if (QAction *a = LineMenuAction(menu, QStringLiteral("QuickRule1Click"))) {
        a->setText(lineHasRule ? QStringLiteral("Edit rule") : QStringLiteral("Quick rule"));
        // Usable with or without a rule, since only the caption tells editing from creating.
        a->setEnabled(true);
    }
    if (QAction *a = LineMenuAction(menu, QStringLiteral("RuleFitsClick")))
        a->setEnabled(lineHasRule);
    // Clicking a checkable action flips its mark by itself; this sets it back to the column's real
    // state.
    if (QAction *a = LineMenuAction(menu, QStringLiteral("ToggleAccountColumn1Click")))
        a->setChecked(accountColumnShown);
    if (QAction *a = LineMenuAction(menu, QStringLiteral("CreditCardPaymentClick")))
        a->setEnabled(cardStatement);
}
