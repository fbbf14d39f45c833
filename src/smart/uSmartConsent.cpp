/*
 * Shows the terms dialog in two forms built from one list of text lines: one that asks for
 * agreement and one that is only read. CreateFor sets the form before Build lays out the controls,
 * and RunConsent then runs the dialog modally. In the asking form the only way to an accepted
 * result is AgreeClick, which closes the dialog only after the service has saved the agreement. So
 * a true answer from AskSmartConsent means it was stored, not merely that a button was clicked.
 */
#include "uSmartConsent.h"

#include "uSmartKit.h"

#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uWaitCursor.h"

#include <QCheckBox>
#include <QLabel>

#include <memory>

namespace {

constexpr int kConsentWidth = 690;
constexpr int kFooter = 64;
constexpr int kTextLeft = 200;
// The text column runs from 200 to 652, which leaves 38 pixels to the right edge of the 690 wide
// dialog.
constexpr int kTextWidth = 452;

// Build turns each style into a font size, weight and colour; a style it does not test for falls
// to the normal 13 point look.
enum class TLineStyle
{
    Large,
    Normal,
    Caps,
    Grey
};

struct TTermsLine
{
    const char *Text;
    TLineStyle Style;
    // Pixels below this line, before the next one starts.
    int Gap;
};

// Drawn from top to bottom in this order. The dialog's height follows from the measured lines, so
// a line can be added or reworded without touching the layout. The texts are read as UTF-8.
const TTermsLine kLines[] = {
    {"Revaz Odizuzidud terms", TLineStyle::Large, 8},
    {"Revaz Odizuzidud suggests an account for the transactions that have no rule yet, and turns the ones you accept "
     "into rules. It is on for everyone at your firm, and an admin can turn it off at any time.",
     TLineStyle::Normal, 16},
    {"WHAT IS SENT, AND WHAT IS NOT", TLineStyle::Caps, 6},
    {"\u2022  To find suggestions, Tavrel sends the description, amount and date of those transactions, the client's "
     "industry and the names of its QuickBooks accounts to an AI service.",
     TLineStyle::Normal, 6},
    {"\u2022  The client's name, bank account numbers and your firm's name are not sent. What is sent is used only to "
     "find the suggestions, never to train AI.",
     TLineStyle::Normal, 6},
    {"\u2022  Your firm's own rules are checked first. AI is asked about the rest, and gives a second opinion where "
     "common practice answers.",
     TLineStyle::Normal, 14},
    {"COMMON PRACTICE", TLineStyle::Caps, 6},
    {"\u2022  For a payee many businesses pay (a bank, a utility, a supplier), Tavrel can suggest the account most "
     "businesses use for it.",
     TLineStyle::Normal, 6},
    {"\u2022  It keeps only how a payee is usually categorized, and only when two or more firms agree: never a firm, a "
     "client, an amount or a date.",
     TLineStyle::Normal, 14},
    {"HOW IT WORKS FOR YOUR FIRM", TLineStyle::Caps, 6},
    {"\u2022  Nothing changes until someone at your firm accepts a suggestion. Every change is recorded and can be undone.",
     TLineStyle::Normal, 16},
    {"Using Revaz Odizuzidud means you agree to these terms.", TLineStyle::Grey, 18},
};

} // namespace

// FAgree must be set before Build, which reads it to choose the footer's controls. The dialog has
// no parent, so the caller owns it; both callers here hold it in a unique_ptr.
TfSmartConsent *TfSmartConsent::CreateFor(bool AAgree)
{
    auto *d = new TfSmartConsent();
    d->FAgree = AAgree;
    d->Build();
    return d;
}

