/*
 * Moves a user from an older installation to this one: it finds the older data folder, carries the
 * access key over, points .desktop shortcuts at the running program and puts a forwarder where the
 * older program stood. The Legacy/Folder entry in the data folder's tavrel.ini ties these jobs
 * together, since both the key functions and the switch-over start from it. An adopted key goes
 * through SaveAccessKey into the data folder's settings and the bridge client, and is then
 * mirrored back to the older installation. The switch-over repoints shortcuts first, then deals
 * with the older program file, and last records its counts. One mutex guards the activity sink and
 * another the test overrides, and neither is held while the sink runs.
 */
#include "uSwitchOver.h"

#include "bridge/uBridgeClient.h"

#include "platform/uErrors.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"

#include "platform/uAtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

const QString kBridge = QStringLiteral("Bridge");
const QString kApiKey = QStringLiteral("ApiKey");
const QString kBaseURL = QStringLiteral("BaseURL");

std::mutex g_sinkLock;
std::function<void(const QString &)> g_activitySink;

QString WithSlash(const QString &folder)
{
    return WithTrailingSlash(QDir::fromNativeSeparators(folder.trimmed()));
}

QString IniOf(const QString &folder)
{
    return WithSlash(folder) + QStringLiteral("tavrel.ini");
}

// Whether two paths name the same file (compared ignoring case, as the Windows release did).
bool SameFile(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a file that does not exist, so a missing file is compared by
    // its cleaned absolute path: "/a/./b" and "/a/b" still match.
    auto normal = [](const QString &p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return normal(a).compare(normal(b), Qt::CaseInsensitive) == 0;
}

// A settings file whose key we may trust: owned by this user or root, and writable by nobody else.
bool IsTrustedKeyFile(const QString &path)
{
    // QFileInfo follows a link, so the kind, owner and permissions tested are those of the file it
    // leads to. With this user as owner, mode 0644 passes and 0664 fails on the group's write bit.
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const uint owner = info.ownerId();
    if (owner != uint(geteuid()) && owner != 0)
        return false;
    return !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

void AddActivityLine(const QString &line)
{
    // The sink is copied under the lock and called after its release, so a sink that itself calls
    // SetSwitchOverActivityLine does not block on the mutex. What it throws ends here, because the
    // work the line reports is already done.
    std::function<void(const QString &)> sink;
    {
        std::lock_guard<std::mutex> guard(g_sinkLock);
        sink = g_activitySink;
    }
    try {
        if (sink)
            sink(line);
    } catch (...) {
        LogSwallowed("uSwitchOver: AddActivityLine");
    }
}

// True only when a key was found and handed to SaveAccessKey. Errors are not caught here;
// AdoptLegacyAccessKey catches them.
bool AdoptKeyFromFolder(const QString &dataFolder, const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QString legacyIni = IniOf(folder);
    const QString dataIni = IniOf(dataFolder);
    // The SameFile test matters when the older folder is the data folder itself: its own settings
    // are then not adopted as an older installation's.
    if (!QFileInfo::exists(legacyIni) || SameFile(legacyIni, dataIni) || !IsTrustedKeyFile(legacyIni))
        return false;
    const TIniFile legacy(legacyIni);
    const QString key = legacy.ReadString(kBridge, kApiKey).trimmed();
    const QString baseUrl = legacy.ReadString(kBridge, kBaseURL).trimmed();
    if (key.isEmpty())
        return false;
    // The address goes in before the key, because SaveAccessKey fills an empty BaseURL with the
    // one in use; the other way round the older installation's address would find the entry taken.
    // An address already in the data folder wins. The block ends the life of "data" before
    // SaveAccessKey opens the same file.
    if (!baseUrl.isEmpty() && HttpUrlRefusal(baseUrl).isEmpty()) {
        TIniFile data(dataIni, TIniFileMode::Secret);
        if (data.ReadString(kBridge, kBaseURL).trimmed().isEmpty()) {
            SetBridgeBaseURL(baseUrl);
            data.WriteString(kBridge, kBaseURL, baseUrl);
        }
    }
    SaveAccessKey(dataFolder, key);
    AddActivityLine(QStringLiteral("Linked this computer to your firm's Tavrel account."));
    return true;
}

} // namespace

// Empty stands for no entry, a blank entry and a failed read alike; callers take each as no older
// folder on record.
QString ReadLegacyFolder(const QString &dataFolder)
{
    try {
        const TIniFile ini(IniOf(dataFolder));
        return ini.ReadString(QStringLiteral("Legacy"), QStringLiteral("Folder")).trimmed();
    } catch (...) {
        LogSwallowed("uSwitchOver: ReadLegacyFolder");   // an unreadable file names no older folder
        return {};
    }
}

// A blank folder leaves an earlier entry in place instead of erasing it. Unlike ReadLegacyFolder
// this has no catch, so an exception from the settings file reaches the caller.
void SaveLegacyFolder(const QString &dataFolder, const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return;
    TIniFile ini(IniOf(dataFolder), TIniFileMode::Secret);
    ini.WriteString(QStringLiteral("Legacy"), QStringLiteral("Folder"), WithSlash(folder));
}

// Only the presence of the file counts; it is not opened, so this says nothing about its contents.
bool HoldsLegacyDatabase(const QString &folder)
{
    return !folder.trimmed().isEmpty() && QFileInfo::exists(WithSlash(folder) + QStringLiteral("Tavrel.ABS"));
}

// Only the first line is used, and it is not checked against the disk here: FindLegacyDataFolder
// passes it to HoldsLegacyDatabase before accepting it.
QString ReadPathTxt(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    QFile file(WithSlash(folder) + QStringLiteral("path.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    return WithSlash(in.readLine());
}

bool FindLegacyDataFolder(QString &folder)
{
    // Cleared first because SwitchOverV1Install ignores the result and looks only at whether the
    // folder is empty.
    folder.clear();
    const QString program = WithSlash(ProgramDir());
    const QString root = WithSlash(DefaultDataRoot());
    // The order is the priority: a folder named by a path.txt beats the folder that path.txt lies
    // in, and the program's path.txt beats the data root's. If both the program folder and the
    // folder its path.txt names hold a database, the named one is taken.
    const QString candidates[] = {ReadPathTxt(program), ReadPathTxt(root), program, root};
    for (const QString &candidate : candidates) {
        if (HoldsLegacyDatabase(candidate)) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

void SaveAccessKey(const QString &dataFolder, const QString &key)
{
    const QString trimmed = key.trimmed();
    // A blank key changes nothing, so this cannot be used to erase a stored key.
    if (trimmed.isEmpty())
        return;
    TIniFile ini(IniOf(dataFolder), TIniFileMode::Secret);
    ini.WriteString(kBridge, kApiKey, trimmed);
    if (ini.ReadString(kBridge, kBaseURL).trimmed().isEmpty())
        ini.WriteString(kBridge, kBaseURL, BridgeConfig().BaseURL);
    // Must come before the mirroring, which takes the key from BridgeConfig() and not from an
    // argument; reversed, the older installation would get the previous key or none.
    SetBridgeApiKey(trimmed);
    MirrorAccessKeyToLegacy(dataFolder);
}

// Keeps the older installation working with the same key. Failures are swallowed, so a key already
// saved in the data folder stays saved whatever happens here.
void MirrorAccessKeyToLegacy(const QString &dataFolder)
{
    try {
        const TBridgeClientConfig config = BridgeConfig();
        if (config.ApiKey.trimmed().isEmpty())
            return;
        const QString legacyFolder = ReadLegacyFolder(dataFolder);
        if (legacyFolder.isEmpty())
            return;
        const QString legacyIni = IniOf(legacyFolder);
        if (SameFile(legacyIni, IniOf(dataFolder)))
            return;
        TIniFile legacy(legacyIni, TIniFileMode::Secret);
        // The key follows the current one and is written only when it differs. The address is
        // filled in only when blank, so one the older installation already has is kept.
        if (legacy.ReadString(kBridge, kApiKey) != config.ApiKey)
            legacy.WriteString(kBridge, kApiKey, config.ApiKey);
        if (legacy.ReadString(kBridge, kBaseURL).trimmed().isEmpty())
            legacy.WriteString(kBridge, kBaseURL, config.BaseURL);
    } catch (...) {
        // The older installation is a convenience; its file may be gone or locked.
        LogSwallowed("uSwitchOver: the older installation's key");
    }
}

// False means either that a key is already in use or that none could be adopted. The recorded
// folder is tried first; the default data root is a fallback, and only when it holds an older
// database.
bool AdoptLegacyAccessKey(const QString &dataFolder)
{
    try {
        if (!BridgeConfig().ApiKey.trimmed().isEmpty())
            return false;
        if (AdoptKeyFromFolder(dataFolder, ReadLegacyFolder(dataFolder)))
            return true;
        const QString root = DefaultDataRoot();
        return HoldsLegacyDatabase(root) && AdoptKeyFromFolder(dataFolder, root);
    } catch (...) {
        LogSwallowed("uSwitchOver: adopting the older installation's key");   // the key is asked for instead
        return false;
    }
}

void SetSwitchOverActivityLine(std::function<void(const QString &)> sink)
{
    // An empty function turns the lines off. A line being reported on another thread may still use
    // the former sink after this returns, since AddActivityLine works on its own copy; what the
    // sink refers to has to outlive such a call.
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_activitySink = std::move(sink);
}

// --- the switch-over -------------------------------------------------------------------------------

namespace {

constexpr qint64 kForwarderLimit = 8 * 1024 * 1024;   // a larger file is not a forwarder
constexpr qint64 kDesktopEntryLimit = 1024 * 1024;    // a larger .desktop file is not read

// Guards the three test overrides below. Without a value the real source is used; an empty value
// still counts as set, so an override of empty bytes means there is no forwarder to place.
std::mutex gSwitchTestLock;
std::optional<QList<TShortcutFolder>> gSystemShortcutFolders;
std::optional<QByteArray> gForwarder;
std::optional<QString> gRunningExecutable;

QString RunningExecutable()
{
    {
        std::lock_guard<std::mutex> guard(gSwitchTestLock);
        if (gRunningExecutable)
            return *gRunningExecutable;
    }
    // applicationFilePath needs an application object; without one the kernel's link to the
    // running program gives the path.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Whether two program paths name the same file: the same file once links are resolved, else the
// same clean path. Letter case counts: two paths that differ in it are two programs here.
bool SameProgram(const QString &a, const QString &b)
{
    // An Exec= line without a program yields an empty argument, which must not match anything.
    if (a.isEmpty() || b.isEmpty())
        return false;
    auto normal = [](const QString &p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return normal(a) == normal(b);
}

// A desktop entry's string value with its escapes undone (\s \n \t \r \\), and for every character
// of the result the index in the raw text just after it.
QString UnescapeValue(const QString &raw, std::vector<qsizetype> *rawEnds)
{
    // An unknown escape keeps its backslash, so \" reaches FirstArgument intact, and so does a
    // lone backslash at the end. Example: a\sb becomes "a b" with raw ends 1, 3 and 4, the blank
    // having taken two raw characters.
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw.at(i);
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar next = raw.at(i + 1);
            const char code = next.toLatin1();
            const QChar decoded = code == 's'    ? QChar(QLatin1Char(' '))
                                  : code == 'n'  ? QChar(QLatin1Char('\n'))
                                  : code == 't'  ? QChar(QLatin1Char('\t'))
                                  : code == 'r'  ? QChar(QLatin1Char('\r'))
                                  : code == '\\' ? QChar(QLatin1Char('\\'))
                                                 : QChar();
            if (!decoded.isNull()) {
                c = decoded;
                ++i;
            }
        }
        out += c;
        if (rawEnds)
            rawEnds->push_back(i + 1);
    }
    return out;
}

// The first argument of an unescaped Exec= command and the index just after it.
QString FirstArgument(const QString &command, qsizetype &end)
{
    // Leading blanks are skipped but count towards the end index. For "/opt/my app/tavrel" %U,
    // quotes included, the argument is /opt/my app/tavrel and the end is 20, the blank before %U.
    // A quote that is not closed runs to the end of the command.
    qsizetype i = 0;
    while (i < command.size() && (command.at(i) == QLatin1Char(' ') || command.at(i) == QLatin1Char('\t')))
        ++i;
    QString argument;
    if (i < command.size() && command.at(i) == QLatin1Char('"')) {
        for (++i; i < command.size(); ++i) {
            const QChar c = command.at(i);
            if (c == QLatin1Char('"')) {
                ++i;
                break;
            }
            // Inside quotes a backslash is dropped only before a double quote, backtick, dollar
            // sign or backslash; before another character it is part of the argument.
            if (c == QLatin1Char('\\') && i + 1 < command.size()
                && QStringLiteral("\"`$\\").contains(command.at(i + 1)))
                ++i;
            argument += command.at(i);
        }
    } else {
        while (i < command.size() && command.at(i) != QLatin1Char(' ') && command.at(i) != QLatin1Char('\t'))
            argument += command.at(i++);
    }
    end = i;
    return argument;
}

// Undoes what UnescapeValue does, except that a blank stays a plain blank and is not written as
// \s.
QString EscapeValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// One line of a desktop entry split into its key and raw value; false for a comment, a group or a
// line without "=".
bool SplitEntryLine(const QString &line, QString &key, QString &value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char('[')))
        return false;
    // The first "=" splits the line, so an Exec value with --a=b in it stays whole. A translated
    // key such as Icon[de] comes out with its brackets and does not match the plain Icon.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    key = line.left(equals).trimmed();
    value = line.mid(equals + 1);
    while (value.startsWith(QLatin1Char(' ')) || value.startsWith(QLatin1Char('\t')))
        value.remove(0, 1);
    return true;
}

// Swaps the program and keeps the raw text after it, so arguments and field codes stay byte for
// byte as they were. The end index belongs to the unescaped text and must be mapped back: in
// "/a\sb/tavrel" %U the argument ends at 13 unescaped but at 14 raw, and cutting at 13 would leave
// a stray quote.
QString WithNewProgram(const QString &rawValue, const QString &newExe)
{
    std::vector<qsizetype> rawEnds;
    const QString command = UnescapeValue(rawValue, &rawEnds);
    qsizetype end = 0;
    FirstArgument(command, end);
    // An empty command has no raw ends to look up; end is 0 and the new program becomes the whole
    // value.
    const qsizetype rawEnd = end == 0 ? 0 : rawEnds[size_t(end - 1)];
    return DesktopExecArgument(newExe) + rawValue.mid(rawEnd);
}

bool IsMainGroup(const QString &trimmedLine)
{
    return trimmedLine == QLatin1String("[Desktop Entry]");
}

// Each run overwrites the entry, also with "last fixed=0 scanned=0". It is only a note, so failing
// to write it is logged and stops nothing.
void WriteShortcutFix(const QString &dataFolder, const TRepointCounts &counts)
{
    try {
        TIniFile ini(IniOf(dataFolder), TIniFileMode::Secret);
        ini.WriteString(QStringLiteral("Migration"), QStringLiteral("ShortcutFix"),
                        QStringLiteral("last fixed=%1 scanned=%2").arg(counts.Fixed).arg(counts.Scanned));
    } catch (const std::exception &e) {
        qWarning("switch-over: the shortcut note was not written (%s)", e.what());
    }
}

bool WriteExecutable(const QString &path, const QByteArray &bytes)
{
    // A link (even one that leads nowhere) is never written through.
    if (QFileInfo(path).isSymLink())
        return false;
    // A failure after opening can leave a truncated file behind; both callers remove it. The flush
    // is tested because write may only have filled the buffer.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    // The result is mode 0755. It is set explicitly because a newly created file has no execute
    // bits.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                               | QFileDevice::ExeOther);
}

} // namespace

QList<TShortcutFolder> ShortcutFolders()
{
    // The number is how many levels of subfolders are searched: 0 takes the desktop's own files
    // only. A test override replaces the system folders alone; the user's two stay in the list.
    QList<TShortcutFolder> folders{
        {QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), 0},
        {QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), 2},
    };
    std::lock_guard<std::mutex> guard(gSwitchTestLock);
    if (gSystemShortcutFolders)
        return folders + *gSystemShortcutFolders;
    return folders + QList<TShortcutFolder>{{QStringLiteral("/usr/share/applications"), 2},
                                            {QStringLiteral("/usr/local/share/applications"), 2}};
}

QString ProgramIconName()
{
    return QStringLiteral("tavrel");
}

QString DesktopExecProgram(const QString &rawValue)
{
    qsizetype end = 0;
    return FirstArgument(UnescapeValue(rawValue, nullptr), end);
}

// Two layers are applied in the order a reader undoes them in reverse: quoting first, then the
// value escapes. /a$b becomes "/a\$b" and then "/a\\$b"; UnescapeValue and FirstArgument lead back
// to /a$b. An empty argument is quoted too, or it would vanish from the command.
QString DesktopExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    if (!quote)
        return EscapeValue(argument);
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (QStringLiteral("\"`$\\").contains(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return EscapeValue(quoted);
}

// Works in two passes: the first decides from the main group whether the entry starts the older
// program, the second rewrites lines. "out" is set only when the result is true.
bool RepointDesktopEntryText(const QByteArray &text, const QString &oldExe, const QString &newExe,
                             const QString &oldFolder, QByteArray &out)
{
    const QString content = QString::fromUtf8(text);
    QStringList lines = content.split(QLatin1Char('\n'));
    // The entry's own program decides; actions of an entry that starts something else stay.
    bool inMain = false;
    bool ours = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')))
            inMain = IsMainGroup(trimmed);
        QString key;
        QString value;
        // The trim also takes off the "\r" of a CRLF file, as the text was split at "\n" only.
        if (inMain && SplitEntryLine(line, key, value) && key == QLatin1String("Exec"))
            ours = SameProgram(DesktopExecProgram(value.trimmed()), oldExe);
    }
    if (!ours)
        return false;
    // The slash at the end keeps a neighbour out: an icon in /opt/old2/ does not start with
    // /opt/old/.
    const QString folder = WithSlash(oldFolder);
    const QString newFolder = QFileInfo(newExe).absolutePath();
    inMain = false;
    for (QString &line : lines) {
        // The "\r" is cut off before parsing and put back afterwards, so it does not end up inside
        // a value and the file keeps its line ends.
        const bool cr = line.endsWith(QLatin1Char('\r'));
        const QString body = cr ? line.chopped(1) : line;
        const QString trimmed = body.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')))
            inMain = IsMainGroup(trimmed);
        QString key;
        QString value;
        if (!SplitEntryLine(body, key, value))
            continue;
        QString replaced;
        // Exec is replaced in action groups as well, provided that line starts the older program.
        // Path and Icon are touched in the main group only, and an Icon given as a theme name or
        // lying elsewhere stays.
        if (key == QLatin1String("Exec") && SameProgram(DesktopExecProgram(value), oldExe))
            replaced = WithNewProgram(value, newExe);
        else if (inMain && key == QLatin1String("Path"))
            replaced = EscapeValue(newFolder);
        else if (inMain && key == QLatin1String("Icon") && !folder.isEmpty()
                 && UnescapeValue(value, nullptr).trimmed().startsWith(folder))
            replaced = ProgramIconName();
        else
            continue;
        line = key + QLatin1Char('=') + replaced + (cr ? QStringLiteral("\r") : QString());
    }
    out = lines.join(QLatin1Char('\n')).toUtf8();
    return true;
}

void RepointShortcut(const QString &path, const QString &oldExe, const QString &newExe, TRepointCounts &counts)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > kDesktopEntryLimit)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    // Counts every entry read, also those that start another program; links, oversized files and
    // unreadable ones are not counted.
    ++counts.Scanned;
    QByteArray repointed;
    if (!RepointDesktopEntryText(text, oldExe, newExe, QFileInfo(oldExe).absolutePath(), repointed))
        return;
    // Without a change nothing is written, so Fixed counts only files that really became
    // different.
    if (repointed == text) {
        return;
    }
    QString error;
    if (AtomicWriteBytes(path, repointed, {}, &error))
        ++counts.Fixed;
    else
        qInfo("switch-over: %s was not repointed (%s)", qPrintable(path), qPrintable(error));
}

