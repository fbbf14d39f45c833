#pragma once

// The floating "Taking a closer look" card over the Processing Center: a rounded white window that
// never takes the focus, kept just above its owner (a transient of it, so it never covers dialogs
// or other programs in front), with the card halo around it, the statements in a closer look and
// the minutes each has taken, and a moving bar. GUI thread only.

#include "uCloserLook.h"

#include "ui/uCardHalo.h"

#include <QPointer>
#include <QWidget>

class QPainter;
class TCardButton;
class TProgramTimer;

class TCloserLookCard : public QWidget
{
    Q_OBJECT

public:
    TCloserLookCard(QWidget *owner, int totalReading);
    ~TCloserLookCard() override;

    // For tests: the rows shown (at most five, fewer when the owner is too short) and their
    // minutes texts.
    int RowsShown() const { return FRows; }
    QStringList MinutesTexts() const;   // for tests
    void RefreshMinutes();
    TCardButton *GotIt() const { return FGotIt; }

    // Height of a card with that many rows shown out of items, reading statements in all.
    static int CardHeight(int rowsShown, int items, int totalReading);
    // Rows that fit an owner of that client height (at most wanted, at least 1).
    static int RowsThatFit(int wanted, int items, int totalReading, int ownerClientHeight);
    // The line cut to width with "…" (blanks and middle dots before it removed).
    static QString ShortenLine(const QString &line, const QFontMetrics &metrics, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Tick();
    void PaintBar(QPainter &p);
    QRect BarRect() const;

    QPointer<QWidget> FOwner;
    QList<TCloserItem> FItems;
    int FTotal = 0;
    int FRows = 0;
    int FPos = 0;
    QStringList FMinUIDs;
    QStringList FMinTexts;
    TCardButton *FGotIt = nullptr;
    TProgramTimer *FTick = nullptr;
    TCardHalo FHalo;
};

// Applies a sync's decision to the card of this owner (building, refreshing, hiding or freeing it).
void ApplyCloserCard(QWidget *owner, TCloserCardAction action);
// Syncs the closer look with this refresh's items and shows the card as decided.
TCloserSync SyncCloserLookCard(QWidget *owner, const QList<TCloserItem> &current, int totalReading);
// For tests: the card now on screen or built (nullptr when none).
TCloserLookCard *CloserLookCardWidget();
// Hides and frees the card and empties the closer-look state.
void ResetCloserLook();

// The spinner of a queue row being read: a faint circle and a 110-degree arc turning 30 degrees a
// step, centred in rect; nothing when the rectangle is too small.
void DrawSpinner(QPainter &painter, const QRectF &rect, int step, const QColor &color);
