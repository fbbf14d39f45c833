/*
 * Finds boxes whose stored name is in none of the client's QuickBooks lists, puts a tag on them
 * and writes a note with links under the page's fields. Add registers the boxes; Refresh then lets
 * CheckMark judge each mark and BuildNote turn a page's missing marks into text and links. A click
 * on a link goes through the Targets and Creates lists of the latest BuildNote, and either creates
 * the name or opens the box. Marks are known by their index in FMarks, so they must keep their
 * places once added.
 */
#include "uRuleNameMarks.h"

#include "ui/uFonts.h"

#include "platform/uMemTable.h"
#include "ui/uCardWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

QFont MarkFont(int pixel, bool bold)
{
    QFont font(UiFontFamily());
    font.setPixelSize(pixel);
    font.setBold(bold);
    return font;
}

} // namespace

bool TNameListCache::Has(TMemTable *list, const QString &name)
{
    // A list that cannot be read holds no names: the answer is false, not an error.
    if (!list || !list->Active() || !list->FindField(QStringLiteral("Account_Name")))
        return false;
    TList &cached = FLists[list];
    // A new entry has Count -1, which no row count equals, so an empty list is also read once. A
    // rename that keeps the row count is picked up after Clear.
    if (cached.Count != list->RecordCount()) {
        ++FReads;
        cached.Names.clear();
        TMemTable walk;
        walk.CloneCursor(*list);
        const TField &field = walk.FieldByName(QStringLiteral("Account_Name"));
        for (walk.First(); !walk.Eof(); walk.Next())
            cached.Names << field.AsString().trimmed().toCaseFolded();
        // std::unique drops just neighbouring duplicates, and binary_search needs this same order,
        // so the sort comes first. The searched name is trimmed and folded in the same way.
        std::sort(cached.Names.begin(), cached.Names.end());
        cached.Names.erase(std::unique(cached.Names.begin(), cached.Names.end()), cached.Names.end());
        // Set last, so a read that throws leaves the old count and the next look-up tries again.
        cached.Count = list->RecordCount();
    }
    return std::binary_search(cached.Names.cbegin(), cached.Names.cend(), name.trimmed().toCaseFolded());
}

QString ShortMarkName(const QString &name)
{
    // A name of 50 characters comes out 41 long: 38 and three dots.
    return name.size() > 40 ? name.left(38) + QStringLiteral("...") : name;
}

TMarkNoteText MarkNoteText(const QList<TMissingMark> &missing)
{
    TMarkNoteText note;
    if (missing.isEmpty())
        return note;
    // From three missing names on, the text still names the first two, while the links cover each
    // name that can be created.
    if (missing.size() == 1)
        note.Text = ShortMarkName(missing[0].Value) + QStringLiteral(" is not in this client's QuickBooks ") + missing[0].List
                    + QStringLiteral(".");
    else
        note.Text = ShortMarkName(missing[0].Value) + QStringLiteral(" and ") + ShortMarkName(missing[1].Value)
                    + QStringLiteral(" are not in this client's QuickBooks lists.");
    for (const TMissingMark &m : missing)
        if (m.CanCreate)
            note.Links << (missing.size() == 1 ? QStringLiteral("Create it in QuickBooks") : QStringLiteral("Create the ") + m.What);
    // The choose link comes last whenever something is missing. BuildNote tells it from the create
    // links by that place.
    note.Links << (missing.size() == 1 ? QStringLiteral("Choose another") : QStringLiteral("Choose from the lists"));
    return note;
}

QString MarkHint(const QString &value, bool missing, const QString &list)
{
    if (missing)
        return value + QStringLiteral(" is not in this client's QuickBooks ") + list + QStringLiteral(". Click to choose another.");
    return QStringLiteral("QuickBooks has it as written in the list. Click to choose.");
}

TRuleNameMarks::TRuleNameMarks(QObject *owner) : QObject(owner) {}

