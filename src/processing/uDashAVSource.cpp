/*
 * Turns the Processing Center's tables into the lists, facts and counts of the Advanced View, and
 * carries out the commands chosen there. A snapshot takes its counts first, then walks a clone of
 * one stage's table and makes an item per row; the open statement's lines are instead kept and
 * rebuilt when their signature changes. Task lists are built without facts, and ItemFacts finds
 * the row again by its ID when one is shown. RemoveUpload and Load also find their row again
 * before touching it, since the list may be older than the table. Removal, loading and refreshing
 * are held back while a posting is busy.
 */
#include "uDashAVSource.h"

#include "uCountText.h"
#include "uDashboard.h"
#include "posting/uPostingRoutines.h"
#include "uQueueView.h"
#include "uStatementRemoval.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uAppVersion.h"
#include "platform/uErrors.h"
#include "platform/uFileManager.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"
#include "services/uMainWindow.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace {

// Stands in for a missing client or account in the cards' wording, so a question about a row
// without a name still has a heading.
const QString kThisStatement = QStringLiteral("This statement");

QString FileNameOf(const QString &path)
{
    // Paths may come from another computer's conventions; either separator ends a folder.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // With no separator both searches give -1, so cut + 1 is 0 and the whole text comes back. In
    // C:/in/a.pdf the last separator is at 5, and the text from 6 on is a.pdf.
    return path.mid(cut + 1);
}

// A task counts as read once its FILE_CONVERTED holds a value. A table without that column gives a
// null pointer here, and its tasks then count as not read.
bool HasReadTime(const TField *converted)
{
    return converted && !converted->IsNull();
}

// A null or closed table counts as 0, so the counts can be taken before the tables have been
// opened.
int RowCount(TMemTable *table)
{
    return table && table->Active() ? table->RecordCount() : 0;
}

// Read tasks of the view: the view holds every unfinished task of the workstation, those still
// being read too, and these belong to the "Being read" stage alone.
int ReadCount(TMemTable *completed)
{
    if (!completed || !completed->Active())
        return 0;
    TMemTable cursor;
    cursor.CloneCursor(*completed, true);
    // The field is looked up once and reads whatever row the cursor stands on, so the loop needs
    // no lookup by name for each row.
    const TField *converted = cursor.FindField(QStringLiteral("FILE_CONVERTED"));
    int n = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        n += HasReadTime(converted) ? 1 : 0;
    return n;
}

// An empty folder stays empty, because adding a slash would turn "no folder" into the root. Both
// separators are accepted as an end, as on Windows a path may be written with either.
QString WithFolderEnd(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QLatin1Char('/');
}

QString TitleOrThis(const TAVItem &item)
{
    return item.Title.isEmpty() ? kThisStatement : item.Title;
}

QString SubOrThis(const TAVItem &item)
{
    return item.Sub.isEmpty() ? kThisStatement : item.Sub;
}

// Leaves the fact out when its value is empty, so callers can hand over optional fields without
// testing them first.
void AddFact(TAVItem &item, const QString &label, const QString &value)
{
    if (!value.isEmpty())
        item.Facts << FactOf(label, value);
}

// "Savings, checking, First Bank": the type and bank each only when the account does not say them.
QString AccountLine(const QString &account, const QString &type, const QString &bank)
{
    QString line = account;
    const QString lowerType = type.toLower();
    // With the account "Savings 1234", the type "SAVINGS" and the bank "First Bank" the type is
    // found in the line already, whatever its case, and the result is "Savings 1234, First Bank".
    // An empty account starts the line without a comma.
    if (!lowerType.isEmpty() && !line.contains(lowerType, Qt::CaseInsensitive))
        line += (line.isEmpty() ? QString() : QStringLiteral(", ")) + lowerType;
    if (!bank.isEmpty() && !line.contains(bank, Qt::CaseInsensitive))
        line += (line.isEmpty() ? QString() : QStringLiteral(", ")) + bank;
    return line;
}

