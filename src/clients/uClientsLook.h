#pragma once

// The clients hub's decisions, without a window: the header texts, which integration card is
// active, where the cards and the "more integrations" panel go, which footer buttons work, the
// client list's tags and the QuickBooks Online status line and button. The hub (uClients) only
// shows what these answer. Any thread.

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// "1 client", else the count as "#,##0" followed by " clients".
QString HeaderCountText(int clients);
// "QuickBooks Online enabled" and "Dokimo enabled" as they apply, joined by six blanks.
QString HeaderBadgesText(bool qboSwitchOn, bool portalActive);

// What the three cards show for the current row.
struct TCardStates
{
    bool DesktopActive = true;
    bool OnlineVisible = false;
    bool OnlineActive = false;
    bool PortalVisible = false;
    bool PortalActive = false;
};
TCardStates CardStatesFor(bool qboSwitchOn, bool portalActive, bool clientUsesQbo, bool clientLinked);

// The active heights of the cards, and the height of an inactive one.
inline constexpr int kDesktopCardHeight = 136;
inline constexpr int kOnlineCardHeight = 80;
inline constexpr int kPortalCardHeight = 64;
inline constexpr int kInactiveCardHeight = 52;
int CardHeight(bool active, int activeHeight);

// Where the visible cards go in the detail pane (tops, in the order given), whether the
// "Connect Tavrel to the tools you use" panel shows, where and how high, which of its two texts it
// takes (the long one from 120 px up), and the top of the options row.
struct THubCardsLayout
{
    QList<int> CardTops;
    bool MoreVisible = false;
    int MoreTop = 0;
    int MoreHeight = 0;
    bool MoreLongText = false;
    int OptionsTop = 0;
};
THubCardsLayout LayoutCardsFor(const QList<int> &visibleCardHeights);
// The two texts of the panel.
QString CardMoreTitle();
QString CardMoreText(bool longText);

// Footer buttons for the clients table's state.
struct TFooterState
{
    bool Navigate = false;   // first, previous, next, last
    bool Delete = false;
    bool New = false;
    bool Refresh = false;
    bool Save = false;
    bool Cancel = false;
};
TFooterState FooterStateFor(bool tableOpen, bool editingOrInserting, bool hasCurrentRow);

// The tags a client's list cell carries, from the right: "DKM" when linked, then "QBO" or "QBD"
// while the firm's QuickBooks Online switch is on.
QList<QString> ClientCellTags(bool qboSwitchOn, bool clientUsesQbo, bool clientLinked);

// The QuickBooks Online card's state line and button.
enum class TQBOConnState
{
    TableClosed,
    NoClient,
    NotConnected,
    SignInNeeded,
    Connected,
};
struct TQBOStatusLook
{
    QString Text;
    QColor Colour;
    QString Hint;            // of the state line
    QString ButtonCaption;
    QString ButtonHint;
};
TQBOStatusLook QBOStatusLookFor(TQBOConnState state, const QDate &connectedAt);
// The button's width for a caption of the given width: caption + 72, at least 156.
int QBOButtonWidth(int captionWidth);

// The steps panel of a new client: its heading, then the steps in order (the company file's step
// names QuickBooks Online while the firm's switch is on).
QStringList NewClientSteps(bool qboSwitchOn);

// The grey of a dimmed icon pixel: ((29 × blue + 150 × green + 77 × red) / 256 × 3 + 258) / 4.
int DimmedGrey(int red, int green, int blue);

