/*
 * Unticks the statement line that has just gone to QuickBooks and gets its key into the work-state
 * file. Build files the ticked rows in three hash indexes; a mark finds its queue there, Take
 * unticks the row and leaves the recorded key in FTakenKey, and Append writes that key. The untick
 * comes first, so the whole rewrite after a failed append already covers the line. Only one append
 * is in flight at a time, which Settle ensures. Begin has to come first: without a context a mark
 * returns false.
 */
#include "posting/uPostMarks.h"

#include "data/uLinesWork.h"
#include "data/uPostingGuard.h"
#include "data/uStatementTable.h"
#include "data/uTableFields.h"
#include "platform/uAtomicFile.h"
#include "platform/uErrors.h"
#include "platform/uMemTable.h"

#include <QFile>
#include <utility>

namespace {

bool LinesOpen(const TMemTable *lines) { return lines && lines->Active(); }

QString DateTotal(const QString &normalDate, const QString &total)
{
    return normalDate + QLatin1Char('|') + total;
}

}   // namespace

void TPostMarks::Begin(const TStatementContext &context, TMarkFlush flush)
{
    // An append in flight belongs to the previous statement, and WriteWhole logs and saves through
    // FContext, so it is settled before the context is replaced.
    Settle();
    FFlush = flush;
    FContext = context;
    FHaveContext = true;
    FMarked = 0;
    Build();
}

// A mark runs this too when the index is inactive or stale, so FMarked is left alone and the count
// goes on across a rebuild.
void TPostMarks::Build()
{
    Settle();
    FActive = true;
    FByKey.clear();
    FByDateTotal.clear();
    FChecks.clear();
    FEpoch = 0;
    FSend = nullptr;
    FGuardOn = ::DupGuardOn(FContext.DataDir);
    TWorkState work(FContext);
    FStateFile = work.GetTransactionStateFile();
    FEndChecked = false;
    TMemTable *table = FContext.Lines;
    if (!LinesOpen(table))
        return;
    TMemTable &lines = *table;
    {
        TLinesWork hold(lines);
        const QString check = QStringLiteral("CHECK");
        const TLineFields f(lines);
        const TLineKeyReader lineKey(lines);
        FSend = &f.Send;
        int place = 0;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            // Counts every row from 1, ticked or not, because it is a position in the view: ticks
            // on the first and fourth rows give places 1 and 4.
            ++place;
            const TBookmark here = lines.GetBookmark();
            FEpoch = here.Epoch;
            if (!f.Send.AsBoolean())
                continue;
            const QString date = NormalizeTxDate(f.Date.AsString());
            const QString desc = f.Description.AsString();
            const QString total = TotalKeyText(f.Total);
            const QString dateTotal = DateTotal(date, total);
            // Found by its key now (what went to QuickBooks), recorded by the key it was read with.
            const QString key = StatementLineKey(date, desc, total);
            const QString asRead = lineKey.AsRead(key);
            FByKey[key].Add(here.Row, place, asRead);
            // A row can sit in up to three queues, each with its own Next. Once it is unticked
            // through one, the others skip it in Take by its Send value.
            FByDateTotal[dateTotal].Add(here.Row, place, asRead);
            if (desc.toUpper().contains(check))
                FChecks[dateTotal].Add(here.Row, place, asRead);
        }
    }
    // From here on the file ends with a whole line, so appends start lines of their own.
    work.SaveTransactionState();
}

void TPostMarks::End()
{
    if (!FActive)
        return;
    // Cleared before the work that can raise, so the marks count as ended even when the last
    // rewrite fails and is only logged.
    FActive = false;
    try {
        Settle();
        if (LinesOpen(FContext.Lines) && !FContext.Lines->IsEmpty())
            TWorkState(FContext).SaveTransactionState();
    } catch (...) {
        LogSwallowed("uPostMarks: TPostMarks::End");
    }
    FByKey.clear();
    FByDateTotal.clear();
    FChecks.clear();
    FFile.Close();
}

void TPostMarks::Drop()
{
    FActive = false;
    try {
        Settle();
    } catch (...) {
        LogSwallowed("uPostMarks: TPostMarks::Drop");
    }
    FFile.Close();
    FByKey.clear();
    FByDateTotal.clear();
    FChecks.clear();
}

bool TPostMarks::Stale() const
{
    const TMemTable *lines = FContext.Lines;
    if (!LinesOpen(lines) || lines->IsEmpty())
        return false;   // nothing to mark; the marks find no line
    const TBookmark here = lines->GetBookmark();
    return !here.IsNull() && here.Epoch != FEpoch;
}