QString UpperFirst(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// The first of two fields that is not blank.
QString FirstOf(const TField *first, const TField *second)
{
    const QString text = RowValueText(first);
    return text.isEmpty() ? RowValueText(second) : text;
}

// Pages, receive time and reading time are each optional. With 4 pages and neither time the fact
// is "4 pages"; with nothing known it is empty and AddFact drops it.
QString ReadFact(const TTaskFields &f, int pages, const QString &received)
{
    QString fact;
    // Puts the comma before a part once something stands in front of it, so the order of the calls
    // below is the order in the text and a missing part leaves no stray comma.
    const auto part = [&fact](const QString &text) {
        if (!fact.isEmpty())
            fact += QStringLiteral(", ");
        fact += text;
    };
    if (pages > 0)
        part(QString::number(pages) + QStringLiteral(" pages"));
    if (!received.isEmpty())
        part(QStringLiteral("received ") + received);
    const QString took = RowValueText(&f.ProcessingTime);
    if (!took.isEmpty())
        part(QStringLiteral("read in ") + DurationText(took));
    return fact;
}

// Each end is chosen on its own, the statement's field before the dated one, so the two ends may
// come from different pairs. One end alone is no period: the result is then empty and the fact is
// left out.
QString PeriodFact(const TTaskFields &f)
{
    const QString from = FirstOf(&f.StatementFrom, &f.DatedFrom);
    const QString to = FirstOf(&f.StatementTo, &f.DatedTo);
    if (from.isEmpty() || to.isEmpty())
        return {};
    return UsDateOf(from) + QStringLiteral(" to ") + UsDateOf(to);
}

// With 42 lines, 12 credits and 30 debits this gives "42: 12 in, 30 out". When neither count is
// above zero the number of lines stands alone.
QString LinesFact(const TTaskFields &f, const QString &lines)
{
    const int credits = FieldAsInt(&f.Credits);
    const int debits = FieldAsInt(&f.Debits);
    if (credits + debits <= 0)
        return lines;
    return lines + QStringLiteral(": ") + GroupedCount(credits) + QStringLiteral(" in, ") + GroupedCount(debits) + QStringLiteral(" out");
}

// Both balances must read as money. When one of them does not, the whole fact is dropped rather
// than showing half of it.
QString BalancesFact(const TTaskFields &f)
{
    QString start, end;
    if (!FieldDollars(&f.StartingBalance, start) || !FieldDollars(&f.EndingBalance, end))
        return {};
    return start + QStringLiteral(" at the start, ") + end + QStringLiteral(" at the end");
}

// Without facts, the item has its list cells, title and mark only (ItemFacts adds them for the one shown).
TAVItem TaskItemOf(const TTaskFields &f, bool ready, bool withFacts = true)
{
    TAVItem item;
    // The key is the task's ID, by which ItemFacts and the actions find the row again after the
    // table has moved or been refreshed.
    item.Key = FieldAsInt(&f.Id);
    const QString client = RowValueText(&f.ClientIdName);
    const QString account = FirstOf(&f.AccountName, &f.QbAccount);
    QString received, receivedTime;
    FieldTimeTexts(&f.FileReceived, received, receivedTime);
    const int pages = FieldAsInt(&f.PdfPages);
    item.UID = RowValueText(&f.UniqueId);
    item.Title = client;
    item.Sub = AccountLine(account, RowValueText(&f.AccountType), RowValueText(&f.Bank));
    QString linesText, check;
    // The cells must follow the columns of their stage: five for a read task, with its line count
    // and check, and four for one still being read, whose page count stays blank while it is
    // unknown.
    if (ready) {
        const QString validation = RowValueText(&f.Validation);
        linesText = GroupedCount(FieldAsInt(&f.Transactions));
        check = CheckText(validation);
        item.Mark = CheckMark(validation);
        item.Cells = {received, client, account, linesText, check};
    } else {
        item.Cells = {received, client, account, pages > 0 ? QString::number(pages) : QString()};
    }
    // StageItems passes here for every task it lists, so the period, balance and reading texts are
    // not worked out until ItemFacts asks for one task.
    if (!withFacts)
        return item;

    const int workstation = FieldAsInt(&f.Workstation);
    // Task 51 of workstation 3 reads "51 for workstation 3"; a missing or zero workstation leaves
    // the plain number.
    const QString task = QString::number(item.Key)
                         + (workstation > 0 ? QStringLiteral(" for workstation ") + QString::number(workstation) : QString());
    item.Facts.reserve(9);
    if (ready) {
        AddFact(item, QStringLiteral("PERIOD"), PeriodFact(f));
        AddFact(item, QStringLiteral("LINES"), LinesFact(f, linesText));
        AddFact(item, QStringLiteral("BALANCES"), BalancesFact(f));
        AddFact(item, QStringLiteral("CHECK"), check);
        AddFact(item, QStringLiteral("SUMMARY"), RowValueText(&f.ValidationSummary));
        AddFact(item, QStringLiteral("READ"), ReadFact(f, pages, receivedTime));
        AddFact(item, QStringLiteral("TASK"), task);
    } else {
        const QString file = FileNameOf(RowValueText(&f.FileName));
        AddFact(item, QStringLiteral("RECEIVED"), received);
        if (!file.isEmpty())
            AddFact(item, QStringLiteral("FILE"), file + (pages > 0 ? QStringLiteral(", %1 pages").arg(pages) : QString()));
        AddFact(item, QStringLiteral("TASK"), task);
    }
    AddFact(item, QStringLiteral("UNIQUE ID"), item.UID);
    return item;
}

bool IsDateType(TFieldType type)
{
    return type == ftDate || type == ftDateTime || type == ftTimeStamp;
}

QString ClientOfTask(const TMemTable &row)
{
    return FirstFieldText(row, QStringLiteral("CLIENT_ID_NAME;CLIENT_NAME"));
}

} // namespace

