#pragma once

// The native dashboard's report grid written out: a landscape PDF with the header row on every
// page, and an Excel workbook (.xlsx) whose counts and amounts are numbers. No widgets; the GUI
// thread (the PDF paints with the application's fonts).

#include "uInsightsData.h"

#include <QString>

struct TInsightsExport
{
    TReportGrid Grid;
    QString ViewName;
    QString FilterLabel;
    QDateTime Now;
};

// Header "Tavrel Dashboard  ·  <view>  (<filter label>)", footer "Generated mm/dd/yyyy hh:nn by
// Tavrel". False with error set when the file cannot be written.
[[nodiscard]] bool WriteInsightsPdf(const TInsightsExport &data, const QString &path, QString &error);

// One sheet named after the view (its first 28 characters): A1 the title in bold, A2 the filter
// label and the time, from row 4 the grid with its header line in bold; texts trimmed, counts and
// amounts as numbers. False with error set when the file cannot be written.
[[nodiscard]] bool WriteInsightsXlsx(const TInsightsExport &data, const QString &path, QString &error);
