/*
 * Returns a table's cursor to a remembered row, and relies on that to undo cursor moves when a
 * scoped hold on the table ends.
 */
#include "uLinesWork.h"

#include "platform/uErrors.h"

#include <utility>

bool GoToLine(TMemTable &lines, const TBookmark &row, int place)
{
    const int was = lines.RecNo();
    if (place > 0 && place <= lines.RecordCount()) {
        lines.SetRecNo(place);
        if (lines.GetBookmark() == row)
            return true;
    }
    if (!lines.BookmarkValid(row)) {
        // The try at place may have moved the cursor already, so failure has to undo it.
        if (was > 0)
            lines.SetRecNo(was);
        return false;
    }
    lines.GotoBookmark(row);
    return true;
}

TLinesWork::TLinesWork(TMemTable &lines)
    : FLines(lines), FRule(std::move(lines.BeforePost)), FHere(lines.GetBookmark()), FPlace(lines.RecNo())
{
    // Moving the rule out need not leave it empty, so it is cleared explicitly.
    FLines.BeforePost = nullptr;
    FLines.DisableControls();
}

TLinesWork::~TLinesWork()
{
    // An exception must not leave the destructor, nor skip restoring the rule and the controls
    // below.
    try {
        if (FLines.State() == dsEdit || FLines.State() == dsInsert)
            FLines.Cancel();
        if (!FHere.IsNull() && FLines.GetBookmark() != FHere)
            GoToLine(FLines, FHere, FPlace);
    } catch (...) {
        LogSwallowed("uWorkState: ~TLinesWork");
    }
    FLines.BeforePost = std::move(FRule);
    FLines.EnableControls();
}
