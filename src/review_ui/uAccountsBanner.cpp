/*
 * Draws the banner above the review list of a statement that holds several accounts, and lets the
 * user pick accounts and their QuickBooks destinations. UpdateForStatement reads the statement's
 * note and gets the accounts map from the cache or by a fetch; ApplyMap matches it to the lines
 * and restores the pick. Relayout measures and places the pills, paintEvent draws them, and the
 * mouse handlers test the same rectangles. FState holds the accounts and the pick, and
 * StorePickInModel has to copy it to the model before rows or balance are computed again.
 */
#include "uAccountsBanner.h"

#include "uAcctDestUi.h"
#include "uGridActions.h"
#include "uLineFind.h"
#include "uReviewGrid.h"
#include "uReviewPanels.h"

#include "uReviewTransactions.h"

#include "platform/uMainThread.h"
#include "review/uAcctMap.h"
#include "review/uAcctMatch.h"
#include "review/uAcctPicks.h"
#include "review/uAcctProofs.h"
#include "review/uReviewModel.h"
#include "review/uReviewRows.h"
#include "bridge/uServerLog.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "processing/uReviewHost.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBDTiming.h"
#include "ui/uCardPictures.h"
#include "ui/uCardVariants.h"
#include "ui/uFonts.h"
#include "ui/uPalette.h"
#include "ui/uWaitCursor.h"

#include <QFile>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The pale tint (ticks, filled pills) and strong ink (pill borders, dots) of account i.
QColor AcctTintColor(int index)
{
    static const std::array<QRgb, 8> tints{0xBEAEFF, 0xFFC480, 0x82D7C8, 0xF2A0C8, 0xA0CDF5, 0xAAE1AA, 0xE1E1A0, 0xC8C8DC};
    // The colours repeat after eight accounts, and the second modulo keeps a negative index inside
    // the table: 9 takes colour 1, -1 takes colour 7. AcctInkColor wraps the same way, so an
    // account's tint and ink stay a pair.
    return QColor::fromRgb(tints[size_t(((index % 8) + 8) % 8)]);
}

QColor AcctInkColor(int index)
{
    static const std::array<QRgb, 8> inks{0x7C5CFF, 0xF08C28, 0x14A096, 0xE1468C, 0x0078D4, 0x107C10, 0x828200, 0x5A5A78};
    return QColor::fromRgb(inks[size_t(((index % 8) + 8) % 8)]);
}


const QString kLinkText = QStringLiteral("What should I do?");
const QString kAllText = QStringLiteral("Show all accounts");
const QString kCrLf = QStringLiteral("\r\n");
const QString kBullet = QStringLiteral("\u2022");

// The extra is the room around the text. An empty list gives 0, without the extra.
int MaxOf(const std::vector<int> &widths, int extra)
{
    int widest = 0;
    for (int w : widths)
        widest = std::max(widest, w + extra);
    return widest;
}

// "+3 more"
QString MoreText(int left) { return QStringLiteral("+%1 more").arg(left); }

} // namespace

// --- layout ---------------------------------------------------------------------------------------------

TAcctPillLayout LayoutAcctPills(const TAcctPillMetrics &m, int width)
{
    // Places one pill and one destination box for each account, with the boxes of a column
    // starting at the same x. It works from measured widths alone, so it needs no widget. Without
    // accounts the lists stay empty.
    TAcctPillLayout out;
    const int n = m.N();
    out.Pills.resize(size_t(n));
    out.Dests.resize(size_t(n));
    if (n == 0)
        return out;

    // A pill keeps 28 before its text for the dot and 16 after it, together 44. A box insets its
    // text by 12 and 10 and has 12 to spare, together 34. PaintPills uses the same insets, so
    // these numbers have to change together.
    const int destW = MaxOf(m.DestW, 34);
    const int widestShort = MaxOf(m.ShortBoldW, 44);
    int avail = width - 18;
    int cols = 1;
    if (n >= 5) {
        // Tries the largest number of columns first: 5 to 8 accounts allow two, 9 or more allow
        // three. At a width of 1000, two columns are (982 - 100 - 28) / 2 = 427 wide, so they are
        // taken when the widest short pill needs at most 245. The 182 is the gap of 32 before the
        // box and 150 for the box.
        for (int f = std::min(3, (n + 3) / 4); f >= 2; --f) {
            if ((avail - 100 - (f - 1) * 28) / f >= widestShort + 182) {
                cols = f;
                break;
            }
        }
    }
    out.Cols = cols;

    int pillW = 0;
    int colW = 0;
    if (cols == 1) {
        // With one column the link stands beside the pills, so its width is taken off. Full labels
        // are used if they fit: with a width of 1000 and a link of 120, 842 remain; a box of 300
        // and a pill of 420 need 852 with the 132 for left edge and gap, so the short labels are
        // used.
        avail = width - m.LinkW - 38;
        const int fullW = MaxOf(m.FullBoldW, 44);
        out.Short = destW + fullW + 132 > avail;
        pillW = out.Short ? widestShort : fullW;
        colW = avail - 100;
    } else {
        out.Short = true;
        pillW = widestShort;
        colW = (avail - 100 - (cols - 1) * 28) / cols;
    }

    // Rounded up, and the accounts run down a column before the next one starts. Seven accounts in
    // two columns make four rows, and account 4 stands at the top of the second column.
    const int perCol = (n + cols - 1) / cols;
    bool anySelected = false;
    for (int i = 0; i < n; ++i) {
        const int x = 100 + (i / perCol) * (colW + 28);
        const int y = 36 + (i % perCol) * 28;
        const bool selected = i < int(m.Selected.size()) && m.Selected[size_t(i)];
        anySelected = anySelected || selected;
        // A picked pill is drawn bold and is as wide as its bold text. The boxes are placed by the
        // widest bold text instead, so they do not move when a pick changes.
        const std::vector<int> &texts = selected ? (out.Short ? m.ShortBoldW : m.FullBoldW) : (out.Short ? m.ShortW : m.FullW);
        out.Pills[size_t(i)] = QRect(x, y, texts[size_t(i)] + 44, 24);

        const int left = x + pillW + 32;
        int w = m.DestW[size_t(i)] + 34;
        // A box that would pass the end of its column is cut back to it, but not below 80; the
        // text in it is elided when painted.
        if (left + w > x + colW)
            w = std::max(80, x + colW - left);
        out.Dests[size_t(i)] = QRect(left, y, w, 24);
    }

    out.Rows = perCol;
    // "Show all accounts" appears only while something is picked. It follows the last account's
    // box, and if it would pass the free width it gets a row of its own, which Rows counts so that
    // the banner grows by it.
    if (anySelected) {
        const QRect &last = out.Dests.back();
        out.AllPill = QRect(last.x() + last.width() + 14, last.y(), m.AllW + 24, 24);
        if (out.AllPill.x() + out.AllPill.width() > avail) {
            out.AllPill.moveTo(100, 36 + perCol * 28);
            ++out.Rows;
        }
    }
    return out;
}

