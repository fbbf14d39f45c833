#pragma once

// The Academy's join card in its three modes: join (pick an invited name or join with a work
// e-mail address), pending (a link waits in the inbox: send it again or use another address) and
// sent. Texts from the service (names, addresses, messages) are shown as plain text.
//
// GUI thread only.

#include "uAcademyClient.h"

#include "ui/uCardWidgets.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class QLineEdit;

enum class TCardMode
{
    cmJoin,
    cmPending,
    cmSent,
};

// Modal results of the card beyond Ok and Cancel.
namespace AcademyCardResult {
constexpr int FellBack = 3;   // the service could not be reached: open the Academy web page
constexpr int Ready = 4;      // the member is ready: open the member's Academy
} // namespace AcademyCardResult

class TAcademyCard : public TCardWindow
{
    Q_OBJECT
public:
    TAcademyCard(TCardMode mode, const QJsonObject &hello);
    ~TAcademyCard() override;

    // Carried over from the card this one replaces; rebuilds the contents.
    void CarryOver(const QString &emailMasked, const QString &prefillDomain);
    void BuildContents();

    TCardMode FMode;
    QJsonObject FHello;
    QString FEmailMasked;
    QString FPrefillDomain;
    bool FFellBack = false;
    bool FSwitch = false;
    TCardMode FNextMode = TCardMode::cmJoin;
    TCardLabel *FMsg = nullptr;
    QLineEdit *FEdName = nullptr;
    QLineEdit *FEdEmail = nullptr;
    TCardButton *FPrimary = nullptr;
    TCardButton *FSecondary = nullptr;
    QList<TCardButton *> FClaims;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ClearContents();
    int BuildJoin(QWidget *column, int top);
    int BuildPending(QWidget *column, int top, bool sent);
    QLineEdit *NewEdit(QWidget *parent, int top, const QString &text);
    void ShowMessage(const QString &text);
    void Lock(bool locked);
    // One call with the card locked; nullopt when the card was destroyed meanwhile.
    std::optional<std::optional<QJsonObject>> RunLocked(const QString &action, const TAcademyMembers &extra);
    void SwitchTo(TCardMode mode);
    void FallBack();
    void SendMyLink();
    void HandleJoinAnswer(const TCardOutcome &outcome);
    void Claim(int index);
    void SendAgain();
    void UseDifferentEmail();
    void PressEnter();

    QWidget *FContent = nullptr;
    bool FDestroying = false;
};

// Registers the pictures of the dashboards and the Academy (TVACADEMY, TVMAILSENT, TVIDASH).
void InitDashboardArt();

// Shows the card (and the cards it switches to) modally: 3 when it fell back, 4 when the member is
// ready, else the card's result.
int ShowAcademyCard(TCardMode mode, const QJsonObject &hello);

// The header texts and picture of a mode.
QString AcademyCardTitle(TCardMode mode);
QString AcademyCardSubtitle(TCardMode mode);
QString AcademyCardPicture(TCardMode mode);
// The e-mail box's prefill: "@" + the domain (the answer's suggestion, else the carried one),
// without a leading "@" of its own; empty without a domain.
QString AcademyEmailPrefill(const QJsonObject &hello, const QString &prefillDomain);
// The part after the "@" of a masked address.
QString DomainOfMasked(const QString &emailMasked);
