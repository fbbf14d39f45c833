#include "uActivityTrack.h"

#include "uActivity.h"

#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"

#include <QObject>

#include <memory>
#include <unordered_map>

namespace {

// Caps the fields listed in one post; further changes still count as changes but are not listed.
constexpr int kListedFieldsMax = 40;
constexpr qsizetype kValueTextMax = 300;
// One NUL character, to tell "no delete noted" from an empty key, which is a real delete of a row
// without a key.
const QString kNoDelete = QString(QChar(u'\0'));

enum class THook { AfterEdit, AfterInsert, BeforePost, AfterPost, BeforeDelete, AfterDelete };

// What is remembered for one dataset: the handlers it had before, and the edit, insert or delete
// under way.
struct TTrackInfo
{
    QString Entity;
    QString KeyField;
    bool Settings = false;
    TDataSetNotifyEvent AfterEdit, AfterInsert, BeforePost, AfterPost, BeforeDelete, AfterDelete;
    // Text of every field by index, untracked ones included, so that positions match the dataset's
    // fields in OnBeforePost.
    QStringList Old;
    int Kind = 0;   // 0 none, 1 edit, 2 insert
    // JSON objects joined by commas, without the surrounding brackets, which OnAfterPost adds.
    QString PendingFields;
    QString PendingKey;
    QString DelKey = kNoDelete;
    QStringList PendingList;   // settings: name \t old \t new
};

class TTracker;

// The handler the tracker installs; recognisable in a dataset's event so that Unhook puts back only
// what is still ours.
struct TTrackHandler
{
    TTracker *Owner;
    THook Hook;
    void operator()(TMemTable &dataSet) const;
};

// A QObject so that it can be the receiver of the datasets' destroyed signals; deleting it also
// ends those connections.
class TTracker : public QObject
{
public:
    // Keyed by address; the tracker does not own the datasets. Entries must go when a dataset
    // dies, or Unhook would touch freed memory.
    std::unordered_map<TMemTable *, std::unique_ptr<TTrackInfo>> FMap;

    void Track(TMemTable *dataSet, const QString &entity, const QString &keyField, bool isSettings)
    {
        // A second call for the same dataset changes nothing. Hooking twice would save the
        // tracker's own handlers as the originals, and Handle would then call itself without end.
        if (FMap.count(dataSet))
            return;
        auto info = std::make_unique<TTrackInfo>();
        info->Entity = entity;
        info->KeyField = keyField;
        info->Settings = isSettings;
        info->AfterEdit = dataSet->AfterEdit;
        info->AfterInsert = dataSet->AfterInsert;
        info->BeforePost = dataSet->BeforePost;
        info->AfterPost = dataSet->AfterPost;
        info->BeforeDelete = dataSet->BeforeDelete;
        info->AfterDelete = dataSet->AfterDelete;
        FMap.emplace(dataSet, std::move(info));
        // Uses the pointer only as a map key, since the dataset is already being destroyed when
        // this runs.
        QObject::connect(dataSet, &QObject::destroyed, this, [this, dataSet] { FMap.erase(dataSet); });
        dataSet->AfterEdit = TTrackHandler{this, THook::AfterEdit};
        dataSet->AfterInsert = TTrackHandler{this, THook::AfterInsert};
        dataSet->BeforePost = TTrackHandler{this, THook::BeforePost};
        dataSet->AfterPost = TTrackHandler{this, THook::AfterPost};
        dataSet->BeforeDelete = TTrackHandler{this, THook::BeforeDelete};
        dataSet->AfterDelete = TTrackHandler{this, THook::AfterDelete};
    }

    void Unhook()
    {
        for (auto &[dataSet, info] : FMap) {
            PutBack(dataSet->AfterEdit, info->AfterEdit);
            PutBack(dataSet->AfterInsert, info->AfterInsert);
            PutBack(dataSet->BeforePost, info->BeforePost);
            PutBack(dataSet->AfterPost, info->AfterPost);
            PutBack(dataSet->BeforeDelete, info->BeforeDelete);
            PutBack(dataSet->AfterDelete, info->AfterDelete);
            QObject::disconnect(dataSet, &QObject::destroyed, this, nullptr);
        }
        FMap.clear();
    }