// --- items of one row ------------------------------------------------------------------------------

TAVItem UploadItem(const TMemTable &row, TMemTable *clients)
{
    // The key is the queue row's ID, which RemoveUpload locates. Path keeps the full path for
    // OpenFolder, while the list cell shows the file name alone.
    TAVItem item;
    item.Key = FieldAsInt(row, QStringLiteral("ID"));
    item.Path = FirstFieldText(row, QStringLiteral("PDF_FILE"));
    item.UID = FirstFieldText(row, QStringLiteral("UNIQUE_ID"));
    item.Title = FirstFieldText(row, QStringLiteral("CLIENT_NAME"));
    if (item.Title.isEmpty())
        item.Title = ClientNameById(clients, FieldAsInt(row, QStringLiteral("CLIENT_ID")));
    item.Sub = FirstFieldText(row, QStringLiteral("ACCOUNT_NAME"));
    const QString added = FieldTimeText(row, QStringLiteral("DATE_TIME"), false);
    item.Cells = {added, item.Title, item.Sub, FileNameOf(item.Path)};
    AddFact(item, QStringLiteral("FILE"), item.Path);
    const QString queued = QString::number(item.Key);
    // This fact is added even without a time, so a row can still be told by its number: "Queue
    // number 17" instead of the time followed by "queue number 17".
    item.Facts << FactOf(QStringLiteral("ADDED"), added.isEmpty() ? QStringLiteral("Queue number ") + queued
                                                                   : added + QStringLiteral(", queue number ") + queued);
    AddFact(item, QStringLiteral("UNIQUE ID"), item.UID);
    return item;
}

