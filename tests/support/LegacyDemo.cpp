// tavrel-legacy-demo FOLDER: writes the older release's five database files of the upgrade fixture
// into FOLDER (made when missing), with the person running it as a user of workstation 1, for
// scripts/run --legacy-demo. An existing Tavrel.ABS is left
// alone, so a demo folder survives a restart as it was.
#include "LegacyFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace {

// The operating system's account of this process, upper-cased as the older release kept users.
QString AccountName()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name).toUpper() : QString();
}

// The person running the demo is a user of workstation 1, an administrator, in the older data too.
void AddThisUser(const QString &folder)
{
    const QString name = AccountName();
    if (name.isEmpty())
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open(QDir(folder).filePath(QStringLiteral("Users.ABS")).toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Workstation (UserName, Workstation, Admin) VALUES (?, '1', 1)", -1, &insert,
                           nullptr);
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
}

} // namespace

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
    AddThisUser(folder);
    const bool made = QFile::exists(QDir(folder).filePath(QStringLiteral("Transactions.ABS")));
    std::printf("%s\n", made ? "older database written" : "older database not written");
    return made ? 0 : 1;
}
