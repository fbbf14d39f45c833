#pragma once

// The "IT administrators" tab of the account settings window: the guide for the people who install
// and look after the program, painted on a scrolling page, and "Save as PDF". The guide's text is
// the embedded ITGUIDE_TXT, laid out by uITGuideLayout; the PDF is the embedded ITGUIDE_PDF, drawn
// by the build from the same layout. Main thread only.

#include "uITGuideLayout.h"

#include <QImage>
#include <QWidget>

class QPushButton;
class QScrollBar;
class QTabWidget;

// The page: answers the erase itself (it paints every pixel) and forwards wheel turns.
class TITBox : public QWidget
{
public:
    explicit TITBox(QWidget *parent);
    std::function<void()> OnPaint;
    std::function<void(int delta)> OnWheel;
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
};

class TITGuide : public QObject
{
public:
    // Builds the tab "IT administrators" at the end of the tab control.
    TITGuide(QTabWidget *tabs, QObject *owner);
    ~TITGuide() override;

    void Relayout();
    void ScrollTo(int position);
    void Wheel(int delta);
    void SaveClick();

    QWidget *FTab = nullptr;
    QWidget *FTop = nullptr;
    TITBox *FBox = nullptr;
    QScrollBar *FBar = nullptr;
    QWidget *FLeft = nullptr;
    QPushButton *FSave = nullptr;
    TITBlocks FBlocks;
    int FLastW = 0;
    int FDocH = 0;
    int FScrollY = 0;
    QImage FCache;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Paint();
    void PlaceHeader();
};

// The guide's text and PDF as embedded; empty when missing.
QByteArray ITGuideText();
QByteArray ITGuidePdf();
// Writes the PDF resource byte for byte, atomically; false (nothing left behind) on failure.
[[nodiscard]] bool WriteITGuidePdf(const QString &path);
