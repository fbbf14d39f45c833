// tavrel-legacy-demo FOLDER: writes the older release's five database files of the upgrade fixture
// into FOLDER (made when missing), for scripts/run --legacy-demo. An existing Tavrel.ABS is left
// alone, so a demo folder survives a restart as it was.
#include "LegacyFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tavrel-legacy-demo FOLDER\n");
        return 2;
    }
    const QString folder = args.at(1);
    if (QFile::exists(QDir(folder).filePath(QStringLiteral("Tavrel.ABS"))))
        return 0;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "tavrel-legacy-demo: %s cannot be made\n", qPrintable(folder));
        return 1;
    }
    legacyfixture::MakeUpgradeFolder(folder);
    const bool made = QFile::exists(QDir(folder).filePath(QStringLiteral("Transactions.ABS")));
    std::printf("%s\n", made ? "older database written" : "older database not written");
    return made ? 0 : 1;
}
