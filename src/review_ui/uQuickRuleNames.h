#pragma once

// A new vendor or customer from the quick rule panel: the panel's "New Vendor" / "New Customer"
// button asks for the name, uses the listed spelling when the client's QuickBooks already has the
// name, otherwise creates it in QuickBooks Desktop (the rules screen's kit object) or QuickBooks
// Online, and selects it in the panel's vendor or customer list. The creation itself belongs to the
// rules screen, which lends it through TQuickNameHooks. GUI thread only.

#include <QChar>
#include <QString>

#include <functional>

class TfReviewTransactions;

// What the rules screen lends the panel (unset: the button stays off).
struct TQuickNameHooks
{
    // Adds a vendor ('V') or customer ('C') to QuickBooks Desktop with the rules screen's kit object,
    // after the company-file check, on a worker in the wait loop; answers the reference id. Raises
    // ENameNotAdded (another company file open: nothing was asked) and the kit's errors; opened
    // tells whether the connection had opened before an error.
    std::function<QString(QChar kind, const QString &name, bool *opened)> AddQBDName;
    // Finds or creates the name in the client's QuickBooks Online company ("Vendor", "Customer");
    // shows its own card on every failure; true when QuickBooks Online has it.
    std::function<bool(const QString &name, const QString &kind)> RunQBOEntityCreate;
    // The "Already in QuickBooks" card.
    std::function<void(const QString &kindWord, const QString &typed, const QString &existing)> TellAlreadyInQuickBooks;
};
TQuickNameHooks &QuickNameHooks();

// The texts and lists of one kind of name.
struct TNewNameKind
{
    bool Customer = false;
    QString Title;        // "New customer" / "New vendor"
    QString Prompt;       // "Customer name to create in QuickBooks:"
    QString Word;         // "customer" / "vendor"
    QString Before;       // the Activity line before the add, without the name: "Adding Customer: "
    QString After;        // "Customer " (the quoted name and " added to QuickBooks." follow)
    QString QBOKind;      // "Customer" / "Vendor"
};
TNewNameKind NewNameKind(bool customer);

// QuickBooks Desktop keeps names up to this many characters.
constexpr int kQBDNameLimit = 41;
// The name proposed in the input card: the panel's trimmed keyword, else the line's trimmed description.
QString NewNameProposal(const QString &keyword, const QString &lineDescription);
// A Desktop name: trimmed, cut to the first 41 characters, trailing blanks removed.
QString DesktopNameCut(const QString &typed);

// The panel's "New Vendor" / "New Customer" button.
void B_QuickRule_NewVCClick(TfReviewTransactions &window);
