#include "uSecondRead.h"

#include "uDashboard.h"
#include "uUpload.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "intake/uSendFiles.h"
#include "platform/uCurrency.h"
#include "platform/uMemTable.h"
#include "platform/uErrors.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace {

const QString kSep = QStringLiteral("  ·  ");

// A period date as written: month, day and year (a two-digit year in the 2000s).
struct TPeriodDate
{
    int Month = 0, Day = 0, Year = 0;
};

// The date when it has three numbers with a month 1 to 12, a day 1 to 31 and a year 2000 to 2100. A
// day past the month's end (2/30) is kept as written: the period names the month the text names.
std::optional<TPeriodDate> PeriodDate(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    bool okM = false, okD = false, okY = false;
    TPeriodDate d;
    d.Month = parts.at(0).trimmed().toInt(&okM);
    d.Day = parts.at(1).trimmed().toInt(&okD);
    d.Year = parts.at(2).trimmed().toInt(&okY);
    if (!okM || !okD || !okY)
        return std::nullopt;
    if (d.Year < 100)
        d.Year += 2000;
    if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > 31 || d.Year < 2000 || d.Year > 2100)
        return std::nullopt;
    return d;
}

QString MonthName(int month)
{
    static const char *names[] = {"January", "February", "March", "April", "May", "June", "July",
                                  "August", "September", "October", "November", "December"};
    return QString::fromLatin1(names[month - 1]);
}

Currency MoneyField(TMemTable &t, const char *name)
{
    const TField *f = t.FindField(QString::fromLatin1(name));
    if (!f || f->IsNull())
        return Currency();
    return f->AsCurrency();
}

QString Trimmed(TMemTable &t, const char *name)
{
    const TField *f = t.FindField(QString::fromLatin1(name));
    return f ? f->AsString().trimmed() : QString();
}

// The client's name from the clients table; empty when not found or on an error.
QString ClientNameOf(TDataModule1 &dm, qint64 clientId)
{
    try {
        TMemTable cursor;
        cursor.CloneCursor(*dm.Table_Quickbooks, false);
        if (cursor.Locate(QStringLiteral("ID"), clientId))
            return cursor.FieldByName(QStringLiteral("Client_Name")).AsString().trimmed();
    } catch (const std::exception &e) {
        qWarning("client name of %lld not read: %s", clientId, e.what());
    }
    return {};
}

void RefreshQuietly(TMemTable *t)
{
    try {
        if (t && t->Active())
            t->Refresh();
    } catch (const std::exception &e) {
        qWarning("refresh of %s failed: %s", qPrintable(t->objectName()), e.what());
    }
}

// Withdraws the current read statement with the reason (cleared right after, also on failure).
void Withdraw(TMemTable &completed, const QString &reason)
{
    if (completed.State() != dsBrowse)
        completed.Cancel();
    LoadStationIdentity();
    SetBridgeWithdrawReason(reason);
    const auto clear = qScopeGuard([] { SetBridgeWithdrawReason(QString()); });
    completed.Delete();
}

struct TTakenOut
{
    QString entry;    // the card entry without the reason line
    QString reason;   // the reason line
    QString outcome;  // "twice", "file", "queue"
    QString said;     // what the Tavrel cloud said of the file (its summary), when it said why
};

// The entry of the card; with the reason line under it when asked. What the Tavrel cloud said of a
// file it could not read (a row it cannot read, a letter that is no statement) comes with it, so
// the firm knows what to mend before it sends the file again.
QString TakenOutEntry(const TTakenOut &o, bool withReason)
{
    QString entry = o.entry;
    if (!o.said.isEmpty())
        entry += QStringLiteral("\r\nThe Tavrel cloud says:  ") + o.said;
    if (withReason)
        entry += QStringLiteral("\r\n") + o.reason;
    return entry;
}

// "Everything else" is moving on only when other statements are still in the run.
QString MovingOn(bool others)
{
    return others ? QStringLiteral(" to keep everything else moving.") : QStringLiteral(".");
}

