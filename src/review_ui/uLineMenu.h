#pragma once

// The review grid's context menu (Popup_Exit) after its first item "Find in transactions...": the
// user's tools for fixing a statement read wrongly, in the menu's fixed order. Each item is reached
// by its command name (the handler of the menu's table); an item whose command is not set is hidden,
// and a sub menu with nothing visible is hidden with it. GUI thread.

#include <QHash>
#include <QString>

#include <functional>

class QMenu;
class QAction;
class QKeySequence;

using TLineMenuCommands = QHash<QString, std::function<void()>>;

// Adds the items to menu. Names of the commands: C3Click, RuleInformationClick, QuickRule1Click,
// RuleFitsClick, ToggleAccountColumn1Click, SelectAll1Click, DeselectAll1Click, I1Click, D1Click,
// CreditCardPaymentClick, M1Click, C2Click, C1Click, I2Click, G1Click, C5Click,
// ChangetheYearofALLtransactions1Click, DeleteCheckswithNoNumbers1Click, D3Click, S1Click, S2Click,
// S3Click, O1Click, O2Click, E1Click, UpdateTotalsClick, ExcelClick, C4Click, DeleteAllClick.
void BuildLineMenu(QMenu &menu, const TLineMenuCommands &commands);

// Before the menu opens: "Quick rule" reads "Edit rule" and "Rule information" and "Rules that fit
// this line..." are enabled when the line has a rule; "Show account column" is ticked while the
// column shows; the card payment item is enabled on card statements only.
void AdjustLineMenu(QMenu &menu, bool lineHasRule, bool accountColumnShown, bool cardStatement);

// The item of a command (its object name is the command's name); nullptr when none.
QAction *LineMenuAction(QMenu &menu, const QString &command);

// The visible, enabled item of the menu or its sub menus whose shortcut is keys; nullptr when none.
QAction *LineMenuShortcut(QMenu &menu, const QKeySequence &keys);
