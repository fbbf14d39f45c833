/*
 * Turns a dataset's events into calls of the owner's function, from registration in the
 * constructor until either side is destroyed.
 */
#include "uRowsWatch.h"

TRowsWatch::TRowsWatch(TMemTable *dataSet, std::function<void()> changed)
    : FDataSet(dataSet), FChanged(std::move(changed))
{
    if (FDataSet)
        FDataSet->AddObserver(this);
}

TRowsWatch::~TRowsWatch()
{
    if (FDataSet)
        FDataSet->RemoveObserver(this);
}

void TRowsWatch::DataEvent(TMemTable &, TDataEvent event, int)
{
    switch (event) {
    case TDataEvent::Destroying:
        // Forgotten here so that the destructor does not call RemoveObserver on a dataset that is
        // gone.
        FDataSet = nullptr;
        return;
    case TDataEvent::DataSetChange:
    case TDataEvent::LayoutChange:
    case TDataEvent::RecordChange:
        if (FChanged)
            FChanged();
        return;
    case TDataEvent::FieldChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::StateChange:
    case TDataEvent::UpdateRecord:
        return;
    }
}
