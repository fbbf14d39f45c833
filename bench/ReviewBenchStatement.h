#pragma once

// The 5,000-line statement of the review benchmarks (or one of another size): its lines table and
// its task row.

#include "data/uStatementTable.h"

#include "platform/uCurrency.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include <QString>

inline constexpr int kReviewBenchLines = 5000;

inline void FillReviewBenchStatement(TMemTable &Lines, TMemTable &Task, int kLines = kReviewBenchLines)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    DefineStatementLines(Lines);   // the program's own columns, so that a column it adds is here too
    Lines.CreateDataSet();
    for (int i = 0; i < kLines; ++i) {
        Lines.Append();
        Lines.FieldByName("Send").SetAsBoolean(i % 9 != 0);
        Lines.FieldByName("Date").SetAsString(QStringLiteral("%1/%2/2026").arg(i % 12 + 1).arg(i % 28 + 1));
        Lines.FieldByName("Description").SetAsString(QStringLiteral("POS PURCHASE %1 MERCHANT #%2").arg(i).arg(i * 13 % 997));
        Lines.FieldByName("Total").SetAsCurrency(Currency::FromCents((i % 7 == 0 ? 1 : -1) * (1000 + i * 37)));
        Lines.FieldByName("Order").SetAsInteger(i);
        Lines.Post();
    }
    Task.AddField("UNIQUE_ID", ftString, 250);
    Task.AddField("CSV", ftInteger);
    Task.AddField("CREDITS_TOTAL", ftBCD);
    Task.AddField("DEBITS_TOTAL", ftBCD);
    Task.AddField("VERSION", ftInteger);
    Task.CreateDataSet();
    Task.Append();
    Task.FieldByName("UNIQUE_ID").SetAsString("BENCH-1");
    Task.FieldByName("CSV").SetAsInteger(0);
    Task.FieldByName("CREDITS_TOTAL").SetAsCurrency(Currency::FromUnits(1000));
    Task.Post();
}

// A statement's transactions file of `rows` lines as the service delivers it (the stream the
// lines table is read from).
inline QByteArray StatementStream(int rows)
{
    TTableStream t;
    t.Columns = {{"Date", tsType::String, 20, 0}, {"Description", tsType::String, 255, 0},
                 {"Amount1", tsType::String, 20, 0}, {"Amount2", tsType::String, 20, 0},
                 {"Total", tsType::Currency, 0, 0}};
    for (int i = 0; i < rows; ++i) {
        const Currency total = Currency::FromCents((i % 7 == 0 ? 1 : -1) * (1000 + i * 37));
        t.Rows.append(QVariantList{QStringLiteral("%1/%2/24").arg(i % 12 + 1).arg(i % 28 + 1),
                                   QStringLiteral("POS PURCHASE %1 MERCHANT #%2").arg(i).arg(i * 13 % 997),
                                   total.ToFixed(2), QVariant(), QVariant::fromValue(total)});
    }
    return WriteTableStream(t);
}