// "Unchecked" in any letter case becomes "Not checked". Other words keep their text with the first
// letter raised, so "passed" shows as "Passed", and an empty one stays empty.
QString CheckText(const QString &validation)
{
    if (validation.compare(QLatin1String("Unchecked"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Not checked");
    return UpperFirst(validation);
}

// 1 means passed and 0 means no check yet (empty or "Unchecked"). Every other word gives 2, so a
// result this code does not know stands out instead of passing as good.
int CheckMark(const QString &validation)
{
    if (validation.compare(QLatin1String("Passed"), Qt::CaseInsensitive) == 0)
        return 1;
    if (validation.isEmpty() || validation.compare(QLatin1String("Unchecked"), Qt::CaseInsensitive) == 0)
        return 0;
    return 2;
}

TAVItem TaskItem(const TMemTable &row, bool ready)
{
    return TaskItemOf(TTaskFields(row), ready);
}

// One walk gathers an item per line, the number of ticked lines and the sums of money in and out.
// A closed table leaves In and Out blank, while an open one without rows gives formatted zero
// amounts.
TAVOpenLines OpenLinesOf(TMemTable &lines)
{
    TAVOpenLines open;
    if (!lines.Active())
        return open;
    TMemTable cursor;
    cursor.CloneCursor(lines, true);
    const TField *date = cursor.FindField(QStringLiteral("Date"));
    const TField *total = cursor.FindField(QStringLiteral("Total"));
    const TField *description = cursor.FindField(QStringLiteral("Description"));
    const TField *account = cursor.FindField(QStringLiteral("Account"));
    const TField *send = cursor.FindField(QStringLiteral("Send"));
    // The Date column can be a real date or text. Its type is settled once before the walk; a real
    // date goes to UsDateOf as an ISO text and a text date as it was written.
    const bool dateIsDate = date && IsDateType(date->DataType());
    Currency in, out;
    open.Items.reserve(cursor.RecordCount());
    qint64 position = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        TAVItem item;
        // A line has its place as its key, counted from 1, so the key holds for this one list and
        // shifts when an earlier line goes.
        item.Key = ++position;
        QString dateText, amountText;
        if (date && !date->IsNull())
            // In the one date form of the window, whatever form the statement wrote it in.
            dateText = UsDateOf(dateIsDate ? date->AsDateTime().date().toString(Qt::ISODate) : date->AsString());
        if (total && !total->IsNull()) {
            // An amount of 100.00 adds to the money in. An amount of -40.00 is subtracted from the
            // money out, which raises it by 40.00, so both sums stay positive. Zero falls on the
            // "in" side and changes nothing.
            if (const std::optional<Currency> amount = total->TryAsCurrency()) {
                amountText = FormatDollars(*amount);
                if (*amount >= Currency())
                    in += *amount;
                else
                    out -= *amount;
            } else {
                amountText = total->AsString().trimmed();   // not money: shown as it stands
            }
        }
        // A line counts as ticked unless its Send field says otherwise: a missing column or an
        // empty field leaves this true.
        bool ticked = true;
        if (send && !send->IsNull())
            ticked = send->TryAsBoolean().value_or(true);   // a tick that does not read counts as missing
        open.Ticked += ticked ? 1 : 0;
        item.Mark = ticked ? 0 : 2;
        item.Cells = {dateText, amountText, description ? description->AsString().trimmed() : QString(),
                      account ? account->AsString().trimmed() : QString(),
                      ticked ? QStringLiteral("Yes") : QStringLiteral("No")};
        open.Items << std::move(item);
    }
    open.In = FormatDollars(in);
    open.Out = FormatDollars(out);
    return open;
}

QStringList OpenFactsOf(const TAVOpenLines &open, const QString &linesUid, const QString &statement,
                        bool statementQueued, const QString &destination)
{
    QStringList facts;
    // Without a known statement for the lines this fact is left out, while LINES and MONEY below
    // are added in every case.
    if (!linesUid.isEmpty())
        facts << FactOf(QStringLiteral("STATEMENT"), statementQueued ? statement
                                                                      : QStringLiteral("No longer in the queue. These lines stay "
                                                                                       "here until another statement opens."));
    const QString dest = destination.trimmed();
    if (!dest.isEmpty() && dest != QLatin1String("---") && !dest.contains(QLatin1String("XXXX"))
        && !dest.contains(QLatin1String("Chart of Account")))
        facts << FactOf(QStringLiteral("POSTS TO"), dest);
    facts << FactOf(QStringLiteral("LINES"), QStringLiteral("%1, %2 ticked to send").arg(GroupedCount(open.Items.size()), GroupedCount(open.Ticked)));
    facts << FactOf(QStringLiteral("MONEY"), open.Out + QStringLiteral(" out, ") + open.In + QStringLiteral(" in"));
    return facts;
}

// --- the source ---------------------------------------------------------------------------------------

TDashAVSource::TDashAVSource(TfDashboard &dash)
    : IsAdmin([] { return MainWindowUserIsAdmin(); })
    , FDash(dash)
{
}

TAVSnapshot TDashAVSource::Snapshot(TAVStage stage)
{
    TDataModule1 &dm = *FDash.Data();
    TAVSnapshot snap;
    // The counts and the footer text are filled before the busy test, so they are there during a
    // posting as well. Items are then left empty with Valid false, which must not be read as an
    // empty stage.
    snap.Valid = !FDash.Posting.Run.Busy;
    // Calling an empty std::function throws, so it is tested first; with none set the user counts
    // as no administrator.
    snap.Admin = IsAdmin && IsAdmin();
    snap.DataFolder = WithFolderEnd(dm.FDataDir);
    // The places follow the stage values: OpenStage reads the read tasks and the open lines back
    // from this list with avReady and avOpen.
    snap.Counts = {RowCount(dm.Table_Send2Server), RowCount(dm.Table_Tasks), ReadCount(dm.Table_Completed),
                   RowCount(dm.Table_Client_Transactions)};
    snap.Diag = Diag(snap.DataFolder);
    if (!snap.Valid)
        return snap;
    // The open lines have their own road because they are kept between calls, and because they can
    // refuse: during an edit OpenStage gives false and the snapshot is marked as not valid.
    if (stage == avOpen) {
        snap.Valid = OpenStage(snap);
        return snap;
    }
    snap.Items = StageItems(stage);
    return snap;
}

QString TDashAVSource::Diag(const QString &dataFolder) const
{
    TDataModule1 &dm = *FDash.Data();
    QString diag = QStringLiteral("Data folder  ") + dataFolder + QStringLiteral("  \u00B7  Workstation ") + dm.Workstation
                   + QStringLiteral("  \u00B7  ") + OsUserName();
    const QString firm = dm.Table_Identification->Active() ? FirstFieldText(*dm.Table_Identification, QStringLiteral("Name")) : QString();
    if (!firm.isEmpty())
        diag += QStringLiteral("  \u00B7  ") + firm;
    return diag + QStringLiteral("  \u00B7  Tavrel ") + AppFileVersion();
}

QList<TAVItem> TDashAVSource::StageItems(TAVStage stage)
{
    TDataModule1 &dm = *FDash.Data();
    // Any stage but the first two falls to Table_Completed. The open stage does not reach this
    // point, as Snapshot sends it to OpenStage.
    TMemTable *table = stage == avUpload ? static_cast<TMemTable *>(dm.Table_Send2Server)
                       : stage == avServer ? static_cast<TMemTable *>(dm.Table_Tasks)
                                           : static_cast<TMemTable *>(dm.Table_Completed);
    QList<TAVItem> items;
    if (!table->Active())
        return items;
    TMemTable cursor;
    cursor.CloneCursor(*table, true);
    items.reserve(cursor.RecordCount());
    if (stage == avUpload) {
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            items << UploadItem(cursor, dm.Table_Quickbooks);
        return items;
    }
    // The fields are bound to the cursor once, before the walk, and then give the values of
    // whichever row it stands on.
    const TTaskFields fields(cursor);
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        if (stage != avReady || HasReadTime(&fields.FileConverted))
            items << TaskItemOf(fields, stage == avReady, false);
    return items;
}

QStringList TDashAVSource::ItemFacts(TAVStage stage, const TAVItem &item)
{
    // Items of the other stages were built in full, so what they carry is returned without another
    // look at a table.
    if (stage != avServer && stage != avReady)
        return item.Facts;
    TDataModule1 &dm = *FDash.Data();
    TMemTable *table = stage == avServer ? static_cast<TMemTable *>(dm.Table_Tasks) : static_cast<TMemTable *>(dm.Table_Completed);
    if (!table->Active())
        return {};
    TMemTable cursor;
    cursor.CloneCursor(*table, true);
    const TTaskFields fields(cursor);
    // The item may come from an older list, so its task is looked for by ID. One that left the
    // table meanwhile gives no facts.
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        if (FieldAsInt(&fields.Id) == item.Key)
            return TaskItemOf(fields, stage == avReady).Facts;
    return {};
}

bool TDashAVSource::OpenStage(TAVSnapshot &snap)
{
    TDataModule1 &dm = *FDash.Data();
    TMemTable &lines = *dm.Table_Client_Transactions;
    TMemTable &completed = *dm.Table_Completed;
    const QString currentId = completed.Active() && !completed.IsEmpty() ? FirstFieldText(completed, QStringLiteral("ID")) : QString();
    // With 42 lines, task 51 and 3 read tasks the signature looks like "42|51|account|unique
    // ID|3". While it stays the same the kept list is served again without walking the lines.
    const QString sig = QString::number(snap.Counts[avOpen]) + QLatin1Char('|') + currentId + QLatin1Char('|')
                        + FDash.Posting.Statement.Account + QLatin1Char('|') + FDash.FLinesUID + QLatin1Char('|')
                        + QString::number(snap.Counts[avReady]);
    // When an edit refuses the rebuild, FOpenSig keeps its old value, so the next snapshot tries
    // again.
    if (sig != FOpenSig) {
        if (lines.Active() && lines.State() != dsBrowse)
            return false;   // being edited: the last list stays until the edit is done
        const TAVOpenLines open = OpenLinesOf(lines);
        QString statement;
        bool queued = false;
        // Looks for the statement the lines were loaded from, by its unique ID and not by the
        // current row, which may be another statement by now. Not finding it makes the STATEMENT
        // fact say that it left the queue.
        if (!FDash.FLinesUID.isEmpty() && completed.Active()) {
            TMemTable cursor;
            cursor.CloneCursor(completed, true);
            for (cursor.First(); !cursor.Eof() && !queued; cursor.Next())
                if (FirstFieldText(cursor, QStringLiteral("UNIQUE_ID")) == FDash.FLinesUID) {
                    queued = true;
                    statement = ClientOfTask(cursor) + QStringLiteral(", ") + FirstFieldText(cursor, QStringLiteral("ACCOUNT_NAME"));
                }
        }
        FOpenItems = open.Items;
        FOpenItemsSig = ItemsSignature(avOpen, FOpenItems);
        // The facts show also with no lines open: "0, 0 ticked to send" says so.
        FOpenFacts = OpenFactsOf(open, FDash.FLinesUID, statement, queued, FDash.Posting.Statement.Account);
        // Set last, so an exception on the way leaves the old signature in place and the next call
        // builds the list once more.
        FOpenSig = sig;
    }
    snap.Items = FOpenItems;
    snap.OpenFacts = FOpenFacts;
    snap.Sig = FOpenItemsSig;
    return true;
}

// --- actions ----------------------------------------------------------------------------------------

bool TDashAVSource::Act(TAVStage stage, TAVAction action, const TAVItem &item)
{
    // Opening a folder gives false, as no list has changed by it. The removals, Load and Refresh
    // hand back their own answer.
    switch (action) {
    case aaOpenFolder:
        return OpenFolder(item);
    case aaRemoveUpload:
        return RemoveUpload(item);
    case aaRemoveServer:
        return RemoveServer(stage, item);
    case aaLoad:
        return Load(item);
    case aaOpenDataFolder:
        OpenFolderInFileManager(WithFolderEnd(FDash.Data()->FDataDir));
        return false;
    case aaRefresh:
        return Refresh();
    case aaCopyUID:
    case aaCopyLines:
        return false;   // the panel copies these itself
    }
    return false;
}

bool TDashAVSource::OpenFolder(const TAVItem &item)
{
    // An empty path and a path that is now a folder both end at the card below, the same as a file
    // that is gone.
    if (!item.Path.isEmpty() && QFileInfo(item.Path).isFile()) {
        ShowFileInFolder(item.Path);
        return false;
    }
    InformCard(QStringLiteral("The file is not in its folder"), TitleOrThis(item),
               QStringLiteral("Tavrel cannot find ") + FileNameOf(item.Path)
                   + QStringLiteral(" where it was added from. It may have been moved or renamed.\r\n\r\nNothing else changes."),
               QStringLiteral("Got it"));
    return false;
}

// The row is looked for three times: before the question, after it, and after the deletion. The
// first two end quietly with true when it is already gone; the third tells whether R1Click removed
// it, so the log gets a line for a removal that took place.
bool TDashAVSource::RemoveUpload(const TAVItem &item)
{
    if (FDash.Posting.Run.Busy)
        return false;
    TDataModule1 &dm = *FDash.Data();
    TTVBridgeTable &waiting = *dm.Table_Send2Server;
    // Works on the live table and not on a clone, because the deletion later acts on the row that
    // table stands on.
    const auto locate = [&waiting, &item] { return waiting.Active() && waiting.Locate(QStringLiteral("ID"), item.Key); };
    // The list may be up to 5 s old: a row another workstation or the upload took away meanwhile is
    // gone without a question.
    try {
        // A refresh that fails is logged, and the removal goes on with the rows already at hand.
        if (waiting.Active())
            waiting.Refresh();
    } catch (const std::exception &) {
        LogSwallowed("uDashAVSource: send queue refresh before removal");
    }
    if (!locate())
        return true;
    const QString file = FileNameOf(item.Path);
    if (!ConfirmCard(QStringLiteral("Remove it from the upload queue?"), TitleOrThis(item),
                     QStringLiteral("Tavrel will not send ") + file
                         + QStringLiteral(".\r\n\r\nThe file itself stays on this computer, so you can add it again later."),
                     QStringLiteral("Remove"), QStringLiteral("Keep it"), QString(), file, &FDash,
                     QStringLiteral("adv_remove_upload")))
        return false;
    // The row is found again after the question (the queue may have moved meanwhile): R1Click
    // deletes the current row, and it must be this one.
    if (!locate())
        return true;
    R1Click(FDash);
    if (locate())
        return true;   // not removed: R1Click showed why
    const QJsonObject details{{QStringLiteral("queue_id"), item.Key},   {QStringLiteral("client"), item.Title},
                              {QStringLiteral("account"), item.Sub},    {QStringLiteral("file"), file},
                              {QStringLiteral("from"), QStringLiteral("advanced_view")}};
    ActLog(QStringLiteral("STATEMENT"), QStringLiteral("upload_removed"), item.Sub,
           QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)), QStringLiteral("ok"), -1);
    return true;
}