bool TPostMarks::Take(TQueue *queue)
{
    if (!queue)
        return false;
    TMemTable &lines = *FContext.Lines;
    TField &send = FSend ? *FSend : TLineFields(lines).Send;
    while (queue->Next < queue->Rows.size()) {
        const TBookmark row{FEpoch, queue->Rows.at(queue->Next)};
        const int place = queue->Places.at(queue->Next);
        const QString &key = queue->Keys.at(queue->Next);
        // Moved on before the row is tried, so this queue passes a row that is gone or already
        // unticked only once. With rows 3, 7 and 9 queued and 3 unticked elsewhere, a mark takes 7
        // and the next one starts at 9.
        ++queue->Next;
        if (!GoToLine(lines, row, place))
            continue;
        if (!send.AsBoolean())
            continue;
        // The key the index recorded for the line: no key built again from its fields.
        FTakenKey = key;
        lines.Edit();
        send.SetAsBoolean(false);
        lines.Post();
        return true;
    }
    return false;
}

namespace {
std::function<void(const QString &)> &AppendProbe()
{
    static std::function<void(const QString &)> probe;
    return probe;
}
} // namespace

namespace {
// The file's last byte; a line end for a missing or empty file, or one that holds only its
// byte-order mark (nothing to end).
char LastByteOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return '\n';
    // A piece of the mark counts too: a file of just the two bytes EF BB is treated as empty.
    if (file.size() <= 3 && file.peek(3) == QByteArray("\xEF\xBB\xBF", int(file.size())))
        return '\n';
    if (!file.seek(file.size() - 1))
        return '\n';
    char last = '\n';
    file.getChar(&last);
    return last;
}
} // namespace

void SetPostMarkAppendProbeForTests(std::function<void(const QString &key)> probe)
{
    AppendProbe() = std::move(probe);
}

void TPostMarks::Settle()
{
    if (!FFile.Pending())
        return;
    QString error;
    if (!FFile.Wait(&error))
        WriteWhole(error);
}

void TPostMarks::AwaitRecord() const
{
    // Raises instead of calling WriteWhole, which works from the lines table, and that belongs to
    // the GUI thread.
    if (!FFile.WaitEnded())
        throw EMarkNotOnDisk();
}

void TPostMarks::WriteWhole(const QString &why)
{
    FContext.WriteLog(QStringLiteral("WARN"), QStringLiteral("POSTING"),
                      QStringLiteral("a sent line could not be added to the work-state file, it is "
                                     "written whole: ") + why,
                      FPendingKey);
    TWorkState(FContext).SaveTransactionState();
}

void TPostMarks::Append(const QString &key)
{
    // FPendingKey names a single append, so the earlier one is settled before the key is
    // overwritten.
    Settle();
    if (AppendProbe())
        AppendProbe()(key);
    ++FMarked;
    QByteArray line;
    // An append cut short by a crash leaves a last line without its end (the reader drops it);
    // this record starts on a line of its own, or it would be glued to that piece and lost too.
    if (!FEndChecked && LastByteOf(FStateFile) != '\n')
        line = "\r\n";
    FEndChecked = true;
    line += key.toUtf8();
    line += "\r\n";
    FPendingKey = key;
    if (FFlush == TMarkFlush::BeforeNextLine) {
        FFile.Start(FStateFile, line, true);
        return;
    }
    QString error;
    if (FFile.AppendNow(FStateFile, line, &error, true))
        return;
    WriteWhole(error);
}

bool TPostMarks::MarkSent(const QString &txDate, const QString &txDesc, const QString &txTotal)
{
    if (!FHaveContext || !LinesOpen(FContext.Lines))
        return false;
    if (!FActive || Stale())
        Build();
    const QString key = StatementLineKey(NormalizeTxDate(txDate), txDesc, txTotal);
    bool taken = false;
    {
        TLinesWork hold(*FContext.Lines);
        const auto it = FByKey.find(key);
        taken = Take(it == FByKey.end() ? nullptr : &it.value());
    }
    if (taken)
        Append(FTakenKey);
    return taken;
}

bool TPostMarks::MarkCheckSent(const QString &txDate, const QString &txTotal)
{
    if (!FHaveContext || !LinesOpen(FContext.Lines))
        return false;
    if (!FActive || Stale())
        Build();
    // Totals are compared as text with what TotalKeyText gave in Build, so the caller has to pass
    // the same form: 12.5 finds no line filed under 12.50.
    const QString dateTotal = DateTotal(NormalizeTxDate(txDate), txTotal);
    bool taken = false;
    {
        TLinesWork hold(*FContext.Lines);
        // Take two ticked lines of one date and total, a plain one at place 2 and a CHECK one at
        // place 5. With the guard on the check takes place 5; with it off, or once no CHECK line
        // is left ticked, it takes place 2.
        if (FGuardOn) {
            const auto it = FChecks.find(dateTotal);
            taken = Take(it == FChecks.end() ? nullptr : &it.value());
        }
        if (!taken) {
            const auto it = FByDateTotal.find(dateTotal);
            taken = Take(it == FByDateTotal.end() ? nullptr : &it.value());
        }
    }
    if (taken)
        Append(FTakenKey);
    return taken;
}

TPostMarks &CurrentPostMarks()
{
    static TPostMarks marks;
    return marks;
}
