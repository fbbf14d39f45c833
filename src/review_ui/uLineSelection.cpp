/*
 * Works out which lines a click leaves selected. The anchor lasts between clicks: plain and Ctrl
 * clicks move it, a Shift range leaves it, so further Shift clicks reach from the same line.
 */
#include "uLineSelection.h"

bool TLineSelection::Click(const QString &key, const QStringList &visibleKeys, bool ctrl, bool shift, bool clearOnPlain)
{
    if (!ctrl && !shift) {
        if (clearOnPlain && !Sel.isEmpty())
            Clear();
        Anchor = key;
        return false;
    }
    if (key.isEmpty())
        return false;
    if (shift && !Anchor.isEmpty()) {
        const int a = int(visibleKeys.indexOf(Anchor));
        const int b = int(visibleKeys.indexOf(key));
        if (!ctrl)
            Sel.clear();
        // One end is not shown, so there is no range to walk and only the two ends go in.
        if (a < 0 || b < 0) {
            Sel.insert(Anchor);
            Sel.insert(key);
            return true;
        }
        // Anchor at 4 and click at 1 take rows 1 to 4.
        for (int i = qMin(a, b); i <= qMax(a, b); ++i)
            Sel.insert(visibleKeys.at(i));
        return true;
    }
    if (Sel.contains(key))
        Sel.remove(key);
    else
        Sel.insert(key);
    Anchor = key;
    return true;
}

void TLineSelection::Clear() { Sel.clear(); }

QString SelBarLabel(int count)
{
    return count == 1 ? QStringLiteral("1 line selected") : QStringLiteral("%1 lines selected").arg(count);
}

QString SelBarButton(int count)
{
    return count == 1 ? QStringLiteral("Set account for this line") : QStringLiteral("Set account for %1 lines").arg(count);
}
