#pragma once

// The review window's painted panels: the header tiles over the statement's printed figures, the
// footer cards over the list totals, the statement info box and the bank avatar of the header. Each
// recomputes everything from the window at every paint; their geometry and texts come from the
// pure functions of uReviewFigures.h. GUI thread.

#include <QFont>
#include <QImage>
#include <QPixmap>
#include "uInfoBoxFigures.h"
#include "uReviewFigures.h"

#include <QWidget>

class QMenu;
class TMemTable;
class TProgramTimer;
class TfReviewTransactions;

// The header and footer boxes share this: hit rectangles stored at paint time, the hot item under
// the mouse (repainted when it changes), the hand cursor while something is hot, and a hint that
// follows the mouse (a changed hint replaces the one showing).
class TTileBox : public QWidget
{
    Q_OBJECT
public:
    explicit TTileBox(QWidget *parent);
    int Hot = -1;                 // the hot item, -1 none
    QPointF MousePt{-1, -1};      // the last mouse position over the box
    // The tile under a point (0 to 2), -1 between tiles.
    int TileAt(const QPointF &at) const;

protected:
    virtual int HotAt(const QPointF &at) const = 0;
    virtual QString HintAt(const QPointF &at, int hot) const = 0;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class TReviewHeadTiles : public TTileBox
{
    Q_OBJECT
public:
    explicit TReviewHeadTiles(TfReviewTransactions &window, QWidget *parent);
    QSize sizeHint() const override { return {600, 64}; }
    // The Correct pills and the count links as last painted (credits tile, debits tile).
    QRectF FHeadEdit[2];
    QRectF FHeadCount[2];
    // The statement's figures the tiles show, joined; the 300 ms watch repaints when it changes,
    // whoever changed the statement row. The watch runs while the tiles are shown.
    QString Signature() const;
    void HeadSigTick();
    QString FHeadSig;
    // The watch's timer; for tests.
    TProgramTimer *HeadWatch() const { return FWatch; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    int HotAt(const QPointF &at) const override;
    QString HintAt(const QPointF &at, int hot) const override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool Stale() const;
    TfReviewTransactions &FWindow;
    TProgramTimer *FWatch = nullptr;
};

class TReviewFootCards : public TTileBox
{
    Q_OBJECT
public:
    explicit TReviewFootCards(TfReviewTransactions &window, QWidget *parent);
    QSize sizeHint() const override { return {600, 64}; }
    // The three cards as they are painted now (credits, debits, total).
    QList<TFootCard> Cards() const;
    // The "Use list total" buttons of cards 0 and 1, "Use both" of card 2, and the total card's
    // count link, as last painted (empty when not painted).
    QRectF FFootUse[3];
    QRectF FFootCount;
    // The bypass menus of the credits and debits cards (right click).
    QMenu *PopupCredits = nullptr;
    QMenu *PopupDebits = nullptr;

protected:
    int HotAt(const QPointF &at) const override;
    QString HintAt(const QPointF &at, int hot) const override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TfReviewTransactions &FWindow;
};

// The statement info panel: its caption bar (expand and collapse, the find pill lives on it) and,
// expanded, the card of the statement's figures against the bank's.
class TReviewInfoBox : public QWidget
{
    Q_OBJECT
public:
    explicit TReviewInfoBox(TfReviewTransactions &window, QWidget *parent);
    // The statement row's facts (FormShow, and after every recalculation).
    void LoadFromStatement(TMemTable *completed, const QString &caption);
    void SetCollapsed(bool collapsed);
    // The height the panel takes at that width.
    int PanelHeight(int width) const;
    QSize sizeHint() const override { return {1000, PanelHeight(width())}; }
    bool Collapsed = true;
    QString Caption;
    TInfoInput Input;
    TInfoBoxFace Face;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TfReviewTransactions &FWindow;
};

// The header's bank avatar: the bank's logo when the cache has one, else the icon mark.
class TReviewBankAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit TReviewBankAvatar(QWidget *parent);
    // The header's logo, else the info box's; the bank icon mark without either.
    void SetLogos(const QImage &headLogo, const QImage &infoLogo);
    // The logo shown for the closing statement is kept for the next review of the same bank.
    void KeepLogo();
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FHeadLogo, FInfoLogo;
};

// The review's fonts: the program's font at a pixel size, bold or regular (or semibold).
QFont ReviewFont(int px, bool bold, bool semibold = false);

struct TLogoPlacement;
class QPainter;
// Draws a logo where PlaceBankLogo put it (plate, picture, outline).
void DrawBankLogo(QPainter &p, const QImage &logo, const TLogoPlacement &place);

// The review's own pictures, drawn at the size asked for: "TVILINK" (the account-link chain) and
// "TVBANK48" (a bank building, the info box's picture when the bank has no logo).
QPixmap ReviewPicture(const QString &name, int size, qreal devicePixelRatio = 1.0);
