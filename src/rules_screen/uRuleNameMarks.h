#pragma once

// The not-in-QuickBooks marks of the rules window: each account and party box whose stored name
// no list of the client has gets the tag " not in QuickBooks " with a hint, and under the fields
// of its page a short note with links to create the name in QuickBooks or to choose another.
//
// The list look-ups use one sorted name list per list dataset, read again only when its row count
// changes or on a refresh with reread. The texts are plain functions. GUI thread.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QComboBox;
class QCheckBox;
class QLabel;
class TMemTable;

// A list dataset's names, sorted and without duplicates (letter case ignored), kept while the
// dataset's row count stays.
class TNameListCache
{
public:
    // Whether the dataset's Account_Name values hold the name (trimmed, letter case ignored).
    bool Has(TMemTable *list, const QString &name);
    void Clear() { FLists.clear(); }
    // How many times a list was read (for tests).
    int Reads() const { return FReads; }

private:
    struct TList
    {
        QStringList Names;   // case-folded, sorted
        int Count = -1;
    };
    QHash<TMemTable *, TList> FLists;
    int FReads = 0;
};

// The short form of a name in a note: over 40 characters, its first 38 and "...".
QString ShortMarkName(const QString &name);
struct TMarkNoteText
{
    QString Text;
    QStringList Links;   // create links, then the choose link
};
struct TMissingMark
{
    QString Value;
    QString What;   // "vendor", "customer", "account"
    QString List;   // "vendor list", "chart of accounts"
    bool CanCreate = false;
};
// The page's note for its missing marks in order; empty text for none.
TMarkNoteText MarkNoteText(const QList<TMissingMark> &missing);
// The cover's hint.
QString MarkHint(const QString &value, bool missing, const QString &list);

class TRuleNameMarks : public QObject
{
    Q_OBJECT
public:
    explicit TRuleNameMarks(QObject *owner = nullptr);

    // A mark over a name box of a page: its data field's dataset, the box, the page's "none" box
    // (or none), its own list and further lists, the kind word, the lists' words and the create
    // action (or none).
    void Add(int page, QComboBox *combo, TMemTable *table, const QString &field, QCheckBox *none, TMemTable *list,
             QList<TMemTable *> also, const QString &what, const QString &listWords,
             std::function<void(const QString &name)> onCreate);
    // Re-checks every mark and rebuilds the notes; reread drops the cached lists first.
    void Refresh(bool reread);

    // For tests.
    bool Missing(int index) const { return FMarks.value(index).Missing; }
    QString NoteText(int page) const;   // for tests
    void ClickLink(int page, int link);
    const TNameListCache &Cache() const { return FCache; }

private:
    struct TMark
    {
        int Page = 0;
        QPointer<QComboBox> Combo;
        TMemTable *Table = nullptr;
        QString Field;
        QPointer<QCheckBox> None;
        TMemTable *List = nullptr;
        QList<TMemTable *> Also;
        QString What;
        QString ListWords;
        std::function<void(const QString &)> OnCreate;
        QPointer<QLabel> Tag;
        bool Missing = false;
        bool Shown = false;
        QString Value;
    };
    struct TNote
    {
        QPointer<QLabel> Text;
        QList<QPointer<QLabel>> Links;
        QList<int> Targets;
        QList<bool> Creates;
    };
    void CheckMark(TMark &mark);
    void BuildNote(int page);
    void OpenBox(int index);

    QList<TMark> FMarks;
    TNote FNotes[3];
    TNameListCache FCache;
    bool FBusy = false;
};
