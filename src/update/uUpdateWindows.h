#pragma once

// The in-program update's windows: the offer with its release notes, the updating window with its
// progress bar, the up-to-date card and the restart card with its count ring. Every modal one goes
// through ExecCard, so tests answer it (and may render it) like any card.
//
// Main thread only.

#include "ui/uCardWidgets.h"

#include <QPointer>
#include <QString>

class QProgressBar;
class QScrollArea;
class TProgramTimer;

struct TUpdateInfo
{
    bool Available = false;
    bool Mandatory = false;
    QString Version;
    QString DownloadFile;
    QString Sha256;      // lower case
    QString WhatsNew;
    QString Signature;   // base64 Ed25519 over the release's signed line
};

// Card keys of the windows.
inline constexpr char kUpdateOfferKey[] = "update_offer";
inline constexpr char kUpToDateKey[] = "update_up_to_date";
inline constexpr char kRestartCardKey[] = "update_restart";

// The offer: 1 for "Update now", 2 for "Later"/"Exit" or closing the window.
int ShowUpdateOffer(const TUpdateInfo &info);
// For tests: the offer's notes box, to scroll it; null while no offer shows.
QScrollArea *UpdateOfferNotesBox();

// The updating window: at most one, held here.
class TUpdatingWindow : public TCardWindow
{
    Q_OBJECT
public:
    TUpdatingWindow();
    void SetStatus(const QString &text);
    void SetPercent(int percent);

    TCardPanel *Header = nullptr;
    TCardPanel *Panel = nullptr;
    TCardImage *Picture = nullptr;
    QProgressBar *Bar = nullptr;
    TCardLabel *Status = nullptr;
    TCardLabel *Note = nullptr;
    TCardLabel *Note2 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Frees an old one first; the new one is not shown yet.
TUpdatingWindow *BuildUpdatingWindow();
TUpdatingWindow *UpdatingWindow();
void CloseUpdatingWindow();

void ShowUpToDateCard(const QString &version);

// The ring of the restart card: a track, an arc for the share left and the seconds in the middle.
class TCountRing : public QWidget
{
    Q_OBJECT
public:
    explicit TCountRing(QWidget *parent = nullptr);
    // Repaints only when the fraction moved by at least 0.002 or the text changed.
    void SetState(const QString &number, double fraction);
    QString Number() const { return FNum; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double FFrac = 1.0;
    QString FNum;
};

// The ten-second card that says the program closes and opens again; built on the updating window.
class TRestartCard : public QObject
{
    Q_OBJECT
public:
    TRestartCard(TUpdatingWindow *window, const QString &version);
    ~TRestartCard() override;
    // Runs until the first end (auto, button, key, close), then shows the closing lines for 700 ms.
    void Run();
    QString How() const { return FHow; }
    // The seconds line for a number of seconds.
    static QString SecondsLine(int seconds);

    TUpdatingWindow *F = nullptr;
    TCountRing *Ring = nullptr;
    TCardLabel *Line = nullptr;
    TCardLabel *VerLbl = nullptr;
    TCardLabel *Note = nullptr;
    TCardLabel *Note2 = nullptr;
    TCardButton *Btn = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Build();
    void Tick();
    void End(const QString &how);

    TProgramTimer *FTimer = nullptr;
    qint64 FT0 = 0;
    int FSecs = 10;
    QString FVersion;
    QString FHow;
    bool FDone = false;
};

// The restart card on the open updating window (one is built when none is open); errors are
// swallowed; the updating window is closed afterwards. Answers how the card ended.
QString ShowRestartCard(const QString &version);
// For tests: the card being run, to look at it from a card answer hook; null when none.
TRestartCard *RunningRestartCard();
