#include "posting/uGuardCheck.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uPostingGuard.h"
#include "data/uPostingMarker.h"
#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/qbd/uQBDKit.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uSystemInfo.h"
#include "posting/uPostingSession.h"
#include "posting/uPostingStop.h"
#include "posting/uQBDPosting.h"
#include "quickbooks/uDupGuard.h"
#include "quickbooks/uJELines.h"
#include "quickbooks/uQBDTiming.h"
#include "quickbooks/uQBOSafety.h"
#include "data/uDataHooks.h"
#include "posting/uPostingHooks.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <stdexcept>

namespace {

class EGuardCheck : public std::runtime_error
{
public:
    explicit EGuardCheck(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString TaskText(TPostingSession &session, const char *field)
{
    TMemTable *task = session.Data()->Table_Completed;
    if (!task || !task->Active() || task->IsEmpty())
        return QString();
    const TField *f = task->FindField(QLatin1String(field));
    return f ? f->AsString() : QString();
}

TGuardMarker MarkerOf(TPostingSession &session, const QString &uid)
{
    TGuardMarker marker = ParsePostingMarker(TaskText(session, "TRANSACTIONS_LOG"));
    if (!marker.Valid && !uid.isEmpty()) {
        try {
            QFile file(PostingMarkerFile(session.Data()->FDataDir, uid));
            if (file.exists() && file.open(QIODevice::ReadOnly))
                marker = ParsePostingMarker(QString::fromUtf8(file.readAll()).trimmed());
        } catch (...) {
            LogSwallowed("uGuardCheck: marker file");
        }
    }
    return marker;
}

bool StateFileHoldsKeys(TStatementContext &context)
{
    try {
        const std::optional<QStringList> lines = ReadStateFile(TWorkState(context).GetTransactionStateFile());
        if (!lines)
            return false;
        for (const QString &line : *lines) {
            if (line.contains(QLatin1Char('|')))
                return true;
        }
        return false;
    } catch (...) {
        return true;
    }
}

QDateTime FirstOfNextMonth(const QDateTime &d)
{
    const QDate first(d.date().year(), d.date().month(), 1);
    return QDateTime(first.addMonths(1), QTime(0, 0));
}

// Holds the lines' place with their controls off while a walk moves the cursor; the place and the
// controls come back when it ends, also by an error.
class TKeepLinesPlace
{
public:
    explicit TKeepLinesPlace(TMemTable &lines) : FLines(lines), FHere(lines.GetBookmark()) { lines.DisableControls(); }
    ~TKeepLinesPlace()
    {
        if (!FHere.IsNull() && FLines.BookmarkValid(FHere))
            FLines.GotoBookmark(FHere);
        FLines.EnableControls();
    }
    TKeepLinesPlace(const TKeepLinesPlace &) = delete;
    TKeepLinesPlace &operator=(const TKeepLinesPlace &) = delete;

private:
    TMemTable &FLines;
    const TBookmark FHere;
};

}   // namespace

bool GuardMarkerStartedNotDone(TPostingSession &session)
{
    const TGuardMarker marker = MarkerOf(session, TaskText(session, "UNIQUE_ID").trimmed());
    return marker.Valid && !marker.Done;
}

int GuardReconcile(TPostingSession &session, bool atPosting)
{
    TDataModule1 &dm = *session.Data();
    // 1.
    if (!atPosting)
        session.FGuardBlockedUID.clear();
    TMemTable &clients = *dm.Table_Quickbooks;
    if (!DupGuardOn(dm.FDataDir) || (clients.Active() && !clients.IsEmpty() && clients.FieldByName(QStringLiteral("Use_QBO")).AsBoolean()))
        return 0;
    // 2-4.
    const QString uid = TaskText(session, "UNIQUE_ID").trimmed();
    const TGuardMarker marker = MarkerOf(session, uid);
    TStatementContext context = StatementContextOf(session);
    const bool stateKeys = StateFileHoldsKeys(context);
    TMemTable &lines = *dm.Table_Client_Transactions;
    if (!((marker.Valid && !marker.Done) || stateKeys) || !lines.Active() || lines.IsEmpty())
        return 0;
    // 5.
    if (!atPosting) {
        session.View().ShowWorkNow();
        session.View().StepWork(QStringLiteral("Checking QuickBooks for transactions it already has"), 0, 0);
    }
    // 6.
    const bool journal = clients.FieldByName(QStringLiteral("General_Journal")).AsBoolean();
    const bool card = session.CreditCard == QLatin1String("Yes");
    const bool inParts = journal && JEOverLineLimit(lines.RecordCount() + 2);
    const qint64 t0 = TClock::TickCount();
    const QString by = !marker.User.isEmpty() && marker.User.compare(OsUserName(), Qt::CaseInsensitive) != 0
                           ? QStringLiteral(" by ") + marker.User
                           : QString();
    int unticked = 0, tickedBack = 0;
    try {
        // 7. The company file.
        QString open;
        QBDTimeBegin(QStringLiteral("uDashboard iqbCompany1.Get (duplicate guard)"));
        try {
            RunKitCall([&session] { session.iqbCompany1->Get(); });
            open = session.iqbCompany1->Config(QStringLiteral("QBOpencompanyFile")).toUpper();
        } catch (...) {
            LogSwallowed("uGuardCheck: company Get");
        }
        QBDTimeEnd();
        const QString needed = (clients.FieldByName(QStringLiteral("QB_FILE_PATH")).AsString()
                                + clients.FieldByName(QStringLiteral("QB_FILE_NAME")).AsString())
                                   .toUpper();
        if (open.isEmpty() || open != needed)
            throw EGuardCheck(QStringLiteral("the company file open is not this client's (") + open + QLatin1Char(')'));
        // 8.
        const QString account = session.eQB_Account.trimmed();
        if (account.isEmpty())
            throw EGuardCheck(QStringLiteral("no bank or card account known for the statement"));
        // 9. Rows.
        QList<TGuardRow> rows;
        QList<TBookmark> places;
        QDateTime earliest, latest;
        bool anyTicked = false;
        {
            const TKeepLinesPlace keep(lines);
            for (lines.First(); !lines.Eof(); lines.Next()) {
                const QString dateText = lines.FieldByName(QStringLiteral("Date")).AsString();
                QDateTime date;
                if (!ParseGuardDate(dateText, date))
                    continue;
                // Every dated line, ticked or not: the lines already sent claim their QuickBooks
                // transactions first, so an identical line still to send keeps its own.
                const bool ticked = lines.FieldByName(QStringLiteral("Send")).AsBoolean();
                anyTicked = anyTicked || ticked;
                TGuardRow row;
                places.append(lines.GetBookmark());
                row.RecNo = int(places.size());
                row.Date = date;
                row.DateText = dateText;
                row.Amount = lines.FieldByName(QStringLiteral("Total")).AsCurrency();
                row.Desc = NormaliseGuardMemo(lines.FieldByName(QStringLiteral("Description")).AsString(), row.Amount);
                row.Ticked = ticked;
                rows.append(row);
                if (!earliest.isValid() || date < earliest)
                    earliest = date;
                if (!latest.isValid() || date > latest)
                    latest = date;
            }
        }
        if (rows.isEmpty() || (!journal && !anyTicked))
            return 0;
        // 10. Date window.
        const QDateTime from = earliest.addDays(-1);
        QDateTime to = latest.addDays(1);
        if (journal) {
            QDate datedTo;
            if (!TryParseShortDate(TaskText(session, "TRANSACTIONS_DATED_TO").trimmed(), datedTo))
                throw EGuardCheck(QStringLiteral("the statement's last date does not read"));
            const QDateTime datedToTime(datedTo, QTime(0, 0));
            if (datedTo > QDate(1899, 12, 30) && to < FirstOfNextMonth(datedToTime))
                to = FirstOfNextMonth(datedToTime);
        }
        if (const QDateTime next = FirstOfNextMonth(to.addDays(-1)); to < next)
            to = next;
        // 11.
        if (!atPosting)
            session.View().StepWork(QStringLiteral("Reading what QuickBooks already has in this account"), 0, 0);
        const qint64 r0 = TClock::TickCount();
        QList<TGuardTxn> txns;
        RunKitCall([&] { txns = ReadQBGuardTxns(account, card, journal, from, to, marker.Valid ? marker.Started : QDateTime()); });
        QBDTimeNote(QStringLiteral("Guard: QuickBooks read %1 transactions in %2 ms").arg(txns.size()).arg(TClock::TickCount() - r0));
        if (!atPosting)
            session.View().StepWork(QStringLiteral("Comparing %1 transactions with what QuickBooks has").arg(QLocale(QLocale::English).toString(rows.size())),
                         0, 0);
        // 12. Ticks.
        const QDateTime since = marker.Valid ? marker.Started : QDateTime();
        QList<int> untick;
        QList<int> tickBack;
        bool oneEntryIn = false;
        if (journal && inParts) {
            untick = MatchGuardRows(rows, txns, card, since);
        } else if (journal && CountRowsInJournalMemos(rows, txns, since) > 0) {
            oneEntryIn = true;
            for (const TGuardRow &row : rows)
                untick.append(row.RecNo);
        } else if (journal && marker.Valid && !marker.Done) {
            const std::optional<QStringList> copy = ReadStateFile(TWorkState(context).PrePostStateFile());
            if (copy && CountRowsInJournalMemos(rows, txns, QDateTime()) == 0) {
                QHash<QString, int> offBefore;
                for (const QString &key : *copy)
                    ++offBefore[key.toCaseFolded()];
                for (const TGuardRow &row : rows) {
                    if (row.Ticked)
                        continue;
                    lines.GotoBookmark(places.at(row.RecNo - 1));
                    const QString key = CurrentLineKey(lines).toCaseFolded();
                    if (offBefore.value(key) > 0)
                        --offBefore[key];
                    else
                        tickBack.append(row.RecNo);
                }
            }
        } else if (!journal) {
            untick = MatchGuardTxns(rows, txns, card, since);
        }
        if (!untick.isEmpty() || !tickBack.isEmpty()) {
            TDataSetNotifyEvent rule = std::move(lines.BeforePost);
            lines.BeforePost = nullptr;
            const TKeepLinesPlace keep(lines);
            // Declared after the place: the rule is back before the cursor returns.
            const auto back = qScopeGuard([&] { lines.BeforePost = std::move(rule); });
            auto setTick = [&](int recNo, bool on) {
                lines.GotoBookmark(places.at(recNo - 1));
                if (lines.FieldByName(QStringLiteral("Send")).AsBoolean() == on)
                    return false;
                lines.Edit();
                lines.FieldByName(QStringLiteral("Send")).SetAsBoolean(on);
                lines.Post();
                return true;
            };
            for (int recNo : untick)
                unticked += setTick(recNo, false) ? 1 : 0;
            for (int recNo : tickBack)
                tickedBack += setTick(recNo, true) ? 1 : 0;
        }
        // 13-15.
        session.FGuardBlockedUID.clear();
        session.FGuardFails = 0;
        const qint64 ms = TClock::TickCount() - t0;
        if (unticked + tickedBack > 0) {
            TWorkState(context).SaveTransactionState();
            DataActivityLine(QString());
            if (tickedBack > 0)
                DataActivityLine(QStringLiteral("The journal entry of this statement never reached QuickBooks, so its transactions are "
                                           "ticked again to be sent."));
            else if (oneEntryIn)
                DataActivityLine(QStringLiteral("The journal entry of this statement is already in QuickBooks") + by
                            + QStringLiteral(", so it is not sent again."));
            else if (unticked == 1)
                DataActivityLine(QStringLiteral("1 transaction of this statement went to QuickBooks before") + by
                            + QStringLiteral(" and is not sent again."));
            else
                DataActivityLine(QStringLiteral("%1 transactions of this statement went to QuickBooks before%2 and are not sent again.")
                                .arg(unticked)
                                .arg(by));
            const QString markerText = marker.Valid ? QStringLiteral("started ") + marker.Started.toString(Qt::ISODate)
                                                          + QStringLiteral(" by ") + marker.User + QStringLiteral(" on ") + marker.Machine
                                                    : QStringLiteral("none");
            ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                      QStringLiteral("%1 row(s) already in QuickBooks unticked, %2 ticked back; marker %3; state file %4; %5 ms")
                          .arg(unticked)
                          .arg(tickedBack)
                          .arg(markerText, stateKeys ? QStringLiteral("yes") : QStringLiteral("no"))
                          .arg(ms),
                      uid);
            return 1;
        }
        ServerLog(QStringLiteral("INFO"), QStringLiteral("DUPGUARD"),
                  QStringLiteral("checked %1 row(s) against QuickBooks, none already in; %2 ms").arg(rows.size()).arg(ms), uid);
        return 0;
    } catch (const std::exception &) {
        const std::exception_ptr e = std::current_exception();
        session.FGuardBlockedUID = uid;
        ++session.FGuardFails;
        ServerLog(QStringLiteral("WARN"), QStringLiteral("DUPGUARD"),
                  QStringLiteral("could not check QuickBooks for rows already in: ") + ExceptionClassName(e)
                      + QStringLiteral(": ") + ExceptionMessage(e),
                  uid);
        return 2;
    }
}

QString QBORequestIdOf(const QString &uniqueId, const QString &normalDate, const QString &description, const QString &total,
                       bool isCheck, int n)
{
    return QBORequestId(uniqueId.trimmed() + QLatin1Char('|') + normalDate + QLatin1Char('|')
                            + (isCheck ? QStringLiteral("CHECK") : description) + QLatin1Char('|') + total,
                        QString::number(n));
}

QString QBORequestIdFor(TPostingSession &session, const QString &date, const QString &description, const QString &total, bool isCheck,
                        const TQBOReqIndex *index)
{
    try {
        TDataModule1 &dm = *session.Data();
        TMemTable &lines = *dm.Table_Client_Transactions;
        const bool indexFits = index && lines.Active() && index->Count() == lines.RecordCount();
        // The switch as the send read it when it indexed the statement (no file read a line);
        // without a fitting index, from tavrel.ini.
        if (!(indexFits ? index->DupGuard() : DupGuardOn(dm.FDataDir)))
            return QString();
        const QString normal = NormalizeTxDate(date);
        int n = 0;
        if (indexFits) {
            n = index->Placed(normal, description, total, isCheck);
        } else if (lines.Active()) {
            const TKeepLinesPlace keep(lines);
            for (lines.First(); !lines.Eof(); lines.Next()) {
                if (lines.FieldByName(QStringLiteral("Send")).AsBoolean())
                    continue;
                if (NormalizeTxDate(lines.FieldByName(QStringLiteral("Date")).AsString()) != normal
                    || TotalKeyText(lines.FieldByName(QStringLiteral("Total"))) != total)
                    continue;
                if (!isCheck && lines.FieldByName(QStringLiteral("Description")).AsString() != description)
                    continue;
                ++n;
            }
        }
        return QBORequestIdOf(TaskText(session, "UNIQUE_ID"), normal, description, total, isCheck, n);
    } catch (...) {
        LogSwallowed("uGuardCheck: QBORequestIdFor");
        return QString();
    }
}
