#pragma once

// The advanced rule editor: the modal dialog in which a user creates or changes one advanced rule
// of one client for one side, or turns a keyword rule with its spellings into an advanced rule.
// It shows the form model (rules/uAdvRuleForm) and writes the user's input into it; the model
// holds every decision. Save and Delete go to the rule service in one request each; the card after
// them is shown by EditAdvRule. GUI thread only; the dialog is shown through ExecCard, so tests
// answer it with the card hook.

#include "rules/uAdvRuleDone.h"
#include "rules/uAdvRuleForm.h"
#include "rules/uAdvRuleSave.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QScrollArea;
class TCardButton;
class TChoiceBox;
class TFlatEdit;
class TPickBox;
class TSpellingStrip;

class TfAdvRuleEditor : public QDialog
{
    Q_OBJECT
public:
    TfAdvRuleEditor(const TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed, QWidget *parent = nullptr);

    TAdvRuleForm &Form() { return FForm; }
    // The outcome: saved (1) or deleted (2), with the rule and how it was stored.
    const TAdvRuleOutcome &Outcome() const { return FOutcome; }
    bool Saved() const { return FOutcome.Done != 0; }

    // The buttons' actions (public for tests and the card hook).
    void SaveClick();
    void DeleteClick();
    // The word check of a description row's strip: true lets it add the word.
    bool CheckTypedSpelling(int ARow, const QString &AWord);

    // Rebuilds the rows from the model, places the cards and refreshes the preview.
    void RefreshAll();

    // Controls, for tests and pictures.
    QLabel *PreviewText() const { return FTestText; }
    TPickBox *AccountBox() const { return FAccCb; }           // for tests
    TSpellingStrip *StripOfRow(int ARow) const;               // for tests
    TCardButton *DeleteButton() const { return FDelete; }     // for tests

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct TCondRowWidgets;
    void BuildEditor();
    QWidget *BuildCondRow(QWidget *AHost, bool AWhen, int AIndex);
    QWidget *BuildSplitRow(int AIndex);
    void PlaceFrame();
    int CardWidth() const;
    void RebuildRows();
    void Relayout();
    void RefreshPreview();
    void Changed();
    void CheckNamesOfRule(TAdvRule &ARule);
    [[nodiscard]] bool SendSave(const TAdvRule &ARule);
    QLabel *AddLink(QWidget *AParent, const QString &AText, std::function<void()> AAction);

    TAdvRuleForm FForm;
    TAdvRuleOutcome FOutcome;
    // The save of the last Save click whose answer never came: sent again while the form is unchanged.
    std::optional<TAdvRuleSave> FUnanswered;
    QString FUnansweredDef;

    QWidget *FHeader = nullptr;
    QScrollArea *FScroll = nullptr;
    QWidget *FScrollBody = nullptr;
    QWidget *FCardWhen = nullptr, *FCardThen = nullptr, *FCardElse = nullptr, *FCardTest = nullptr;
    TChoiceBox *FWhenAllCb = nullptr, *FTestAllCb = nullptr;
    QWidget *FWhenHost = nullptr, *FIfHost = nullptr;
    QLabel *FAddWhen = nullptr, *FAddIf = nullptr;
    QCheckBox *FFirstCb = nullptr, *FUseTest = nullptr;
    QLabel *FFirstNote = nullptr;
    TFlatEdit *FName = nullptr;
    TPickBox *FAccCb = nullptr, *FEntCb = nullptr, *FElseCb = nullptr, *FElseEntCb = nullptr;
    QWidget *FSplitHost = nullptr;
    QLabel *FAddSplit = nullptr, *FSplitNote = nullptr;
    QList<QWidget *> FTestLabels;
    QLabel *FTestText = nullptr;
    QListWidget *FTestList = nullptr;
    TCardButton *FSave = nullptr, *FCancel = nullptr, *FDelete = nullptr;
    QList<TSpellingStrip *> FWhenStrips;
    QHash<QObject *, std::function<void()>> FLinks;
    bool FBuilding = false;
};

// Opens the editor modally; true when it closed after a save or a delete, which the done card then
// reports. AAdvID > 0 opens that stored rule (ASeed ignored; AContext.Side takes its side); a rule
// that cannot be read shows "This rule could not be opened" and answers false.
bool EditAdvRule(TAdvEditContext &AContext, qint64 AAdvID, const TAdvRule &ASeed);
// Opens a stored rule without samples, with the client's QuickBooks lists as choices.
bool EditAdvRuleByID(qint64 AClientID, const QString &AClientName, qint64 AAdvID);