void TRuleNameMarks::Add(int page, QComboBox *combo, TMemTable *table, const QString &field, QCheckBox *none, TMemTable *list,
                         QList<TMemTable *> also, const QString &what, const QString &listWords,
                         std::function<void(const QString &name)> onCreate)
{
    TMark mark;
    mark.Page = page;
    mark.Combo = combo;
    mark.Table = table;
    mark.Field = field;
    mark.None = none;
    mark.List = list;
    mark.Also = std::move(also);
    mark.What = what;
    mark.ListWords = listWords;
    mark.OnCreate = std::move(onCreate);
    if (combo) {
        auto *tag = new QLabel(QStringLiteral(" not in QuickBooks "), combo);
        tag->setFont(MarkFont(11, true));
        tag->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_CAUTION "; background: " TAVREL_HEX_CAUTION_TAG_FILL "; padding: 1px 4px;"));
        tag->adjustSize();
        tag->hide();
        mark.Tag = tag;
        // The place this mark takes when it is appended below. The click keeps the index, because
        // a pointer into FMarks could go stale as the list grows.
        const int index = int(FMarks.size());
        OnWidgetClick(tag, [this, index] { OpenBox(index); });
        // The page's first box makes the note label and later boxes share it. The page is used as
        // an index, so it must be 0 to 2.
        if (!FNotes[page].Text) {
            auto *text = new QLabel(combo->parentWidget());
            text->setFont(MarkFont(12, false));
            text->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_CAUTION ";"));
            text->hide();
            FNotes[page].Text = text;
        }
    }
    FMarks << mark;
}

void TRuleNameMarks::CheckMark(TMark &mark)
{
    // Everything is reset first, so each early return below leaves the box without tag or hint.
    mark.Missing = false;
    mark.Value.clear();
    mark.Shown = false;
    if (mark.Tag)
        mark.Tag->hide();
    if (mark.Combo)
        mark.Combo->setToolTip(QString());
    if (!mark.Table || !mark.Table->Active() || mark.Table->IsEmpty())
        return;
    const TField *field = mark.Table->FindField(mark.Field);
    QString stored = field ? field->AsString().trimmed() : QString();
    // A ticked "none" box outranks the stored name, so no mark shows even while the field still
    // holds one.
    if (mark.None && mark.None->isChecked())
        stored.clear();
    // An empty list is taken as not loaded. Otherwise every filled box would be marked until the
    // names arrive.
    if (stored.isEmpty() || !mark.List || !mark.List->Active() || mark.List->IsEmpty())
        return;
    bool found = FCache.Has(mark.List, stored);
    if (found) {
        if (mark.Combo && mark.Combo->findText(stored, Qt::MatchFixedString) >= 0)
            return;   // the box lists it itself
    }
    // A name found in a further list is not missing, but the box does not offer it, so it gets the
    // hint without the tag.
    for (TMemTable *also : std::as_const(mark.Also))
        found = found || FCache.Has(also, stored);
    mark.Value = stored;
    mark.Missing = !found;
    mark.Shown = true;
    if (!mark.Combo)
        return;
    mark.Combo->setToolTip(MarkHint(stored, mark.Missing, mark.ListWords));
    if (mark.Tag && mark.Missing) {
        // Keeps the tag 24 pixels from the right edge, or 40 in a box under 64 wide. In a box of
        // 200, a tag of 90 starts at 200 - 24 - 90 = 86.
        const int right = mark.Combo->width() - (mark.Combo->width() < 64 ? 40 : 24);
        mark.Tag->move(right - mark.Tag->width(), (mark.Combo->height() - mark.Tag->height()) / 2);
        mark.Tag->show();
        mark.Tag->raise();
    }
}

