/*
 * Turns plain facts about the firm, the current client and the table into texts, flags and
 * positions that the hub can show as they are. The functions keep no state between calls and touch
 * no widget, so each answer depends on its arguments alone. Card heights chosen by CardHeight are
 * meant to be collected for the visible cards and passed to LayoutCardsFor, which stacks them from
 * the top down.
 */
#include "uClientsLook.h"

#include "platform/uLocale.h"
#include "ui/uCardWidgets.h"

namespace {

constexpr int kFirstCardTop = 70;
constexpr int kCardGap = 12;
constexpr int kMoreLastTop = 385;
constexpr int kMoreBottom = 374;
constexpr int kMoreMinHeight = 56;
constexpr int kMoreLongFrom = 120;
constexpr int kOptionsTopWithRoom = 390;

const QColor kOrange(0xD2, 0x69, 0x00);

} // namespace

QString HeaderCountText(int clients)
{
    if (clients == 1)
        return QStringLiteral("1 client");
    // Zero takes this path too and reads "0 clients".
    return TLocaleService::FormatNumber(double(clients), 0) + QStringLiteral(" clients");
}

QString HeaderBadgesText(bool qboSwitchOn, bool portalActive)
{
    QStringList badges;
    if (qboSwitchOn)
        badges << QStringLiteral("QuickBooks Online enabled");
    if (portalActive)
        badges << QStringLiteral("Dokimo enabled");
    return badges.join(QStringLiteral("      "));
}

TCardStates CardStatesFor(bool qboSwitchOn, bool portalActive, bool clientUsesQbo, bool clientLinked)
{
    TCardStates s;
    // The client's own choice counts only while the firm's switch is on. Desktop is the exact
    // opposite, so one of the two cards is active in every case.
    s.OnlineActive = qboSwitchOn && clientUsesQbo;
    s.DesktopActive = !s.OnlineActive;
    s.OnlineVisible = qboSwitchOn;
    s.PortalVisible = portalActive;
    s.PortalActive = clientLinked;
    return s;
}

int CardHeight(bool active, int activeHeight)
{
    return active ? activeHeight : kInactiveCardHeight;
}

THubCardsLayout LayoutCardsFor(const QList<int> &visibleCardHeights)
{
    // Heights 136, 52 and 52 give tops 70, 218 and 282 and leave next at 346. Only 374 - 346 = 28
    // px remain, below the 56 needed, so the panel stays hidden. A single card of 136 leaves 156
    // px and gets the long text.
    THubCardsLayout layout;
    int next = kFirstCardTop;
    for (int height : visibleCardHeights) {
        layout.CardTops << next;
        next += height + kCardGap;
    }
    // Here next already includes the gap below the last card. Past 385 the fixed options top of
    // 390 would be too close, so the row follows the cards instead.
    if (next > kMoreLastTop) {
        layout.OptionsTop = next + 4;
        return layout;
    }
    // Goes negative when next is between 375 and 385; the minimum height check then keeps the
    // panel hidden.
    const int height = kMoreBottom - next;
    if (height >= kMoreMinHeight) {
        layout.MoreVisible = true;
        layout.MoreTop = next;
        layout.MoreHeight = height;
        layout.MoreLongText = height >= kMoreLongFrom;
    }
    layout.OptionsTop = kOptionsTopWithRoom;
    return layout;
}

QString CardMoreTitle()
{
    return QStringLiteral("Connect Tavrel to the tools you use");
}

QString CardMoreText(bool longText)
{
    if (!longText)
        return QStringLiteral("Every integration available to your firm appears right here, ready to receive "
                              "transactions straight from Tavrel. Ask Corvane what else it can connect.");
    return QStringLiteral("Every integration available to your firm appears right here, ready to receive your "
                          "clients' transactions straight from Tavrel. As new connections are added to the family, "
                          "this page is where they light up. Curious what Tavrel could automate next? The Corvane "
                          "team would love to show you.");
}

TFooterState FooterStateFor(bool tableOpen, bool editingOrInserting, bool hasCurrentRow)
{
    TFooterState s;
    // Browsing and editing exclude each other, so Save and Cancel are never enabled together with
    // the other buttons. New and Refresh need no current row and therefore work on an empty table.
    const bool browsing = tableOpen && !editingOrInserting;
    s.Navigate = browsing && hasCurrentRow;
    s.Delete = s.Navigate;
    s.New = browsing;
    s.Refresh = browsing;
    s.Save = tableOpen && editingOrInserting;
    s.Cancel = s.Save;
    return s;
}

QList<QString> ClientCellTags(bool qboSwitchOn, bool clientUsesQbo, bool clientLinked)
{
    QList<QString> tags;
    if (clientLinked)
        tags << QStringLiteral("DKM");
    if (qboSwitchOn)
        tags << (clientUsesQbo ? QStringLiteral("QBO") : QStringLiteral("QBD"));
    return tags;
}

TQBOStatusLook QBOStatusLookFor(TQBOConnState state, const QDate &connectedAt)
{
    TQBOStatusLook look;
    // These defaults stand for the states that offer a first sign-in; the cases below override
    // only what differs. A closed table keeps them all and leaves the text empty.
    look.Colour = CardColors::Secondary;
    look.ButtonCaption = QStringLiteral("Connect to QuickBooks Online");
    look.ButtonHint = QStringLiteral("Sign in to QuickBooks Online for this client");
    switch (state) {
    case TQBOConnState::TableClosed:
        return look;
    case TQBOConnState::NoClient:
        look.Text = QStringLiteral("No client selected");
        return look;
    case TQBOConnState::NotConnected:
        look.Text = QStringLiteral("Not connected yet");
        look.Colour = kOrange;
        return look;
    case TQBOConnState::SignInNeeded:
        look.Text = QStringLiteral("Sign in needed");
        look.Colour = kOrange;
        look.Hint = QStringLiteral("QuickBooks Online asked for a new sign in. Click Sign in again.");
        look.ButtonCaption = QStringLiteral("Sign in again");
        look.ButtonHint = QStringLiteral("Sign in to QuickBooks Online again for this client");
        return look;
    case TQBOConnState::Connected:
        // Without a valid date the line drops the "since" part rather than end in an empty date.
        look.Text = connectedAt.isValid() ? QStringLiteral("Connected since ") + connectedAt.toString(QStringLiteral("M/d/yyyy"))
                                          : QStringLiteral("Connected");
        look.Colour = CardColors::DesktopInk;
        look.ButtonCaption = QStringLiteral("Disconnect");
        look.ButtonHint = QStringLiteral("Sign out of QuickBooks Online for this client");
        return look;
    }
    return look;
}

int QBOButtonWidth(int captionWidth)
{
    // Captions up to 84 px wide share the minimum, since 84 + 72 = 156.
    return qMax(156, captionWidth + 72);
}

int DimmedGrey(int red, int green, int blue)
{
    // The weights add up to 256, so the first division gives a grey from 0 to 255. Three parts of
    // it are then mixed with one part of near white: black becomes 258 / 4 = 64 and white stays
    // (765 + 258) / 4 = 255. All divisions are whole-number, so their order matters.
    return ((29 * blue + 150 * green + 77 * red) / 256 * 3 + 258) / 4;
}

QStringList NewClientSteps(bool qboSwitchOn)
{
    return {QStringLiteral("New client"), QStringLiteral("1.  Type the client's name."),
            qboSwitchOn ? QStringLiteral("2.  Choose the client's QuickBooks company file, or use QuickBooks Online.")
                        : QStringLiteral("2.  Choose the client's QuickBooks company file."),
            QStringLiteral("3.  Click Save.")};
}