QString OneTakenOutBody(const QString &outcome, bool others)
{
    const QString first = QStringLiteral("The Tavrel cloud could not read the transactions of this statement");
    if (outcome == QLatin1String("queue"))
        return first + QStringLiteral(", so Tavrel took it out of the queue") + MovingOn(others) +
               QStringLiteral("\r\n\r\nNothing was posted from it.\r\n\r\nWhen you are ready, add it again in Send Bank "
                              "Statements and click Send to Cloud.");
    if (outcome == QLatin1String("file"))
        return first + QStringLiteral(", so Tavrel took it out of the queue") + MovingOn(others) +
               QStringLiteral("\r\n\r\nNothing was posted from it.\r\n\r\nTavrel would have sent it for a second read by "
                              "itself, but the file is no longer where it was sent from.\r\n\r\nWhen you find it, "
                              "add it again in Send Bank Statements and click Send to Cloud.");
    return first + QStringLiteral(", not even on a second read, so Tavrel took it out of the queue") + MovingOn(others) +
           QStringLiteral("\r\n\r\nNothing was posted from it.\r\n\r\nPlease check that the file opens "
                          "and shows its transactions, then add it again in Send Bank Statements and click Send "
                          "to Cloud.");
}

// Several taken out: when none of them went for want of its file or the queue, they were read twice
// and their files are what to check.
QString SeveralTakenOutBody(const QList<TTakenOut> &out, bool others)
{
    const bool allTwice = std::all_of(out.begin(), out.end(), [](const TTakenOut &o) { return o.outcome == QLatin1String("twice"); });
    if (allTwice)
        return QStringLiteral("The Tavrel cloud could not read the transactions of these statements, not even on a second "
                              "read, so Tavrel took them out of the queue") + MovingOn(others) +
               QStringLiteral("\r\n\r\nNothing was posted from them.\r\n\r\nPlease check that each file opens and shows "
                              "its transactions, then add them again in Send Bank Statements and click Send to Cloud.");
    return QStringLiteral("The Tavrel cloud could not read the transactions of these statements, so Tavrel took them out of "
                          "the queue") + MovingOn(others) +
           QStringLiteral("\r\n\r\nNothing was posted from them.\r\n\r\nPlease add them again in Send Bank Statements "
                          "and click Send to Cloud.");
}

// Step 5 of the pass: the tallies, the note and the card.
void ReportTakenOut(TfDashboard &dash, const QList<TTakenOut> &out, const QStringList &names, bool others)
{
    dash.FReReadOutCount += int(out.size());
    for (const QString &name : names) {
        if (!dash.FReReadOutNames.isEmpty())
            dash.FReReadOutNames += QStringLiteral(", ");
        dash.FReReadOutNames += name;
    }
    dash.Posting.Run.TailNote =
        dash.FReReadOutCount == 1
            ? QStringLiteral("One statement could not be read and is out of the queue (") + dash.FReReadOutNames +
                  QStringLiteral("). Please send it again from Send Bank Statements.")
            : QString::number(dash.FReReadOutCount) + QStringLiteral(" statements could not be read and are out of the queue (") +
                  dash.FReReadOutNames + QStringLiteral("). Please send them again from Send Bank Statements.");
    CommAddLine(QString());
    CommAddLine(dash.Posting.Run.TailNote);
    try {
        const QString subtitle = others ? QStringLiteral("The others are on their way to QuickBooks") : QString();
        if (out.size() == 1) {
            InformCard(QStringLiteral("This statement needs to be sent again"), subtitle, OneTakenOutBody(out.first().outcome, others),
                       QStringLiteral("Got it"), QStringLiteral("TVBADFILE"), TakenOutEntry(out.first(), false));
            return;
        }
        QStringList details;
        for (const TTakenOut &o : out)
            details << TakenOutEntry(o, true);
        InformCard(QStringLiteral("These statements need to be sent again"), subtitle, SeveralTakenOutBody(out, others),
                   QStringLiteral("Got it"), QStringLiteral("TVBADFILE"), details.join(QStringLiteral("\r\n\r\n")));
    } catch (const std::exception &e) {
        qWarning("the card of statements taken out did not show: %s", e.what());
    }
}

