#include "uLinesWork.h"

#include "platform/uErrors.h"

#include <utility>

TLinesWork::TLinesWork(TMemTable &lines) : FLines(lines), FRule(std::move(lines.BeforePost)), FHere(lines.GetBookmark())
{
    FLines.BeforePost = nullptr;
    FLines.DisableControls();
}

TLinesWork::~TLinesWork()
{
    try {
        if (FLines.State() == dsEdit || FLines.State() == dsInsert)
            FLines.Cancel();
        if (!FHere.IsNull() && FLines.BookmarkValid(FHere))
            FLines.GotoBookmark(FHere);
    } catch (...) {
        LogSwallowed("uWorkState: ~TLinesWork");
    }
    FLines.BeforePost = std::move(FRule);
    FLines.EnableControls();
}
