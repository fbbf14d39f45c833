/*
 * Builds and writes send-queue rows, and searches the rows already loaded for statements queued
 * earlier. A new row gets an id made of time, user, registration id and a random tail, and goes in
 * through Append, WriteQueueRow and Post, with Cancel if that fails. The stamp at the front of the
 * id later serves FindAlreadySent as the row's queue time. Scans over many rows run on a cloned
 * cursor, so the loop moves the clone and not the caller's table.
 */
#include "uSendQueue.h"

#include "uSendChecks.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uTableFields.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "platform/uSystemInfo.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString TailMarker = QStringLiteral("--ID--");
constexpr int TailLength = 20;

// Shifts just a to z by 32 (a, 97, becomes A, 65); digits, accented letters and other characters
// stay as they are, whatever the locale.
QString UpperAscii(const QString &text)
{
    QString up = text;
    for (QChar &c : up)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return up;
}

// The queue time of a row: the id's stamp, else DATE_TIME when set; invalid when neither.
QDateTime QueueTimeOf(const TSendQueueFields &f)
{
    QDateTime stamp;
    if (ParseTaskStamp(f.UniqueId.AsString(), stamp))
        return stamp;
    return f.DateTime.IsNull() ? QDateTime() : f.DateTime.AsDateTime();
}

// Fills a row that is already in insert state; the caller does Append before and Post after.
void WriteQueueRow(const TSendQueueFields &f, const TQueueRow &row)
{
    f.RegistrationId.SetAsString(row.RegistrationId);
    f.ClientId.SetAsString(QString::number(row.ClientId));
    f.PdfFile.SetAsString(row.File);
    f.UniqueId.SetAsString(row.UniqueId);
    f.AccountName.SetAsString(AccountNameFromFile(row.File));
    f.Workstation.SetAsString(row.Workstation);
    f.CreditCard.SetAsBoolean(row.CreditCard);
    f.Sent.SetAsBoolean(false);
}

bool LocateUniqueId(TTVBridgeTable &view, const QString &uniqueId)
{
    return view.Locate(QStringLiteral("UNIQUE_ID"), uniqueId);
}

} // namespace

QString RandomTail()
{
    static const QString chars = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString tail;
    tail.reserve(TailLength);
    // bounded excludes its upper limit, so the index runs from 0 to 61 over the 62 characters.
    for (int i = 0; i < TailLength; ++i)
        tail += chars.at(int(QRandomGenerator::system()->bounded(quint32(chars.size()))));
    return tail;
}

// For 5 March 2024, 14:07:09.003, user anna and registration R1 the id is
// 05-03-24--14-07-09-003--ANNA--R1--ID-- followed by the tail. The stamp must stay in front, where
// QueueTimeOf looks for it.
QString MakeUniqueId(const QDateTime &now, const QString &userName, const QString &registrationId,
                     const QString &tail)
{
    return now.toString(QStringLiteral("dd-MM-yy--hh-mm-ss-zzz")) + QStringLiteral("--") + UpperAscii(userName)
        + QStringLiteral("--") + registrationId + TailMarker + tail;
}

// takenTails is not changed here, so a caller that makes several ids must add each new tail
// itself.
QString NewUniqueId(const QString &registrationId, const QSet<QString> &takenTails)
{
    QString tail = RandomTail();
    while (takenTails.contains(tail))
        tail = RandomTail();
    return MakeUniqueId(TClock::Now(), OsUserName(), registrationId, tail);
}

QString TailOf(const QString &uniqueId)
{
    // The search runs from the end because a user name or registration id could contain the marker
    // too, while a random tail has no hyphen and cannot.
    const qsizetype at = uniqueId.lastIndexOf(TailMarker);
    return at < 0 ? QString() : uniqueId.mid(at + TailMarker.size());
}

QSet<QString> QueuedTails(TMemTable &view)
{
    QSet<QString> tails;
    if (!view.Active())
        return tails;
    TMemTable all;
    all.CloneCursor(view, false);
    const TField &uniqueId = TSendQueueFields(all).UniqueId;
    // An id without the marker adds an empty string, which never equals a 20-character tail.
    for (all.First(); !all.Eof(); all.Next())
        tails.insert(TailOf(uniqueId.AsString()));
    return tails;
}

QString AccountNameFromFile(const QString &path)
{
    const QString stem = FileNameStem(path);
    const qsizetype caret = stem.lastIndexOf(QLatin1Char('^'));
    // Main^St^2 gives Main^St; a stem that starts with its sole caret gives an empty name.
    return caret < 0 ? stem : stem.left(caret);
}

void PostQueueRow(TMemTable &queue, const TQueueRow &row)
{
    const TSendQueueFields f(queue);
    try {
        queue.Append();
        WriteQueueRow(f, row);
        queue.Post();
    } catch (...) {
        // Append itself may have thrown, so Cancel runs only when an insert is really pending.
        if (queue.State() == dsInsert)
            queue.Cancel();
        throw;
    }
}