    void Handle(TMemTable &dataSet, THook hook);

private:
    // Restores an event only while it still holds this tracker's handler. Code that set its own
    // handler after Track keeps it.
    void PutBack(TDataSetNotifyEvent &event, const TDataSetNotifyEvent &saved)
    {
        const TTrackHandler *ours = event.target<TTrackHandler>();
        if (ours && ours->Owner == this)
            event = saved;
    }
};

TTracker *gTracker = nullptr;

void TTrackHandler::operator()(TMemTable &dataSet) const
{
    Owner->Handle(dataSet, Hook);
}

// Calling an empty std::function throws, hence the test.
void CallSaved(const TDataSetNotifyEvent &saved, TMemTable &dataSet)
{
    if (saved)
        saved(dataSet);
}

// Asked at each step, not just when hooking, so switching activity off takes effect at once, even
// in the middle of an edit.
bool TrackingAllowed()
{
    return ActEnabled() && IsMainThread();
}

// Null and empty both give an empty text, so a change between them is not seen as one. Binary
// fields give a fixed word, which keeps their content out of the log.
QString FieldValueText(const TField &field)
{
    try {
        if (field.IsNull())
            return QString();
        switch (field.DataType()) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
            return QStringLiteral("(data)");
        default:
            return ActCut(field.AsString(), kValueTextMax);
        }
    } catch (...) {
        // Tracking never fails the user's save: a value that cannot be read is noted as "?".
        LogSwallowed("uActivityTrack: a field's value");
        return QStringLiteral("?");
    }
}

