/*
 * Keeps the files behind the statement page: it picks a private folder, copies the page's assets
 * there, turns a statement into a JavaScript data file and remembers settings in an ini file.
 * SPPageFolder comes first, since the asset, sweep and script path functions take a folder; the
 * path from SPDataScriptPath is then meant for SPWriteDataScript. The chosen folder is shared
 * state in FolderState and has no lock, whereas SPWriteDataScript touches none of it and can run
 * on a worker thread.
 */
#include "uSPFiles.h"

#include "uSPTexts.h"

#include "platform/uAtomicFile.h"
#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Q_INIT_RESOURCE declares a function, so it must be used outside any namespace and cannot move
// into the unnamed one below. The static makes the registration run once.
static void InitStatementPageResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(statement_page);
        return true;
    }();
    (void)done;
}

namespace {

constexpr QFileDevice::Permissions OwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Fallback owns the temporary directory that Folder then names, and destroying a QTemporaryDir
// deletes it from disk. The two must be set and cleared together.
struct TPageFolderState
{
    QString Folder;
    std::unique_ptr<QTemporaryDir> Fallback;
};

TPageFolderState &FolderState()
{
    static TPageFolderState state;
    return state;
}

// The folder exists, is ours and nobody else may enter it.
bool MakeOwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    struct stat st {};
    // mkpath also succeeds for a folder that was already there, so its kind and owner are checked.
    // lstat does not follow a symbolic link, so a link in this place fails S_ISDIR and is refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // 077 selects the group and other bits: mode 0755 leaves 055, so chmod sets 0700, while 0700
    // leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        return false;
    return true;
}

struct TAsset
{
    const char *Name;
    const char *Resource;
    // Skips the size test, which would miss a page edited without changing its length.
    bool Always;
};

const TAsset Assets[] = {
    {"statementpage.html", ":/tavrel/statement_page/statementpage.html", true},
    {"pdf.min.js", ":/tavrel/statement_page/pdf.min.js", false},
    {"pdf.worker.min.js", ":/tavrel/statement_page/pdf.worker.min.js", false},
    {"qwebchannel.js", ":/qtwebchannel/qwebchannel.js", false},
};

QString IniPath() { return StatementPageIniFile(); }

} // namespace

QString SPPageFolder()
{
    TPageFolderState &state = FolderState();
    if (!state.Folder.isEmpty())
        return state.Folder;
    const QString wanted = QDir(LocalAppDataDir()).filePath(QStringLiteral("Tavrel/statementpage"));
    if (MakeOwnerOnlyFolder(wanted)) {
        state.Folder = QDir::cleanPath(wanted);
        return state.Folder;
    }
    qWarning("statement page: %s cannot be made private; a temporary folder stands in", qPrintable(wanted));
    auto temp = std::make_unique<QTemporaryDir>(QDir::temp().filePath(
        QStringLiteral("TavrelSP_%1_XXXXXX").arg(QCoreApplication::applicationPid())));
    // Nothing is stored on this failure, so the next call tries both places again.
    if (!temp->isValid())
        return {};
    QFile::setPermissions(temp->path(), OwnerDir);
    state.Folder = QDir::cleanPath(temp->path());
    state.Fallback = std::move(temp);
    return state.Folder;
}

void SPResetPageFolderForTests()
{
    FolderState().Folder.clear();
    FolderState().Fallback.reset();
}

bool SPPrepareAssetFolder(const QString &folder, QString *error)
{
    // Must run before a resource is used: one that is not registered cannot be opened.
    InitStatementPageResources();
    const QDir dir(folder);
    for (const TAsset &asset : Assets) {
        QFile resource(QString::fromLatin1(asset.Resource));
        const QString target = dir.filePath(QString::fromLatin1(asset.Name));
        const QFileInfo existing(target);
        if (!asset.Always && existing.isFile() && existing.size() == resource.size())
            continue;
        if (!resource.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("the resource %1 is missing").arg(QString::fromLatin1(asset.Resource));
            return false;
        }
        TAtomicWriteOptions options;
        options.OwnerOnly = true;
        if (!AtomicWriteBytes(target, resource.readAll(), options, error))
            return false;
    }
    return true;
}