bool TDashAVSource::RemoveServer(TAVStage stage, const TAVItem &item)
{
    if (FDash.Posting.Run.Busy)
        return false;
    const QString sub = SubOrThis(item);
    // A read statement leaves the queue at once, while one still being read is taken out by the
    // service a little later, so the question promises something different for each.
    const QString body = stage == avReady
                             ? QStringLiteral("The ") + sub
                                   + QStringLiteral(" statement leaves the queue now, and nothing from it is sent to QuickBooks."
                                                    "\r\n\r\nTo read it again later, send the file again.")
                             : sub
                                   + QStringLiteral(". The Tavrel service takes it out of the processing queue in a few moments."
                                                    "\r\n\r\nNothing is sent to QuickBooks.\r\n\r\nTo read it again later, send the file again.");
    if (!ConfirmCard(QStringLiteral("Remove this statement?"), TitleOrThis(item), body, QStringLiteral("Remove"),
                     QStringLiteral("Keep it"), QString(), AccountFactHtml(item.Sub, QString()), &FDash,
                     QStringLiteral("adv_remove_statement")))
        return false;
    // The outcome texts follow what the withdrawal reports, not the stage that was asked about.
    // Any other result returns false and leaves DoneTitle and DoneText as they were.
    switch (WithdrawQueuedStatement(FDash, item.Key, QStringLiteral("in-advanced-view"))) {
    case wrDeleted:
        DoneTitle = QStringLiteral("Statement removed");
        DoneText = sub + QStringLiteral(" left the queue. Nothing from it was sent to QuickBooks.");
        // This arms a timer instead of clearing at once: the lines go if the queue proves empty
        // when no posting or review is using them.
        FDash.ClearLinesWhenQueueEmpty();
        return true;
    case wrRequested:
        DoneTitle = QStringLiteral("Removal requested");
        DoneText = QStringLiteral("The Tavrel service takes ") + sub + QStringLiteral(" out of the queue in a few moments.");
        return true;
    case wrAlreadyGone:
        DoneTitle = QStringLiteral("Already gone");
        DoneText = sub + QStringLiteral(" is no longer in the queue.");
        return true;
    default:
        return false;
    }
}

