#pragma once

// The firm's users and workstations: the administrators' list-and-edit dialog (TfUsers) and the
// first-administrator card shown at start-up while the firm has no user (TfFirstAdmin). Both write
// straight into the data module's users table, whose every post and delete goes to the service at
// once; the service decides who may change it, and its refusal shows on the message line.
// Main thread only.

#include "uUsersRules.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class TCardButton;
class TCardLabel;
class TMemTable;

class TfUsers : public QDialog
{
    Q_OBJECT

public:
    explicit TfUsers(QWidget *parent = nullptr);

    void Build();
    // Fills the grid from the users table (refreshed from the service first), selecting the name.
    void FillGrid(const QString &select = {});
    void TakeSnapshot();

    void NewClick();
    void SaveClick();
    void CancelClick();
    void RemoveClick();
    // Loads the grid row (header excluded: 1 is the first user).
    void LoadRow(int gridRow);

    // The operating-system account running the program, upper-cased (the own-account check); the
    // dialog takes the account's own name when it is made, tests set another (a test seam).
    void SetOwnAccount(const QString &account) { FOwnAccount = UserKey(account); }

    QTableWidget *FGrid = nullptr;
    TCardLabel *FMode = nullptr;
    TCardLabel *FInfo = nullptr;
    QLineEdit *FEdUser = nullptr;
    QSpinBox *FSeWs = nullptr;
    QCheckBox *FChkAdmin = nullptr;
    TCardButton *btnNew = nullptr;
    TCardButton *btnSave = nullptr;
    TCardButton *btnCancel = nullptr;
    TCardButton *btnRemove = nullptr;
    TCardButton *bClose = nullptr;

    QString FSelectedUser;
    TUserSnapshot FSnap;

private:
    TMemTable *Users() const;
    TUserRows ReadRows() const;
    TUserCard CardNow() const;
    void Changed();
    void Message(const QString &text, TUserTone tone);
    void ShowExisting(const TUserRow &row, const QString &name, const QString &message);
    [[nodiscard]] bool WriteRow(const TUserSavePlan &plan);
    bool LocateUser(const QString &name);

    QString FOwnAccount;
    bool FFilling = false;
};

class TfFirstAdmin : public QDialog
{
    Q_OBJECT

public:
    TfFirstAdmin(const QString &firmName, const QString &winUser, QWidget *parent = nullptr);

    void CreateClick();

    QSpinBox *FSeWs = nullptr;
    TCardLabel *FInfo = nullptr;
    QString FWinUser;
    QString FFirmName;
    bool FCreated = false;
};

void ShowUsersDialog();
// True when the Windows user was made the firm's first administrator; false at once when the name
// is empty or the users table is not open.
bool OfferFirstAdmin(const QString &firmName, const QString &winUser);

// The colour of a message tone.
QColor UserToneColour(TUserTone tone);
