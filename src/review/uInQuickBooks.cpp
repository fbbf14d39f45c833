/*
 * Works out which unticked lines of a statement already went to QuickBooks by comparing the ticks
 * at its last close with those at its next opening. RememberCloseTicks stores the unticked keys
 * under the statement's UNIQUE_ID, and MarkAlreadyInQB later fills InQB from them and from marks
 * carried over. InQBUID ties InQB to one statement, so marks aren't saved under another. The
 * remaining methods count the marked lines and word the result.
 */
#include "uInQuickBooks.h"

#include "uReviewRows.h"

#include "data/uStatementTable.h"
#include "platform/uMemTable.h"
#include "quickbooks/uQBDTiming.h"

#include <QLocale>

namespace {

QString TaskUid(const TMemTable *completed)
{
    if (!completed || !completed->Active() || completed->IsEmpty())
        return {};
    const TField *uid = completed->FindField(QStringLiteral("UNIQUE_ID"));
    return uid ? uid->AsString().trimmed() : QString();
}

QSet<QString> KeysOf(const QString &list)
{
    // The framing newlines give empty parts, which are skipped, and repeated keys collapse into
    // one.
    QSet<QString> keys;
    for (const QString &key : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        keys.insert(key);
    return keys;
}

} // namespace

QString TInQBMarks::UntickedKeyList(TMemTable &lines)
{
    QString list;
    const TField *send = lines.FindField(QStringLiteral("Send"));
    const bool walked = WalkLines(lines, [&] {
        if (!send || !send->AsBoolean())
            list += LineKeyAsRead(lines) + QLatin1Char('\n');   // as the lines unticked at the opening
    });
    // A lone newline means the lines were read and none was unticked; an empty string means the
    // walk failed.
    return walked ? QStringLiteral("\n") + list : QString();
}

void TInQBMarks::MarkAlreadyInQB(const TMemTable *completed, const QString &openedUnticked)
{
    InQB.clear();
    InQBUID.clear();
    try {
        const QString uid = TaskUid(completed);
        if (uid.isEmpty())
            return;
        InQBUID = uid;
        if (openedUnticked.isEmpty())
            return;
        const QSet<QString> opened = KeysOf(openedUnticked);
        int fromStop = 0;
        if (const auto it = InQBByUID.constFind(uid); it != InQBByUID.constEnd()) {
            for (const QString &key : KeysOf(it.value())) {
                // A carried mark holds only while its line is still unticked at this opening.
                if (opened.contains(key) && !InQB.contains(key)) {
                    InQB.insert(key);
                    ++fromStop;
                }
            }
        }
        // A line unticked now but not at the close is taken as sent: closed {A} and opened {A, B}
        // marks B. With no stored close nothing is inferred, whereas a stored list without keys
        // marks every opened one.
        if (const auto it = CloseByUID.constFind(uid); it != CloseByUID.constEnd()) {
            const QSet<QString> closed = KeysOf(it.value());
            for (const QString &key : opened)
                if (!closed.contains(key))
                    InQB.insert(key);
        }
        if (!InQB.isEmpty())
            QBDTimeNote(QStringLiteral("RT.Already in QuickBooks: %1 lines (%2 of them from an earlier stop of this statement)")
                            .arg(InQB.size())
                            .arg(fromStop));
    } catch (const std::exception &) {
        // No line may be wrongly greyed.
        InQB.clear();
    }
}

void TInQBMarks::RememberCloseTicks(const TMemTable *completed, TMemTable &lines)
{
    CloseUID.clear();
    CloseUnticked.clear();
    const QString uid = TaskUid(completed);
    // Removed before the check below, so lines that can't be browsed leave no older list for the
    // next opening to compare with.
    if (!uid.isEmpty())
        CloseByUID.remove(uid);
    if (uid.isEmpty() || !LinesBrowsable(lines))
        return;
    CloseUnticked = UntickedKeyList(lines);
    CloseUID = uid;
    CloseByUID.insert(uid, CloseUnticked);
    if (InQBUID != uid)
        return;
    const QSet<QString> unticked = KeysOf(CloseUnticked);
    QString kept = QStringLiteral("\n");
    // A line ticked again loses its mark: with A and B marked and B ticked, only A is carried.
    for (const QString &key : InQB)
        if (unticked.contains(key))
            kept += key + QLatin1Char('\n');
    if (kept.size() > 1)
        InQBByUID.insert(uid, kept);
    else
        InQBByUID.remove(uid);
}

int TInQBMarks::CountInQBUnticked(const TReviewRows &rows) const
{
    if (InQB.isEmpty())
        return 0;
    // Without usable row arrays the ticks are unknown, so every mark counts.
    if (rows.Count() == 0 || int(rows.Ticks.size()) != rows.Count())
        return int(InQB.size());
    int n = 0;
    // Rows are counted, not keys, so two unticked rows sharing a marked key count as two.
    for (int i = 0; i < rows.Count(); ++i)
        if (!rows.Ticks[size_t(i)] && InQB.contains(rows.Keys[size_t(i)]))
            ++n;
    return n;
}

QString TInQBMarks::AlreadyInQBText(const TReviewRows &rows) const
{
    const int n = CountInQBUnticked(rows);
    if (n <= 0)
        return QStringLiteral("Nothing has been sent to QuickBooks");
    if (n == 1)
        return QStringLiteral("1 line is already in QuickBooks. Nothing more has been sent.");
    // The fixed US locale groups thousands, as in 1,234, whatever the system's settings.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n)
        + QStringLiteral(" lines are already in QuickBooks. Nothing more has been sent.");
}
