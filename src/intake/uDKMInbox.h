#pragma once

// The portal inbox's model without a window: the account-year rows made of the portal's statement
// list, account names, the visible rows (filter and sort), counters, the state and its texts, and the
// file names and summary texts of an import. Pure functions, any thread.

#include "uDKM.h"

#include "ui/uCardText.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <vector>

// One month of one account-year. A cell with an empty AttachmentId has no statement.
struct TDKMCell
{
    QString AttachmentId, FileName, DownloadUrl;
    bool Imported = false;
    bool Sel = false;
    bool HasStatement() const { return !AttachmentId.isEmpty(); }
};

// One grid row: one portal client's bank account in one tax year.
struct TDKMAcctYear
{
    QString ClientId, ClientName, BankAccountId, Nickname, Last4, AcctType;
    int Year = 0;
    QString PostsAs;                    // the account name the statements are filed under
    std::array<TDKMCell, 12> Months;    // January .. December
};

struct TGridRow
{
    int DataIdx = 0;
    QString ClientId, ClientName;
};

enum class TInboxState
{
    isNoKey,
    isNeverChecked,
    isRefreshError,
    isEmpty,
    isGrid,
};

// The overrides of account names the user typed, keyed by PostsAsKey (case-insensitive: lower-cased).
using TPostsAsOverrides = QHash<QString, QString>;
QString PostsAsKey(const QString &clientId, const QString &bankAccountId);

// Trimmed; characters below 32, the double quote and * / : < > ? \ ^ | dropped; trimmed again;
// "Account" when nothing is left.
QString CleanPostsAs(const QString &text);
// The nickname, with the last four appended when they are not in it, cleaned.
QString DefaultPostsAs(const QString &nickname, const QString &last4);
// Tags and nesting counted, <br> and <p> as line breaks, &amp; and &nbsp; read, trimmed.
QString HtmlToPlainText(const QString &html);

// The rows of the statement list, sorted by client, nickname, newest year first.
std::vector<TDKMAcctYear> BuildData(const std::vector<TDKMStatementRec> &statements, const TPostsAsOverrides &overrides);

// Answers whether a portal client is linked and to whom (empty name: not linked).
using TLinkedNameOf = std::function<QString(const QString &portalClientId)>;

// The sort key of a row for a grid column (0 client, 1 link, 2 account name, 3 year, 4..15 months).
QString SortKeyOf(const TDKMAcctYear &row, int col, const QString &linkedName);
// The rows whose client name contains the search (any case; all when empty), in data order, then
// sorted (stable) when sortCol >= 0.
std::vector<TGridRow> VisibleRows(const std::vector<TDKMAcctYear> &data, const QString &search, int sortCol,
                                  bool ascending, const TLinkedNameOf &linkedName);
// The header caption of a column with the sort mark ("▲ " / "▼ ") of the sorted one.
QString ColumnCaption(int col, int sortCol, bool ascending);
// The next sort after a click on the header of col: new column ascending, then descending, then none.
void NextSort(int col, int &sortCol, bool &ascending);

// Counters.
int NewLinkedCount(const std::vector<TDKMAcctYear> &data, const TLinkedNameOf &linkedName);
int ClientsWithNewCount(const std::vector<TDKMAcctYear> &data);
int SelectedCount(const std::vector<TDKMAcctYear> &data);
int UnlinkedClientCount(const std::vector<TDKMAcctYear> &data, const TLinkedNameOf &linkedName);

// The texts of a month cell and the link cell.
QString MonthCellText(const TDKMCell &cell);
QString LinkCellText(const QString &linkedName, const QString &suggestedName);
QString PostsAsCellText(const TDKMAcctYear &row);

TInboxState ComputeState(bool hasKey, bool hasLoaded, const QString &lastError, std::size_t rowCount);

struct TStatePanelTexts
{
    QString Title, Body, Action;
    bool Secondary = false;   // "Get help..." shows
};
TStatePanelTexts StatePanelTexts(TInboxState state, const QString &lastError);
QString SubtitleText(TInboxState state, int newLinked, int clientsWithNew, int unlinkedClients);
// The banner's text and its button caption (empty when the banner hides / the button hides).
QString BannerText(TInboxState state, int suggestions, int unlinkedClients);
QString BannerButtonText(TInboxState state, int suggestions);
QString ImportButtonText(int selected);

// --- import ---------------------------------------------------------------------------------------
// "January" .. "December".
QString EnglishMonthName(int month);
// The user's subfolder: the account upper-cased and cleaned; "user" when that leaves "", "." or "..".
QString UserSubfolderName(const QString &osUser);
// Who imported a statement, as the portal is told: the account upper-cased as it is; "user" when empty.
QString ImportedByName(const QString &osUser);
// CleanPostsAs(postsAs) + "^" + month + "-" + year + ".pdf" in folder, or " (h).pdf" for the first
// free h from 2 on.
QString StatementFilePath(const QString &folder, const QString &postsAs, int month, int year,
                          const std::function<bool(const QString &)> &exists);

struct TImportCounts
{
    int Queued = 0;
    int FailedDownloads = 0;
    int FailedMarks = 0;
};
// The success strip's text ("✓   " not included); empty when nothing was queued.
QString ImportSuccessText(const TImportCounts &counts);
// The summary card (title, body as simple HTML); empty title when none is shown.
struct TImportCard
{
    QString Title, Body;
};
TImportCard ImportSummaryCard(const TImportCounts &counts);
