/*
 * Turns the portal's flat list of statements into what the inbox grid shows, and supplies the
 * wording and file names around it. BuildData groups the records into one row per client, account
 * and tax year with twelve month cells; VisibleRows then filters and sorts, returning indexes into
 * that list and leaving the list itself as it is. The counting routines read the same rows, and
 * their numbers feed the state, subtitle, banner and button texts. Outside facts such as link
 * names or whether a file exists come in as arguments or callbacks. Grid rows hold positions, so
 * they must be made again whenever BuildData's result is replaced.
 */
#include "uDKMInbox.h"

#include <QDir>
#include <QSet>

#include <algorithm>

// Lower case makes the lookup ignore the case of the ids. BuildData looks up overrides with this
// key, so an override stored under any other form is not found.
QString PostsAsKey(const QString &clientId, const QString &bankAccountId)
{
    return (clientId + QLatin1Char('|') + bankAccountId).toLower();
}

namespace {

// CleanPostsAs without its fallback name.
QString StripFileNameChars(const QString &text)
{
    // The caret is dropped along with the path characters because StatementFilePath uses it to
    // separate the account name from the month.
    static const QString dropped = QStringLiteral("\"*/:<>?\\^|");
    QString out;
    const QString trimmed = text.trimmed();
    out.reserve(trimmed.size());
    for (const QChar ch : trimmed)
        if (ch.unicode() >= 32 && !dropped.contains(ch))
            out += ch;
    // The second trim is needed because dropping characters can expose blanks: "* Savings" becomes
    // " Savings" after the loop and "Savings" here.
    return out.trimmed();
}

} // namespace

// The fallback keeps the name part of a file name from being empty when the text is blank or
// consists only of dropped characters.
QString CleanPostsAs(const QString &text)
{
    const QString out = StripFileNameChars(text);
    return out.isEmpty() ? QStringLiteral("Account") : out;
}

// Appends the last digits unless the nickname already contains them: "Checking" with "1234" gives
// "Checking 1234", and "Checking 1234" stays as it is. With no nickname the digits alone remain,
// since CleanPostsAs trims the leading blank; with neither, the result is "Account".
QString DefaultPostsAs(const QString &nickname, const QString &last4)
{
    QString name = nickname.trimmed();
    const QString four = last4.trimmed();
    if (!four.isEmpty() && !name.contains(four))
        name += QLatin1Char(' ') + four;
    return CleanPostsAs(name);
}

// Drops tags by counting open angle brackets and keeps only text at depth 0, so "A<br><b>B</b>"
// gives "A", a line break, "B". The text must not contain a bare "<", because what follows it
// would count as part of a tag.
QString HtmlToPlainText(const QString &html)
{
    QString out;
    out.reserve(html.size());
    int depth = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar ch = html.at(i);
        if (ch == QLatin1Char('<')) {
            // Only an outermost tag can produce a line break, and only when spelled exactly "<br>"
            // or "<p>" in either case; a closing "</p>" adds none.
            if (depth == 0) {
                const QStringView rest = QStringView(html).mid(i);
                if (rest.startsWith(QLatin1String("<br>"), Qt::CaseInsensitive) ||
                    rest.startsWith(QLatin1String("<p>"), Qt::CaseInsensitive))
                    out += QLatin1Char('\n');
            }
            ++depth;
            continue;
        }
        // A ">" outside a tag does not enter this branch and is kept as ordinary text, so depth
        // cannot fall below zero.
        if (ch == QLatin1Char('>') && depth > 0) {
            --depth;
            continue;
        }
        if (depth == 0)
            out += ch;
    }
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return out.trimmed();
}

