#pragma once

// The review's multi-line selection: Ctrl+click and Shift+click select lines in the order they are
// shown, without changing their ticks. Pure: the keys in and the selection out. GUI thread.

#include <QSet>
#include <QString>
#include <QStringList>

struct TLineSelection
{
    QSet<QString> Sel;
    QString Anchor;

    // A click on the line with key (the current line) among the lines shown, in their order. True
    // when the click changed the selection (Ctrl or Shift); a plain click clears it when
    // clearOnPlain, moves the anchor and answers false (an ordinary click).
    bool Click(const QString &key, const QStringList &visibleKeys, bool ctrl, bool shift, bool clearOnPlain);
    void Clear();
    int Count() const { return int(Sel.size()); }
};

// The selection bar's texts: label and button.
QString SelBarLabel(int count);
QString SelBarButton(int count);