std::vector<TNoteChip> LayoutNoteChips(const QStringList &labels, const std::function<int(const QString &)> &textWidth,
                                       int right)
{
    std::vector<TNoteChip> chips;
    // Room for the closing chip is measured with a one-digit number, before it is known how many
    // labels will be left over.
    const int moreW = textWidth(QStringLiteral("+9 more")) + 24;
    int x = 100;
    for (int i = 0; i < labels.size(); ++i) {
        if (labels[i].isEmpty())
            continue;
        QString text = labels[i];
        // The replaced text " ending " is 8 characters long, so a label "Visa ending 1234" shows a
        // dot between the name and the ending.
        const int at = text.indexOf(QLatin1String(" ending "));
        if (at >= 0)
            text.replace(at, 8, QStringLiteral("  \u00B7  ending "));
        const int w = textWidth(text) + 24;
        // A chip is placed only if the "more" chip would still fit after it, unless it is the last
        // label. If four labels are given and the third does not fit, the row ends with "+2 more".
        const bool moreFollow = i + 1 < labels.size();
        if (x + w > right || (moreFollow && x + w + 32 + moreW > right)) {
            const QString more = MoreText(int(labels.size()) - i);
            chips.push_back({QRect(x, 36, textWidth(more) + 24, 22), more, true});
            return chips;
        }
        chips.push_back({QRect(x, 36, w, 22), text, false});
        x += w + 8;
    }
    return chips;
}

// --- texts ----------------------------------------------------------------------------------------------

QString AcctBannerArt(int count)
{
    if (count <= 2)
        return QStringLiteral("TVTWOACCT");
    if (count == 3)
        return QStringLiteral("TVTHREEACCT");
    return QStringLiteral("TVMANYACCT");
}

