#pragma once

// TRowsWatch: tells its owner whenever the rows a dataset's cursor sees may have changed (a row
// posted or deleted, a load, a refresh, a filter, the dataset opened, closed or emptied), so that a
// count shown on a screen is worked out again from the rows it counts instead of being set by each
// road that changes them. While the dataset's controls are disabled nothing is told; enabling them
// tells once.
//
// Thread: the dataset's (the GUI thread for the data module's tables). The function runs inside the
// dataset's own step; it may read the dataset but must not change it. The watch lets go of a
// dataset that is destroyed first, and leaves it when it is destroyed itself.

#include "platform/uMemTable.h"

#include <functional>

class TRowsWatch final : private IDataSetObserver
{
public:
    TRowsWatch(TMemTable *dataSet, std::function<void()> changed);
    ~TRowsWatch() override;
    TRowsWatch(const TRowsWatch &) = delete;
    TRowsWatch &operator=(const TRowsWatch &) = delete;

private:
    void DataEvent(TMemTable &dataSet, TDataEvent event, int info) override;

    TMemTable *FDataSet;
    std::function<void()> FChanged;
};
