/*
 * Takes in statement files through a child FTP server and plays the reader that fills in their
 * task rows. start() loads what an earlier run left unread, starts the child and then the reader
 * thread. A second thread turns the child's output lines into entries of m_landed. The reader
 * thread moves an entry to m_reading once its task row exists in the store, and writes the result
 * into that row when the delay is over. The uid ties together the file's name, its note and its
 * row. Test routes script the outcomes, hold the reader and send controls to the child.
 */
#include "StatementDesk.h"

#include "CloudAccountsMap.h"

#include "CloudStore.h"
#include "StatementReader.h"
#include "StatementTables.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using standin::sendError;
using standin::sendJson;

namespace cloud {

namespace {

const QString kStandardUser = QStringLiteral("Bank-Processor-V1");
const QString kAdvancedUser = QStringLiteral("Bank-Processor-V2");

qint64 deskNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString randomPassword()
{
    // I, O, l, 0 and 1 are left out, as they are easily mixed up. sizeof counts the closing NUL,
    // so one is taken off below to keep it from being drawn.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

// DIR/ftp-logins.json, made at first start (owner-only).
bool ensureLogins(const QString &path, QString *error)
{
    // An existing file is kept as it is, so the passwords stay the same across restarts.
    if (QFileInfo::exists(path))
        return true;
    const QJsonArray logins{QJsonObject{{"user", kStandardUser}, {"password", randomPassword()}},
                            QJsonObject{{"user", kAdvancedUser}, {"password", randomPassword()}}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Set before the passwords go in: while the file has its default permissions it is still
    // empty.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(logins).toJson());
    return true;
}

// The firm's registration id inside a statement unique id ("...--USER--REGID--ID--RANDOM").
QString partnerOfUid(const QString &uid)
{
    // The parts are counted from the end, so extra "--" in the leading parts do no harm.
    // "A--B--USER--REG7--ID--x9" gives 6 parts: part 4 is "ID", so part 3, "REG7", is the result.
    // Fewer than 6 parts, or no "ID" in that place, gives an empty string.
    const QStringList parts = uid.split(QStringLiteral("--"));
    if (parts.size() < 6 || parts.at(parts.size() - 2) != QLatin1String("ID"))
        return {};
    return parts.at(parts.size() - 3);
}

struct Landed
{
    QString path;
    // Empty for a file that loadLanded() found in the upload folder without a note.
    QString user;
    qint64 size = 0;
};

// A statement between takeUp() and finish(). It is held in memory only: after a restart the note
// under DIR/landed brings the file back as landed, and it is taken up afresh.
struct Reading
{
    Firm firm;
    qint64 taskId = 0;
    // Milliseconds since the epoch; pass() does not finish the reading before then.
    qint64 readyAt = 0;
    // One of "read", "unreadable", "no-lines", "empty", "stall" or "closer:<ms>". finish() treats
    // a word it does not know like "read".
    QString outcome;
};

// The output thread, the reader thread and the server's test routes meet in this class. Once the
// reader runs, it makes its store calls and reads files outside m_mutex, so the other two are not
// held up by them.
class StatementDesk
{
public:
    StatementDesk(standin::Server &server, std::shared_ptr<CloudStore> store, StatementDeskOptions options)
        : m_server(server), m_store(std::move(store)), m_options(std::move(options))
    {
    }
    ~StatementDesk() { stop(); }

    bool start(QString *error);
    void installTestControls();

private:
    bool startFtp(QString *error);
    void readChildOutput();
    void command(const QByteArray &line);
    void readerLoop();
    void pass();
    void takeUp(const QString &uid, const Landed &landed);
    void finish(const QString &uid, Reading reading);
    QString nextOutcome(const QString &uid, const QString &account);
    std::optional<QJsonObject> taskRow(const Firm &firm, const QString &uid);
    // The landed files not read yet survive a restart of the service: one note each under
    // DIR/landed, written when the file lands and taken away once it is read or withdrawn.
    void noteLanded(const QString &uid, const Landed &file);
    void forgetLanded(const QString &uid);
    void loadLanded();
    void stop();

    standin::Server &m_server;
    std::shared_ptr<CloudStore> m_store;
    StatementDeskOptions m_options;
    QString m_uploadDir;
    QString m_landedDir;

    pid_t m_child = -1;
    int m_toChild = -1;
    FILE *m_fromChild = nullptr;
    std::thread m_outputThread;
    std::thread m_readerThread;
    // Guards m_toChild and is held for the whole of a control, so controls go out one at a time.
    // Where m_ackMutex is needed too, this one is taken first.
    std::mutex m_writeMutex;
    // Controls the FTP server has put in force, counted as it says so.
    std::mutex m_ackMutex;
    std::condition_variable m_ackChanged;
    quint64 m_acks = 0;

    std::mutex m_mutex;   // guards everything below
    std::map<QString, Landed> m_landed;   // uid → file, not taken up yet (noted under m_landedDir until read)
    std::map<QString, Reading> m_reading;   // uid → task being read
    QJsonArray m_uploads;
    std::map<QString, std::deque<QString>> m_outcomes;   // uid or account → scripted outcomes
    // While set, pass() returns at once: files go on landing, but none is taken up or finished.
    bool m_hold = false;
    bool m_stopped = false;
};

// The server ends on SIGTERM/SIGINT taken by its own thread; threads made here must not take them.
class TSignalsBlocked
{
public:
    // A new thread inherits the signal mask of the thread that makes it, so one object living
    // through start() covers both threads of the desk. The destructor puts the caller's former
    // mask back.
    TSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &FOld);
    }
    ~TSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }

private:
    sigset_t FOld;
};

bool StatementDesk::start(QString *error)
{
    const TSignalsBlocked blocked;
    m_uploadDir = QDir(m_server.options().dataDir).filePath(QStringLiteral("uploads"));
    QDir().mkpath(m_uploadDir);
    m_landedDir = QDir(m_server.options().dataDir).filePath(QStringLiteral("landed"));
    QDir().mkpath(m_landedDir);
    // Done before the FTP server and the reader start, so the first pass already sees the files of
    // the earlier run.
    loadLanded();
    if (m_options.ftpPort >= 0 && !startFtp(error))
        return false;
    m_readerThread = std::thread([this] { readerLoop(); });
    // Registered after the last step that can fail, so a failed start leaves no callback with a
    // pointer to a destroyed desk. Setting m_toChild to -1 keeps stop() from closing the
    // descriptor again.
    m_server.onStopping([this] {
        std::lock_guard lock(m_writeMutex);
        if (m_toChild >= 0) {
            ::close(m_toChild);   // the child ends when its input closes
            m_toChild = -1;
        }
    });
    return true;
}

bool StatementDesk::startFtp(QString *error)
{
    const QString logins = QDir(m_server.options().dataDir).filePath(QStringLiteral("ftp-logins.json"));
    if (!ensureLogins(logins, error))
        return false;
    // The script is looked for beside the running binary, with links resolved, so the working
    // directory does not matter.
    const QString script = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/statement_ftp.py");
    if (!QFileInfo::exists(script)) {
        *error = QStringLiteral("%1 is missing").arg(script);
        return false;
    }
    QList<QByteArray> args{"/usr/bin/python3", script.toUtf8(), m_server.options().host.toUtf8(),
                           QByteArray::number(m_options.ftpPort), m_uploadDir.toUtf8(), logins.toUtf8()};
    if (!m_options.tlsCert.isEmpty())
        args << m_options.tlsCert.toUtf8() << m_options.tlsKey.toUtf8();

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        *error = QStringLiteral("no pipes for the FTP server");
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("the FTP server could not be started");
        return false;
    }
    if (pid == 0) {
        // The mask blocked in start() is inherited through fork and survives execv; without this
        // reset SIGTERM and SIGINT would stay blocked in the child.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // The pipes become the child's standard input and output, and the four original
        // descriptors must go. A copy of in[1] left open in the child would keep its own input
        // from ever ending, and that end is its sign to stop.
        dup2(in[0], 0);
        dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        // execv takes a null-terminated array of pointers. They point into args, which stays alive
        // and unchanged up to the call.
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the parent, which then finds the pipe at its end and reports the failed start.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the first read, so that an early return below leaves the child and the pipes
    // for stop() to clear up.
    m_child = pid;
    m_toChild = in[1];
    m_fromChild = fdopen(out[0], "r");

    char buffer[512];
    // Waits until the child writes its first line or ends. The output thread starts only
    // afterwards, so the two do not compete for m_fromChild.
    if (!fgets(buffer, sizeof buffer, m_fromChild)) {
        *error = QStringLiteral("the FTP server did not start (is python3-pyftpdlib installed?)");
        return false;
    }
    const QByteArray first = QByteArray(buffer).trimmed();
    if (!first.startsWith("listening ")) {
        *error = QStringLiteral("the FTP server said: %1").arg(QString::fromUtf8(first));
        return false;
    }
    // "listening " has 10 characters, so mid(10) is what follows it: "listening 2121" makes the
    // printed address end in ":2121".
    std::printf("ftp ftp://%s:%s\n", qPrintable(m_server.options().host), first.mid(10).constData());
    std::fflush(stdout);
    m_outputThread = std::thread([this] { readChildOutput(); });
    return true;
}

// Runs until the child's output ends. A line of two words starting with "control" confirms a
// control; "landed <user> <name> <size>" reports a file. Lines of another shape are passed over.
void StatementDesk::readChildOutput()
{
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, m_fromChild)) {
        const QStringList parts = QString::fromUtf8(buffer).trimmed().split(QLatin1Char(' '));
        if (parts.size() == 2 && parts.at(0) == QLatin1String("control")) {
            {
                std::lock_guard acks(m_ackMutex);
                ++m_acks;
            }
            m_ackChanged.notify_all();
            continue;
        }
        if (parts.size() != 4 || parts.at(0) != QLatin1String("landed"))
            continue;
        const QString name = parts.at(2);
        // Only the last extension is cut off: "a.b.pdf" gives "a.b".
        const QString uid = QFileInfo(name).completeBaseName();
        const Landed file{QDir(m_uploadDir).filePath(name), parts.at(1), parts.at(3).toLongLong()};
        // The note is written before the reader can see the entry. The other way round, the reader
        // could be done and have removed the note before it was written, and a stale one would
        // stay behind.
        noteLanded(uid, file);
        std::lock_guard lock(m_mutex);
        m_landed[uid] = file;
        m_uploads.append(QJsonObject{{"name", name}, {"user", parts.at(1)}, {"size", parts.at(3).toLongLong()}});
    }
}