// The first statement of a client, account and year creates the row and supplies its names; later
// ones only fill month cells. The result is ordered by client, then nickname, then newest year
// first, which is also the order VisibleRows shows when no sort column is set.
std::vector<TDKMAcctYear> BuildData(const std::vector<TDKMStatementRec> &statements, const TPostsAsOverrides &overrides)
{
    std::vector<TDKMAcctYear> rows;
    QHash<QString, int> index;
    for (const TDKMStatementRec &s : statements) {
        // Month is used as an index into the twelve cells below, so a value outside 1 to 12 must
        // be skipped before that. It creates no row either.
        if (s.Month < 1 || s.Month > 12)
            continue;
        const QString key = s.ClientId + QLatin1Char('|') + s.BankAccountId + QLatin1Char('|') + QString::number(s.TaxYear);
        auto found = index.constFind(key);
        int at = 0;
        if (found == index.constEnd()) {
            TDKMAcctYear row;
            row.ClientId = s.ClientId;
            row.ClientName = s.ClientName;
            row.BankAccountId = s.BankAccountId;
            row.Nickname = s.AccountNickname;
            row.Last4 = s.AccountLast4;
            row.AcctType = s.AccountType;
            row.Year = s.TaxYear;
            // A user's own account name replaces the default unchanged; StatementFilePath cleans
            // it later when it becomes part of a file name.
            const auto custom = overrides.constFind(PostsAsKey(s.ClientId, s.BankAccountId));
            row.PostsAs = custom != overrides.constEnd() ? custom.value() : DefaultPostsAs(s.AccountNickname, s.AccountLast4);
            // The index stores positions, not pointers, because push_back may move the rows in
            // memory.
            at = int(rows.size());
            index.insert(key, at);
            rows.push_back(std::move(row));
        } else {
            at = found.value();
        }
        // When two statements fall on the same client, account, year and month, the later one in
        // the list overwrites the earlier.
        TDKMCell &cell = rows[std::size_t(at)].Months[std::size_t(s.Month - 1)];
        cell.AttachmentId = s.AttachmentId;
        cell.FileName = s.FileName;
        cell.DownloadUrl = s.DownloadUrl;
        cell.Imported = !s.ImportedAt.isEmpty();
        // Every cell starts unselected, so a selection does not survive a rebuild unless the
        // caller restores it.
        cell.Sel = false;
    }
    std::vector<QString> keys;
    keys.reserve(rows.size());
    // Subtracting the year from 9999 turns an ascending text sort into newest first: 2024 gives
    // "7975" and 2023 gives "7976". The padding to four digits keeps text order equal to number
    // order.
    for (const TDKMAcctYear &r : rows)
        keys.push_back((r.ClientName + QLatin1Char('|') + r.Nickname + QLatin1Char('|') +
                        QString::number(9999 - r.Year).rightJustified(4, QLatin1Char('0')))
                           .toLower());
    // Positions are sorted instead of the rows, so the prepared keys stay matched to their rows
    // and each row is moved just once, below.
    std::vector<int> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    std::vector<TDKMAcctYear> sorted;
    sorted.reserve(rows.size());
    for (int i : order)
        sorted.push_back(std::move(rows[std::size_t(i)]));
    return sorted;
}

// Sorting compares text in all columns, so each key is built to order correctly as text. Columns 0
// to 3 are client, linked name, account name and year; 4 to 15 are January to December.
QString SortKeyOf(const TDKMAcctYear &row, int col, const QString &linkedName)
{
    switch (col) {
    case 0:
        return row.ClientName.toLower();
    case 1:
        // The tilde comes after ASCII letters and digits, which puts unlinked clients below such
        // names in ascending order.
        return linkedName.isEmpty() ? QStringLiteral("~~~~") : linkedName.toLower();
    case 2:
        return row.PostsAs.toLower();
    case 3:
        return QString::number(row.Year).rightJustified(4, QLatin1Char('0'));
    default:
        break;
    }
    if (col < 4 || col > 15)
        return QString();
    // Column 6 reads Months[2], March. The keys put new statements first, then imported ones, then
    // empty months.
    const TDKMCell &cell = row.Months[std::size_t(col - 4)];
    if (!cell.HasStatement())
        return QStringLiteral("2");
    return cell.Imported ? QStringLiteral("1") : QStringLiteral("0");
}

