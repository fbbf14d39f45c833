#pragma once

// The review grid over the lines table while a send runs, as the user has it: a table view over the
// program's model. It counts what the grid did (model resets, moves of its current row) and notes
// that count whenever a line is marked as sent, so a test tells whether the grid stayed still
// between the first mark and the last and was brought up to date after them.
#include "platform/uMemTable.h"
#include "posting/uPostMarks.h"
#include "ui/uDataSetModel.h"

#include <QItemSelectionModel>
#include <QList>
#include <QTableView>

#include <functional>

struct TGridWatch
{
    QTableView View;
    TDataSetModel Model;
    int GridUpdates = 0;        // model resets and current-row moves so far
    QList<int> AtMarks;     // GridUpdates as each line was marked
    std::function<void()> OnMark;   // the test's own step at each mark (after the note)

    explicit TGridWatch(TMemTable &lines)
    {
        Model.SetDataSet(&lines);
        Model.SetColumns({QStringLiteral("Send"), QStringLiteral("Date"), QStringLiteral("Description"),
                          QStringLiteral("Total")});
        Model.AttachView(&View);
        QObject::connect(&Model, &QAbstractItemModel::modelReset, [this] { ++GridUpdates; });
        QObject::connect(View.selectionModel(), &QItemSelectionModel::currentRowChanged, [this] { ++GridUpdates; });
        SetPostMarkAppendProbeForTests([this](const QString &) {
            AtMarks << GridUpdates;
            if (OnMark)
                OnMark();
        });
    }
    ~TGridWatch() { SetPostMarkAppendProbeForTests({}); }
    TGridWatch(const TGridWatch &) = delete;
    TGridWatch &operator=(const TGridWatch &) = delete;

    // Nothing reached the grid from the first mark to the last.
    bool StillDuringMarks() const { return !AtMarks.isEmpty() && AtMarks.first() == AtMarks.last(); }
    // The grid heard of the marks after the last one.
    bool UpdatedAfterMarks() const { return !AtMarks.isEmpty() && GridUpdates > AtMarks.last(); }
};