void StatementDesk::command(const QByteArray &line)
{
    std::lock_guard lock(m_writeMutex);
    if (m_toChild < 0)
        return;
    const QByteArray text = line + '\n';
    std::unique_lock acks(m_ackMutex);
    // The count is taken before the write, so a quick confirmation is not missed. The wait gives
    // m_ackMutex free for readChildOutput() and lasts 5 seconds at most.
    const quint64 before = m_acks;
    if (::write(m_toChild, text.constData(), size_t(text.size())) != text.size()) {
        std::fprintf(stderr, "tavrel-cloud: the FTP server did not take the control %s\n", line.constData());
        return;
    }
    // The test that sent the control goes on only once the server has it in force.
    if (!m_ackChanged.wait_for(acks, std::chrono::seconds(5), [&] { return m_acks > before; }))
        std::fprintf(stderr, "tavrel-cloud: the FTP server did not confirm the control %s\n", line.constData());
}

void StatementDesk::noteLanded(const QString &uid, const Landed &file)
{
    QFile note(QDir(m_landedDir).filePath(uid));
    // A failure here does not stop the reading, as the caller still puts the file into m_landed.
    // Only the restart is affected, where loadLanded() can still find the file through its task
    // row.
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "tavrel-cloud: the landed file %s is not noted\n", qPrintable(uid));
        return;
    }
    note.write(QJsonDocument(QJsonObject{{"path", file.path}, {"user", file.user}, {"size", file.size}}).toJson(QJsonDocument::Compact));
}

