#pragma once

// The spelling strip: a one-line painted control that shows the other spellings of one keyword
// rule as chips, adds and removes spellings, and offers to combine similar rules into this one.
// Bound mode follows the current row of a keyword-rule table and changes the table at once (the
// rules window's grids); pending mode holds the words of a rule not saved yet, which the owner
// reads with PendingWords when it saves (the review's quick rule, each description condition of
// the advanced rule editor). GUI thread only.

#include "rules/uRuleSpellings.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class TFlatEdit;
class TMemTable;

// What the strip last changed, for the owner's change handler.
enum class TSpellingChange { PendingWords = 0, Added = 1, Removed = 2, Combined = 3 };

class TSpellingStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TSpellingStrip(QWidget *parent = nullptr);

    // Bound mode on a keyword-rule table (not owned; it must outlive the strip or be unbound).
    void BindTo(TMemTable *ADataSet);
    // Pending mode for a new rule whose words are checked against that table and client.
    void StartPending(TMemTable *ATable, qint64 AClientID);
    // Pending mode with these words as chips (trimmed, blank ones dropped).
    void SetWords(const QStringList &AWords);
    QStringList PendingWords() const;
    bool IsPending() const { return FPending; }
    // The edit whose trimmed text is the rule's own keyword, read before each check.
    void SetMainEdit(QLineEdit *AEdit) { FMainEdit = AEdit; }
    // Pending mode: the owner's check of a typed word; replaces the table check.
    void SetWordCheck(std::function<bool(const QString &)> ACheck) { FOnCheckWord = std::move(ACheck); }
    // Chips + 1 (the rule's own keyword counts).
    int Count() const { return int(FList.size()) + 1; }
    // Rereads the bound rule (nothing while the strip changes its table, or in pending mode).
    void Reload();
    // Opens the inline edit for a new spelling.
    void StartAdd();

    // For tests and the owner.
    QList<TSpelling> Chips() const { return FList; }
    QList<TSpelling> Similar() const { return FSimilar; }   // for tests
    QString Note() const { return FNote; }
    QRect CombineRect() const { return FCombRect; }          // for tests
    TFlatEdit *InlineEdit() const { return FEdit; }          // for tests
    QMenu *MoreMenu() const { return FMenu; }                // for tests
    // The hint for a point of the strip (empty: no hint).
    QString HintAt(const QPoint &APos) const;

    TSpellingChange LastChange = TSpellingChange::PendingWords;
    QString LastWord;
    int LastCount = 0;

    // Adding a word in pending mode; false when refused.
    bool AddPendingWord(const QString &AWord);
    void RemoveSpellingAt(int AIndex);
    void CombineSimilar();
    // Builds the menu behind the more chip (every spelling, "&" doubled).
    void FillMoreMenu();

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool HasCurrentRow() const;
    void Layout();   // the chip, more, add and combine rectangles for the current width
    void TakeTypedWord();
    void SetHint(const QString &AText);
    void NoteChange(TSpellingChange AChange, const QString &AWord, int ACount);

    TMemTable *FDataSet = nullptr;
    QList<TSpelling> FList;
    QList<QRect> FChipRects, FXRects;
    int FShown = 0;
    QRect FMoreRect, FAddRect, FCombRect;
    QList<TSpelling> FSimilar;
    int FHotX = -1;
    int FHotMore = -1;
    bool FHotAdd = false;
    bool FHotComb = false;
    TFlatEdit *FEdit = nullptr;
    QMenu *FMenu = nullptr;
    QString FNote;
    bool FBusy = false;
    bool FPending = false;
    TMemTable *FPendTable = nullptr;
    qint64 FPendClient = 0;
    QString FMainWord;
    QPointer<QLineEdit> FMainEdit;
    std::function<bool(const QString &)> FOnCheckWord;
};
