#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <algorithm>
#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

StandinProcess::StandinProcess(const QString &program, const QStringList &extraArgs,
                               bool testControls)
    : m_program(program), m_extraArgs(extraArgs), m_testControls(testControls),
      m_dataDir(std::make_unique<QTemporaryDir>())
{
}

StandinProcess::~StandinProcess()
{
    stop();
}

QString StandinProcess::binDir()
{
    const QString fromEnv = qEnvironmentVariable("TAVREL_BIN_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

#ifdef Q_OS_LINUX
namespace {

bool CanListenOn(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

// The first port of the range the system picks from for port 0 and outgoing connections (0 when
// it cannot be read).
int FirstSystemPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly))
        return 0;
    return range.readAll().simplified().split(' ').value(0).toInt();
}

// A port below the system's range that no other test program holds, locked for as long as this
// process lives (the lock's descriptor stays open on purpose); 0 when none can be had.
int LockedPortBelowTheSystemRange()
{
    const int end = FirstSystemPort();
    const int first = std::max(1024, end - 16384);
    if (end - first < 1024)
        return 0;
    const QString folder = QDir::temp().filePath(QStringLiteral("tavrel-test-ports"));
    if (!QDir().mkpath(folder))
        return 0;
    const int span = end - first;
    const int start = int(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        const QByteArray lock = QFile::encodeName(QDir(folder).filePath(QString::number(port)));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return 0;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && CanListenOn(port))
            return port;
        ::close(fd);
    }
    return 0;
}

} // namespace
#endif

int StandinProcess::freePort()
{
#ifdef Q_OS_LINUX
    if (const int port = LockedPortBelowTheSystemRange())
        return port;
#endif
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

RefusingAddress::RefusingAddress()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingAddress::~RefusingAddress()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RefusingAddress::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString StandinProcess::dataDir() const
{
    return m_dataDir->path();
}

bool StandinProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString StandinProcess::stderrText() const
{
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

bool StandinProcess::start(int timeoutMs)
{
    stop();
    // The first start lets the stand-in take a free port itself (port 0) and reads it from the ready
    // line, so two tests running at once can never be handed the same port; a restart keeps it.
    QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(m_port),
                     QStringLiteral("--data"), m_dataDir->path()};
    if (m_testControls)
        args << QStringLiteral("--test-controls");
    args << m_extraArgs;

    m_process = std::make_unique<QProcess>();
#ifdef Q_OS_LINUX
    // A stand-in ends with the test program that started it, also when that program is killed (the
    // crash tests kill their child) or ends without its destructors.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_process->setProgram(QDir(binDir()).filePath(m_program));
    m_process->setArguments(args);
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process->errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < timeoutMs) {
        if (!m_process->waitForReadyRead(200) && m_process->state() != QProcess::Running)
            break;
        out += m_process->readAllStandardOutput();
        const int at = out.indexOf("ready http://");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            const QByteArray line = out.mid(at, out.indexOf('\n', at) - at).trimmed();
            m_baseUrl = QString::fromUtf8(line.mid(int(qstrlen("ready "))));
            m_port = QUrl(m_baseUrl).port();
            m_startOutput = QString::fromUtf8(out.left(at));
            return m_port > 0;
        }
    }
    m_error = QStringLiteral("%1 did not report ready: %2").arg(m_program, stderrText());
    return false;
}

bool StandinProcess::restart(int timeoutMs)
{
    stop();
    return start(timeoutMs);
}

void StandinProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_stderr += m_process->readAllStandardError();
    m_process.reset();
}