// A blank search keeps every row, and a negative sortCol keeps the order of data. The search
// matches any part of the client name, ignoring case.
std::vector<TGridRow> VisibleRows(const std::vector<TDKMAcctYear> &data, const QString &search, int sortCol,
                                  bool ascending, const TLinkedNameOf &linkedName)
{
    const QString needle = search.trimmed().toLower();
    std::vector<TGridRow> rows;
    rows.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const TDKMAcctYear &d = data[i];
        if (needle.isEmpty() || d.ClientName.toLower().contains(needle))
            rows.push_back({int(i), d.ClientId, d.ClientName});
    }
    if (sortCol < 0 || rows.size() < 2)
        return rows;
    // Link names are asked once per portal client, not once per comparison.
    QHash<QString, QString> linked;
    if (sortCol == 1 && linkedName)
        for (const TGridRow &r : rows)
            if (!linked.contains(r.ClientId))
                linked.insert(r.ClientId, linkedName(r.ClientId));
    // Sized by data, not by the filtered rows, so that DataIdx can index it directly; entries of
    // filtered-out rows stay empty and unused.
    std::vector<QString> keys(data.size());
    for (const TGridRow &r : rows)
        keys[std::size_t(r.DataIdx)] = SortKeyOf(data[std::size_t(r.DataIdx)], sortCol, linked.value(r.ClientId));
    // Descending order swaps the comparison instead of reversing the result, so rows with equal
    // keys keep the order of data in both directions.
    std::stable_sort(rows.begin(), rows.end(), [&keys, ascending](const TGridRow &a, const TGridRow &b) {
        const QString &ka = keys[std::size_t(a.DataIdx)];
        const QString &kb = keys[std::size_t(b.DataIdx)];
        return ascending ? ka < kb : kb < ka;
    });
    return rows;
}

