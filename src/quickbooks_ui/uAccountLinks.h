#pragma once

#include "quickbooks/uAcctNames.h"
#include "quickbooks/uLinkRows.h"

#include "ui/uCardWidgets.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QDialog;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class TCardButton;
class TCardImage;
class TCardLabel;

// The statement account links screen: every link of the firm, filtered by client and text, with
// "Add link" (a three-step dialog), "Change" (another account of the same kind) and "Remove". The
// links themselves live in the service's link table (uAccountAliases); the screen reloads them after
// every change. Main thread only.

// Opens the screen modally (through ExecCard, key "account_links") with that client selected (0: all
// clients) and frees it on return.
void ShowAccountLinks(qint64 AInitialClient);

// Recovers a QuickBooks Online sign-in that the service refused (invalid_grant) for the clients
// table's current client; true when the client is signed in again. Set at start-up by the clients
// hub's wiring; main thread. Unset: the recovery fails and the account choice stops.
void SetLinkSignInRecoveryHook(std::function<bool()> AHook);

class TfAccountLinks : public TCardWindow
{
    Q_OBJECT
public:
    explicit TfAccountLinks(qint64 AInitialClient, QWidget *AOwner = nullptr);

    void FillClients();
    void LoadRows();
    void FillGrid();
    void UpdateButtons();
    QString ClientNameFor(qint64 AClientId) const;
    // The client's accounts of the kind; the clients table's current row is moved for the read and
    // moved back afterwards (also on failure).
    bool ReadAccountsForClient(qint64 AClientId, TAcctKind AKind, QStringList &AList, QString &AErr);
    // The account a link of AFileAcct should point to (ACurrent: the link's present account, empty
    // for a new link); false when the user chose none or nothing needs a link.
    bool PickLinkTarget(qint64 AClientId, TAcctKind AKind, const QString &AFileAcct, const QString &ACurrent,
                        QString &AChosen);
    // The add-link dialog (ExecCard key "add_link"; its controls by object name: AddLinkClient,
    // AddLinkBank, AddLinkCard, AddLinkName, AddLinkChoose, AddLinkOk, AddLinkChosen).
    void AddLink();
    void ChangeLink();
    void RemoveLink();

    // The link of the selected grid row; -1 when none is selected.
    int SelectedRow() const;
    // For tests: selects the grid row of the shown link with that index into Shown(), as a click would.
    void SelectShown(int AShownIndex);
    // The client box's selected client (0: all clients).
    qint64 SelectedClient() const;

    const QList<TLinkRow> &Rows() const { return FRows; }
    const QList<int> &Shown() const { return FShown; }

    QTableWidget *FGrid = nullptr;
    QLineEdit *FSearch = nullptr;
    QComboBox *FClient = nullptr;
    TCardLabel *FCount = nullptr;
    TCardButton *btnAdd = nullptr;
    TCardButton *btnChange = nullptr;
    TCardButton *btnRemove = nullptr;
    TCardButton *bClose = nullptr;

private:
    void Build();
    void SetColumnWidths();

    QList<TLinkRow> FRows;
    QList<int> FShown;
    QList<qint64> FClientIds;
    qint64 FInitialClient = 0;
};
