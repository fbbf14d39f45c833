#pragma once

// The industry picker (TfIndustryPick): a client's industry chosen from the firm's list, or a new
// one added to it, and saved on the service. Every screen that sets an industry goes through
// PickIndustry. GUI thread only.

#include "uIndustryWords.h"

#include <QDialog>

#include <functional>
#include <optional>

class QListWidget;
class QLabel;
class TCardButton;
class TFlatEdit;
class TSmartHeader;

class TfIndustryPick : public QDialog
{
    Q_OBJECT

public:
    // suggestion: the industry to offer when the client has none (empty: the guess from the name).
    TfIndustryPick(const QString &clientName, const QList<TIndustry> &all, const QString &current,
                   const QString &suggestion = {});

    QString FClientName;
    QList<TIndustry> FAll;
    QString FGuess;
    QString FCurrent;
    QString FChosen;
    TSmartHeader *FHeader = nullptr;
    TFlatEdit *FSearch = nullptr;
    QListWidget *FList = nullptr;
    QLabel *FHint = nullptr;
    TCardButton *BOk = nullptr;
    TCardButton *BCancel = nullptr;

    // Fills the list for the search text (every change of it).
    void FillList();
    // OK, Enter or a double click with a row selected.
    void Choose();
    // Adds the typed industry (asking about a similar one); true when one was stored.
    bool AddNewIndustry(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void UpdateOk();
    TIndustryPickList FRows;
};

// Shows the picker for the client; true when an industry was chosen and saved (or was already the
// client's), with the name in industry. Saving failing gives false with industry holding the choice.
// current is the client's industry as it is stored; suggestion, when given, is offered (selected
// and marked) in place of the guess from the name while the client has none.
// Esc closes the picker as going back: *wentBack (when given) says so, and a screen that opened
// the picker on its way in goes back instead of on (the Cancel button goes on without one).
bool PickIndustry(qint64 clientId, const QString &clientName, const QString &current, QString &industry,
                  const QString &suggestion = {}, bool *wentBack = nullptr);
// The picker's result for Esc.
inline constexpr int kIndustryPickBack = 3;
