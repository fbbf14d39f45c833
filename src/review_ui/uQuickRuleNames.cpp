/*
 * Creates a vendor or customer from the quick rule panel and leaves it selected in the panel's
 * list. The click handler goes back to the panel's line, asks for a name and looks it up in the
 * client's list; an unlisted name goes on to the Desktop or the Online path. Both paths reach
 * QuickBooks through the hooks, so the click does nothing while one of the three is unset. The
 * Desktop path adds the new name to the list table itself, while the Online path has the lists
 * read again and must then put back what the user had entered.
 */
#include "uQuickRuleNames.h"

#include "uQuickRulePanel.h"
#include "uReviewTransactions.h"

#include "bridge/uBridgeTable.h"
#include "clients/uClientLists.h"
#include "clients/uClientRow.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/qbd/uQBKitTypes.h"
#include "platform/uMemTable.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBListCache.h"
#include "rules/uRuleChangeLog.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uAskCards.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uFlatEdit.h"
#include "ui/uQBCards.h"
#include "ui/uWaitCursor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <optional>

TQuickNameHooks &QuickNameHooks()
{
    // One object for the whole program, made on the first call. It is handed out by reference, so
    // a hook set through it is seen by the panel's next click.
    static TQuickNameHooks hooks;
    return hooks;
}

TNewNameKind NewNameKind(bool customer)
{
    const QString word = customer ? QStringLiteral("customer") : QStringLiteral("vendor");
    const QString Word = customer ? QStringLiteral("Customer") : QStringLiteral("Vendor");
    TNewNameKind kind;
    kind.Customer = customer;
    kind.Title = QStringLiteral("New ") + word;
    kind.Prompt = Word + QStringLiteral(" name to create in QuickBooks:");
    kind.Word = word;
    kind.Before = QStringLiteral("Adding ") + Word + QStringLiteral(": ");
    kind.After = Word + QLatin1Char(' ');
    kind.QBOKind = Word;
    return kind;
}

QString NewNameProposal(const QString &keyword, const QString &lineDescription)
{
    // A keyword of blanks counts as none: "  " with the description "ACME 123 " proposes "ACME
    // 123".
    const QString word = keyword.trimmed();
    return word.isEmpty() ? lineDescription.trimmed() : word;
}

QString DesktopNameCut(const QString &typed)
{
    QString name = typed.trimmed();
    if (name.size() > kQBDNameLimit) {
        // The cut can fall right behind a space inside the name, so blanks at the new end go too:
        // a 45-character name whose 41st character is a space comes out with 40.
        name.truncate(kQBDNameLimit);
        while (!name.isEmpty() && name.back().isSpace())
            name.chop(1);
    }
    return name;
}

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString LineDescription(TfReviewTransactions &window)
{
    TMemTable *lines = window.Tables().Lines;
    if (!lines || !lines->Active() || lines->IsEmpty())
        return {};
    const TField *f = lines->FindField(QStringLiteral("Description"));
    return f ? f->AsString() : QString();
}