QString AcctPillText(const QString &label, int lines)
{
    return label + QStringLiteral("  \u00B7  ") + QString::number(lines) +
           (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
}

QColor LightenColor(const QColor &color, double strength)
{
    // Moves each channel toward white: strength 1 keeps the colour, 0 gives white. A channel of 0
    // at strength 0.35 becomes 255 - 89 = 166.
    const auto channel = [strength](int c) { return 255 - int(std::nearbyint((255 - c) * strength)); };
    return QColor(channel(color.red()), channel(color.green()), channel(color.blue()));
}

// An investment statement is not called a card statement even when both flags are set, and its
// accounts are not called bank accounts.
QString AcctBannerTitle(int count, bool cardStatement, bool investment)
{
    if (cardStatement && !investment)
        return QStringLiteral("This statement holds %1 cards").arg(count);
    return QStringLiteral("This statement holds %1 %2accounts").arg(count).arg(investment ? QString() : QStringLiteral("bank "));
}

// Only a label that begins with "ending " gets words before it: "ending 1234" becomes "the card
// ending 1234" or "the account ending 1234". A label with a name of its own is used as it is.
QString AcctPhrase(const QString &shortLabel, bool isCard)
{
    if (!shortLabel.startsWith(QLatin1String("ending "), Qt::CaseInsensitive))
        return shortLabel;
    return (isCard ? QStringLiteral("the card ") : QStringLiteral("the account ")) + shortLabel;
}

// The first case that fits wins, from what is under the mouse to the general state: a destination
// box, a shortened pill, picked accounts without ticked lines, no ticks at all, the account kept
// by itself, a partial pick, no pick, and last a pick of all accounts. A new case has to be placed
// with that order in mind.
QString AcctHintLine(const TAcctHintInputs &in)
{
    const QString word = in.CardWords ? QStringLiteral("card") : QStringLiteral("account");
    const QString aWord = in.CardWords ? QStringLiteral("a card") : QStringLiteral("an account");
    const auto lines = [](int n) { return n == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"); };

    // The three texts are given to one arg call, which fills the places in a single pass, so a
    // percent sign with a digit in an account name is not taken for a place.
    if (in.DestHot >= 0 && !in.DestName.isEmpty())
        return QStringLiteral("The lines of %1 go to %2, a %3 in QuickBooks. Click to choose another.")
            .arg(in.DestPhrase, in.DestName, in.DestKindWord);
    if (in.DestHot >= 0)
        return QStringLiteral("Click to choose the QuickBooks %1 for the lines of %2.").arg(in.DestKindWord, in.DestPhrase);
    // A pill with its full label needs no hint of its own, so only shortened pills name the whole
    // account here.
    if (in.ShortPills && in.PillHot >= 0) {
        QString action = QStringLiteral("Click to keep only its lines ticked.");
        if (in.PillSelected)
            action = QStringLiteral("Click to leave it out.");
        else if (in.Sel > 0)
            action = QStringLiteral("Click to add its lines.");
        return in.PillLabel + QStringLiteral(", ") + QString::number(in.PillLines) + lines(in.PillLines) + QStringLiteral(". ") + action;
    }
    // Waiting is a ready-made text, and the " and " in it tells several accounts from one; this
    // chooses "wait" or "waits", "they" or "it".
    const bool several = in.Waiting.contains(QLatin1String(" and "));
    if (in.Sel > 0 && !in.Waiting.isEmpty() && in.Ticked == 0)
        return QStringLiteral("No line is ticked, so %1 %2 in the Processing Center. Tick a line to send it now.")
            .arg(in.Waiting, several ? QStringLiteral("wait") : QStringLiteral("waits"));
    if (in.Sel > 0 && !in.Waiting.isEmpty())
        return QString::number(in.Ticked) + lines(in.Ticked) +
               QStringLiteral(" ticked. No line of %1 is ticked, so %2 in the Processing Center.")
                   .arg(in.Waiting, several ? QStringLiteral("they wait") : QStringLiteral("it waits"));
    if (in.Ticked == 0 && in.GridRows > 0)
        return QStringLiteral("No line is ticked. Click %1s to tick their lines.").arg(word);
    if (in.Sel == 1 && in.AutoKept)
        return QStringLiteral("Only %1 is ticked, the one this statement was sent for. Click another %2 to add its lines.")
            .arg(in.SelectedText, word);
    if (in.Sel > 0 && in.Sel < in.N)
        return QStringLiteral("Picked: ") + in.SelectedText + QStringLiteral(", ") + QString::number(in.SelectedTicked) +
               lines(in.SelectedTicked) + QStringLiteral(" ticked. Click %1 again to leave it out, or another to add it.").arg(aWord);
    if (in.Sel == 0)
        return QStringLiteral("The color in each tick box shows the %1 of the line. Click %1s to keep only their lines ticked.")
            .arg(word);
    return QStringLiteral("The lines of every %1 are ticked. Click %2 again to leave it out.").arg(word, aWord);
}

TAcctExplainTexts ExplainAccountsTexts(int count, const QStringList &labels, bool investment, bool withMap,
                                       const QString &workingOnAccount)
{
    const QString two = kCrLf + kCrLf;
    const QString head = investment ? QStringLiteral("This one PDF holds %1 accounts").arg(count)
                                    : QStringLiteral("The bank put %1 accounts in this one PDF").arg(count);
    TAcctExplainTexts t;
    t.Title = QStringLiteral("One PDF, %1 accounts").arg(count);
    t.Subtitle = QStringLiteral("Why the totals do not match, and what to do");
    t.Details = labels.join(kCrLf);
    QString body = head + QStringLiteral(", and Tavrel read every transaction in it.") + two;
    // Without a map the lines are not told apart by account, so the advice is to untick by hand or
    // ask for separate statements. With a map the text explains the pills and the destination
    // boxes.
    if (!withMap) {
        const QString dest = workingOnAccount.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(workingOnAccount);
        body += QStringLiteral("So this list can hold the transactions of all of them, and the totals printed on the statement "
                               "add up every account, which is why they do not match the list.") +
                two + QStringLiteral("What you can do:") + kCrLf + kBullet +
                QStringLiteral("  Keep only the transactions of the account you post to") + dest +
                QStringLiteral(" and uncheck the others.") + kCrLf + kBullet +
                QStringLiteral("  Or ask the client for one statement per account and send each one on its own.") + kCrLf +
                kBullet + QStringLiteral("  If the list is right as it is, send it. Tavrel asks once before it goes to QuickBooks.");
    } else {
        body += QStringLiteral("The totals printed on the statement add up every account, which is why they do not match the list.") +
                two + QStringLiteral("What you can do:") + kCrLf + kBullet +
                QStringLiteral("  Choose where each account goes in its box at the top: a bank account for a bank account, a "
                               "credit card for a card.") +
                kCrLf + kBullet +
                QStringLiteral("  Click accounts at the top to keep only their lines ticked, and click one again to leave it "
                               "out. The color on each line shows its account.") +
                kCrLf + kBullet +
                QStringLiteral("  When you send, each account goes to its own QuickBooks account. An account you do not send "
                               "now waits in the Processing Center as a statement of its own, so every line reaches QuickBooks.");
    }
    t.Body = body;
    return t;
}

TAcctExplainTexts ExplainBillTexts(const QStringList &labels, const QStringList &dests, bool same)
{
    const QString two = kCrLf + kCrLf;
    const int n = int(labels.size());
    TAcctExplainTexts t;
    t.Title = QStringLiteral("One bill, %1 cards").arg(n);
    t.Subtitle = QStringLiteral("What this means, and what to do");
    QStringList details;
    // Each card gets a line with its destination. A list of destinations shorter than the labels
    // is allowed; the cards beyond it read as having no account yet.
    for (int i = 0; i < n; ++i) {
        const QString dest = i < dests.size() ? dests[i] : QString();
        details << labels[i] + QStringLiteral("  \u2192  ") + (dest.isEmpty() ? QStringLiteral("no QuickBooks account yet") : dest);
    }
    t.Details = details.join(kCrLf);
    // "same" promises that the first destination holds for every card, since only that name is
    // shown. ExplainCard sets it only when the names match and the first is not empty.
    QString what = same ? QStringLiteral("  Send it as it is. Every card goes to %1. To send a card somewhere else, click the box "
                                         "beside it at the top and choose the account.")
                              .arg(dests.value(0))
                        : QStringLiteral("  Send it as it is. Each card goes to the QuickBooks account shown for it below. To "
                                         "change one, click the box beside the card at the top.");
    t.Body = QStringLiteral("This statement is one bill with %1 card numbers.").arg(n) + two +
             QStringLiteral("Often it is the company card and %1 on the same account.")
                 .arg(n == 2 ? QStringLiteral("the card of a person") : QStringLiteral("the cards of people")) +
             two + QStringLiteral("The totals printed on it cover every card, and Tavrel compares them with all the lines.") + two +
             QStringLiteral("What you can do:") + kCrLf + kBullet + what + kCrLf + kBullet +
             QStringLiteral("  To leave out a card, click the cards you keep at the top. Each click adds a card. Click a picked "
                            "card again to leave it out.") +
             kCrLf + kBullet + QStringLiteral("  To leave out one line, untick it, as on any statement.");
    return t;
}

// --- the widget -----------------------------------------------------------------------------------------

TAccountsBanner::TAccountsBanner(TfReviewTransactions &window) : QWidget(&window), FWindow(window)
{
    setObjectName(QStringLiteral("FAcctBanner"));
    // With this attribute Qt does not clear the background, so paintEvent has to fill the whole
    // rectangle before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, mouse moves arrive only while a button is held, and the pills and the link
    // would not react to the pointer.
    setMouseTracking(true);
    setFixedHeight(AcctBannerHeight(1));
    setContentsMargins(3, 4, 3, 2);
    // Starts hidden; UpdateForStatement shows the banner once a statement's accounts note has been
    // read.
    hide();
}

// The Processing Center's destination box; "---" stands for none.
static QString DestinationBox(const TReviewWindowHost *host)
{
    const QString box = host ? host->DestinationAccount().trimmed() : QString();
    return box == QLatin1String("---") ? QString() : box;
}

QString TAccountsBanner::Dest(int i) const
{
    // A set DestName hook takes the place of the lookup. Without a host the box text is empty, and
    // the last argument says that no host was there. Caption works the same way.
    if (DestName)
        return DestName(i);
    TReviewWindowHost *host = FWindow.Host();
    return AcctDestination(FState, i, DestinationBox(host), host != nullptr);
}

QString TAccountsBanner::Caption(int i) const
{
    if (DestCaption)
        return DestCaption(i);
    TReviewWindowHost *host = FWindow.Host();
    return AcctDestCaption(FState, i, DestinationBox(host), host != nullptr,
                           AcctKindOf(FState, i, true, FCardStatement));
}

TAcctPillMetrics TAccountsBanner::Measure() const
{
    // These fonts have to match the ones paintEvent and PaintPills draw with, or the texts will
    // not fit the rectangles laid out for them. Regular and bold widths are both taken because a
    // picked pill is drawn bold.
    const QFontMetrics regular(UiFont(12));
    const QFontMetrics bold(UiFont(12, true));
    TAcctPillMetrics m;
    for (int i = 0; i < FState.N(); ++i) {
        const int lines = i < int(FState.Count.size()) ? FState.Count[size_t(i)] : 0;
        const QString full = AcctPillText(FState.Labels[i], lines);
        const QString shortText = AcctPillText(AcctShortLabel(FState, i), lines);
        m.FullW.push_back(regular.horizontalAdvance(full));
        m.ShortW.push_back(regular.horizontalAdvance(shortText));
        m.FullBoldW.push_back(bold.horizontalAdvance(full));
        m.ShortBoldW.push_back(bold.horizontalAdvance(shortText));
        m.DestW.push_back(regular.horizontalAdvance(Caption(i)));
        m.Selected.push_back(FState.AcctSelected(i));
    }
    m.LinkW = QFontMetrics(UiFont(13, true)).horizontalAdvance(kLinkText);
    m.AllW = regular.horizontalAdvance(kAllText);
    return m;
}

void TAccountsBanner::Relayout()
{
    // Tests isHidden rather than isVisible: a banner already shown inside a window that is not yet
    // on screen is still laid out. A hidden one is skipped, so show has to come before Relayout.
    if (isHidden())
        return;
    // Without a map the layout is empty, which also removes the click areas of the earlier pills.
    FLayout = FState.HasMap() && width() > 0 ? LayoutAcctPills(Measure(), width()) : TAcctPillLayout();
    setFixedHeight(AcctBannerHeight(FLayout.Rows));
    update();
}

void TAccountsBanner::RefreshPills(bool clearSelection)
{
    if (!FState.HasMap())
        return;
    // Ended even when the pick stays: the hint then no longer speaks of the one account the
    // statement was sent for.
    FState.AutoKept = false;
    if (clearSelection && FState.SelectedAcctCount() > 0) {
        FState.Sel.assign(size_t(FState.N()), false);
        TReviewModel &model = FWindow.Model();
        // The model gets the emptied pick first, because the balance is computed from the model's
        // copy.
        StorePickInModel();
        model.BalanceCompute();
    }
    Relayout();
}

// Replaces the marks of an earlier call and skips indexes that are not valid. The marked boxes are
// painted in the attention colours until the timer ends, 3 seconds after the latest call.
void TAccountsBanner::FlagAttention(const std::vector<int> &indexes)
{
    FAcctAttn.assign(size_t(FState.N()), false);
    for (int i : indexes)
        if (FState.Valid(i))
            FAcctAttn[size_t(i)] = true;
    if (!FAttnTimer) {
        FAttnTimer = new TProgramTimer(this);
        FAttnTimer->SetInterval(3000);
        FAttnTimer->OnTimer = [this] {
            // This timer is not set to a single shot, so it stops itself.
            FAttnTimer->Stop();
            FAcctAttn.clear();
            update();
        };
    }
    FAttnTimer->Stop();
    FAttnTimer->Start();
    update();
}

// Brings the banner in line with the statement now shown. A note that does not parse clears the
// accounts and hides the banner. A new statement id starts over and gets its map, while the same
// id keeps the map and the pick it had.
void TAccountsBanner::UpdateForStatement()
{
    FNoteLabels.clear();
    FNoteCount = 0;
    const QString note = FWindow.StatementField(QStringLiteral("ACCOUNTS_NOTE")).trimmed();
    if (!ParseAccountsNote(note, FNoteCount, FNoteLabels)) {
        // Taken before the note is cleared: the bill summary is shown anew only if the banner held
        // a note until now.
        const bool shown = !FAcctNote.isEmpty();
        FAcctNote.clear();
        FState.ClearForNewStatement();
        FAcctHot = -1;
        FAcctAttn.clear();
        // The review's model holds no account of an earlier statement either.
        FWindow.Model().Multi = TMultiAccountState();
        hide();
        if (shown)
            FWindow.ShowBillSummary();
        return;
    }
    FAcctNote = note;
    FCardStatement = FWindow.Model().IsCard();
    FInvestment = FWindow.Model().IsInvestmentAccount();
    const QString uid = FWindow.StatementField(QStringLiteral("UNIQUE_ID"));
    if (uid.compare(FState.MapUid, Qt::CaseInsensitive) != 0) {
        FState.ClearForNewStatement();
        // Set before the fetch, because an answer that arrives later is compared with it.
        FState.MapUid = uid;
        // The name the statement was sent under: once the statement is linked to the QuickBooks
        // account it posts to (its ACCOUNT_NAME), the task keeps the file's own name in QB_ACCOUNT.
        const QString fileName = FWindow.StatementField(QStringLiteral("QB_ACCOUNT")).trimmed();
        FState.MapAcct = fileName.isEmpty() ? FWindow.StatementField(QStringLiteral("ACCOUNT_NAME")).trimmed() : fileName;
        FAcctHot = -1;
        FAcctAttn.clear();
        FetchAccountsMap(uid);
    }
    // The same statement again (a send that stopped): the model, reset for the showing, takes the
    // accounts the banner kept.
    StorePickInModel();
    // A map from the cache has been applied by now, but a banner still hidden then was not laid
    // out. The Relayout after show makes up for that.
    show();
    Relayout();
    FWindow.ShowBillSummary();
}

// A cached map is applied at once; otherwise the answer is applied when it arrives. In both cases
// a failure is noted in the trace and does not reach the caller or the event loop.
void TAccountsBanner::FetchAccountsMap(const QString &uid)
{
    QString json;
    if (AcctMapGet(uid, json)) {
        try {
            ApplyMap(json.toUtf8());
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("RT.Accounts map not applied: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    // The answer comes back on the GUI thread; the banner (a child of the window) is its guard.
    AcctMapFetch(uid, this, [this, uid](const QString &answer) {
        // The user may have moved to another statement while the request ran. This test comes
        // first, so that the closed-window branch below clears the id of its own statement and not
        // that of another.
        if (uid.compare(FState.MapUid, Qt::CaseInsensitive) != 0) {
            QBDTimeNote(QStringLiteral("RT.Accounts map of ") + uid + QStringLiteral(" dropped: another statement is shown"));
            return;
        }
        if (FWindow.FReviewClosed || !FWindow.isVisible()) {
            // Asked again when the statement is shown next.
            FState.MapUid.clear();
            return;
        }
        try {
            ApplyMap(answer.toUtf8());
        } catch (const std::exception &e) {
            QBDTimeNote(QStringLiteral("RT.Accounts map not applied: ") + QString::fromUtf8(e.what()));
        }
    });
}

// Matches the map to the lines and then works in a fixed order: destinations, the pick with its
// ticks, the model's copy, the rows, the layout. The rows have to come after the copy because they
// are built with the accounts picked now.
TAcctApplied TAccountsBanner::ApplyMap(const QByteArray &json)
{
    TReviewModel &model = FWindow.Model();
    TAcctApplyContext context;
    TMemTable *lines = FWindow.Tables().Lines;
    // Puts the account before the other sort fields, so "Date" becomes "AcctIx, Date" and an
    // account's lines stand together. Without the column the order stays as given.
    context.WithAcctOrder = [lines](const QString &fields) {
        const bool hasColumn = lines && lines->FindField(QStringLiteral("AcctIx"));
        return hasColumn ? QStringLiteral("AcctIx, ") + fields : fields;
    };
    context.Trace = [](const QString &line) { QBDTimeNote(line); };
    context.ServerLogInfo = [](const QString &message, const QString &details) {
        ServerLog(QStringLiteral("INFO"), QStringLiteral("ACCOUNTS"), message, details);
    };
    // The statement's printed balances as the info box read them: they tell which account they
    // belong to.
    if (const TReviewInfoBox *box = FWindow.FInfoBox) {
        const TPrinted printed = ReadPrintedFigures(box->Input.Summary, box->Input.StartingBalance, box->Input.EndingBalance);
        // The flags are kept beside the amounts because a printed balance of 0.00 is a real
        // figure, while an unread one also arrives as zero.
        context.HasPrintedOpen = printed.Open.has_value();
        context.HasPrintedClose = printed.Close.has_value();
        context.PrintedOpen = printed.Open.value_or(Currency());
        context.PrintedClose = printed.Close.value_or(Currency());
    }
    const TAcctApplied applied = ApplyAccountsMap(FState, json, lines, context);
    if (applied == TAcctApplied::Matched || applied == TAcctApplied::LabelsOnly)
        InitAcctDestinationsFor(FWindow, FState);
    if (applied == TAcctApplied::Matched && lines && LinesBrowsable(*lines)) {
        // Later showings rebuild the pick from the saved ticks; the first keeps the sent account alone.
        const TWaitCursor hourglass;
        const TAcctPickHooks hooks = PickHooks();
        // A result of 0 means that no pick was restored from the ticks; only then is the sent
        // account kept alone, so an earlier choice of the user is not overwritten.
        if (RestoreAccountPicks(FState, *lines, model.Marks.InQB, hooks) == 0)
            KeepSentAccountOnly(FState, *lines, model.Marks.InQB, hooks);
    }
    StorePickInModel();
    if (applied == TAcctApplied::Matched)
        model.RebuildRows();
    Relayout();
    FWindow.ShowBillSummary();
    return applied;
}

QRect TAccountsBanner::LinkRect(int textW, int textH) const
{
    const int w = width();
    const int h = height();
    // With several columns the link moves to the top right corner, above the first row at 36, so
    // the pills can use the width below it. With one column it is centred in height.
    if (FLayout.Cols > 1)
        return QRect(QPoint(w - textW - 22, 8), QPoint(w - 18 - 1, textH + 16 - 1));
    // A QRect made from two points includes the second one, hence the -1. At a width of 1000 with
    // a text of 120 by 16 in a height of 100, it runs from 858 to 981 and from 38 to 61: the text
    // plus 4 in width and 8 in height.
    return QRect(QPoint(w - textW - 22, (h - textH) / 2 - 4), QPoint(w - 18 - 1, (textH + h) / 2 + 4 - 1));
}

// Gathers the state that AcctHintLine turns into words. Counts of lines and ticks come from the
// model's rows, names and picks from FState, and an index is looked up only after Valid has
// accepted it.
TAcctHintInputs TAccountsBanner::HintInputs() const
{
    const TReviewModel &model = FWindow.Model();
    const auto isCard = [this](int i) { return AcctIsCard(FState, i, true, FCardStatement); };
    TAcctHintInputs in;
    in.CardWords = FCardStatement && !FInvestment;
    in.N = FState.N();
    in.Sel = FState.SelectedAcctCount();
    in.GridRows = model.Rows.Count();
    in.Ticked = int(std::count(model.Rows.Ticks.begin(), model.Rows.Ticks.end(), char(1)));
    in.Waiting = UntickedSelectedAccts(FState, model.Rows, isCard);
    in.AutoKept = FState.AutoKept;
    SelectedAcctsText(FState, model.Rows, in.CardWords, in.SelectedTicked, in.SelectedText);
    in.ShortPills = FLayout.Short;
    in.DestHot = FState.DestHot;
    if (FState.Valid(in.DestHot)) {
        in.DestPhrase = AcctPhrase(AcctShortLabel(FState, in.DestHot), isCard(in.DestHot));
        in.DestName = Dest(in.DestHot);
        in.DestKindWord = AcctKindWord(AcctKindOf(FState, in.DestHot, true, FCardStatement));
    }
    in.PillHot = FAcctHot;
    if (FState.Valid(FAcctHot)) {
        in.PillLabel = FState.Labels[FAcctHot];
        in.PillLines = FAcctHot < int(FState.Count.size()) ? FState.Count[size_t(FAcctHot)] : 0;
        in.PillSelected = FState.AcctSelected(FAcctHot);
    }
    return in;
}

void TAccountsBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    // Covers the whole widget, as the opaque paint attribute requires.
    p.fillRect(rect(), CardColors::CautionFill);
    p.setPen(CardColors::CautionEdge);
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    p.fillRect(QRect(0, 0, 5, h), CardColors::CautionEdge);
    if (FAcctNote.isEmpty())
        return;

    // A missing picture leaves the banner without one.
    const QPixmap art = CardPicture(AcctBannerArt(FNoteCount), QSize(64, 64), devicePixelRatioF());
    if (!art.isNull())
        p.drawPixmap(QRect(18, (h - 64) / 2, 64, 64), art);

    QFont linkFont = UiFont(13, true);
    linkFont.setUnderline(FAcctLinkHot);
    const QFontMetrics lm(linkFont);
    // The link's click area is set while painting, so the mouse handlers test the place where the
    // link was last drawn.
    FAcctLink = LinkRect(lm.horizontalAdvance(kLinkText), lm.height());
    p.setFont(linkFont);
    p.setPen(CardColors::Brand);
    p.drawText(QRect(FAcctLink.left(), FAcctLink.top() + 4, FAcctLink.width() + 4, lm.height()), Qt::AlignLeft | Qt::AlignTop,
               kLinkText);

    p.setFont(UiSemiboldFont(16));
    p.setPen(CardColors::Text);
    p.drawText(QPoint(100, 10 + QFontMetrics(p.font()).ascent()), AcctBannerTitle(FNoteCount, FCardStatement, FInvestment));

    p.setFont(UiFont(12));
    QRect hintRect;
    QString hint;
    if (FState.HasMap()) {
        PaintPills(p);
        // The hint starts 2 below the last row of pills and ends 16 before the link; with two rows
        // it begins at 36 + 56 + 2 = 94.
        hintRect = QRect(QPoint(100, 36 + FLayout.Rows * 28 + 2), QPoint(FAcctLink.left() - 16 - 1, h - 4 - 1));
        hint = AcctHintLine(HintInputs());
    } else {
        PaintChips(p, FAcctLink.left() - 16);
        hintRect = QRect(QPoint(100, 66), QPoint(FAcctLink.left() - 16 - 1, h - 4 - 1));
        hint = QStringLiteral("The totals printed on it add up all of them, so they cannot match this list. Keep only the "
                              "transactions of the account you post to.");
    }
    // Set again because PaintPills may leave a bold or underlined font in the painter.
    p.setFont(UiFont(12));
    p.setPen(CardColors::Secondary);
    p.drawText(hintRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(hint, Qt::ElideRight, std::max(0, hintRect.width())));
}

void TAccountsBanner::PaintChips(QPainter &p, int right)
{
    // Measures with the painter's font, so the caller has to set the chip font first. The
    // half-pixel inset below puts a 1 pixel border on whole pixels.
    const QFontMetrics fm(p.font());
    const auto chips = LayoutNoteChips(FNoteLabels, [&fm](const QString &t) { return fm.horizontalAdvance(t); }, right);
    for (const TNoteChip &chip : chips) {
        const QRectF r = QRectF(chip.Rect).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(CardColors::CautionEdge);
        p.setBrush(chip.More ? CardColors::CautionEdge : QColor(Qt::white));
        p.drawRoundedRect(r, 11, 11);
        p.setPen(chip.More ? QColor(Qt::white) : CardColors::Caution);
        p.drawText(chip.Rect.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, chip.Text);
    }
}

void TAccountsBanner::PaintPills(QPainter &p)
{
    // The accounts can change before the next Relayout, so the loop stays within the rectangles
    // that exist.
    const int n = std::min(FState.N(), int(FLayout.Pills.size()));
    const bool anySelected = FState.SelectedAcctCount() > 0;
    const QFont regular = UiFont(12);
    const QFont bold = UiFont(12, true);
    for (int i = 0; i < n; ++i) {
        const bool selected = FState.AcctSelected(i);
        const bool hot = FAcctHot == i;
        // With no pick no pill is dimmed, which matches a list that shows the lines of all
        // accounts. Once something is picked, the others lose their coloured border until the
        // pointer is over them.
        const bool dimmed = anySelected && !selected;
        const QColor ink = AcctInkColor(i);
        const QRect pill = FLayout.Pills[size_t(i)];
        const QRectF pr = QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(selected ? AcctTintColor(i) : hot ? LightenColor(AcctTintColor(i), 0.35) : QColor(Qt::white));
        p.setPen(QPen(dimmed && !hot ? CardColors::GreyBorder : ink, selected ? 2 : 1));
        p.drawRoundedRect(pr, 12, 12);

        const int x = pill.x();
        const int y = pill.y();
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QRectF(x + 8, y + 5, 14, 14));
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(x + 11, y + 12), QPointF(x + 14, y + 15), QPointF(x + 19, y + 9)}));
        } else {
            p.setPen(ink);
            p.setBrush(dimmed ? QColor(Qt::white) : ink);
            p.drawEllipse(QRectF(x + 10, y + 7, 10, 10));
        }
        p.setFont(selected ? bold : regular);
        p.setPen(dimmed ? CardColors::Secondary : CardColors::Text);
        const int lines = i < int(FState.Count.size()) ? FState.Count[size_t(i)] : 0;
        p.drawText(QRect(x + 28, y, pill.width() - 28, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   AcctPillText(FLayout.Short ? AcctShortLabel(FState, i) : FState.Labels[i], lines));

        const QRect dest = FLayout.Dests[size_t(i)];
        if (dest.isEmpty())
            continue;
        p.setFont(regular);
        p.setPen(CardColors::Secondary);
        p.drawText(QRect(dest.x() - 22, dest.y(), 16, 24), Qt::AlignCenter, QStringLiteral("\u2192"));
        const bool attn = i < int(FAcctAttn.size()) && FAcctAttn[size_t(i)];
        const bool destHot = FState.DestHot == i;
        const QString name = Dest(i);
        // Attention comes before hover, and hover before plain white. The border follows the same
        // order, and a box without an account has a dotted one to show that a choice is still
        // open.
        p.setBrush(attn ? CardColors::AttentionFill : destHot ? LightenColor(CardColors::Brand, 0.1) : QColor(Qt::white));
        if (attn)
            p.setPen(QPen(CardColors::AttentionBorder, 2));
        else if (!name.isEmpty())
            p.setPen(QPen(destHot ? CardColors::Brand : CardColors::GreyBorder, 1));
        else
            p.setPen(QPen(CardColors::Brand, 1, Qt::DotLine));
        p.drawRoundedRect(QRectF(dest).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);

        const QRect text = dest.adjusted(12, 0, -10, 0);
        const QFontMetrics fm(regular);
        if (name.isEmpty()) {
            const QString longText = QStringLiteral("Choose a QuickBooks account");
            // The shorter wording is used when the long one does not fit; if that is still too
            // wide it is elided.
            const QString caption = fm.horizontalAdvance(longText) <= text.width() ? longText : QStringLiteral("Choose an account");
            p.setPen(CardColors::Brand);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(caption, Qt::ElideRight, text.width()));
            continue;
        }
        p.setPen(dimmed ? CardColors::Secondary : CardColors::Text);
        const QString caption = Caption(i);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(name, Qt::ElideRight, text.width()));
        // The caption may say more than the name. The rest is drawn in a quieter colour right
        // after the name, but only if the whole caption fits and begins with that name. For a name
        // "Visa" and a caption "Visa, card" the second part is ", card".
        if (fm.horizontalAdvance(caption) <= text.width() && caption.startsWith(name)) {
            p.setPen(CardColors::Secondary);
            p.drawText(text.adjusted(fm.horizontalAdvance(name), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption.mid(name.size()));
        }
    }
    if (!FLayout.AllPill.isEmpty()) {
        QFont link = regular;
        link.setUnderline(true);
        p.setFont(link);
        p.setPen(CardColors::Brand);
        p.drawText(FLayout.AllPill.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, kAllText);
    }
}

void TAccountsBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Relayout sets the height, which leads back here with the same width. Leaving at this point
    // keeps that from starting another layout.
    if (width() == FLastWidth)
        return;
    FLastWidth = width();
    if (!FFitTimer) {
        FFitTimer = new TProgramTimer(this);
        FFitTimer->SetInterval(15);
        FFitTimer->SetSingleShot(true);
        FFitTimer->OnTimer = [this] { Relayout(); };
    }
    // Restarted at each new width, so dragging the window's edge leads to one layout, 15 ms after
    // the last change.
    FFitTimer->Stop();
    FFitTimer->Start();
}

// True from a change of width until the timer has run. During that time the rectangles still
// belong to the old width.
bool TAccountsBanner::RelayoutPending() const
{
    return FFitTimer && FFitTimer->Enabled();
}

void TAccountsBanner::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const bool linkHot = FAcctLink.contains(at);
    int pillHot = -1;
    int destHot = -1;
    // Where rectangles overlap, the later account wins, as in mouseReleaseEvent, which searches
    // from the end. The hint and the click then mean the same account.
    for (int i = 0; i < int(FLayout.Pills.size()); ++i) {
        if (FLayout.Pills[size_t(i)].contains(at))
            pillHot = i;
        if (FLayout.Dests[size_t(i)].contains(at))
            destHot = i;
    }
    const bool hand = linkHot || pillHot >= 0 || destHot >= 0 || FLayout.AllPill.contains(at);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the hovered part changes, not at each move of the mouse.
    if (linkHot == FAcctLinkHot && pillHot == FAcctHot && destHot == FState.DestHot)
        return;
    FAcctLinkHot = linkHot;
    FAcctHot = pillHot;
    FState.DestHot = destHot;
    update();
}

