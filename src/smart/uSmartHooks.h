#pragma once

// What the Revaz Odizuzidud window and the industry screens reach of screens built apart from them.
// Each hook is set by the program wiring; all are called on the GUI thread.

#include <QJsonObject>
#include <QString>

#include <functional>

class TfSmart;

struct TSmartHooks
{
    // The suggestion board: reads a ready session's items into the window (with the decisions saved
    // so far when resumed) and shows its board page. Unset: the window shows that the suggestions
    // are ready and that the board cannot open in this program yet.
    std::function<void(TfSmart &window, const QJsonObject &session, bool resumed)> ShowSmartBoard;
    // Uploads the board's decisions that are not saved yet: from the save timer (final false: a
    // failure stays silent and the next save sends them again), or when the window closes, on
    // "Continue in the background" and "Finish later" (final true: a failure is logged and told).
    // Unset: there are none.
    std::function<void(TfSmart &window, bool final)> UploadSmartDecisions;
};

TSmartHooks &SmartHooks();
