#pragma once

// The three small windows of the firm, created at start-up and kept until exit, opened from the
// tray menu: the firm's details (administrators), the supported banks and the service's messages.
//
// Main thread only.

#include <QAbstractButton>
#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class TCardButton;
class TDataBinding;
class TMemTable;

// An on/off switch painted as a pill, its caption inside: "On" while checked, "Off" otherwise.
class TOnOffSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TOnOffSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// " Tavrel Settings": the ten fields of the firm's identification row with post, cancel and refresh.
class TfSettings : public QWidget
{
    Q_OBJECT

public:
    explicit TfSettings(QWidget *parent = nullptr);

    QLineEdit *Edit(const QString &field) const;
    TCardButton *PostButton;
    TCardButton *CancelButton;
    TCardButton *RefreshButton;

    // The navigator's buttons: post the row (the identification file is written), undo the edits,
    // read the row again from the identification file.
    void PostClick();
    void CancelClick();
    void RefreshClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Bind();
    QList<QLineEdit *> FEdits;
    QList<TDataBinding *> FBindings;
    TMemTable *FBound = nullptr;
};

// The list of financial institutions the service supports: its PDF, fetched when the window shows,
// page under page in a viewer that scrolls by dragging. Esc closes it. A failed load gives a card
// and closes the window.
class TfBanks : public QWidget
{
    Q_OBJECT

public:
    explicit TfBanks(QWidget *parent = nullptr);
    ~TfBanks() override;

    QScrollArea *gtPDFViewer1;
    // Fetches and shows the document; false (after the card) when it could not be loaded.
    bool LoadDocument();
    // Shows a PDF's pages; false when it is not a PDF Poppler opens.
    bool ShowDocument(const QByteArray &pdf);
    int PageCount() const { return FPageCount; }   // for tests
    // For tests: the loading message (it closes by itself after 2.5 s); nullptr once it closed.
    QWidget *LoadingMessage() const { return FLoading; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowLoadingMessage();
    QWidget *FPages = nullptr;
    QVBoxLayout *FPagesLayout = nullptr;
    QWidget *FLoading = nullptr;
    int FPageCount = 0;
    QPoint FDragFrom;
    bool FDragging = false;
};

// "Messages": the service's messages one at a time, with the switch that hides one.
class TfMessages : public QWidget
{
    Q_OBJECT

public:
    explicit TfMessages(QWidget *parent = nullptr);
    ~TfMessages() override;

    QLabel *TitleLabel;
    QPlainTextEdit *MessageMemo;
    QLabel *DateLabel;
    TOnOffSwitch *ReadSwitch;
    TCardButton *NextButton;
    TCardButton *PreviousButton;

    void AdvSmoothButton1Click();   // "Next Message"
    void AdvSmoothButton2Click();   // "Previous Message"
    // Shows the current row of the messages table.
    void ShowCurrent();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ReadSwitchClicked(bool checked);
    class TObserver;
    std::unique_ptr<TObserver> FObserver;
    TMemTable *FObserved = nullptr;
    bool FShowing = false;
};

extern TfSettings *fSettings;
extern TfBanks *fBanks;
extern TfMessages *fMessages;

// Creates the window once (the program start's factories).
TfSettings *CreateSettingsWindow();
TfBanks *CreateBanksWindow();
TfMessages *CreateMessagesWindow();
void FreeFirmWindows();

// The tray menu's "Firm Details..." (administrators only), "Supported Banks..." and "Messages...";
// the wiring sets them.
struct TTrayMenuCommand;
std::vector<TTrayMenuCommand> FirmWindowCommands();
