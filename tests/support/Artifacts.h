#pragma once

// Where a test writes a picture for a person to look at: TAVREL_ARTIFACT_DIR (the test main sets
// it to build/artifacts), else artifacts/ in the current folder; <folder>/<name>.png. The folder is
// made here, so a picture never depends on another test having written to it first.

#include <QDir>
#include <QRegularExpression>
#include <QString>

inline QString ArtifactPng(const QString &folder, const QString &name)
{
    const QString root = qEnvironmentVariable("TAVREL_ARTIFACT_DIR", QDir::current().filePath(QStringLiteral("artifacts")));
    const QString dir = QDir(root).filePath(folder);
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// The picture name of a card: prefix + its title in lower case, every run of other characters
// than letters and digits one "_".
inline QString CardPictureName(const QString &prefix, const QString &title)
{
    QString name = title.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return prefix + name;
}