QStringList CollectWithoutTransactions(TMemTable &completed)
{
    QStringList ids;
    const TTaskFields f(completed);
    for (completed.First(); !completed.Eof(); completed.Next()) {
        if (f.FileConverted.IsNull())
            continue;
        const TField *blob = &f.TransactionsTable;
        const bool readable = StatementTableReadable(blob);
        if (!readable || (StatementTableRowCount(blob) == 0 && !IsTrulyEmpty(completed)))
            ids << f.UniqueId.AsString().trimmed();
    }
    return ids;
}

} // namespace

QString EmptyStatementPeriod(const QString &from, const QString &to)
{
    const auto a = PeriodDate(from);
    const auto b = PeriodDate(to);
    if (!a || !b) {
        if (!from.trimmed().isEmpty() && !to.trimmed().isEmpty())
            return from.trimmed() + QStringLiteral(" to ") + to.trimmed();
        return (from + to).trimmed();
    }
    if (a->Year == b->Year && a->Month == b->Month)
        return QStringLiteral("%1 %2 to %3, %4").arg(MonthName(a->Month)).arg(a->Day).arg(b->Day).arg(a->Year);
    if (a->Year == b->Year)
        return QStringLiteral("%1 %2 to %3 %4, %5").arg(MonthName(a->Month)).arg(a->Day).arg(MonthName(b->Month)).arg(b->Day).arg(a->Year);
    return QStringLiteral("%1 %2, %3 to %4 %5, %6")
        .arg(MonthName(a->Month))
        .arg(a->Day)
        .arg(a->Year)
        .arg(MonthName(b->Month))
        .arg(b->Day)
        .arg(b->Year);
}

QString ShortFolder(const QString &folder)
{
    QString f = folder;
    while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
        f.chop(1);
    if (f.size() <= 56)
        return f;
    return f.left(18) + QStringLiteral("…") + f.right(37);
}

bool IsTrulyEmpty(TMemTable &completed)
{
    try {
        const Currency zero;
        return MoneyField(completed, "CREDITS_TOTAL") == zero && MoneyField(completed, "DEBITS_TOTAL") == zero &&
               MoneyField(completed, "STARTING_BALANCE") == MoneyField(completed, "ENDING_BALANCE");
    } catch (const std::exception &e) {
        qWarning("empty-statement check failed: %s", e.what());
        return false;
    }
}

QString StatementFileOf(TfDashboard &dash, const QString &uniqueId)
{
    try {
        TMemTable *all = dash.Data()->Table_Send2Server_NoFilter;
        if (!all->Active())
            all->Open();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (all->Locate(QStringLiteral("UNIQUE_ID"), uniqueId))
                return all->FieldByName(QStringLiteral("PDF_FILE")).AsString();
            if (attempt == 0)
                all->Refresh();
        }
    } catch (const std::exception &e) {
        qWarning("statement file of %s not found: %s", qPrintable(uniqueId), e.what());
    }
    return {};
}

