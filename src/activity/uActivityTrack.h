#pragma once

// Data-change tracking: records who changed which client, user, firm detail or setting, from which
// screen, without the screens reporting it. The tracker takes over a dataset's AfterEdit,
// AfterInsert, BeforePost, AfterPost, BeforeDelete and AfterDelete handlers (calling the ones it
// replaced), compares the field values before and after each change, and logs one CHANGE event per
// posted or deleted row, or one SETTINGS event per changed field of a settings table. Values of
// secret-looking fields appear as "***"; token fields alone are no change; bookkeeping fields (ID,
// *DATE_TIME, *EXPIRESAT, SRC_*, calculated and lookup fields) are ignored.
//
// Threads: only changes made on the GUI thread are logged; the saved handlers always run. Tracking
// never changes what the data does: an exception from a saved BeforePost or BeforeDelete handler
// reaches the caller as before, and a failure inside tracking only drops the event.

#include <QString>

class TMemTable;

// Starts tracking a dataset (entity "client", key field "Client_Name"; settings mode logs per
// field). A second call for the same dataset, or a null dataset, does nothing. GUI thread.
void ActTrackDataset(TMemTable *dataSet, const QString &entity, const QString &keyField, bool isSettings);

// Ends tracking of every dataset: each handler that still is the tracker's is put back to the one
// it replaced (a handler somebody set meanwhile is left alone). GUI thread.
void ActUntrackAll();

// For tests: how many datasets are tracked (a destroyed dataset drops out by itself).
int ActTrackedCount();