bool RequeueQueueRow(TTVBridgeTable &allRows, TMemTable &queue, const QString &uniqueId,
                 const QString &registrationId, const QString &workstation, QString &newUniqueId, QString &file)
{
    newUniqueId.clear();
    file.clear();
    if (!allRows.Active())
        return false;
    if (!LocateUniqueId(allRows, uniqueId)) {
        try {
            allRows.Refresh();
        } catch (const std::exception &e) {
            // A failed reload is only logged; the second search then runs on whatever rows are
            // loaded.
            qWarning("requeue: reloading the queue rows failed: %s", e.what());
        }
        if (!LocateUniqueId(allRows, uniqueId))
            return false;
    }
    const TSendQueueFields old(allRows);
    // file is set before the check, so after a false result it can still hold the path of a
    // missing file.
    file = old.PdfFile.AsString();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    // The old row's values are copied before Append, so they stay right even if both arguments are
    // the same table and its current row moves.
    TQueueRow row;
    row.RegistrationId = registrationId;
    row.ClientId = old.ClientId.AsString().trimmed().toLongLong();
    row.File = file;
    row.Workstation = workstation;
    row.CreditCard = old.CreditCard.AsBoolean();
    const QString accountName = old.AccountName.AsString();
    row.UniqueId = NewUniqueId(registrationId, QueuedTails(allRows));
    const TSendQueueFields f(queue);
    try {
        queue.Append();
        WriteQueueRow(f, row);
        // Must follow WriteQueueRow, which has just set the name derived from the file name.
        f.AccountName.SetAsString(accountName);   // the old row's name
        queue.Post();
    } catch (...) {
        if (queue.State() == dsInsert)
            queue.Cancel();
        throw;
    }
    newUniqueId = row.UniqueId;
    return true;
}

std::vector<TSentHit> FindAlreadySent(TMemTable &view, qint64 clientId, const QStringList &files,
                                      const QString &exempt,
                                      const std::function<QDateTime(const QString &)> &lastWrite)
{
    std::vector<TSentHit> hits(size_t(files.size()));
    // Maps a path to its index in files; a path listed twice keeps the later index.
    QHash<QString, int> positions;
    for (int i = 0; i < files.size(); ++i)
        if (files.at(i) != exempt)
            positions.insert(files.at(i), i);
    if (positions.isEmpty() || !view.Active() || !view.FindField(QStringLiteral("CLIENT_ID"))
        || !view.FindField(QStringLiteral("PDF_FILE")))
        return hits;
    // Ids are compared as text, in the same plain decimal form that WriteQueueRow stores.
    const QString client = QString::number(clientId);
    TMemTable rows;
    rows.CloneCursor(view, false);
    const TSendQueueFields f(rows);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (f.ClientId.AsString().trimmed() != client)
            continue;
        const auto at = positions.constFind(f.PdfFile.AsString().trimmed());
        if (at == positions.constEnd())
            continue;
        const QDateTime queued = QueueTimeOf(f);
        if (!queued.isValid())
            continue;
        // Asked only after client, path and queue time have passed, so other rows cost no file
        // access.
        const QDateTime saved = lastWrite(files.at(*at));
        // For a row queued at 10:00:00, a file saved at 10:02:00 still counts as the same one;
        // saved at 10:02:01 it counts as changed.
        if (!saved.isValid() || saved > queued.addSecs(ChangedAfterQueueSeconds))
            continue;
        const bool sent = f.Sent.AsBoolean();
        const TField &dateTime = f.DateTime;
        QDateTime when = queued;
        if (sent && !dateTime.IsNull() && dateTime.AsDateTime() > when)
            when = dateTime.AsDateTime();
        TSentHit &hit = hits[size_t(*at)];
        // A sent row queued at 10:00 with DATE_TIME 10:05 beats an unsent one queued at 10:03. On
        // equal times the row met first stays.
        if (!hit.Found || hit.When < when)
            hit = {true, sent, when};
    }
    return hits;
}

QString FirmRegistrationId()
{
    TTVBridgeTable *id = DataModule1 ? DataModule1->Table_Identification : nullptr;
    if (!id || !id->Active() || id->IsEmpty())
        return QString();
    return id->FieldByName(QStringLiteral("Registration_ID")).AsString().trimmed();
}

// Chosen afresh on each call, so the result follows whichever view is open at that moment.
TTVBridgeTable *AllQueueRows()
{
    if (!DataModule1)
        return nullptr;
    if (DataModule1->Table_Send2Server_NoFilter->Active())
        return DataModule1->Table_Send2Server_NoFilter;
    return DataModule1->Table_Send2Server->Active() ? DataModule1->Table_Send2Server : nullptr;
}