int SecondReadPass(TfDashboard &dash, const QString &settingsIni)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &completed = *dm.Table_Completed;
    const bool busyBefore = dash.Posting.Run.Busy;
    dash.Posting.Run.Busy = true;
    const auto restoreBusy = qScopeGuard([&] { dash.Posting.Run.Busy = busyBefore; });

    // 1. The statements without their transactions, collected twice around a refresh.
    if (CollectWithoutTransactions(completed).isEmpty())
        return 0;
    RefreshQuietly(&completed);
    const QStringList ids = CollectWithoutTransactions(completed);

    // 2. Each one withdrawn, then queued again or taken out.
    int queuedAgain = 0;
    QString bullets;
    QList<TTakenOut> out;
    QStringList outNames;
    for (const QString &id : ids) {
        if (!completed.Locate(QStringLiteral("UNIQUE_ID"), id))
            continue;
        const qint64 clientId = completed.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
        const QString summary = Trimmed(completed, "SUMMARY");
        const QString clientName = ClientNameOf(dm, clientId);
        const QString file = StatementFileOf(dash, id);
        const bool fileThere = !file.isEmpty() && QFileInfo::exists(file);
        const bool readable = StatementTableReadable(completed.FindField(QStringLiteral("TRANSACTIONS_TABLE")));
        const bool twice = dash.FReReadUIDs.contains(QLatin1Char('|') + id + QLatin1Char('|'));
        const QString reason = twice ? QStringLiteral("reread-failed-twice")
                               : !fileThere ? QStringLiteral("reread-file-missing")
                               : readable  ? QStringLiteral("reread-no-transactions")
                                           : QStringLiteral("reread-unreadable");
        try {
            Withdraw(completed, reason);
        } catch (const std::exception &e) {
            ServerLog(QStringLiteral("WARN"), QStringLiteral("REREAD"),
                      QStringLiteral("statement without its transactions could not be withdrawn: ") + QString::fromUtf8(e.what()),
                      QStringLiteral("uid=%1 client=%2").arg(id).arg(clientId));
            continue;
        }
        QString outcome = twice ? QStringLiteral("twice") : !fileThere ? QStringLiteral("file") : QString();
        QString newId;
        if (outcome.isEmpty()) {
            try {
                QString requeued = file;
                if (!RequeueTask(id, newId, requeued))
                    outcome = QStringLiteral("file");
            } catch (const std::exception &e) {
                outcome = QStringLiteral("queue");
                ServerLog(QStringLiteral("WARN"), QStringLiteral("REREAD"),
                          QStringLiteral("statement without its transactions could not be queued again: ") + QString::fromUtf8(e.what()),
                          QStringLiteral("uid=") + id);
            }
        }
        const QString fileName = QFileInfo(file).fileName();
        if (outcome.isEmpty()) {
            ++queuedAgain;
            dash.FReReadUIDs += QLatin1Char('|') + newId + QLatin1Char('|');
            const bool nameInFile = !clientName.isEmpty() && fileName.contains(clientName, Qt::CaseInsensitive);
            bullets += QStringLiteral("  • ") + (clientName.isEmpty() || nameInFile ? QString() : clientName + QStringLiteral(", ")) +
                       fileName + QStringLiteral("\r\n");
            ServerLog(QStringLiteral("INFO"), QStringLiteral("REREAD"),
                      QStringLiteral("statement came back without its transactions: withdrawn and sent to be read again"),
                      QStringLiteral("uid=%1 new=%2 client=%3 summary=%4 file=%5").arg(id, newId).arg(clientId).arg(summary, file));
            continue;
        }
        TTakenOut taken;
        taken.outcome = outcome;
        taken.said = summary;
        taken.reason = outcome == QLatin1String("twice") ? QStringLiteral("Not read, not even on a second read. Check that the file opens.")
                       : outcome == QLatin1String("file") ? QStringLiteral("The file is no longer where it was sent from.")
                                                          : QStringLiteral("Tavrel could not queue it again by itself.");
        taken.entry = QStringLiteral("Client:  ") + (clientName.isEmpty() ? QString::number(clientId) : clientName);
        if (fileThere)
            taken.entry += QStringLiteral("\r\nFile:  ") + fileName + QStringLiteral("\r\nFolder:  ") +
                           ShortFolder(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
        out << taken;
        outNames << (!fileName.isEmpty() ? fileName : !clientName.isEmpty() ? clientName : QString::number(clientId));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("REREAD"),
                  QStringLiteral("statement without its transactions taken out of the queue, the firm is asked to send it again (") +
                      outcome + QLatin1Char(')'),
                  QStringLiteral("uid=%1 client=%2 summary=%3 file=%4").arg(id).arg(clientId).arg(summary, file));
    }

    // 3. The views and the counts.
    if (queuedAgain == 0 && out.isEmpty())
        return 0;
    RefreshQuietly(dm.Table_Queue);
    RefreshQuietly(dm.Table_Tasks);
    RefreshQuietly(dm.Table_Completed);
    RefreshQuietly(dm.Table_Send2Server);
    dash.ShowCounts();

    // 4. The statements queued again go up at once.
    if (queuedAgain > 0) {
        try {
            UploadQueuedFiles(dash, settingsIni);
            bullets.chop(2);
            CommAddLine(queuedAgain == 1
                            ? QStringLiteral("One statement needed a second read, so Tavrel sent it back to the Tavrel cloud on its own:")
                            : QString::number(queuedAgain) +
                                  QStringLiteral(" statements needed a second read, so Tavrel sent them back to the Tavrel cloud on its own:"));
            CommAddLine(bullets);
            CommAddLine(QStringLiteral("Nothing for you to do. Tavrel carries on as soon as ") +
                        (queuedAgain == 1 ? QStringLiteral("it is") : QStringLiteral("they are")) + QStringLiteral(" read."));
            CommAddLine(QString());
        } catch (const std::exception &e) {
            for (TMemTable *t : {static_cast<TMemTable *>(dm.Table_Tasks), static_cast<TMemTable *>(dm.Table_Send2Server)}) {
                if (t->Active() && t->State() != dsBrowse)
                    t->Cancel();
            }
            DashboardFtp().Disconnect();
            dash.Label_Progress->hide();
            dash.ProgressBar->hide();
            if (UploadHooks().MessagesTimer)
                UploadHooks().MessagesTimer(true);
            ServerLog(QStringLiteral("WARN"), QStringLiteral("REREAD"),
                      QStringLiteral("statement queued to be read again, the upload did not go: ") + ErrorTypeName(e) +
                          QStringLiteral(": ") + QString::fromUtf8(e.what()));
            dash.Posting.Run.TailNote = QStringLiteral("Tavrel queued a statement for a second read. It is waiting in Statements "
                                                  "Queued, and Send to Cloud (Continue) sends it whenever you are ready.");
            // The counts stay those of the rows: the statement waits in Statements Queued, as the
            // note says.
            dash.ShowCounts();
            queuedAgain = 0;
        }
    }
    // 5. The statements taken out.
    if (!out.isEmpty()) {
        // Other statements of the run: read and still in the queue, being read, waiting to go up, or
        // sent back for their second read just now.
        const auto rows = [](TMemTable *t) { return t && t->Active() ? t->RecordCount() : 0; };
        const bool others = queuedAgain > 0 || rows(dm.Table_Completed) > 0 || rows(dm.Table_Tasks) > 0 || rows(dm.Table_Send2Server) > 0;
        ReportTakenOut(dash, out, outNames, others);
    }
    return queuedAgain;
}