bool TDashAVSource::Load(const TAVItem &item)
{
    if (FDash.Posting.Run.Busy)
        return false;
    TDataModule1 &dm = *FDash.Data();
    // Tested here because sDBGrid3DblClick returns without a word while tasks are being read; the
    // card tells the user why nothing opens.
    const int reading = RowCount(dm.Table_Tasks);
    if (reading > 0) {
        InformCard(QStringLiteral("Lines open when nothing is being read"), TitleOrThis(item),
                   QStringLiteral("The Tavrel service is reading ")
                       + (reading == 1 ? QStringLiteral("one statement") : GroupedCount(reading) + QStringLiteral(" statements"))
                       + QStringLiteral(" for this workstation right now.\r\n\r\nWhen it is done, choose this statement again."),
                   QStringLiteral("Got it"));
        return false;
    }
    TTVBridgeTable &completed = *dm.Table_Completed;
    // The question comes up when lines are open and the table stands on another statement. An
    // empty lines grid, or choosing the current statement again, goes ahead without it.
    const bool linesOpen = RowCount(dm.Table_Client_Transactions) > 0;
    const bool current = completed.Active() && !completed.IsEmpty() && FieldAsInt(completed, QStringLiteral("ID")) == item.Key;
    if (linesOpen && !current
        && !AskCardOwned(QStringLiteral("Open this statement's lines?"), TitleOrThis(item),
                         QStringLiteral("They take the place of the lines open now, the same as choosing the statement on "
                                        "the Processing Center tab."),
                         QStringLiteral("Open its lines"), QStringLiteral("Not now"), QString(), QString(), &FDash,
                         QStringLiteral("adv_load_lines")))
        return false;
    // Only the statement found again by its ID is loaded: one removed meanwhile leaves the lines as
    // they are.
    if (!completed.Active() || !completed.Locate(QStringLiteral("ID"), item.Key)) {
        DoneTitle = QStringLiteral("Already gone");
        DoneText = SubOrThis(item) + QStringLiteral(" is no longer in the queue.");
        return true;
    }
    // Loading the same statement again can give the same signature, and the kept list would then
    // be served, so it is cleared first.
    FOpenSig.clear();
    // Loads from the row Table_Completed stands on, hence the Locate just before. The false tells
    // it that the call does not come from the queue grid, and it then leaves out its own busy and
    // review tests.
    FDash.sDBGrid3DblClick(false);
    return true;
}

bool TDashAVSource::Refresh()
{
    // Cleared before the busy test, so a refresh asked for during a posting still makes the next
    // valid snapshot read the lines anew.
    FOpenSig.clear();
    if (FDash.Posting.Run.Busy)
        return false;
    try {
        // bRefreshDBClick reads the task tables and not the send queue, so that one is refreshed
        // here. An exception from either is logged and ends in false.
        TTVBridgeTable &waiting = *FDash.Data()->Table_Send2Server;
        if (waiting.Active())
            waiting.Refresh();
        FDash.bRefreshDBClick();
    } catch (const std::exception &) {
        LogSwallowed("uDashAVSource: refresh");
        return false;
    }
    return true;
}