void StatementDesk::forgetLanded(const QString &uid)
{
    QFile::remove(QDir(m_landedDir).filePath(uid));
}

void StatementDesk::loadLanded()
{
    std::lock_guard lock(m_mutex);
    for (const QString &uid : QDir(m_landedDir).entryList(QDir::Files)) {
        QFile note(QDir(m_landedDir).filePath(uid));
        if (!note.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(note.readAll()).object();
        m_landed[uid] = Landed{o.value("path").toString(), o.value("user").toString(), o.value("size").toInteger()};
    }
    // A folder of an older start, without notes: a file whose task is written and not read yet
    // landed whole (the program writes the task after the store).
    for (const QFileInfo &file : QDir(m_uploadDir).entryInfoList(QDir::Files)) {
        const QString uid = file.completeBaseName();
        if (m_landed.count(uid))
            continue;
        const auto firm = m_store->firmByPartner(partnerOfUid(uid));
        const auto row = firm ? taskRow(*firm, uid) : std::nullopt;
        // A missing or null FILE_CONVERTED reads as an empty string and so counts as not read;
        // finish() is what fills it.
        if (row && row->value(QStringLiteral("FILE_CONVERTED")).toString().trimmed().isEmpty())
            m_landed[uid] = Landed{file.filePath(), QString(), file.size()};
    }
}

void StatementDesk::readerLoop()
{
    while (m_server.sleepFor(100)) {
        // An exception leaving a thread's function would end the whole process; caught here, it
        // costs one pass and the next starts 100 ms later.
        try {
            pass();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tavrel-cloud: reader pass failed: %s\n", e.what());
        }
    }
}

std::optional<QJsonObject> StatementDesk::taskRow(const Firm &firm, const QString &uid)
{
    // Goes through the firm's whole task list. nullopt stands both for a list not answered with
    // 200 and for a uid without a row.
    const Resource *tasks = findResource(QStringLiteral("TASKS"));
    const Answer rows = m_store->list(firm, *tasks, {}, {});
    if (rows.status != 200)
        return std::nullopt;
    for (const QJsonValue &value : QJsonDocument::fromJson(rows.json).array()) {
        const QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("UNIQUE_ID")).toString().trimmed() == uid)
            return row;
    }
    return std::nullopt;
}

