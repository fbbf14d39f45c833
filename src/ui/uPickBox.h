#pragma once

#include "uPickFill.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QModelIndex;
class QTableView;
class TFlatEdit;
class TPickListModel;

// TPickBox: the program's own drop-down for choosing an account or a name from a long list. A flat
// painted box shows the chosen value; its pop-up (a frameless popup window) has a search field in
// which every typed word narrows the list, the best candidates first, entries that do not suit the
// line greyed at the end and, when allowed, the typed text offered as a new name. What the list
// shows is decided by the plain functions of uPickFill; this class only shows it. Main thread only.
//
// TChoiceBox is the same control over a fixed list of choices, without search or new names; Up
// and Down step through the choices.

// Where the pop-up goes for a box (global rectangle) in a work area.
struct TPickPopupPlace
{
    QRect Rect;
    bool Below = true;
};
TPickPopupPlace PlacePickPopup(const QRect &box, const QRect &area, bool searchable, int entries, bool hasNone,
                               bool allowNew, int dropMinWidth);

class TPickBox : public QWidget
{
    Q_OBJECT
    friend class TPickListModel;
    friend class TPickRowDelegate;

public:
    explicit TPickBox(QWidget *parent = nullptr);
    ~TPickBox() override;

    // --- entries and value ---
    void SetItems(const QList<TPickEntry> &items);
    const QList<TPickEntry> &Items() const { return FCatalog.Items(); }
    int IndexOfName(const QString &name) const { return FCatalog.IndexOfName(name); }
    QString EntryName(int index) const { return FCatalog.EntryName(index); }
    // A listed name (and isNew false) takes the entry's own spelling; else the trimmed name.
    void SetValue(const QString &name, bool isNew);
    void SetNone();
    QString Value() const { return FValue; }
    bool ValueIsNew() const { return FValueIsNew; }
    bool NoneChosen() const { return FNoneChosen; }

    // --- settings ---
    bool NoneIsChoice() const { return FNoneIsChoice; }
    void SetNoneIsChoice(bool on) { FNoneIsChoice = on; }
    bool AllowNew() const { return FAllowNew; }
    void SetAllowNew(bool on) { FAllowNew = on; }
    bool PickSame() const { return FPickSame; }
    void SetPickSame(bool on) { FPickSame = on; }
    QString NewFormat() const { return FNewFormat; }
    void SetNewFormat(const QString &format) { FNewFormat = format; }
    QString NoneText() const { return FNoneText; }
    void SetNoneText(const QString &text);
    QString TextHint() const { return FTextHint; }
    void SetTextHint(const QString &hint);
    QString SearchHint() const { return FSearchHint; }
    void SetSearchHint(const QString &hint) { FSearchHint = hint; }
    // The hint the search field shows: SearchHint, or the default for AllowNew.
    QString EffectiveSearchHint() const;
    bool Searchable() const { return FSearchable; }
    void SetSearchable(bool on) { FSearchable = on; }
    int DropMinWidth() const { return FDropMinWidth; }
    void SetDropMinWidth(int width) { FDropMinWidth = width; }
    bool InfoInBox() const { return FInfoInBox; }
    void SetInfoInBox(bool on);
    QString NewTag() const { return FNewTag; }
    void SetNewTag(const QString &tag);

    // --- the pop-up ---
    void DropDown(const QString &initial = {});
    void CloseUp();
    bool IsOpen() const;
    // Rebuilds the pop-up's rows for a search text.
    void Fill(const QString &query);
    const TPickFill &Rows() const { return FFill; }
    int SelectedRow() const;
    QString FooterText() const;
    // Picks a row of the pop-up list (ignored when out of range).
    void PickRow(int row);
    // The value's text as far as the box could show it, when it was cut (the box's tooltip).
    QString CutValue() const { return FCutValue; }   // for tests
    // For tests and screenshots: the pop-up window, its search field and its list.
    QWidget *Popup() const;
    TFlatEdit *SearchBox() const { return FSearchBox; }   // for tests
    QTableView *List() const { return FList; }
    // The row's column-0 text as shown (HTML) and its full text when cut.
    TPickRowText RowText(int row) const;

signals:
    // The user picked (the value changed, or PickSame is set).
    void Picked(TPickBox *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Steps the value to the previous (-1) or next (+1) entry and fires Picked when it changed.
    void StepValue(int step);

private:
    void BuildPopup();
    void PlacePopup();
    void ApplyListLayout();
    void SelectListRow(int row);
    bool PopupKey(QKeyEvent *key);
    void PopupClosed();
    int Measure(const QString &text, bool bold) const;
    TPickRowContext RowContext() const;
    int ColumnTextWidth(int row) const;
    void UpdateAccessibleName();

    TPickCatalog FCatalog;
    TPickFill FFill;
    QString FValue;
    bool FValueIsNew = false;
    bool FNoneChosen = false;
    bool FNoneIsChoice = false;
    QString FCutValue;
    mutable QHash<int, TPickRowText> FFullNames;   // row texts built so far, by row
    bool FAllowNew = false;
    bool FPickSame = false;
    QString FNewFormat;
    QString FNoneText;
    QString FTextHint;
    QString FSearchHint;
    QString FNewTag;
    bool FSearchable = true;
    int FDropMinWidth = 0;
    bool FInfoInBox = false;
    QPointer<QFrame> FPopup;   // a child of the box's window, which may go first
    TFlatEdit *FSearchBox = nullptr;
    QTableView *FList = nullptr;
    TPickListModel *FModel = nullptr;
    QLabel *FFoot = nullptr;
    qint64 FClosedAt = -1;
    bool FHover = false;
    bool FPicking = false;
    bool FBelow = true;
    bool FFilling = false;
};

class TChoiceBox : public TPickBox
{
    Q_OBJECT
public:
    explicit TChoiceBox(QWidget *parent = nullptr);

    QStringList Items() const { return FChoices; }
    // Rebuilds the entries; the value is cleared when it is no longer among them (case ignored).
    void SetItems(const QStringList &choices);
    int ItemIndex() const;
    // A negative or too large index clears the value. Does not fire Changed.
    void SetItemIndex(int index);
    QString Text() const { return Value(); }

signals:
    // The user picked another choice (never for SetItems or SetItemIndex).
    void Changed(TChoiceBox *sender);

private:
    QStringList FChoices;
};
