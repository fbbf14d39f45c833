/*
 * Turns snapshots of a workstation's statements into what a four-stage panel shows: texts,
 * columns, buttons, a support report, wrapped lines and rectangles. A reload passes a snapshot to
 * ApplySnapshot, which updates the TAVListState; PlanActions and SupportDetails then read that
 * state, and PlaceActionButtons turns the plan into rectangles. Nothing here draws or asks the
 * service: text widths come in as callbacks, and the caller owns the state between calls. The
 * stage in the state must be the one the snapshot was asked for, since signature, selection and
 * buttons all depend on it.
 */
#include "uAdvancedView.h"

#include <QStringBuilder>

#include <algorithm>

namespace {

// Marks a fact as a section heading when it is the first character; SectionFact writes it and
// IsSectionFact looks for it.
const QChar kSection(0x01);
// Stands between the cells of one item in a signature, so that the cells "a", "bc" and "ab", "c"
// do not give the same text.
const QChar kUnitSep(0x1F);

struct TStageTexts
{
    const char *Title;
    const char *Subtitle;
    const char *EmptyHeading;
    const char *EmptyText;
};

// Indexed directly by TAVStage, so the rows must stay in the order of the enum. The texts are read
// as UTF-8.
const TStageTexts kStages[kAVStageCount] = {
    {"Waiting to upload", "on this computer", "Nothing is waiting to upload.",
     "Statements sent from this computer go up to the Tavrel service right away."},
    {"Being read", "by the Tavrel service", "Nothing is being read right now.",
     "A statement shows here from the moment the Tavrel service has its file until it is read."},
    {"Ready to review and send", "for this workstation", "Nothing is waiting to be reviewed or sent.",
     "Statements read by the Tavrel service wait here until this workstation sends them."},
    {"Open statement", "lines loaded in Tavrel", "No statement is open.",
     "Choose a statement on the Processing Center tab, or one under Ready to review and send, then Load "
     "its lines here."},
};

// Sel is -1 when nothing is selected. The upper bound matters as well, because callers index Items
// with Sel right after this check.
bool HasSelection(const TAVListState &state)
{
    return state.Sel >= 0 && state.Sel < state.Snap.Items.size();
}

// Where a long word may be cut: after the last separator in the last two thirds of the part that fits.
int CutPoint(const QString &part)
{
    static const QString separators = QStringLiteral(",-./\\_");
    // The first third is not searched, so a separator near the start does not leave a very short
    // line. For a part of 12 characters the search runs from index 11 down to 4; a dash at index 2
    // is passed over and the whole part is used.
    const int from = part.size() / 3;
    for (int i = part.size() - 1; i >= from; --i)
        if (separators.contains(part.at(i)))
            return i + 1;
    return part.size();
}

// The longest start of the word that fits (at least one character).
int FittingLength(const QString &word, int width, const std::function<int(const QString &)> &textWidth)
{
    // Binary search for the longest fitting start, which relies on the width not shrinking as the
    // text grows. One character is accepted without being measured, so WrapText moves forward even
    // when nothing fits. With 5 characters of which 3 fit: 3 is tried and fits, 4 is tried and
    // does not, and 3 is returned.
    int lo = 1, hi = word.size();
    while (lo < hi) {
        // Rounded up, because with lo and hi one apart a mid rounded down would equal lo and the
        // loop would never end.
        const int mid = (lo + hi + 1) / 2;
        if (textWidth(word.left(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

QString StageTitle(TAVStage stage)
{
    return QString::fromUtf8(kStages[stage].Title);
}

QString StageSubtitle(TAVStage stage, int count)
{
    if (stage == avOpen && count <= 0)
        return QStringLiteral("nothing open");
    return QString::fromUtf8(kStages[stage].Subtitle);
}

QStringList StageColumns(TAVStage stage)
{
    switch (stage) {
    case avUpload:
        return {QStringLiteral("Added"), QStringLiteral("Client"), QStringLiteral("Account"), QStringLiteral("File")};
    case avServer:
        return {QStringLiteral("Received"), QStringLiteral("Client"), QStringLiteral("Account"), QStringLiteral("Pages")};
    case avReady:
        return {QStringLiteral("Received"), QStringLiteral("Client"), QStringLiteral("Account"), QStringLiteral("Lines"),
                QStringLiteral("Check")};
    case avOpen:
        return {QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Description"), QStringLiteral("Account"),
                QStringLiteral("Send")};
    }
    return {};
}

QList<int> StageWidths(TAVStage stage)
{
    // Each list must have as many entries, in the same order, as StageColumns gives for the stage:
    // FitColumnWidths uses one index for both.
    switch (stage) {
    case avUpload:
        return {110, -3, -2, -4};
    case avServer:
        return {110, -3, -2, 56};
    case avReady:
        return {110, -3, -2, 56, 64};
    case avOpen:
        return {86, 90, -3, -2, 50};
    }
    return {};
}

QString EmptyHeading(TAVStage stage)
{
    return QString::fromUtf8(kStages[stage].EmptyHeading);
}

QString EmptyText(TAVStage stage)
{
    return QString::fromUtf8(kStages[stage].EmptyText);
}

bool RightAlignedColumn(const QString &title)
{
    // Columns are recognised by their title, so a title changed in StageColumns must be changed
    // here too.
    return title == QLatin1String("Lines") || title == QLatin1String("Pages") || title == QLatin1String("Amount");
}

bool MarkColumn(const QString &title)
{
    return title == QLatin1String("Check") || title == QLatin1String("Send");
}

bool SplitFact(const QString &fact, QString &label, QString &value)
{
    // Headings are turned away before the search for a tab, so a heading that contains one is
    // still no label and value. On false, label and value are left as they were.
    if (IsSectionFact(fact))
        return false;
    const int tab = fact.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return false;
    // The first tab divides; later ones stay in the value, so "A\tB\tC" gives "A" and "B\tC".
    label = fact.left(tab);
    value = fact.mid(tab + 1);
    return true;
}

QString FactOf(const QString &label, const QString &value)
{
    return label % QLatin1Char('\t') % value;   // one allocation: facts are made for every item of a list
}

QString SectionFact(const QString &heading)
{
    return kSection + heading;
}

bool IsSectionFact(const QString &fact)
{
    return fact.startsWith(kSection);
}

// --- reload --------------------------------------------------------------------------------------

QString ItemsSignature(TAVStage stage, const QList<TAVItem> &items)
{
    // Key and Cells alone describe an item here; other fields do not make the signature differ.
    // One item with key 7 and two cells in the ready stage gives "2|1|7:" and then the cells with
    // the separator between them.
    QString sig = QString::number(int(stage)) + QLatin1Char('|') + QString::number(items.size());
    sig.reserve(sig.size() + items.size() * 80);
    for (const TAVItem &item : items) {
        sig += QLatin1Char('|');
        sig += QString::number(item.Key);
        sig += QLatin1Char(':');
        for (int c = 0; c < item.Cells.size(); ++c) {
            if (c > 0)
                sig += kUnitSep;
            sig += item.Cells.at(c);
        }
    }
    return sig;
}

bool ApplySnapshot(TAVListState &state, const TAVSnapshot &snap)
{
    // The listed items, their signature, the selection and the pending removals all stay, so the
    // list needs no rebuild. The counts still move on, and the cleared Valid makes PlanActions
    // leave just the copy actions enabled.
    if (!snap.Valid) {
        state.Snap.Counts = snap.Counts;
        if (!snap.Diag.isEmpty())
            state.Snap.Diag = snap.Diag;
        state.Snap.Valid = false;
        return false;
    }
    // The selected key must be read before the new snapshot replaces the old items, as the index
    // alone means nothing in the new list.
    const bool hadSelection = HasSelection(state);
    const qint64 selectedKey = hadSelection ? state.Snap.Items.at(state.Sel).Key : 0;
    const QString sig = snap.Sig.isEmpty() ? ItemsSignature(state.Stage, snap.Items) : snap.Sig;
    state.Snap = snap;
    state.Loaded = true;
    // A pending key that is no longer listed has done its work and is dropped; one still listed
    // stays, which keeps its remove button disabled.
    if (!state.Pending.isEmpty()) {
        QSet<qint64> present;
        for (const TAVItem &item : snap.Items)
            present.insert(item.Key);
        for (auto it = state.Pending.begin(); it != state.Pending.end();)
            it = present.contains(*it) ? std::next(it) : state.Pending.erase(it);
    }

    // An equal signature keeps the selected index as it is. The bound holds Sel inside the list,
    // and gives -1 for an empty one.
    if (sig == state.Sig) {
        state.Sel = std::min(state.Sel, int(snap.Items.size()) - 1);
        return false;
    }
    state.Sig = sig;
    // In a changed list the selection follows the key, not the position: with key 7 selected and
    // the new keys 2, 4, 7, Sel becomes 2. If key 7 is gone, the first row is selected.
    state.Sel = snap.Items.isEmpty() ? -1 : 0;
    if (hadSelection)
        for (int i = 0; i < snap.Items.size(); ++i)
            if (snap.Items.at(i).Key == selectedKey) {
                state.Sel = i;
                break;
            }
    return true;
}

TAVStage StageToShow(const TAVSnapshot &snap)
{
    for (TAVStage stage : {avReady, avServer, avUpload, avOpen})
        if (snap.Counts.at(stage) > 0)
            return stage;
    return avReady;
}

// --- action buttons ------------------------------------------------------------------------------

QString AdminNoteText()
{
    return QStringLiteral("Only an administrator of the firm can remove a statement from here.");
}

bool CopyOnlyAction(TAVAction action)
{
    return action == aaCopyUID || action == aaCopyLines;
}

TAVActionPlan PlanActions(const TAVListState &state)
{
    struct TRow
    {
        const char *Caption;
        TAVAction Action;
        TAVLook Look;
        bool AdminOnly;
    };
    QList<TRow> rows;
    switch (state.Stage) {
    case avUpload:
        rows = {{"Show the file", aaOpenFolder, alPrimary, false},
                {"Remove from the upload queue", aaRemoveUpload, alDanger, true}};
        break;
    case avServer:
        rows = {{"Copy the Unique ID", aaCopyUID, alPlain, false},
                {"Ask the service to remove it", aaRemoveServer, alDanger, true}};
        break;
    case avReady:
        rows = {{"Load its lines here", aaLoad, alPrimary, false},
                {"Copy the Unique ID", aaCopyUID, alPlain, false},
                {"Ask the service to remove it", aaRemoveServer, alDanger, true}};
        break;
    case avOpen:
        rows = {{"Copy all lines", aaCopyLines, alPlain, false}};
        break;
    }
    // The open stage's action copies all lines, so it needs loaded lines and not a selected one;
    // the other stages act on the selected item.
    const bool selected = state.Stage == avOpen ? state.Snap.Counts.at(avOpen) > 0 && !state.Snap.Items.isEmpty()
                                                : HasSelection(state);
    const bool pending = HasSelection(state) && state.Pending.contains(state.Snap.Items.at(state.Sel).Key);
    TAVActionPlan plan;
    for (const TRow &row : rows) {
        TAVButton button;
        button.Caption = QString::fromUtf8(row.Caption);
        button.Action = row.Action;
        button.Look = row.Look;
        button.Visible = !row.AdminOnly || state.Snap.Admin;
        button.Enabled = selected && (state.Snap.Valid || CopyOnlyAction(row.Action));
        // A removal already asked for is not asked for again while the item is still listed.
        if (row.Action == aaRemoveServer && pending)
            button.Enabled = false;
        if (!button.Visible)
            plan.AdminNote = true;
        // Hidden buttons are added too, so that an index into the plan also fits the list
        // PlaceActionButtons returns.
        plan.Buttons << button;
    }
    return plan;
}

int FirstPrimaryButton(const TAVActionPlan &plan)
{
    // Enabled is not looked at, so the caller has to check it before running the action. Stages
    // without a primary button, such as the open one, give -1.
    for (int i = 0; i < plan.Buttons.size(); ++i)
        if (plan.Buttons.at(i).Visible && plan.Buttons.at(i).Look == alPrimary)
            return i;
    return -1;
}

// --- support details -----------------------------------------------------------------------------

QString SupportDetails(const QDateTime &now, const TAVListState &state)
{
    const TAVSnapshot &snap = state.Snap;
    QStringList lines;
    lines << QStringLiteral("Tavrel support details (%1)").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    lines << snap.Diag << QString();
    lines << QStringLiteral("Waiting to upload %1, being read %2, ready to review and send %3, open statement lines %4")
                 .arg(snap.Counts[avUpload])
                 .arg(snap.Counts[avServer])
                 .arg(snap.Counts[avReady])
                 .arg(snap.Counts[avOpen]);
    lines << QStringLiteral("Looking at: ") + StageTitle(state.Stage);
    QString label, value;
    // The facts about the open statement are listed for the open stage alone. SplitFact leaves out
    // section headings, which have no value to print.
    if (state.Stage == avOpen)
        for (const QString &fact : snap.OpenFacts)
            if (SplitFact(fact, label, value))
                lines << label + QStringLiteral(": ") + value;
    if (HasSelection(state)) {
        const TAVItem &item = snap.Items.at(state.Sel);
        lines << QString();
        if (!item.Title.isEmpty())
            lines << item.Title;
        if (!item.Sub.isEmpty())
            lines << item.Sub;
        if (!item.Cells.isEmpty())
            lines << item.Cells.join(QStringLiteral(" | "));
        for (const QString &fact : item.Facts)
            if (SplitFact(fact, label, value))
                lines << label + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LinesForClipboard(const QStringList &columns, const QList<TAVItem> &items)
{
    QStringList rows;
    rows.reserve(items.size() + 1);
    rows << columns.join(QLatin1Char('\t'));
    for (const TAVItem &item : items)
        rows << item.Cells.join(QLatin1Char('\t'));
    return rows.join(QLatin1Char('\n'));
}

// --- column widths -------------------------------------------------------------------------------

namespace {

// The room of the shared columns divided by their weights (at least 40 each, the last one open
// column taking what is left), after the columns in settled took their widths.
void DivideRoom(QList<int> &widths, const QList<int> &weight, const QList<bool> &settled, int room)
{
    // The last open column is found first because it takes the remainder, so rounding loses no
    // pixels. Room 300 with weights 3, 2, 4 gives 100, 66 and 134. With no open column the second
    // loop skips every entry and never divides by the zero sum.
    int weights = 0, last = -1;
    for (int c = 0; c < weight.size(); ++c)
        if (weight[c] > 0 && !settled[c]) {
            weights += weight[c];
            last = c;
        }
    int used = 0;
    for (int c = 0; c < weight.size(); ++c) {
        if (weight[c] == 0 || settled[c])
            continue;
        // The minimum of 40 goes before the room: in a very narrow list the widths can add up to
        // more than it.
        widths[c] = c == last ? std::max(40, room - used) : std::max(40, room * weight[c] / weights);
        used += widths[c];
    }
}

} // namespace

QList<int> FitColumnWidths(TAVStage stage, const QList<TAVItem> &items, int clientWidth,
                           const std::function<int(const QString &)> &headerWidth,
                           const std::function<int(const QString &)> &cellWidth)
{
    const QStringList titles = StageColumns(stage);
    const QList<int> base = StageWidths(stage);
    const int fitCount = std::min<int>(items.size(), kAVFitItems);
    // The width a column needs to show its title and the measured cells uncut, padding included.
    // Items with fewer cells than columns are allowed.
    const auto contentWidth = [&](int c) {
        int w = headerWidth(titles.at(c)) + 20;
        for (int i = 0; i < fitCount; ++i) {
            const QStringList &cells = items.at(i).Cells;
            if (c < cells.size() && !cells.at(c).isEmpty())
                w = std::max(w, cellWidth(cells.at(c)) + 18);
        }
        return w;
    };
    QList<int> widths = base;
    QList<int> need(base.size(), 0);
    int room = clientWidth, needTotal = 0;
    for (int c = 0; c < base.size(); ++c) {
        const int w = contentWidth(c);
        if (base[c] < 0) {
            need[c] = w;
            needTotal += w;
            continue;
        }
        // The upper bound is never below the table width, as std::clamp needs its bounds in order.
        // For a table width of 110, a content of 80 gives 110 and one of 240 gives 190.
        widths[c] = std::clamp(w, base[c], std::max(base[c], 190));
        room -= widths[c];
    }
    // The shares divide the rest in their proportions. A shared column whose part would cut its
    // texts (an account "Checking 0042" beside long client names) takes the width they need, and the
    // others share what is left; when the texts need more than there is, each column gets the part
    // of the room its texts ask for.
    QList<int> weight(base.size(), 0);
    QList<bool> settled(base.size(), false);
    // When the texts need more than the room, the needs themselves become the weights: needs of
    // 200, 100 and 300 in a room of 300 give 100, 50 and 150. Fixed columns keep weight 0, which
    // leaves them out of the sharing.
    for (int c = 0; c < base.size(); ++c)
        if (base[c] < 0)
            weight[c] = needTotal > room ? need[c] : -base[c];
    // Settling one column shrinks the room for the others, so the check repeats until a pass
    // settles none; each further pass needs a newly settled column, so it ends. Room 400, weights
    // 3, 2, 4 and needs 100, 120, 100: the second column's share of 88 is too small, so it takes
    // 120. The remaining 280 gives shares of 120 and 160, both enough, and DivideRoom hands those
    // out.
    for (bool again = needTotal <= room; again;) {
        again = false;
        int weights = 0;
        for (int c = 0; c < base.size(); ++c)
            if (weight[c] > 0 && !settled[c])
                weights += weight[c];
        for (int c = 0; c < base.size(); ++c) {
            if (weight[c] == 0 || settled[c] || room * weight[c] / weights >= need[c])
                continue;
            settled[c] = true;
            widths[c] = need[c];
            room -= need[c];
            again = true;
        }
    }
    DivideRoom(widths, weight, settled, room);
    return widths;
}

// --- wrapping ------------------------------------------------------------------------------------

QStringList WrapText(const QString &text, int width, int maxLines, const std::function<int(const QString &)> &textWidth)
{
    width = std::max(width, 20);
    QStringList lines;
    bool cut = false;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The size is read anew each time round, because the rest of a cut word is inserted into
        // the list.
        for (int i = 0; i < words.size(); ++i) {
            const QString word = words.at(i);
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (textWidth(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) {
                lines << line;
                line.clear();
                --i;   // the word starts the next line
                continue;
            }
            // A word wider than the line alone: cut it where it fits best, the rest goes on.
            const QString part = word.left(FittingLength(word, width, textWidth));
            // If "invoices/2" is what fits of "invoices/2024", the cut falls after the slash, and
            // "2024" goes on as the next word.
            const int at = CutPoint(part);
            lines << word.left(at);
            words.insert(i + 1, word.mid(at));
        }
        // An empty paragraph gives an empty line, so blank lines in the text are kept.
        if (!line.isEmpty() || paragraph.trimmed().isEmpty())
            lines << line;
        // One line too many is what proves that text is left over; a text of exactly maxLines
        // lines is not marked as cut. Leaving here also spares wrapping the paragraphs that would
        // not be shown.
        if (maxLines > 0 && lines.size() > maxLines) {
            cut = true;
            break;
        }
    }
    if (maxLines > 0 && lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        cut = true;
    }
    if (cut && !lines.isEmpty()) {
        QString last = lines.last();
        const QString ellipsis = QStringLiteral("\u2026");
        // The last line gives up characters until the ellipsis fits beside it, down to the
        // ellipsis alone if need be.
        while (!last.isEmpty() && textWidth(last + ellipsis) > width)
            last.chop(1);
        lines.last() = last.trimmed() + ellipsis;
    }
    return lines;
}

// --- layout --------------------------------------------------------------------------------------

TAVLayout LayoutFor(const QSize &client)
{
    TAVLayout l;
    const int w = client.width(), h = client.height();
    if (w < 200 || h < 200)
        return l;
    l.Valid = true;
    l.Copy = QRect(w - 16 - 200, 14, 200, 32);
    l.Refresh = QRect(l.Copy.left() - 10 - 100, 14, 100, 32);
    // 110 is the two margins of 16 and the three gaps of 26 between the tiles. A width of 1000
    // gives tiles 222 wide, starting at 16, 264, 512 and 760.
    const int tileW = (w - 110) / 4;
    for (int i = 0; i < kAVStageCount; ++i)
        l.Tiles[i] = QRect(16 + i * (tileW + 26), 64, tileW, 72);
    // The content ends 12 above the footer, which takes the lowest 38 pixels.
    const int bottom = h - 50;
    l.Card = QRect(w - 16 - 336, 150, 336, std::max(0, bottom - 150));
    const int left = 16, right = l.Card.left() - 16;
    // The card keeps its full width, so the bar and the list give way: below a client width of 384
    // nothing is left for them and their width stays at 0.
    l.Bar = QRect(left, bottom - 34, std::max(0, right - left), 34);
    l.ListArea = QRect(left, 150, l.Bar.width(), std::max(0, l.Bar.top() - 8 - 150));
    l.Grid = l.ListArea.adjusted(6, 6, -6, -6);
    l.Footer = QRect(0, h - 38, w, 38);
    l.Folder = QRect(w - 16 - 140, l.Footer.top() + 5, 140, 28);
    return l;
}

QList<QRect> PlaceActionButtons(const QRect &bar, const TAVActionPlan &plan,
                                const std::function<int(const QString &)> &captionWidth)
{
    QList<QRect> rects;
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
    int fromLeft = bar.left(), fromRight = bar.right() + 1;
    for (const TAVButton &button : plan.Buttons) {
        const int w = captionWidth(button.Caption) + 44;
        if (!button.Visible) {
            // An empty rectangle holds the hidden button's place, so the rectangles and
            // plan.Buttons share their indexes; it takes no room in the bar.
            rects << QRect();
            continue;
        }
        if (button.Look == alDanger) {
            // The width comes off before the rectangle is placed and the gap after it: with the
            // edge at 616 and a button 200 wide, it starts at 416 and the next danger button ends
            // at 406.
            fromRight -= w;
            rects << QRect(fromRight, bar.top(), w, bar.height());
            fromRight -= 10;
            continue;
        }
        rects << QRect(fromLeft, bar.top(), w, bar.height());
        fromLeft += w + 10;
    }
    return rects;
}
