/*
 * Turns a list of preflight problems into a modal card and the person's click into a
 * TPreflightChoice. ShowPreflightCard lays out title, intro, one BuildRow panel per problem and a
 * footer, then runs the card. Every button carries one integer, and ChoiceOfResult turns the
 * integer that comes back into a row and an action, so the encoding in PreflightCardResult and
 * that decoding must change together. Row texts and row buttons both start from the same trimmed
 * suggestion, where an empty string means there is none.
 */
#include "uPreflightCard.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uMessageCard.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kEmptyLine = QStringLiteral("\r\n\r\n");
// The widths depend on each other: 28 + 804 + 28 gives the card's 860. A 240 wide button that
// starts 256 from the right edge keeps a margin of 16, and text that starts at 14 and is 296
// narrower than the row ends 26 before the buttons.
constexpr int kCardWidth = 860;
constexpr int kLeft = 28;
constexpr int kRowsWidth = 804;
constexpr int kButtonColumn = 240;
constexpr int kButtonFromRight = 256;
constexpr int kTextNarrower = 296;
constexpr int kRowGap = 10;
// An action number has to stay below the stride, or its result would be read as an action of the
// next row.
constexpr int kResultStride = 8;   // card results: base + row * stride + action
constexpr int kResultBase = 16;    // above the card window's own results (Esc and the close box: 2)
const QColor kRowFill(0xF5, 0xF7, 0xFB);
const QColor kRowLine(0xDA, 0xE2, 0xEA);

// A negative RulePage marks a problem that comes from a default account in Settings, not from a
// rule.
bool IsFromDefaults(const TPreflightProblem &AProblem)
{
    return AProblem.RulePage < 0;
}

QString Noun(const TPreflightProblem &AProblem)
{
    switch (AProblem.Kind) {
    case TPreflightKind::pkMissingAccount:
    case TPreflightKind::pkInactiveAccount:
    case TPreflightKind::pkWrongType:
        return QStringLiteral("account");
    case TPreflightKind::pkMissingName:
        return ProblemIsCustomer(AProblem) ? QStringLiteral("customer") : QStringLiteral("vendor");
    case TPreflightKind::pkInactiveName:
        return QStringLiteral("name");
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return QStringLiteral("account");
}

// A row past the end of the list gets an empty suggestion, and so does one that holds only blanks.
QString SuggestionOf(const QStringList &ASuggestions, int ARow)
{
    return ARow < ASuggestions.size() ? ASuggestions.at(ARow).trimmed() : QString();
}

} // namespace

// Chooses the wording by where the problems come from: d counts those from defaults, n counts all.
// With 3 problems, d = 3 speaks of QuickBooks' needs, d = 0 of rules, and d = 1 of things in
// general.
QString PreflightCardTitle(const QList<TPreflightProblem> &AProblems)
{
    const int n = int(AProblems.size());
    const int d = int(std::count_if(AProblems.begin(), AProblems.end(), IsFromDefaults));
    if (d == n)
        return d == 1 ? QStringLiteral("QuickBooks needs one thing before sending")
                      : QStringLiteral("QuickBooks needs %1 things before sending").arg(d);
    if (d == 0)
        return n == 1 ? QStringLiteral("One rule needs a fix before sending")
                      : QStringLiteral("%1 rules need a fix before sending").arg(n);
    // Here both sources are present, so n is at least 2 and no singular form is needed.
    return QStringLiteral("%1 things need a fix before sending").arg(n);
}

QString PreflightCardIntro(const QList<TPreflightProblem> &AProblems, const QString &ANamesAddedText)
{
    const bool one = AProblems.size() == 1;
    const bool allDefaults = std::all_of(AProblems.begin(), AProblems.end(), IsFromDefaults);
    const QString added = ANamesAddedText.trimmed();
    // Once names were added, "Nothing was sent" would be untrue, so the text then speaks of
    // transactions only and puts the added names in between.
    QString text = added.isEmpty()
                       ? QStringLiteral("Nothing was sent to QuickBooks yet. The statement is still in the queue.")
                       : QStringLiteral("No transactions were sent to QuickBooks yet. ") + added
                             + QStringLiteral(" The statement is still in the queue.");
    text += kEmptyLine;
    const QString fix = one ? QStringLiteral("Fix it below. When it is fixed")
                            : QStringLiteral("Fix each one below. When all are fixed");
    // Only a list made up entirely of defaults gets the Settings explanation; a mixed one falls
    // through to the plural text about rules.
    if (allDefaults)
        text += QStringLiteral("Some lines have no rule, so they go to the default accounts from Settings, and "
                               "QuickBooks does not have ")
                + (one ? QStringLiteral("that one") : QStringLiteral("them")) + QStringLiteral(" yet.");
    else if (one)
        text += QStringLiteral("A rule uses a name or an account that QuickBooks does not have or cannot use.");
    else
        text += QStringLiteral("Some rules use names or accounts that QuickBooks does not have or cannot use.");
    return text + kEmptyLine + fix + QStringLiteral(", Tavrel sends the statement.");
}

