#pragma once

// The posting's hooks as the program wires them (WirePosting), and the Activity window's lines and
// showing routed to the window as the data module's hooks do in the program, for the tests that read
// what a send wrote to the Activity window.
#include "RecordingPostingView.h"

#include "app/uProgramWiring.h"
#include "data/uDataHooks.h"
#include "platform/uMemTable.h"
#include "posting/uPostingSession.h"
#include "posting/uSendLoop.h"
#include "processing/uDashboard.h"
#include "ui/uCommunication.h"

#include <memory>

inline void WirePostingForTests()
{
    WirePosting();
    DataHooks().AddActivityLine = [](const QString &line) { CommAddLine(line); };
    DataHooks().ShowActivityWindow = [] { CommShow(); };
}

// What a posting fixture posts through, made once its tables are set: the Activity window (empty)
// and posting's hooks as the program has them, then either the Processing Center (a journey's
// fixture: withWindow) or a session of its own that tells `view` what it shows.
inline void MakePostingHost(TDataModule1 *module, bool withWindow, TRecordingPostingView &view,
                            std::unique_ptr<TfDashboard> &window, std::unique_ptr<TPostingSession> &session)
{
    if (!fCommunication())
        CreateCommunicationWindow(false);
    WirePostingForTests();
    fCommunication()->MemoCommunication()->SetLines({});
    if (withWindow) {
        window = std::make_unique<TfDashboard>(module);
        // The task watch's thread sleeps on the program clock: under a test clock it would move
        // the clock under the posting's steps and waits. Posting needs no watch.
        window->StopTasksWatch();
    } else {
        session = std::make_unique<TPostingSession>(module, TPostingViews{.Progress = &view, .Cards = &view, .Window = &view});
        session->CreateKitObjects();
    }
}

// A send made inside its stop scope, as the Processing Center makes it; true when Esc stopped it
// (the silent abort), false when it went to its end.
template <typename Send>
bool StoppedByEsc(TPostingSession &session, Send &&send)
{
    const TSendStopScope stopScope(session);
    try {
        send();
    } catch (const EAbort &) {
        return true;
    }
    return false;
}