int SettleEmptyStatements(TfDashboard &dash)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &completed = *dm.Table_Completed;
    const bool busyBefore = dash.Posting.Run.Busy;
    dash.Posting.Run.Busy = true;
    const auto restoreBusy = qScopeGuard([&] { dash.Posting.Run.Busy = busyBefore; });
    const QLocale us(QLocale::English, QLocale::UnitedStates);

    // 1. The truly empty statements.
    QStringList ids;
    const TTaskFields f(completed);
    for (completed.First(); !completed.Eof(); completed.Next()) {
        if (!f.FileConverted.IsNull() && StatementTableRowCount(&f.TransactionsTable) == 0 && IsTrulyEmpty(completed))
            ids << f.UniqueId.AsString().trimmed();
    }
    if (ids.isEmpty())
        return 0;

    int marked = 0;
    bool anyCsv = false;
    QString balanceText;
    QStringList details;
    QString bullets;
    for (const QString &id : ids) {
        if (!completed.Locate(QStringLiteral("UNIQUE_ID"), id))
            continue;
        // 2. What the card and the log say about it.
        const qint64 clientId = f.ClientId.AsLargeInt();
        QString name = ClientNameOf(dm, clientId);
        if (name.isEmpty())
            name = Trimmed(completed, "CLIENT_ID_NAME");
        if (name.isEmpty())
            name = QString::number(clientId);
        const QString file = StatementFileOf(dash, id);
        const QString fileName = QFileInfo(file).fileName();
        const QString bank = Trimmed(completed, "BANK");
        const QString account = Trimmed(completed, "ACCOUNT_NAME");
        const QString from = Trimmed(completed, "STATEMENT_FROM");
        const QString to = Trimmed(completed, "STATEMENT_TO");
        const QString period = EmptyStatementPeriod(from, to);
        const bool csv = QFileInfo(file).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
        const Currency balance = MoneyField(completed, "ENDING_BALANCE");

        // 3. Done, nothing posted.
        try {
            if (completed.State() != dsBrowse)
                completed.Cancel();
            completed.Edit();
            f.PartnerReceivedFile.SetAsDateTime(QDateTime::currentDateTime());
            completed.Post();
        } catch (const std::exception &e) {
            completed.Cancel();
            ServerLog(QStringLiteral("WARN"), QStringLiteral("EMPTYSTMT"),
                      QStringLiteral("statement with no transactions could not be marked as done: ") + ErrorTypeName(e) +
                          QStringLiteral(": ") + QString::fromUtf8(e.what()),
                      QStringLiteral("uid=%1 client=%2").arg(id).arg(clientId));
            continue;
        }
        ++marked;
        anyCsv = anyCsv || csv;
        // 4. The balance sentence of a single statement, and the log.
        if (balance != Currency() && ids.size() == 1)
            balanceText = (balance < Currency() ? QStringLiteral("-$") : QStringLiteral("$")) +
                          us.toString((balance < Currency() ? -balance : balance).ToDouble(), 'f', 2);
        ServerLog(QStringLiteral("INFO"), QStringLiteral("EMPTYSTMT"),
                  QStringLiteral("statement read with no transactions (zero totals, same opening and closing balance): marked "
                                 "as done, nothing posted"),
                  QStringLiteral("uid=%1 client=%2 bank=%3 account=%4 period=%5 to %6 balance=%7 file=%8")
                      .arg(id)
                      .arg(clientId)
                      .arg(bank, account, from, to, balance.ToFixed(2), fileName));
        // 5. The card entry and the memo bullet.
        if (ids.size() > 3) {
            const QString where = !account.isEmpty() ? kSep + account : !bank.isEmpty() ? kSep + bank : QString();
            details << QString::number(marked) + QStringLiteral(".  ") + name + where + QStringLiteral("\r\n      ") + period +
                           (!period.isEmpty() && !fileName.isEmpty() ? kSep : QString()) + fileName;
        } else {
            QString entry = QStringLiteral("Client:  ") + name;
            if (!bank.isEmpty())
                entry += QStringLiteral("\r\nBank:  ") + bank;
            if (!account.isEmpty())
                entry += QStringLiteral("\r\nAccount:  ") + account;
            if (!period.isEmpty())
                entry += QStringLiteral("\r\nPeriod:  ") + period;
            if (!fileName.isEmpty())
                entry += QStringLiteral("\r\nFile:  ") + fileName;
            details << entry;
        }
        bullets += QStringLiteral("  • ") + name + (account.isEmpty() ? QString() : QStringLiteral(", ") + account) +
                   (!period.isEmpty() ? QStringLiteral(", ") + period : !fileName.isEmpty() ? QStringLiteral(", ") + fileName : QString()) +
                   QStringLiteral("\r\n");
    }
    // 6. The tallies and the Activity window.
    if (marked == 0)
        return 0;
    dash.FEmptySettled += marked;
    RefreshQuietly(dm.Table_Queue);
    RefreshQuietly(dm.Table_Completed);
    bullets.chop(2);
    CommAddLine(QString());
    CommAddLine(marked == 1 ? QStringLiteral("One statement has no transactions, so there is nothing to send to QuickBooks from it:")
                            : QString::number(marked) +
                                  QStringLiteral(" statements have no transactions, so there is nothing to send to QuickBooks from them:"));
    CommAddLine(bullets);
    CommAddLine(marked == 1 ? QStringLiteral("Tavrel marked it as done.") : QStringLiteral("Tavrel marked them as done."));
    CommAddLine(QString());

    // 7. The card.
    try {
        const QString detailText = details.join(QStringLiteral("\r\n\r\n"));
        if (marked == 1) {
            QString first = anyCsv ? QStringLiteral("Tavrel read this file, and it has no transactions in it.")
                                   : QStringLiteral("Tavrel read this statement. The bank shows no money in and no money out in "
                                                    "this period, and the balance did not change.");
            if (!anyCsv && !balanceText.isEmpty())
                first += QStringLiteral(" The balance stayed at ") + balanceText + QLatin1Char('.');
            InformCard(QStringLiteral("This statement has no transactions"), QStringLiteral("Nothing to send to QuickBooks"),
                       first + QStringLiteral("\r\n\r\nThere is nothing to send to QuickBooks, so Tavrel marked the statement as "
                                              "done. It is not waiting in the queue anymore.\r\n\r\nDo you think it should have "
                                              "transactions? Open the file and check it.\r\n\r\nIf you see transactions, send it "
                                              "again from Send Bank Statements."),
                       QStringLiteral("OK"), QStringLiteral("TVNOTX"), detailText);
        } else {
            InformCard(QStringLiteral("These %1 statements have no transactions").arg(marked), QStringLiteral("Nothing to send to QuickBooks"),
                       QStringLiteral("Tavrel read these statements. The banks show no money in and no money out in these periods, "
                                      "and the balances did not change.\r\n\r\nThere is nothing to send to QuickBooks, so Tavrel "
                                      "marked them as done. They are not waiting in the queue anymore.\r\n\r\nDo you think one "
                                      "should have transactions? Open its file and check it.\r\n\r\nIf you see transactions, send "
                                      "it again from Send Bank Statements."),
                       QStringLiteral("OK"), QStringLiteral("TVNOTX"), detailText);
        }
    } catch (const std::exception &e) {
        qWarning("the empty-statement card did not show: %s", e.what());
    }
    return marked;
}