void TfSmartConsent::Build()
{
    FHeader = SetUpSmartDialog(this, QStringLiteral("Revaz Odizuzidud terms"), kConsentWidth, QStringLiteral("Revaz Odizuzidud"),
                               QStringLiteral("Accounts suggested for you, rules only for what you accept"));
    const int top = kSmartHeaderHeight + 24;
    TCardImage *pic = SmartPicture(this, QStringLiteral("TVCONSENT"), 150);
    pic->move(26, top);
    int y = top;
    for (const TTermsLine &line : kLines) {
        const QString text = QString::fromUtf8(line.Text);
        QLabel *l = line.Style == TLineStyle::Large  ? SmartLabel(this, text, 18, true, SmartColors::Text, true)
                    : line.Style == TLineStyle::Caps ? SmartLabel(this, text, 11, true, SmartColors::Secondary, true)
                    : line.Style == TLineStyle::Grey ? SmartLabel(this, text, 13, false, SmartColors::Secondary, true)
                                                     : SmartLabel(this, text, 13, false, SmartColors::Text, true);
        // The height is measured for the same width the label gets; a different width would wrap
        // the text differently and cut it off or leave a hole.
        l->setGeometry(kTextLeft, y, kTextWidth, l->heightForWidth(kTextWidth));
        y += l->height() + line.Gap;
    }
    // The footer starts below whichever ends lower, the text or the picture with 20 pixels of air,
    // so it covers neither.
    const int bodyBottom = std::max(y, pic->y() + pic->height() + 20);
    const int height = bodyBottom + kFooter;
    auto *footer = new QWidget(this);
    footer->setGeometry(0, bodyBottom, kConsentWidth, kFooter);
    // Without this the palette's panel colour would not be painted, as a plain child widget shows
    // its parent's background.
    footer->setAutoFillBackground(true);
    QPalette fp = footer->palette();
    fp.setColor(QPalette::Window, SmartColors::Panel);
    footer->setPalette(fp);
    if (FAgree) {
        FCb = new QCheckBox(QStringLiteral("I agree to these terms"), footer);
        FCb->setFont(UiFont(13));
        FCb->adjustSize();
        FCb->move(26, (kFooter - FCb->height()) / 2);
        FBOk = SmartButton(footer, QStringLiteral("Agree and continue"), true, [this] { AgreeClick(); });
        FBOk->move(kConsentWidth - 24 - FBOk->width(), 14);
        // Set by hand because toggled fires only on a change, and the box starts unticked without
        // one.
        FBOk->setEnabled(false);
        TCardButton *later = SmartButton(footer, QStringLiteral("Not now"), false, [this] { reject(); });
        // Placed from the right: if the first button is 160 wide it starts at 690 - 24 - 160 =
        // 506, and this one ends at 494.
        later->move(FBOk->x() - 12 - later->width(), 14);
        connect(FCb, &QCheckBox::toggled, FBOk, &QWidget::setEnabled);
    } else {
        FBOk = SmartButton(footer, QStringLiteral("Close"), true, [this] { accept(); });
        FBOk->move(kConsentWidth - 24 - FBOk->width(), 14);
    }
    setFixedSize(kConsentWidth, height);
}

void TfSmartConsent::AgreeClick()
{
    // FCb is null in the read-only form, which has no agreement to save.
    if (!FCb || !FCb->isChecked())
        return;
    // Goes round again only when the failure report returns true; otherwise the dialog stays as it
    // was, with the box still ticked.
    for (;;) {
        QString error;
        bool ok = false;
        {
            // The inner block ends the wait cursor before a failure is reported, so the user does
            // not answer a message under a busy cursor.
            TWaitCursor wait;
            ok = AgreeSmartTerms(error);
        }
        if (ok) {
            // Noted on this computer only after the service has accepted it, so a failed save
            // leaves no local trace of agreement.
            RememberSmartTermsHere();
            accept();
            return;
        }
        if (!ReportServerFailure(QStringLiteral("while saving your agreement"), QStringLiteral("It was not saved"), error))
            return;   // the dialog stays open
    }
}

namespace {
int RunConsent(TfSmartConsent &d)
{
    PopupOverActiveForm(&d);
    return ExecCard(&d, QString::fromLatin1(kSmartTermsKey), QStringLiteral("Revaz Odizuzidud terms"));
}
} // namespace

// "Not now" and closing the window both end as rejected and give false.
bool AskSmartConsent()
{
    std::unique_ptr<TfSmartConsent> d(TfSmartConsent::CreateFor(true));
    return RunConsent(*d) == QDialog::Accepted;
}

// The result is dropped on purpose: closing the read-only form with its button also counts as
// accepted, but agrees to nothing.
void ShowSmartTerms()
{
    std::unique_ptr<TfSmartConsent> d(TfSmartConsent::CreateFor(false));
    RunConsent(*d);
}

