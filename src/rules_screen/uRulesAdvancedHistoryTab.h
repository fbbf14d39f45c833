#pragma once

// The History tab of the rules window: every change to the client's rules from every computer,
// newest first, with "Undo this change" and "Undo its whole session". The service does the undo
// and never overwrites a change made since; the tab says what went back and what stayed. GUI
// thread; the service calls are synchronous in the program's wait loop, the cards modal.

#include "uRulesAdvancedHistory.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;
class QTabWidget;
class TCardButton;

class TRulesHistoryTab : public QWidget
{
    Q_OBJECT

public:
    explicit TRulesHistoryTab(QWidget *parent = nullptr);

    // Reads the client's history (at most 400 entries) and shows it.
    void Fill(qint64 clientId);
    void UndoThisChange();
    void UndoWholeSession();

    // After an undo the rules are reloaded (the window's lists), then the tab is filled again.
    std::function<void()> OnReload;

    QTableWidget *Grid() const { return FGrid; }
    QLabel *Info() const { return FInfo; }
    const QList<THistoryEntry> &Entries() const { return FEntries; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int SelectedEntry() const;
    void Reload();
    void SetInfo(const QString &text, const QString &colour, bool link = false);

    qint64 FClientID = 0;
    QLabel *FCaption = nullptr;
    QLabel *FInfo = nullptr;
    QTableWidget *FGrid = nullptr;
    TCardButton *FUndoOne = nullptr;
    TCardButton *FUndoSession = nullptr;
    TCardButton *FRefresh = nullptr;
    QList<THistoryEntry> FEntries;
    THistoryTypes FTypes;
    bool FUnreachable = false;
    QString FSuccessNote;   // shown once at the next fill
};

// Adds the History tab after the last tab of the window's tab control once (when the service
// offers and records the history); answers the tab, or nullptr when the service does not.
TRulesHistoryTab *AttachRulesHistoryTab(QTabWidget *tabs);