bool ResendAsOtherKind(TfDashboard &dash, bool asCard)
{
    TDataModule1 &dm = *dash.Data();
    TMemTable &completed = *dm.Table_Completed;
    const QString kind = asCard ? QStringLiteral("Credit Card Statement") : QStringLiteral("Bank Statement");
    // 1. The statement and its file.
    QString id;
    qint64 clientId = 0;
    QString file;
    try {
        id = completed.FieldByName(QStringLiteral("UNIQUE_ID")).AsString().trimmed();
        clientId = completed.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt();
        if (dm.Table_Send2Server_NoFilter->Active() && dm.Table_Send2Server_NoFilter->Locate(QStringLiteral("UNIQUE_ID"), id))
            file = dm.Table_Send2Server_NoFilter->FieldByName(QStringLiteral("PDF_FILE")).AsString();
    } catch (const std::exception &e) {
        qWarning("the statement to send again was not fully read: %s", e.what());
    }
    // 2.-3. Out of the queue.
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Removing this statement from the queue..."));
    PumpPaintMessages();
    try {
        Withdraw(completed, asCard ? QStringLiteral("resend-as-card") : QStringLiteral("resend-as-bank"));
    } catch (const std::exception &e) {
        CommAddLine(QStringLiteral("Could not remove it."));
        ServerLog(QStringLiteral("WARN"), QStringLiteral("RESEND"),
                  QStringLiteral("statement could not be removed for resend: ") + ErrorTypeName(e) + QStringLiteral(": ") +
                      QString::fromUtf8(e.what()),
                  QStringLiteral("uid=") + id);
        InformCard(QStringLiteral("The statement wasn't removed"), QString(),
                   QStringLiteral("The statement is still in the queue. It is safe to try again."), QStringLiteral("Got it"),
                   QStringLiteral("TVWARN"));
        return false;
    }
    // 4. The counts.
    for (TMemTable *t : {static_cast<TMemTable *>(dm.Table_Queue), static_cast<TMemTable *>(dm.Table_Tasks),
                         static_cast<TMemTable *>(dm.Table_Completed)})
        RefreshQuietly(t);
    dash.ShowCounts();
    // 5. The send screen, prepared for the other kind.
    CommAddLine(QStringLiteral("Removed. Send it again as ") + kind + QLatin1Char('.'));
    ServerLog(QStringLiteral("INFO"), QStringLiteral("RESEND"), QStringLiteral("wrong-type statement removed for resend as ") + kind,
              QStringLiteral("uid=%1 client=%2").arg(id).arg(clientId));
    dash.Posting.Run.TailNote = QStringLiteral("Send the statement again from the window that just opened.");
    if (fSendFiles)
        fSendFiles->PrepareResend(clientId, asCard, file);
    return true;
}
