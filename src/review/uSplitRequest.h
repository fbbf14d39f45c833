#pragma once

// The one service call of the split at send: POST /v1/tasks/split with the plan's body, on a worker
// under the program's one wait loop, with an HTTP client of its own (8 s to connect, 30 s for the
// answer, no retry). Only status 200 counts as done; its body is kept for the trace. GUI thread.

#include <QByteArray>
#include <QString>

struct TSplitAnswer
{
    bool Ok = false;
    int Status = 0;          // 0: no answer (unreachable, timed out)
    QString Text;            // the answer's body, or why there was none
};

// False with nothing sent when the service's address or the firm key is not known.
TSplitAnswer PostSplitRequest(const QByteArray &body);

// Tests wait less than a user: other time-outs for the call (0, 0 puts the program's back).
void SetSplitTimeoutsForTests(int connectMs, int responseMs);