void TAccountsBanner::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No move event follows once the pointer is outside, so the highlights have to be cleared
    // here.
    if (!FAcctLinkHot && FAcctHot < 0 && FState.DestHot < 0)
        return;
    FAcctLinkHot = false;
    FAcctHot = -1;
    FState.DestHot = -1;
    update();
}

// The link is tested first, then "Show all accounts", then the destination boxes and last the
// pills, so a point inside both a box and a pill acts on the box.
void TAccountsBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (FAcctLink.contains(at)) {
        ExplainCard();
        return;
    }
    if (FLayout.AllPill.contains(at)) {
        FState.AutoKept = false;
        // -1 stands for all accounts, in ApplyPick as in JumpToAcctLines.
        ApplyPick(-1);
        Relayout();
        JumpToAcctLines(FWindow, -1);
        return;
    }
    for (int i = int(FLayout.Dests.size()) - 1; i >= 0; --i) {
        if (!FLayout.Dests[size_t(i)].contains(at))
            continue;
        // Cleared before the choice is made, so the box is not painted as hovered while
        // DestClicked runs.
        FState.DestHot = -1;
        if (DestClicked)
            DestClicked(i);
        Relayout();
        return;
    }
    for (int i = int(FLayout.Pills.size()) - 1; i >= 0; --i) {
        if (!FLayout.Pills[size_t(i)].contains(at))
            continue;
        // The order matters: the pick changes ticks and rows, Relayout fits the pills to the new
        // bold texts, and only then does the grid jump to the account's first line.
        ApplyPick(i);
        Relayout();
        JumpToAcctLines(FWindow, i);
        return;
    }
}