QString StatementDesk::nextOutcome(const QString &uid, const QString &account)
{
    // The caller holds m_mutex. Outcomes for the uid go before those for the account, and each is
    // used once: with "stall", "empty" scripted for an account, its first file stalls, its second
    // comes out empty and later ones are read.
    for (const QString &key : {uid, account}) {
        auto it = m_outcomes.find(key);
        if (it != m_outcomes.end() && !it->second.empty()) {
            QString outcome = it->second.front();
            it->second.pop_front();
            return outcome;
        }
    }
    return QStringLiteral("read");
}

void StatementDesk::pass()
{
    std::map<QString, Landed> landed;
    std::map<QString, Reading> reading;
    {
        std::lock_guard lock(m_mutex);
        if (m_hold)
            return;
        // Copies, because takeUp() and finish() lock m_mutex themselves and it is not recursive.
        // As m_reading is copied before the take-up, a file taken up in this pass is finished in
        // the next one at the earliest.
        landed = m_landed;
        reading = m_reading;
    }
    for (const auto &[uid, file] : landed)
        takeUp(uid, file);
    const Resource *tasks = findResource(QStringLiteral("TASKS"));
    for (auto &[uid, r] : reading) {
        const auto row = taskRow(r.firm, uid);
        if (!row) {
            std::lock_guard lock(m_mutex);
            m_reading.erase(uid);
            continue;
        }
        if (row->value(QStringLiteral("DELETE_REQUEST")).toInt() == 1) {
            m_store->remove(r.firm, *tasks, r.taskId, Withdrawal{QStringLiteral("delete-requested"), QStringLiteral("cloud"), {}});
            forgetLanded(uid);
            std::lock_guard lock(m_mutex);
            m_reading.erase(uid);
            continue;
        }
        // A stalled reading stays in m_reading until its row is gone or its deletion is requested.
        if (r.outcome == QLatin1String("stall") || deskNowMs() < r.readyAt)
            continue;
        finish(uid, r);
    }
}