// The arrow appears only on columns 0 to 3; a month column can be sorted too, but its caption
// stays plain.
QString ColumnCaption(int col, int sortCol, bool ascending)
{
    static const char *const captions[] = {"Client", "Tavrel client  (click to link)", "Account name  (click to rename)",
                                           "Year", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (col < 0 || col > 15)
        return QString();
    const QString caption = QString::fromUtf8(captions[col]);
    if (col == sortCol && col <= 3)
        return (ascending ? QStringLiteral("▲ ") : QStringLiteral("▼ ")) + caption;
    return caption;
}

// Repeated clicks on one column go from ascending to descending to unsorted, where -1 makes
// VisibleRows return the rows in data order. A click on another column starts again at ascending.
void NextSort(int col, int &sortCol, bool &ascending)
{
    if (col != sortCol) {
        sortCol = col;
        ascending = true;
    } else if (ascending) {
        ascending = false;
    } else {
        sortCol = -1;
        ascending = true;
    }
}

// Counts statements, not clients, and only for linked clients. The link answer is remembered per
// client because one client can have many rows; without a callback every client counts as unlinked
// and the result is 0.
int NewLinkedCount(const std::vector<TDKMAcctYear> &data, const TLinkedNameOf &linkedName)
{
    QHash<QString, bool> linked;
    int count = 0;
    for (const TDKMAcctYear &row : data) {
        auto found = linked.constFind(row.ClientId);
        if (found == linked.constEnd())
            found = linked.insert(row.ClientId, linkedName && !linkedName(row.ClientId).isEmpty());
        if (!found.value())
            continue;
        for (const TDKMCell &cell : row.Months)
            if (cell.HasStatement() && !cell.Imported)
                ++count;
    }
    return count;
}

int ClientsWithNewCount(const std::vector<TDKMAcctYear> &data)
{
    QSet<QString> clients;
    for (const TDKMAcctYear &row : data)
        for (const TDKMCell &cell : row.Months)
            if (cell.HasStatement() && !cell.Imported) {
                clients.insert(row.ClientId);
                // Leaves only the month loop: one new statement settles this row, and the set
                // keeps a client with several accounts or years from counting twice.
                break;
            }
    return int(clients.size());
}

int SelectedCount(const std::vector<TDKMAcctYear> &data)
{
    int count = 0;
    for (const TDKMAcctYear &row : data)
        for (const TDKMCell &cell : row.Months)
            count += cell.HasStatement() && cell.Sel ? 1 : 0;
    return count;
}

// Each client is asked about once, however many rows it has. Without a callback all of them count
// as unlinked.
int UnlinkedClientCount(const std::vector<TDKMAcctYear> &data, const TLinkedNameOf &linkedName)
{
    QSet<QString> seen, unlinked;
    for (const TDKMAcctYear &row : data) {
        if (seen.contains(row.ClientId))
            continue;
        seen.insert(row.ClientId);
        if (!linkedName || linkedName(row.ClientId).isEmpty())
            unlinked.insert(row.ClientId);
    }
    return int(unlinked.size());
}

QString MonthCellText(const TDKMCell &cell)
{
    if (!cell.HasStatement())
        return QString();
    // Selection is tested before the imported mark, so an imported month picked for another
    // download shows as selected.
    if (cell.Sel)
        return QStringLiteral("●");
    return cell.Imported ? QStringLiteral("✓") : QStringLiteral("○");
}

QString LinkCellText(const QString &linkedName, const QString &suggestedName)
{
    if (!linkedName.isEmpty())
        return QStringLiteral("◆  ") + linkedName;
    if (!suggestedName.isEmpty())
        return QStringLiteral("◇  » ") + suggestedName;
    return QStringLiteral("◇  (click to link)");
}

QString PostsAsCellText(const TDKMAcctYear &row)
{
    return IsCreditAccountType(row.AcctType) ? row.PostsAs + QStringLiteral("   · card") : row.PostsAs;
}

// The order of the tests decides: a missing key outranks everything, and lastError matters only
// while nothing has loaded. After a load, a failed check therefore still leaves the grid or the
// empty panel.
TInboxState ComputeState(bool hasKey, bool hasLoaded, const QString &lastError, std::size_t rowCount)
{
    if (!hasKey)
        return TInboxState::isNoKey;
    if (!hasLoaded)
        return lastError.isEmpty() ? TInboxState::isNeverChecked : TInboxState::isRefreshError;
    return rowCount > 0 ? TInboxState::isGrid : TInboxState::isEmpty;
}

TStatePanelTexts StatePanelTexts(TInboxState state, const QString &lastError)
{
    switch (state) {
    case TInboxState::isNoKey:
        return {QStringLiteral("One step left: the connection"),
                QStringLiteral("Your firm's Dokimo connection is set up by Corvane support and comes with your Tavrel "
                               "account. Once it is on, your clients' statements show up here."),
                QStringLiteral("How to turn it on..."), false};
    case TInboxState::isNeverChecked:
        return {QStringLiteral("Ready when you are"),
                QStringLiteral("Click Check for statements to see everything your clients have uploaded, all years, "
                               "all accounts, in one view."),
                QStringLiteral("Check for statements"), false};
    case TInboxState::isRefreshError:
        return {QStringLiteral("Couldn't reach Dokimo"),
                QStringLiteral("Check your internet connection and try again. If this keeps happening, your firm's "
                               "Dokimo connection may need renewing by Corvane support.\n") + lastError,
                QStringLiteral("Try again"), true};
    case TInboxState::isEmpty:
        return {QStringLiteral("No statements yet"),
                QStringLiteral("Your clients haven't uploaded any bank statements to Dokimo yet. Once they do, "
                               "they'll show up here."),
                QStringLiteral("Check again"), false};
    case TInboxState::isGrid:
        return {};
    }
    // Reached only by a value outside the enumeration; the switch has no default branch, so a
    // compiler can warn when a new state is not handled.
    return {};
}

QString SubtitleText(TInboxState state, int newLinked, int clientsWithNew, int unlinkedClients)
{
    switch (state) {
    case TInboxState::isNoKey:
        return QStringLiteral("Almost ready, one step left.");
    case TInboxState::isRefreshError:
        return QStringLiteral("Connection problem.");
    case TInboxState::isNeverChecked:
    case TInboxState::isEmpty:
        return QStringLiteral("Bank statements, delivered.");
    case TInboxState::isGrid:
        break;
    }
    if (newLinked > 0)
        return QStringLiteral("%1 from %2.")
            .arg(CountText(newLinked, QStringLiteral("new statement"), QStringLiteral("new statements")),
                 CountText(clientsWithNew, QStringLiteral("client"), QStringLiteral("clients")));
    // Reached only when linked clients have nothing new, so the user is pointed to linking before
    // being told all is done.
    if (unlinkedClients > 0)
        return QStringLiteral("New statements are waiting, link the clients below.");
    return QStringLiteral("You're all caught up.");
}

// Name matches come before the general hint, since BannerButtonText offers its button only while
// there are suggestions. An empty text means there is nothing to announce.
QString BannerText(TInboxState state, int suggestions, int unlinkedClients)
{
    if (state != TInboxState::isGrid)
        return QString();
    if (suggestions > 0)
        return QStringLiteral("%1 match your Tavrel clients by name.")
            .arg(CountText(suggestions, QStringLiteral("client"), QStringLiteral("clients")));
    if (unlinkedClients == 1)
        return QStringLiteral("1 client isn't linked yet, click its \"(click to link)\" cell.");
    if (unlinkedClients > 1)
        return QStringLiteral("%1 clients aren't linked yet, click their \"(click to link)\" cells.").arg(unlinkedClients);
    return QString();
}

QString BannerButtonText(TInboxState state, int suggestions)
{
    if (state != TInboxState::isGrid || suggestions <= 0)
        return QString();
    return QStringLiteral("Link %1 matched").arg(suggestions);
}

QString ImportButtonText(int selected)
{
    if (selected <= 0)
        return QStringLiteral("Import statements");
    return QStringLiteral("Import ") + CountText(selected, QStringLiteral("statement"), QStringLiteral("statements"));
}

QString EnglishMonthName(int month)
{
    static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

// Upper case gives one folder name however the login is typed. Separators are dropped, so
// "corp\anna" becomes the single folder "CORPANNA" and not a nested path.
QString UserSubfolderName(const QString &osUser)
{
    const QString name = StripFileNameChars(osUser.trimmed().toUpper());
    // A folder of dots would be this folder or climb out of it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("user");
    return name;
}

// Unlike UserSubfolderName this keeps all inner characters, because the import sends the name to
// the portal and does not use it as a path.
QString ImportedByName(const QString &osUser)
{
    const QString name = osUser.trimmed().toUpper();
    return name.isEmpty() ? QStringLiteral("user") : name;
}

// Builds names such as "Checking 1234^March-2024.pdf". If that is taken, it tries "Checking
// 1234^March-2024 (2).pdf", then (3), until exists says no. DownloadToFile truncates its target,
// so a taken name would cost the earlier file; the caller must finish each download before asking
// for the next name.
QString StatementFilePath(const QString &folder, const QString &postsAs, int month, int year,
                          const std::function<bool(const QString &)> &exists)
{
    const QString stem = CleanPostsAs(postsAs) + QLatin1Char('^') + EnglishMonthName(month) + QLatin1Char('-') +
                         QString::number(year);
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".pdf"));
    // Without a callback the first name is returned unchecked. The number is filled into the
    // suffix alone, so a percent sign in the account name is left untouched.
    for (int h = 2; exists && exists(path); ++h)
        path = dir.filePath(stem + QStringLiteral(" (%1).pdf").arg(h));
    return path;
}