// Builds the links through which the pick functions reach the model, the picks file and the trace.
// The banner's own callbacks are copied as they are now, so they have to be set before a pick or a
// map is applied. The hooks also hold references to the banner and the model and are meant for use
// at once.
TAcctPickHooks TAccountsBanner::PickHooks()
{
    TReviewModel &model = FWindow.Model();
    TAcctPickHooks hooks;
    hooks.AddTicks = model.AddTicks;
    hooks.SyncRowTick = [&model](const QString &key, bool ticked, int recNo) { model.SyncRowTick(key, ticked, recNo); };
    hooks.UpdateTransactionStates = PicksSaved;
    hooks.PicksHas = PicksHas;
    hooks.RememberPicks = RememberPicks;
    hooks.Trace = [](const QString &line) { QBDTimeNote(line); };
    // The pick is the model's before the rows are rebuilt: the running balance and the gap analysis
    // follow the accounts picked now.
    hooks.Refresh = [this, &model] {
        StorePickInModel();
        model.RebuildRows();
    };
    hooks.IsCardStatement = FCardStatement;
    hooks.IsInvestment = FInvestment;
    return hooks;
}

void TAccountsBanner::StorePickInModel()
{
    // The card flag is copied into the function, while the account kinds are looked up in FState
    // during the copy.
    const bool card = FCardStatement;
    CopyToModel(FState, FWindow.Model().Multi, [this, card](int i) { return AcctIsCard(FState, i, true, card); });
}