void RepointShortcutsIn(const QString &folder, int depth, const QString &oldExe, const QString &newExe,
                        TRepointCounts &counts)
{
    // Qt gives an empty path when it cannot determine a standard location; such a folder is
    // skipped here.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden))
        RepointShortcut(entry.filePath(), oldExe, newExe, counts);
    if (depth <= 0)
        return;
    // With depth 2 this reaches the folder, its subfolders and theirs. Linked folders are left
    // out, so the walk stays inside the tree it was given.
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!sub.isSymLink())
            RepointShortcutsIn(sub.filePath(), depth - 1, oldExe, newExe, counts);
    }
}

// Empty bytes mean that the file is missing, unreadable or over the limit; both users then write
// no forwarder.
QByteArray ForwarderResource()
{
    {
        std::lock_guard<std::mutex> guard(gSwitchTestLock);
        if (gForwarder)
            return *gForwarder;
    }
    QFile file(QDir(ProgramDir()).filePath(QStringLiteral("tavrelfwd")));
    if (file.size() > kForwarderLimit || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// True when the file at the path holds the current forwarder's bytes on return, whether it already
// did or was replaced.
bool RefreshForwarder(const QString &path)
{
    const QByteArray forwarder = ForwarderResource();
    QFile current(path);
    if (forwarder.isEmpty() || QFileInfo(path).isSymLink() || !current.open(QIODevice::ReadOnly))
        return false;
    if (current.size() > kForwarderLimit)
        return false;
    if (current.size() == forwarder.size() && current.readAll() == forwarder)
        return true;
    current.close();
    // Written beside the old file and renamed over it: the name leads to either the whole old file
    // or the whole new one, and this works while the old forwarder is running, when Linux refuses
    // to open it for writing.
    const QString fresh = path + QStringLiteral(".new");
    if (WriteExecutable(fresh, forwarder) && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    QFile::remove(fresh);
    qInfo("switch-over: the forwarder at %s stays as it was until the next start", qPrintable(path));
    return false;
}

void PlaceForwarder(const QString &legacyFolder, const QString &newExe)
{
    const QString folder = WithSlash(legacyFolder);
    const QString old = folder + QStringLiteral("tavrel");
    const QString backup = folder + QStringLiteral("tavrel_v1_backup");
    // When the program already runs from the older folder, going on would set the running program
    // itself aside.
    if (SameProgram(old, newExe))
        return;
    // Comes before any change to the program files: if the new program's path cannot be recorded,
    // the older program stays in place.
    if (!AtomicWriteText(folder + QStringLiteral("v2path.txt"), QString(newExe + QLatin1Char('\n'))))
        return;
    try {
        // Only a file at the backup name is the older program set aside: anything else there (a
        // folder, a link) would let the forwarder overwrite the only copy of it.
        const QFileInfo backupInfo(backup);
        const bool backupExists = backupInfo.isFile() && !backupInfo.isSymLink();
        if (!backupExists && QFileInfo(old).isFile()) {
            // exists() is false for a link that leads nowhere, hence the separate link test.
            if (backupInfo.exists() || backupInfo.isSymLink() || !QFile::rename(old, backup))
                return;   // the older program stays where it was
        }
        // A fresh QFileInfo is needed because backupInfo may still hold what it saw before the
        // rename.
        const bool saved = backupExists || QFileInfo(backup).isFile();
        if (saved && !QFileInfo::exists(old)) {
            const QByteArray forwarder = ForwarderResource();
            // Removing a half-written file leaves the backup with no program beside it, the state
            // in which the next run tries again.
            if (!forwarder.isEmpty() && !QFileInfo(old).isSymLink() && !WriteExecutable(old, forwarder))
                QFile::remove(old);
        } else if (saved) {
            RefreshForwarder(old);
        }
    } catch (const std::exception &e) {
        qWarning("switch-over: the forwarder was not placed (%s)", e.what());
    }
}

void SwitchOverV1Install(const QString &dataFolder)
{
    // Declared outside the try so that shortcuts fixed before an exception are still recorded and
    // reported below.
    TRepointCounts counts;
    try {
        // The recorded folder is preferred; the search runs only when there is none, and its find
        // is used for this run without being saved.
        QString legacy = ReadLegacyFolder(dataFolder);
        if (legacy.isEmpty())
            FindLegacyDataFolder(legacy);
        if (!legacy.isEmpty()) {
            const QString oldExe = WithSlash(legacy) + QStringLiteral("tavrel");
            const QString newExe = RunningExecutable();
            if (!SameProgram(oldExe, newExe)) {
                for (const TShortcutFolder &shortcuts : ShortcutFolders())
                    RepointShortcutsIn(shortcuts.Folder, shortcuts.Depth, oldExe, newExe, counts);
                PlaceForwarder(legacy, newExe);
            }
        }
    } catch (const std::exception &e) {
        qWarning("switch-over: %s", e.what());
    }
    WriteShortcutFix(dataFolder, counts);
    if (counts.Fixed > 0)
        AddActivityLine(QStringLiteral("Updated %1 Tavrel shortcut(s) to Tavrel 2.0.").arg(counts.Fixed));
}

void SetSystemShortcutFoldersForTests(std::optional<QList<TShortcutFolder>> folders)
{
    std::lock_guard<std::mutex> guard(gSwitchTestLock);
    gSystemShortcutFolders = std::move(folders);
}

void SetForwarderResourceForTests(std::optional<QByteArray> forwarder)
{
    std::lock_guard<std::mutex> guard(gSwitchTestLock);
    gForwarder = std::move(forwarder);
}

void SetRunningExecutableForTests(std::optional<QString> path)
{
    std::lock_guard<std::mutex> guard(gSwitchTestLock);
    gRunningExecutable = std::move(path);
}