int SPSweepOldDataScripts(const QString &folder)
{
    // Scripts of earlier runs match as well, because the pattern takes any process id. The age
    // limit spares those another running copy has just written.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    int removed = 0;
    const QFileInfoList scripts =
        QDir(folder).entryInfoList({QStringLiteral("sp-*.js")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &script : scripts) {
        if (script.lastModified().toUTC() < hourAgo && QFile::remove(script.filePath()))
            ++removed;
    }
    return removed;
}

// The process id keeps two running copies apart. Within a run the counter must not repeat while
// the earlier file exists, since SPWriteDataScript refuses an existing name.
QString SPDataScriptPath(const QString &folder, int counter)
{
    return QDir(folder).filePath(
        QStringLiteral("sp-%1-%2.js").arg(QCoreApplication::applicationPid()).arg(counter));
}

bool SPWriteDataScript(const QString &statementFile, const QString &scriptPath, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile source(statementFile);
    const QFileInfo info(statementFile);
    if (!info.isFile())
        return fail(QStringLiteral("the statement file is not a regular file"));
    if (info.size() > kSPMaxFileBytes)
        return fail(QStringLiteral("the statement file is larger than 50 MiB"));
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the statement file cannot be read: ") + source.errorString());
    // One byte more than the limit is asked for, 52,428,801 in all, so a file that grew after the
    // size test is noticed here instead of being cut off.
    const QByteArray bytes = source.read(kSPMaxFileBytes + 1);
    if (bytes.size() > kSPMaxFileBytes)
        return fail(QStringLiteral("the statement file is larger than 50 MiB"));
    // A statement's script is written in its pieces: the encoded bytes are not copied once more.
    const QByteArrayList script = IsCsvStatementFile(statementFile) ? QByteArrayList{SPDataScriptCsv(SPDecodeCsvBytes(bytes))}
                                                                    : SPDataScriptPdfPieces(bytes);
    QFile out(scriptPath);
    // NewOnly fails when the name exists, and passing the permissions to open makes the file
    // owner-only from its creation.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerFile))
        return fail(QStringLiteral("the data script cannot be made: ") + out.errorString());
    bool written = true;
    for (const QByteArray &piece : script)
        written = written && out.write(piece) == piece.size();
    // flush brings out an error held back by buffering, such as a full disk. The reason is copied
    // before close and remove, which can reset it.
    if (!written || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        out.remove();
        return fail(QStringLiteral("the data script cannot be written: ") + why);
    }
    return true;
}

QString StatementPageIniFile()
{
    const QString folder = QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("StatementPage.ini"));
}

int SPIniWidth()
{
    try {
        const int width = TIniFile(IniPath()).ReadInteger(QStringLiteral("Page"), QStringLiteral("Width"), 600);
        // A stored zero or negative width falls back to the same 600 as a failed read.
        return width > 0 ? width : 600;
    } catch (const std::exception &e) {
        qWarning("statement page: settings not read: %s", e.what());
        return 600;
    }
}

void SPWriteIniWidth(int width)
{
    try {
        TIniFile(IniPath()).WriteInteger(QStringLiteral("Page"), QStringLiteral("Width"), width);
    } catch (const std::exception &e) {
        qWarning("statement page: width not saved: %s", e.what());
    }
}

QString SPRememberedFile(const QString &uid)
{
    if (uid.isEmpty())
        return {};
    try {
        return TIniFile(IniPath()).ReadString(QStringLiteral("Files"), uid);
    } catch (const std::exception &e) {
        qWarning("statement page: remembered file not read: %s", e.what());
        return {};
    }
}

void SPRememberFile(const QString &uid, const QString &file)
{
    if (uid.isEmpty())
        return;
    // The exception ends here in a log line, so a failed save does not keep the caller from using
    // the picked file.
    try {
        TIniFile(IniPath()).WriteString(QStringLiteral("Files"), uid, file);
    } catch (const std::exception &e) {
        qWarning("statement page: picked file not remembered: %s", e.what());
    }
}