void TAccountsBanner::ApplyPick(int i)
{
    TReviewModel &model = FWindow.Model();
    TMemTable *lines = FWindow.Tables().Lines;
    // With no open lines table nothing changes, and PillClicked is not called.
    if (!lines || !lines->Active())
        return;
    {
        // The inner block ends the wait cursor before PillClicked runs. By then the pick is also
        // in the model, which the repainting done by that callback relies on.
        const TWaitCursor hourglass;
        const TAcctPickHooks hooks = PickHooks();
        if (i < 0)
            ShowAllAccounts(FState, *lines, model.Marks.InQB, hooks);
        else
            ToggleAcct(FState, i, *lines, model.Marks.InQB, hooks);
        StorePickInModel();
    }
    if (PillClicked)
        PillClicked(i);
}

void TAccountsBanner::ExplainCard()
{
    if (FAcctNote.isEmpty())
        return;
    const QString art = AcctBannerArt(FNoteCount);
    TAcctExplainTexts t;
    // A valid BillMain means one bill with several cards, which gets its own text; otherwise the
    // general text about several accounts is shown.
    if (FState.Valid(FState.BillMain)) {
        QStringList dests;
        for (int i = 0; i < FState.N(); ++i)
            dests << Dest(i);
        const QString first = NormaliseAcctName(dests.value(0));
        // The names are compared in normalised form, and an empty first destination rules out
        // "same", since there would be no name to show.
        bool same = !first.isEmpty();
        for (const QString &d : dests)
            same = same && NormaliseAcctName(d) == first;
        t = ExplainBillTexts(FState.Labels, dests, same);
    } else {
        t = ExplainAccountsTexts(FNoteCount, FNoteLabels, FInvestment, FState.HasMap(), FWindow.WorkingOnAccount());
    }
    InformCard(t.Title, t.Subtitle, t.Body, QStringLiteral("Got it"), art, t.Details);
}