// Leaves out calculated and similar fields and those matched by name, ignoring case. "ID" must
// match whole, so "CLIENT_ID" is tracked; "CREATED_DATE_TIME" is skipped by its ending.
bool IsUntrackedField(const TField &field)
{
    if (field.FieldKind() != fkData)
        return true;
    const QString name = field.FieldName();
    return name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0
        || name.endsWith(QLatin1String("DATE_TIME"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String("EXPIRESAT"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("SRC_"), Qt::CaseInsensitive);
}

QString KeyText(TMemTable &dataSet, const QString &keyField)
{
    if (keyField.isEmpty())
        return QString();
    const TField *field = dataSet.FindField(keyField);
    return field ? FieldValueText(*field) : QString();
}

// Entity "CLIENTS" with key "12" gives "CLIENTS: 12"; without a key, just the entity.
QString TargetOf(const TTrackInfo &info, const QString &key)
{
    return key.isEmpty() ? info.Entity : info.Entity + QStringLiteral(": ") + key;
}

void OnAfterEdit(TMemTable &dataSet, TTrackInfo &info)
{
    info.Kind = 0;
    info.PendingFields.clear();
    if (TrackingAllowed()) {
        try {
            QStringList old;
            for (int i = 0; i < dataSet.FieldCount(); ++i)
                old.append(FieldValueText(dataSet.Fields(i)));
            info.Old = old;
            // Set last: if reading the values throws, Kind stays 0 and the post is not compared
            // with a partial copy.
            info.Kind = 1;
        } catch (...) {
            LogSwallowed("uActivityTrack: the values before an edit");   // the edit goes on untracked
            info.Kind = 0;
        }
    }
}

// Works out the changes while old and new values are both at hand, but logs nothing, as the post
// may still fail. The pending data is rebuilt from scratch and Kind is left alone, so a post tried
// again after a failure is noted correctly and once.
void OnBeforePost(TMemTable &dataSet, TTrackInfo &info)
{
    info.PendingFields.clear();
    info.PendingList.clear();
    if (info.Kind == 0 || !TrackingAllowed())
        return;
    try {
        QString members;
        QStringList list;
        int counted = 0;
        int listed = 0;
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            const TField &field = dataSet.Fields(i);
            if (IsUntrackedField(field))
                continue;
            QString now = FieldValueText(field);
            QString old;
            // An edit lists the fields whose text differs; an insert lists those that are not
            // empty.
            if (info.Kind == 1) {
                old = i < info.Old.size() ? info.Old.at(i) : QString();
                if (old == now)
                    continue;
            } else if (now.isEmpty()) {
                continue;
            }
            const QString name = field.FieldName();
            // If only ACCESS_TOKEN changed and the name counts as sensitive, counted stays 0 and
            // nothing is logged. If a phone number changed too, counted is 1 and both are listed.
            const bool sensitive = IsSensitiveFieldName(name);
            // A refreshed sign-in is nobody's change: token fields are listed, but alone log nothing.
            if (!(sensitive && name.contains(QLatin1String("TOKEN"), Qt::CaseInsensitive)))
                ++counted;
            // Masked after the comparison, so a changed secret is still noticed. Empty stays
            // empty, which shows whether it was set, replaced or cleared.
            if (sensitive) {
                if (!old.isEmpty())
                    old = QStringLiteral("***");
                if (!now.isEmpty())
                    now = QStringLiteral("***");
            }
            if (listed >= kListedFieldsMax)
                continue;
            ++listed;
            // Settings are logged one event per field, so they are kept as separate items and not
            // as JSON.
            if (info.Settings) {
                list.append(name + QLatin1Char('\t') + old + QLatin1Char('\t') + now);
                continue;
            }
            if (!members.isEmpty())
                members += QLatin1Char(',');
            members += QStringLiteral("{\"f\":") + JsonQuote(name);
            if (info.Kind == 1)
                members += QStringLiteral(",\"old\":") + JsonQuote(old);
            members += QStringLiteral(",\"new\":") + JsonQuote(now) + QLatin1Char('}');
        }
        // Nothing is handed to OnAfterPost unless a change counted, which leaves both pending
        // values empty and the post unlogged.
        if (counted > 0) {
            info.PendingFields = members;
            info.PendingList = list;
            info.PendingKey = KeyText(dataSet, info.KeyField);
        }
    } catch (...) {
        LogSwallowed("uActivityTrack: the changed fields");   // the post goes on untracked
        info.PendingFields.clear();
        info.PendingList.clear();
    }
}

// Runs once the post has succeeded and logs what OnBeforePost noted: one event per field for
// settings, otherwise one event with all fields.
void OnAfterPost(TTrackInfo &info)
{
    const QString origin = ActCurrentScreen();
    if (info.Settings && !info.PendingList.isEmpty()) {
        for (const QString &item : std::as_const(info.PendingList)) {
            const QStringList parts = item.split(QLatin1Char('\t'));
            if (parts.size() != 3)
                continue;
            ActLog(QStringLiteral("SETTINGS"), QStringLiteral("changed"), parts.at(0),
                   ActDetails("name", parts.at(0), "old", parts.at(1), "new", parts.at(2), "scope", "firm",
                              "table", info.Entity),
                   QStringLiteral("ok"), -1);
        }
    } else if (!info.PendingFields.isEmpty()) {
        ActLog(QStringLiteral("CHANGE"), info.Kind == 2 ? QStringLiteral("add") : QStringLiteral("edit"),
               TargetOf(info, info.PendingKey),
               ActDetails("entity", info.Entity, "key", info.PendingKey, "fields",
                          ActRawJson(QLatin1Char('[') + info.PendingFields + QLatin1Char(']')), "origin", origin),
               QStringLiteral("ok"), -1);
    }
    // Cleared so that the next post needs a new edit or insert before anything is logged.
    info.Kind = 0;
    info.PendingFields.clear();
    info.PendingList.clear();
}

// Runs the tracking step and the saved handler for one event. Which goes first differs by event,
// and the order matters.
void TTracker::Handle(TMemTable &dataSet, THook hook)
{
    const auto found = FMap.find(&dataSet);
    if (found == FMap.end())
        return;
    TTrackInfo &info = *found->second;
    switch (hook) {
    case THook::AfterEdit:
        // The copy is made before the saved handler runs, so values that handler changes show up
        // as changes.
        OnAfterEdit(dataSet, info);
        CallSaved(info.AfterEdit, dataSet);
        return;
    case THook::AfterInsert:
        info.PendingFields.clear();
        info.Kind = TrackingAllowed() ? 2 : 0;
        CallSaved(info.AfterInsert, dataSet);
        return;
    case THook::BeforePost:
        // Running it first also means that values it fills in are part of the comparison.
        CallSaved(info.BeforePost, dataSet);   // a refusal stops the post before anything is noted
        OnBeforePost(dataSet, info);
        return;
    case THook::AfterPost: {
        // Logged first, because a saved handler that starts another edit on this dataset would
        // overwrite the noted changes.
        OnAfterPost(info);
        CallSaved(info.AfterPost, dataSet);
        return;
    }
    case THook::BeforeDelete:
        CallSaved(info.BeforeDelete, dataSet);
        // Drops a key left by an earlier delete that never reached AfterDelete.
        info.DelKey = kNoDelete;
        if (TrackingAllowed()) {
            try {
                // Read now, while the row still exists.
                info.DelKey = KeyText(dataSet, info.KeyField);
            } catch (...) {
                LogSwallowed("uActivityTrack: the key of a deleted row");   // the delete goes on untracked
                info.DelKey = kNoDelete;
            }
        }
        return;
    case THook::AfterDelete:
        if (info.DelKey != kNoDelete) {
            ActLog(QStringLiteral("CHANGE"), QStringLiteral("delete"), TargetOf(info, info.DelKey),
                   ActDetails("entity", info.Entity, "key", info.DelKey, "origin", ActCurrentScreen()),
                   QStringLiteral("ok"), -1);
        }
        info.DelKey = kNoDelete;
        CallSaved(info.AfterDelete, dataSet);
        return;
    }
}

} // namespace

// Creates the tracker on first use. A failure is swallowed, so the caller's dataset goes on
// working without tracking.
void ActTrackDataset(TMemTable *dataSet, const QString &entity, const QString &keyField, bool isSettings)
{
    if (!dataSet)
        return;
    try {
        if (!gTracker)
            gTracker = new TTracker();
        gTracker->Track(dataSet, entity, keyField, isSettings);
    } catch (...) {
        LogSwallowed("uActivityTrack: ActTrackDataset");
    }
}

void ActUntrackAll()
{
    if (!gTracker)
        return;
    // Must come before the delete: the installed handlers hold a plain pointer to the tracker.
    gTracker->Unhook();
    delete gTracker;
    gTracker = nullptr;
}

int ActTrackedCount()
{
    return gTracker ? static_cast<int>(gTracker->FMap.size()) : 0;
}