QString ImportSuccessText(const TImportCounts &counts)
{
    if (counts.Queued <= 0)
        return QString();
    return CountText(counts.Queued, QStringLiteral("statement"), QStringLiteral("statements")) +
           QStringLiteral(" queued, ready to send.");
}

// An empty title means there is no card to show: everything was queued and marked, and
// ImportSuccessText says enough. Failed marks are part of the queued number, failed downloads are
// not: 3 queued with 1 failed mark still reads as 3 queued.
TImportCard ImportSummaryCard(const TImportCounts &counts)
{
    if (counts.Queued > 0) {
        if (counts.FailedDownloads == 0 && counts.FailedMarks == 0)
            return {};
        QString body = CountText(counts.Queued, QStringLiteral("statement was"), QStringLiteral("statements were")) +
                       QStringLiteral(" queued.<br><br>");
        if (counts.FailedDownloads > 0)
            body += QString::number(counts.FailedDownloads) +
                    QStringLiteral(" could not be downloaded and stayed selected so you can retry.<br>");
        if (counts.FailedMarks > 0)
            body += QString::number(counts.FailedMarks) +
                    QStringLiteral(" could not be marked imported in Dokimo and may appear again next time you check.");
        return {QStringLiteral("Imported with a few exceptions"), body};
    }
    // Reached when nothing was queued. The advice to check again is added only after a failed
    // download, because a new check brings fresh addresses.
    QString body = QStringLiteral("Nothing was imported.");
    if (counts.FailedDownloads > 0)
        body += QStringLiteral("<br><br>The downloads did not finish, the links may have expired.<br><br>"
                               "Click Check for statements, then import again.");
    return {QStringLiteral("Nothing imported"), body};
}