TPreflightRowTexts PreflightRowTexts(const TPreflightProblem &AProblem, const QString &ASuggestion)
{
    TPreflightRowTexts t;
    const QString &name = AProblem.Name;
    switch (AProblem.Kind) {
    case TPreflightKind::pkMissingAccount:
        t.First = QStringLiteral("QuickBooks does not have the account ") + name;
        break;
    case TPreflightKind::pkInactiveAccount:
        t.First = QStringLiteral("The account ") + name + QStringLiteral(" is inactive in QuickBooks");
        break;
    case TPreflightKind::pkMissingName:
        t.First = QStringLiteral("QuickBooks does not have the ") + Noun(AProblem) + QLatin1Char(' ') + name;
        break;
    case TPreflightKind::pkInactiveName:
        t.First = QStringLiteral("The name ") + name + QStringLiteral(" is inactive in QuickBooks");
        break;
    case TPreflightKind::pkWrongType:
        t.First = QStringLiteral("QuickBooks cannot use the account ") + name + QStringLiteral(" here");
        break;
    }
    // For a wrong type, the reason in Why takes the second line and a suggestion is ignored, just
    // as PreflightRowButtons offers no Use button for that kind.
    if (AProblem.Kind == TPreflightKind::pkWrongType)
        t.Second = AProblem.Why;
    else if (!ASuggestion.isEmpty())
        t.Second = QStringLiteral("QuickBooks has ") + ASuggestion + QStringLiteral(". Is it the same ") + Noun(AProblem)
                   + QStringLiteral("? Then click Use ") + ASuggestion + QLatin1Char('.');
    t.Source = IsFromDefaults(AProblem) ? QStringLiteral("This is the ") + AProblem.DefaultWhich + QStringLiteral(" in Settings.")
                                        : QStringLiteral("Rule with the keyword ") + AProblem.RuleWord + QLatin1Char('.');
    t.Source += AProblem.Rows == 1 ? QStringLiteral(" Used on 1 line: ")
                                   : QStringLiteral(" Used on %1 lines. The first: ").arg(AProblem.Rows);
    // The description is cut to 60 characters to keep a long bank text from making the row very
    // tall.
    t.Source += AProblem.TxDate + QStringLiteral(", ") + AProblem.TxDesc.left(60) + QStringLiteral(", ") + AProblem.TxAmt
                + QLatin1Char('.');
    return t;
}

// Collects the buttons in a fixed order: use the suggestion, create, pick, edit the rule. BuildRow
// draws whichever comes first as the primary one, so the order also decides which fix stands out.
QList<TPreflightButton> PreflightRowButtons(const TPreflightProblem &AProblem, const QString &ASuggestion,
                                            bool AAllowCreate)
{
    QList<TPreflightButton> buttons;
    const bool inRule = CanFixInRule(AProblem);
    if (!ASuggestion.isEmpty() && AProblem.Kind != TPreflightKind::pkWrongType && inRule) {
        // Shortens only the caption, since the button column has a fixed width: a name of 21
        // characters becomes 18 and an ellipsis, while one of 20 stays whole. The row's text still
        // shows the full name.
        const QString shown = ASuggestion.size() > 20 ? ASuggestion.left(18) + QChar(0x2026) : ASuggestion;
        buttons.append({QStringLiteral("Use ") + shown, TPreflightAction::paUseSuggestion});
    }
    if (IsMissingPreflightKind(AProblem.Kind) && AAllowCreate && CanCreateInQuickBooks(AProblem))
        buttons.append({QStringLiteral("Create it in QuickBooks"), TPreflightAction::paCreate});
    if (inRule) {
        const QString noun = Noun(AProblem);
        QString caption;
        if (AProblem.Kind == TPreflightKind::pkWrongType)
            caption = QStringLiteral("Pick an account");
        else if (!buttons.isEmpty())
            caption = QStringLiteral("Use an existing ") + noun;
        else
            caption = noun == QLatin1String("account") ? QStringLiteral("Pick an account") : QStringLiteral("Pick a ") + noun;
        buttons.append({caption, TPreflightAction::paPick});
    }
    // A default account has no rule to open, so its row goes without this button.
    if (AProblem.RulePage >= 0)
        buttons.append({QStringLiteral("Edit the rule"), TPreflightAction::paEditRule});
    return buttons;
}

