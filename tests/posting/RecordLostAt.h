#pragma once

// The send's state file at path turns into a folder just before the failing-th line's record is
// appended, so that neither the append nor a whole write can reach it; the marks are counted.
// While it lives; the probe, the folder and the marks go with it.
#include "posting/uPostMarks.h"

#include <QDir>
#include <QFile>
#include <QString>

class TRecordLostAt
{
public:
    TRecordLostAt(const QString &path, int failing) : FPath(path)
    {
        SetPostMarkAppendProbeForTests([this, failing](const QString &) {
            if (++Marks == failing) {
                QFile::remove(FPath);
                QDir().mkpath(FPath);
            }
        });
    }
    ~TRecordLostAt()
    {
        SetPostMarkAppendProbeForTests({});
        CurrentPostMarks().Drop();
        QDir(FPath).removeRecursively();
    }
    TRecordLostAt(const TRecordLostAt &) = delete;
    TRecordLostAt &operator=(const TRecordLostAt &) = delete;

    int Marks = 0;

private:
    const QString FPath;
};
