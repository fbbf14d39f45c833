#pragma once

// Where a test writes a picture for a person to look at: TAVREL_ARTIFACT_DIR (the test main sets
// it to build/artifacts), else artifacts/ in the current folder; <folder>/<name>.png.

#include <QDir>
#include <QString>

inline QString ArtifactPng(const QString &folder, const QString &name)
{
    const QString root = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("artifacts")));
    return QDir(root).filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