// --- the window -----------------------------------------------------------------------------------------

void JumpToAcctLines(TfReviewTransactions &window, int i)
{
    TMemTable *lines = window.Tables().Lines;
    QTableView *grid = window.Grid_Quickbooks;
    // The jump makes sense only while the list is ordered by account: otherwise the lines after
    // the first one need not belong to it.
    if (!lines || !grid || !grid->model() || !LinesBrowsable(*lines) || !window.Model().OrderedByAcct())
        return;
    const TField *acct = lines->FindField(QStringLiteral("AcctIx"));
    if (!acct)
        return;
    // The first line of the account in the table's order (a line without an account counts as -1;
    // any line for "Show all accounts").
    int found = 0;
    QString key;
    WalkLines(*lines, [&] {
        if (found > 0)
            return;
        const int a = acct->IsNull() ? -1 : acct->AsInteger();
        if (i < 0 || a == i) {
            found = lines->RecNo();
            key = CurrentLineKey(*lines);
        }
    });
    if (found <= 0)
        return;
    lines->SetRecNo(found);
    RefreshGridKeepPlace(grid, lines);
    // The account's first line goes to the top of the grid, the lines after it below.
    const int row = lines->DisplayRow();
    if (row >= 0 && row < grid->model()->rowCount())
        grid->scrollTo(grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    ShowCurrentRow(grid, lines);
    if (TLineFlash *flash = ReviewGridOf(window).Flash)
        flash->Flash(key);
}

TAccountsBanner *FindAccountsBanner(TfReviewTransactions &window)
{
    // Finds the banner by the object name its constructor sets, so the two have to stay the same.
    return window.findChild<TAccountsBanner *>(QStringLiteral("FAcctBanner"), Qt::FindDirectChildrenOnly);
}

// Creates the banner at the first call and returns the same one afterwards. The window is its
// parent and deletes it, so the callbacks that hold a reference to the window do not outlive it.
TAccountsBanner &AccountsBannerOf(TfReviewTransactions &window)
{
    if (auto *banner = FindAccountsBanner(window))
        return *banner;
    auto *banner = new TAccountsBanner(window);
    banner->DestClicked = [&window](int i) { ChooseAcctDestination(window, i); };
    // After a pick has ticked and unticked the lines: the header tiles and the footer cards (their
    // per-account figures follow the pick) and the grid, at its place.
    banner->PillClicked = [&window](int) {
        window.RepaintTiles();
        RefreshGridKeepPlace(window.Grid_Quickbooks, window.Tables().Lines);
        window.RefreshGridHint();
    };
    // A line's tick changed: the banner's counts and hint follow.
    window.Model().Repaint.AcctBanner = [guard = QPointer<TAccountsBanner>(banner)] {
        if (guard && guard->isVisible())
            guard->update();
    };
    // The statements whose first showing kept the sent account alone: this user's picks file.
    const auto picksFile = [] {
        TStatementContext context;
        const TWorkState work(context);
        return AcctPicksFile(work.GetStateDir(), work.UserPart());
    };
    banner->PicksHas = [picksFile](const QString &uid) { return AcctPicksHas(picksFile(), uid); };
    banner->RememberPicks = [picksFile](const QString &uid) { RememberAcctPicks(picksFile(), uid); };
    banner->PicksSaved = [&window](const QStringList &unticked, const QStringList &ticked) {
        window.Model().NoteTicksChanged(unticked, ticked);
    };
    if (auto *root = qobject_cast<QVBoxLayout *>(window.layout())) {
        // indexOf also gives -1 for a panel that is not in the layout. The banner then goes to
        // position 0, the top; otherwise it goes right below the panel.
        const int at = window.Panel_V2 ? root->indexOf(window.Panel_V2) : -1;
        root->insertWidget(at + 1, banner);
    }
    return *banner;
}

void UpdateAccountsBanner(TfReviewTransactions &window)
{
    AccountsBannerOf(window).UpdateForStatement();
}

void RefreshAccountPills(TfReviewTransactions &window, bool clearSelection)
{
    // Does not create a banner: a window that has none has no pills to refresh.
    if (TAccountsBanner *banner = FindAccountsBanner(window))
        banner->RefreshPills(clearSelection);
}