// The name into the panel's vendor or customer list (added when missing) and selected.
void SelectParty(TQuickRulePanel &panel, const QString &name)
{
    QComboBox *combo = panel.Combo_QuickRule_VendorCustomer;
    // MatchFixedString ignores case, so "acme" selects a listed "Acme" instead of adding a second
    // entry.
    int at = combo->findText(name, Qt::MatchFixedString);
    if (at < 0) {
        combo->addItem(name);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

// The loading overlay with its busy card, the hourglass and the panel's hint, put back however the
// add ends.
class TAddingName
{
public:
    TAddingName(TfReviewTransactions &window, TQuickRulePanel &panel, const TNewNameKind &kind, const QString &name)
        : FWindow(window), FPanel(panel), FHint(panel.L_QuickRule_Hint->text())
    {
        ShowQuickRuleBusy(window, QStringLiteral("Talking to QuickBooks..."),
                          QStringLiteral("Adding the ") + kind.Word + QLatin1Char(' ') + Quoted(name)
                              + QStringLiteral(" to QuickBooks, one moment."));
        // The cursor doubles as the mark that the busy state is up; Done looks at it.
        FCursor.emplace();
        DataProcessMessages();
    }
    ~TAddingName() { Done(); }
    void Done()
    {
        // Makes a second call harmless: the catch branches call Done early, so that their cards
        // come up without the busy card, and the destructor calls it again.
        if (!FCursor)
            return;
        FCursor.reset();
        HideQuickRuleBusy(FWindow);
        FPanel.L_QuickRule_Hint->setText(FHint);
    }

private:
    TfReviewTransactions &FWindow;
    TQuickRulePanel &FPanel;
    QString FHint;
    std::optional<TWaitCursor> FCursor;
};

void AddDesktopName(TfReviewTransactions &window, TQuickRulePanel &panel, const TNewNameKind &kind, const QString &name)
{
    TMemTable *list = kind.Customer ? DataModule1->Table_Customers : DataModule1->Table_Vendors;
    // Set when QuickBooks turned the name down for a reason other than that it exists; the name is
    // then left out of the panel.
    bool failed = false;
    {
        TAddingName adding(window, panel, kind, name);
        CommAddLine(kind.Before + name + QStringLiteral("..."));
        DataProcessMessages();
        QString refId;
        bool opened = false;
        try {
            refId = QuickNameHooks().AddQBDName(kind.Customer ? QLatin1Char('C') : QLatin1Char('V'), name, &opened);
        } catch (const ENameNotAdded &e) {
            // QuickBooks has another company file open: nothing was asked, nothing is selected.
            adding.Done();
            InformCard(QStringLiteral("Wrong company file open"), ClientText("CLIENT_NAME"), e.Text(), QStringLiteral("Got it"),
                       QStringLiteral("TVWARN"), QString(), QStringLiteral("quick_rule_qbd_file"));
            return;
        } catch (const EiqbError &e) {
            // Before the connection opened, the error says nothing about the name: not-ready
            // errors get their own card, others pass on, and neither selects the name. Once it was
            // open, the error is QuickBooks refusing this name.
            if (!opened) {
                adding.Done();
                if (!IsQBNotReady(e.Message()))
                    throw;
                QBNotReadyCard(e.Message());
                return;
            }
            adding.Done();
            TellQBCreateRefused(kind.Word, name, e.Message(), QStringLiteral("quick_rule"));
            // A name that already exists can be used by the rule, so that refusal still lets the
            // name be selected below.
            failed = !IsAlreadyExistsError(e.Message());
        }
        // After a refusal refId is still empty, so neither the list table nor the Activity reports
        // an added name.
        if (!refId.isEmpty()) {
            AddNameToList(list, name);
            CommAddLine(kind.After + Quoted(name) + QStringLiteral(" added to QuickBooks."));
        }
    }
    // Outside the block, so the busy card is gone and the hint is back before the list changes.
    if (!failed)
        SelectParty(panel, name);
}

void AddOnlineName(TfReviewTransactions &window, TQuickRulePanel &panel, const TNewNameKind &kind, const QString &name)
{
    if (DataModule1->WarnIfClientQBOStranded(false))
        return;
    if (!QuickNameHooks().RunQBOEntityCreate(name, kind.QBOKind))
        return;
    QLineEdit *word = panel.Edit_QuickRule_Word->Edit();
    // The refresh below fills the panel anew, with the line's description as the keyword and the
    // settings' account, so the user's own entries are copied first.
    const QString keyword = word->text();
    const QString account = panel.Combo_QuickRule_Account->currentText();
    // With no account chosen before, the one that the refresh selects stays.
    const bool accountChosen = panel.Combo_QuickRule_Account->currentIndex() >= 0;
    B_QuickRule_RefreshClick(window);
    word->setText(keyword);
    if (accountChosen) {
        const int at = panel.Combo_QuickRule_Account->findText(account, Qt::MatchFixedString);
        if (at >= 0)
            panel.Combo_QuickRule_Account->setCurrentIndex(at);
        else
            panel.Combo_QuickRule_Account->setCurrentText(account);
    }
    SelectParty(panel, name);
}

} // namespace

void B_QuickRule_NewVCClick(TfReviewTransactions &window)
{
    TQuickRulePanel *panel = QuickRulePanelOf(window);
    const TQuickNameHooks &hooks = QuickNameHooks();
    if (!panel || !DataModule1 || !hooks.AddQBDName || !hooks.RunQBOEntityCreate || !hooks.TellAlreadyInQuickBooks)
        return;
    panel->GotoPanelLine();   // the name is for the panel's line, wherever the grid went meanwhile
    // A journal client's rules table has no customer: the button always makes a vendor there.
    const TNewNameKind kind = NewNameKind(panel->LineRulesTable() == static_cast<TMemTable *>(DataModule1->Table_Deposit_Rules));
    const bool online = ClientFlag("USE_QBO");
    QString name = NewNameProposal(panel->Edit_QuickRule_Word->Edit()->text(), LineDescription(window));
    // 0 stands for no limit and also leaves out the note about the length.
    const int limit = online ? 0 : kQBDNameLimit;
    if (!InputCard(kind.Title, kind.Prompt, name, limit,
                   limit ? QStringLiteral("QuickBooks keeps names up to %1 characters.").arg(kQBDNameLimit) : QString()))
        return;
    // Brought into its final form before the lookup, so the name compared with the list is the
    // same one that would be created.
    name = online ? name.trimmed() : DesktopNameCut(name);
    if (name.isEmpty())
        return;

    TMemTable *list = kind.Customer ? DataModule1->Table_Customers : DataModule1->Table_Vendors;
    const QString listed = ListedName(list, name).trimmed();
    if (!listed.isEmpty()) {
        SelectParty(*panel, listed);
        hooks.TellAlreadyInQuickBooks(kind.Word, name, listed);
        return;
    }
    if (online)
        AddOnlineName(window, *panel, kind, name);
    else
        AddDesktopName(window, *panel, kind, name);
}