// Sizes the scroll box so that the scroll bar never covers the buttons. With a bar of 17, five or
// more problems get rows of 787 in a box of 804; up to four keep rows of 804, and the box grows to
// 821 if they have to scroll.
TPreflightBox PreflightBoxSize(int AProblemCount, int ARowsHeight, int AWorkAreaHeight, int AIntroBottom,
                               int AScrollBarWidth)
{
    TPreflightBox box;
    if (AProblemCount > 4)
        box.RowWidth = kRowsWidth - AScrollBarWidth;
    // The rows' own height is capped by the screen, then raised to at least 470. With a work area
    // of 1040, an intro bottom of 200 and rows of 900, the cap is 580. Below the intro the card
    // needs 16 + 88 besides the box, so a capped card ends up 156 lower than the work area. The
    // minimum of 470 wins over the cap.
    box.BoxHeight = std::max(std::min(ARowsHeight, AWorkAreaHeight - AIntroBottom - 260), 470);
    if (ARowsHeight > box.BoxHeight && AProblemCount < 5)
        box.BoxWidth = kRowsWidth + AScrollBarWidth;
    return box;
}

// Packs row and action into one integer: row 2 with action number 3 gives 16 + 2 * 8 + 3 = 35. Not
// now needs no row and gives 0, which lies below the base.
int PreflightCardResult(const TPreflightChoice &AChoice)
{
    if (AChoice.Action == TPreflightAction::paNotNow)
        return 0;
    return kResultBase + AChoice.Row * kResultStride + int(AChoice.Action);
}

namespace {

// Undoes PreflightCardResult: 35 - 16 = 19, which is row 2, action 3. Anything below the base,
// such as Esc or Not now, gives an empty choice.
TPreflightChoice ChoiceOfResult(int AResult, int ACount)
{
    if (AResult < kResultBase)
        return {};
    const int row = (AResult - kResultBase) / kResultStride;
    const int action = (AResult - kResultBase) % kResultStride;
    // A row the list does not have is refused, so the caller can index its problems with the
    // answer. The range test relies on the enum's order: paEditRule is the lowest action a row may
    // carry and paUseSuggestion the highest.
    if (row >= ACount || action < int(TPreflightAction::paEditRule) || action > int(TPreflightAction::paUseSuggestion))
        return {};
    return {TPreflightAction(action), row};
}

// Measures how tall the text gets when wrapped at this width; the 10000 is just a height it will
// not reach. The font passed in has to match the label's, or the last line may be cut off.
int WrappedHeight(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

// One problem's panel; answers its height.
int BuildRow(QWidget *parent, int top, int width, const TPreflightProblem &AProblem, const QString &ASuggestion,
             bool AAllowCreate, int ARow)
{
    auto *row = new TCardPanel(parent);
    row->setObjectName(QStringLiteral("PreflightRow%1").arg(ARow));
    row->SetFill(kRowFill);
    const TPreflightRowTexts texts = PreflightRowTexts(AProblem, ASuggestion);
    const int textW = width - kTextNarrower;
    int y = 10;
    // Stacks one label under the previous one and moves y on by its height plus 6. An empty text
    // leaves y alone, so a row without a second line shows no gap.
    const auto addText = [&](const QString &text, int height, bool bold, const QColor &colour) {
        if (text.isEmpty())
            return;
        const int h = WrappedHeight(text, UiFont(height, bold), textW);
        SetupCardLabel(new TCardLabel, row, 14, y, textW, h, text, -height, colour, bold, true, 0);
        y += h + 6;
    };
    addText(texts.First, 15, true, CardColors::Text);
    addText(texts.Second, 13, false, CardColors::Text);
    addText(texts.Source, 12, false, CardColors::Secondary);

    // The buttons run down their own column, independent of the texts on the left.
    int by = 10;
    const QList<TPreflightButton> buttons = PreflightRowButtons(AProblem, ASuggestion, AAllowCreate);
    for (int i = 0; i < buttons.size(); ++i) {
        const bool primary = i == 0;
        const int h = primary ? 38 : 34;
        auto *button = SetupCardButton(new TCardButton, row, width - kButtonFromRight, by, kButtonColumn, h,
                                       buttons[i].Caption, primary ? CardColors::Brand : CardColors::SecondaryButton,
                                       primary ? QColor(Qt::white) : CardColors::Text);
        StyleCardButton(button, primary ? CardColors::Brand : CardColors::SecondaryButton,
                        primary ? QColor(Qt::white) : CardColors::Text, -13);
        // The click ends the card with this number, which is all that tells ShowPreflightCard
        // which row and fix were meant.
        button->SetModalResult(PreflightCardResult({buttons[i].Action, ARow}));
        by += h + 6;
    }
    // The taller column decides the height: two buttons end at 10 + 44 + 40 = 94, so with texts
    // ending at 80 the row is 102 high.
    const int height = std::max(y, by) + 8;
    row->setGeometry(0, top, width, height);
    auto *line = new TCardPanel(row);
    line->SetFill(kRowLine);
    line->setGeometry(0, height - 1, width, 1);
    return height;
}

} // namespace

TPreflightChoice ShowPreflightCard(const QString &AClientName, const QList<TPreflightProblem> &AProblems,
                                   bool AAllowCreate, const QString &ANamesAddedText, const QStringList &ASuggestions)
{
    QuietFocusHelpers();
    const QString title = PreflightCardTitle(AProblems);
    // The QPointer turns null if the window is destroyed while the card runs, and the delete at
    // the end then does nothing.
    QPointer<TCardWindow> window = new TCardWindow(nullptr);
    window->setObjectName(QStringLiteral("PreflightCard"));
    window->setWindowTitle(QStringLiteral("  Tavrel"));
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    ParentToTopForm(window);
    BuildCardHeader(window, kCardWidth, title, AClientName, QStringLiteral("TVRULES"));
    auto *body = new QWidget(window);
    body->setObjectName(QStringLiteral("CardBody"));
    window->SetBody(body);

    const QString intro = PreflightCardIntro(AProblems, ANamesAddedText);
    const int introH = WrappedHeight(intro, UiFont(14), kRowsWidth);
    SetupCardLabel(new TCardLabel, body, kLeft, 20, kRowsWidth, introH, intro, -14, CardColors::Text, false, true, 0);
    const int introBottom = 20 + introH;

    const int scrollW = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("PreflightRows"));
    rows->setAutoFillBackground(false);
    // Must follow the same rule as RowWidth in PreflightBoxSize. It is worked out here already
    // because the rows' height, which that function needs, depends on the width their texts wrap
    // at.
    const int rowWidth = AProblems.size() > 4 ? kRowsWidth - scrollW : kRowsWidth;
    int top = 0;
    for (int i = 0; i < AProblems.size(); ++i)
        top += BuildRow(rows, top, rowWidth, AProblems.at(i), SuggestionOf(ASuggestions, i), AAllowCreate, i) + kRowGap;
    // Takes off the gap after the last row; without rows that would be -10, hence the 0.
    rows->resize(rowWidth, std::max(top - kRowGap, 0));