void StatementDesk::takeUp(const QString &uid, const Landed &file)
{
    const auto firm = m_store->firmByPartner(partnerOfUid(uid));
    // Without a firm or a row the file stays in m_landed and is tried again on the next pass. No
    // scripted outcome is used up by then.
    if (!firm)
        return;
    const auto row = taskRow(*firm, uid);
    if (!row)
        return;   // the program writes the task right after the store
    const qint64 id = row->value(QStringLiteral("ID")).toVariant().toLongLong();
    if (row->value(QStringLiteral("DELETE_REQUEST")).toInt() == 1) {
        // Removed before it was read (also one that waited through a restart of the service).
        m_store->remove(*firm, *findResource(QStringLiteral("TASKS")), id,
                        Withdrawal{QStringLiteral("delete-requested"), QStringLiteral("cloud"), {}});
        forgetLanded(uid);
        std::lock_guard lock(m_mutex);
        m_landed.erase(uid);
        return;
    }
    const QString account = row->value(QStringLiteral("ACCOUNT_NAME")).toString().trimmed();
    QString outcome;
    {
        std::lock_guard lock(m_mutex);
        outcome = nextOutcome(uid, account);
    }
    QJsonObject started{{"STARTED", "1"}};
    qint64 delay = m_options.readDelayMs;
    // The number after the 7 characters of "closer:" is added to the delay: "closer:3000" with a
    // readDelayMs of 500 makes 3500 ms. Until finish() clears it, the row shows DEEP_READ.
    if (outcome.startsWith(QLatin1String("closer:"))) {
        started[QStringLiteral("SUBCATEGORY")] = QStringLiteral("DEEP_READ");
        delay += outcome.mid(7).toLongLong();
    }
    m_store->update(*firm, *findResource(QStringLiteral("TASKS")), id, started);
    // Both maps change under one lock, so the uid is not seen in both or in neither. The note
    // stays until finish(), so a restart during the reading starts it over.
    std::lock_guard lock(m_mutex);
    m_landed.erase(uid);
    m_reading[uid] = Reading{*firm, id, deskNowMs() + delay, outcome};
    (void)file;
}

void StatementDesk::finish(const QString &uid, Reading reading)
{
    Landed file;
    {
        std::lock_guard lock(m_mutex);
        m_reading.erase(uid);
    }
    // The file is found by its uid with whatever extension it has. Without a match the path and
    // FILENAME are empty, and the row is still marked as completed.
    const QStringList names = QDir(m_uploadDir).entryList({uid + QStringLiteral(".*")}, QDir::Files);
    const QString path = names.isEmpty() ? QString() : QDir(m_uploadDir).filePath(names.first());
    StatementRead read = readStatementFile(path);
    QJsonObject row = read.fields;
    // As the service writes its times: the local time with its offset from UTC ("Z" where there is none).
    const QDateTime converted = QDateTime::currentDateTime();
    row[QStringLiteral("FILE_CONVERTED")] = converted.toOffsetFromUtc(converted.offsetFromUtc()).toString(Qt::ISODateWithMs);
    row[QStringLiteral("COMPLETED")] = QStringLiteral("1");
    row[QStringLiteral("SUBCATEGORY")] = QJsonValue::Null;
    row[QStringLiteral("FILENAME")] = names.isEmpty() ? QString() : names.first();
    const QString &outcome = reading.outcome;
    // The scripted outcomes overwrite parts of what was really read; the other fields stay as the
    // reader gave them.
    if (outcome == QLatin1String("unreadable")) {
        row[QStringLiteral("TRANSACTIONS_TABLE")] = wrappedBase64("this is not a transactions table");
    } else if (outcome == QLatin1String("no-lines")) {
        row[QStringLiteral("TRANSACTIONS_TABLE")] = transactionsTableBlob({});
        // A missing total counts as 0 here. Only when both are 0 is one raised, so that totals and
        // the empty table disagree.
        if (row.value(QStringLiteral("CREDITS_TOTAL")).toDouble() == 0 && row.value(QStringLiteral("DEBITS_TOTAL")).toDouble() == 0)
            row[QStringLiteral("CREDITS_TOTAL")] = 1.0;   // the printed totals say there are lines
    } else if (outcome == QLatin1String("empty")) {
        row[QStringLiteral("TRANSACTIONS_TABLE")] = transactionsTableBlob({});
        row[QStringLiteral("CREDITS_TOTAL")] = 0.0;
        row[QStringLiteral("DEBITS_TOTAL")] = 0.0;
        row.remove(QStringLiteral("VALIDATION_SUMMARY"));   // no printed totals for a statement without lines
        const QJsonValue closing = row.value(QStringLiteral("ENDING_BALANCE"));
        // With no credits or debits the opening balance must equal the closing one: an
        // ENDING_BALANCE of 1500.25 becomes the STARTING_BALANCE too. Without a closing balance it
        // is 0.
        row[QStringLiteral("STARTING_BALANCE")] = closing.isUndefined() ? QJsonValue(0.0) : closing;
        row[QStringLiteral("TRANSACTIONS")] = 0;
    } else if (read.hasText) {
        row[QStringLiteral("TRANSACTIONS_TABLE")] = transactionsTableBlob(read.lines);
        // Stored before the row is updated, so the map is already there when the row shows the
        // file as converted.
        if (!read.accountsMap.isEmpty())
            storeAccountsMap(*m_store, reading.firm.id, uid, read.accountsMap);
    }
    m_store->update(reading.firm, *findResource(QStringLiteral("TASKS")), reading.taskId, row);
    // Comes after the update: if the service ends in between, the note is still there and the file
    // is read again rather than lost.
    forgetLanded(uid);
}

