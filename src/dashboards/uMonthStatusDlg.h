#pragma once

// The set-a-status dialog of the Year view and the painted status chip. GUI thread only.

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

class QLineEdit;
class QListWidget;
class QPainter;
class TCardButton;
class TCardWindow;

// A rounded chip (corner radius 6, anti-aliased, half-pixel inset) filled with the fill colour and,
// when the border colour is valid, outlined with a 1-pixel pen in it.
void PaintStatusChip(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &border);

// The dialog's state and event handling; lives with its window for one AskMonthStatus.
class TStatusDlg : public QObject
{
    Q_OBJECT
public:
    TStatusDlg(const QString &clientName, const QString &accountName, const QString &monthText,
               const QString &note, int status);
    ~TStatusDlg() override;

    TCardWindow *Window() const { return FWindow; }
    QListWidget *List = nullptr;
    QLineEdit *Note = nullptr;
    TCardButton *SaveButton = nullptr;
    TCardButton *CancelButton = nullptr;
    TCardButton *ClearButton = nullptr;   // only when a status is set
    QList<int> Codes;
    QList<QString> Hints;
    bool Cleared = false;

    void ListDbl();
    void ClearClick();
    // Escape cancels; Enter saves when an item is selected. True when the key was taken.
    bool KeyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TCardWindow *FWindow = nullptr;
};

// Shows the dialog. True when the user saved a status or cleared it: note and status then hold the
// choice (a cleared status is 0, the note as typed, trimmed). Any other end leaves both unchanged.
bool AskMonthStatus(const QString &clientName, const QString &accountName, const QString &monthText,
                    QString &note, int &status);