    // The body starts below the header, so the header's height is added to get the intro's bottom
    // as measured from the top of the window.
    const TPreflightBox box = PreflightBoxSize(int(AProblems.size()), rows->height(), OwnerWorkArea(nullptr).height(),
                                               CardHeaderHeight + introBottom, scrollW);
    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("PreflightBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of rows and, not being set to resize its widget, keeps the
    // size given above.
    scroll->setWidget(rows);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #PreflightRows { background: white; }"));
    scroll->setGeometry(kLeft, introBottom + 16, box.BoxWidth, box.BoxHeight);
    const int boxBottom = introBottom + 16 + box.BoxHeight;

    SetupCardLabel(new TCardLabel, body, kLeft, boxBottom + 34, 604, 20,
                   QStringLiteral("If you click Not now, the statement waits in the queue. Nothing is lost."), -12,
                   CardColors::Secondary, false, true, 0);
    auto *notNow = SetupCardButton(new TCardButton, body, 652, boxBottom + 22, 180, 42, QStringLiteral("Not now"),
                                   CardColors::SecondaryButton, CardColors::Text);
    // Like any result below kResultBase, -1 is decoded as no choice.
    notNow->SetModalResult(-1);
    const int bodyHeight = boxBottom + 88;
    // Stays 860 unless the box was widened for a scroll bar: a box of 821 gives 28 + 821 + 28 =
    // 877.
    const int width = std::max(kCardWidth, kLeft + box.BoxWidth + 28);
    body->setGeometry(0, CardHeaderHeight, width, bodyHeight);
    window->setFixedSize(width, CardHeaderHeight + bodyHeight);
    CenterFormIn(window, OwnerWorkArea(nullptr));
    new TFrontShowFix(window);

    const int result = ExecCard(window, QStringLiteral("preflight"), title);
    delete window.data();
    return ChoiceOfResult(result, int(AProblems.size()));
}