void TRuleNameMarks::BuildNote(int page)
{
    TNote &note = FNotes[page];
    QList<TMissingMark> missing;
    QList<int> targets;
    for (int i = 0; i < FMarks.size(); ++i)
        if (FMarks[i].Page == page && FMarks[i].Missing) {
            missing << TMissingMark{FMarks[i].Value, FMarks[i].What, FMarks[i].ListWords, bool(FMarks[i].OnCreate)};
            targets << i;
        }
    const TMarkNoteText text = MarkNoteText(missing);
    note.Targets.clear();
    note.Creates.clear();
    // Link labels are hidden and reused by position, so a shorter note leaves none of the old ones
    // showing.
    for (const QPointer<QLabel> &link : std::as_const(note.Links))
        if (link)
            link->hide();
    if (!note.Text)
        return;
    if (missing.isEmpty()) {
        note.Text->hide();
        return;
    }
    note.Text->setText(text.Text);
    note.Text->adjustSize();
    const QComboBox *first = FMarks[targets[0]].Combo;
    note.Text->move(24, first ? first->geometry().bottom() + 7 : 0);
    note.Text->show();
    int left = note.Text->geometry().right() + 15;
    int created = 0;
    for (int i = 0; i < text.Links.size(); ++i) {
        const bool create = i < text.Links.size() - 1;
        // Skips marks that cannot be created, which keeps links and marks in step. If A cannot be
        // created and B can, the create link gets B, and the choose link gets A, the first missing
        // mark.
        if (create)
            while (created < missing.size() && !missing[created].CanCreate)
                ++created;
        const int target = create ? targets[created++] : targets[0];
        note.Targets << target;
        note.Creates << create;
        if (note.Links.size() <= i) {
            auto *link = new QLabel(note.Text->parentWidget());
            link->setFont(MarkFont(12, false));
            link->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_HEADER_TOP "; text-decoration: underline;"));
            link->setCursor(Qt::PointingHandCursor);
            // The click passes page and position, not a target, because the label may stand for
            // another mark after the next refresh.
            OnWidgetClick(link, [this, page, i] { ClickLink(page, i); });
            note.Links << link;
        }
        QLabel *link = note.Links[i];
        link->setText(text.Links[i]);
        link->adjustSize();
        link->move(left, note.Text->y());
        link->show();
        left = link->geometry().right() + 17;
    }
}

void TRuleNameMarks::Refresh(bool reread)
{
    // A call that arrives while a refresh is running is dropped.
    if (FBusy)
        return;
    FBusy = true;
    try {
        if (reread)
            FCache.Clear();
        for (TMark &mark : FMarks) {
            // A mark that throws counts as not missing, and the remaining marks are still checked.
            try {
                CheckMark(mark);
            } catch (const std::exception &e) {
                qInfo("name marks: a mark was not checked (%s)", e.what());
                mark.Missing = false;
                mark.Shown = false;
            }
        }
        for (int page = 0; page < 3; ++page)
            BuildNote(page);
    } catch (...) {
        FBusy = false;
        throw;
    }
    FBusy = false;
}

QString TRuleNameMarks::NoteText(int page) const
{
    const QLabel *text = FNotes[page].Text;
    // isHidden looks at the label's own state, so the text is also returned while the window is
    // not on screen.
    return text && !text->isHidden() ? text->text() : QString();
}

void TRuleNameMarks::ClickLink(int page, int link)
{
    const TNote &note = FNotes[page];
    if (link < 0 || link >= note.Targets.size())
        return;
    const int target = note.Targets[link];
    if (note.Creates[link] && FMarks[target].OnCreate) {
        FMarks[target].OnCreate(FMarks[target].Value);
        // The lists have changed, so they are read again whatever their row counts say.
        Refresh(true);
        return;
    }
    OpenBox(target);
}

void TRuleNameMarks::OpenBox(int index)
{
    // An index out of range yields an empty mark, whose null box ends the call here.
    QComboBox *combo = FMarks.value(index).Combo;
    if (!combo || !combo->isEnabled() || !combo->isVisible())
        return;
    combo->setFocus();
    combo->showPopup();
}