void StatementDesk::installTestControls()
{
    m_server.testPost("/__test/ftp", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        if (body.value(QStringLiteral("refuse_login")).toBool())
            command("refuse-login");
        if (body.value(QStringLiteral("fail_store")).toBool())
            command("fail-store");
        // Tested by presence, not by truth, so that 0 is passed on as a value. The answer goes out
        // after command() has returned, with the control confirmed or the wait given up.
        if (body.contains(QStringLiteral("cut_after")))
            command("cut-store " + QByteArray::number(body.value(QStringLiteral("cut_after")).toInt()));
        sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    m_server.testPost("/__test/reader", [this](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        std::lock_guard lock(m_mutex);
        if (body.contains(QStringLiteral("hold")))
            m_hold = body.value(QStringLiteral("hold")).toBool();
        // A uid in the body goes before an account. New outcomes queue up behind those still
        // waiting for the same key.
        const QString key = body.contains(QStringLiteral("uid")) ? body.value(QStringLiteral("uid")).toString()
                                                                 : body.value(QStringLiteral("account")).toString();
        for (const QJsonValue &v : body.value(QStringLiteral("outcomes")).toArray())
            m_outcomes[key].push_back(v.toString());
        sendJson(res, 200, QJsonObject{{"ok", true}});
    });
    m_server.testGet("/__test/uploads", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_mutex);
        sendJson(res, 200, m_uploads);
    });
}

void StatementDesk::stop()
{
    {
        std::lock_guard lock(m_writeMutex);
        if (m_toChild >= 0) {
            ::close(m_toChild);
            m_toChild = -1;
        }
    }
    if (m_child > 0) {
        int status = 0;
        // With its input closed the child gets about a second (50 times 20 ms) to end by itself.
        // If this loop has already reaped it, the next waitpid returns -1, not 0, and nothing is
        // killed.
        for (int i = 0; i < 50 && waitpid(m_child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_child, &status, WNOHANG) == 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, &status, 0);
        }
        m_child = -1;
    }
    // Joined after the child is gone, since its fgets returns only at a line or the end of the
    // output. The stream is closed after the join because that thread reads from it.
    if (m_outputThread.joinable())
        m_outputThread.join();
    if (m_fromChild) {
        fclose(m_fromChild);
        m_fromChild = nullptr;
    }
    // The reader leaves its loop when the server's sleepFor() returns false. After a failed start
    // this thread was not made, and there is nothing to join.
    if (m_readerThread.joinable())
        m_readerThread.join();
}

} // namespace

bool startStatementDesk(standin::Server &server, std::shared_ptr<CloudStore> store,
                        const StatementDeskOptions &options, QString *error)
{
    // The threads and routes hold a bare pointer to the desk, so it must outlive them; the server
    // is given a share in it below. If start() fails, the desk is destroyed on return and its
    // destructor ends the child.
    auto desk = std::make_shared<StatementDesk>(server, std::move(store), options);
    if (!desk->start(error))
        return false;
    desk->installTestControls();
    server.own(desk);
    return true;
}

} // namespace cloud
