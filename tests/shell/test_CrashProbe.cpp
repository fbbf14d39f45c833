// The crash probe: the trace text, the trace a real crash leaves, and its report at the next start.
#include "services/uCrashProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <link.h>

namespace {

constexpr std::uintptr_t kBase = 0x400000;
constexpr std::uintptr_t kSize = 0x200000;

// The load address of the test program (its first object).
std::uintptr_t ProgramBase()
{
    std::uintptr_t base = 0;
    dl_iterate_phdr([](dl_phdr_info *info, size_t, void *out) {
        *static_cast<std::uintptr_t *>(out) = info->dlpi_addr;
        return 1;
    }, &base);
    return base;
}

const QRegularExpression kTraceShape(QStringLiteral("^\\$[0-9A-F]+( \\$[0-9A-F]+)*$"));

// Two crashes: one in the system library (raise), one in the program itself (a write through a
// null pointer that the compiler cannot see).
[[noreturn]] __attribute__((noinline)) void CrashInto(const QString &folder)
{
    SetCrashFolderForTests(folder);
    InstallCrashProbe();
    std::raise(SIGSEGV);
    std::abort();
}

int *volatile gNowhere = nullptr;

[[noreturn]] __attribute__((noinline)) void CrashByWrite(const QString &folder)
{
    SetCrashFolderForTests(folder);
    InstallCrashProbe();
    *gNowhere = 1;
    std::abort();
}

// The offsets of a trace text.
std::vector<std::uintptr_t> TraceOffsets(const QString &trace)
{
    std::vector<std::uintptr_t> offsets;
    for (const QString &entry : trace.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        offsets.push_back(entry.mid(1).toULongLong(nullptr, 16));
    return offsets;
}

bool InFunction(std::uintptr_t offset, void (*function)(const QString &))
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(function) - ProgramBase();
    return offset >= start && offset < start + 512;
}

} // namespace

TEST(CrashTrace, NotesTheFaultOffsetAndTheProgramAddressesOnTheStack)
{
    const struct
    {
        const char *What;
        std::uintptr_t Pc;
        std::vector<std::uintptr_t> Stack;
        int Max;
        const char *Trace;
    } cases[] = {
        {"fault in the program", kBase + 0x1A2B30, {0x7fff0000, kBase + 0x40A0C, 12, kBase + 0x5F00}, 16,
         "$1A2B30 $40A0C $5F00"},
        {"fault in a system library", 0x7f0012345678, {kBase + 0x40A0C, kBase + 0x5F00}, 16, "$40A0C $5F00"},
        {"the base itself is no return address", kBase, {kBase, kBase + kSize, kBase + 1}, 16, "$0 $1"},
        {"at most the given entries", 0, {kBase + 1, kBase + 2, kBase + 3}, 2, "$1 $2"},
        {"nothing in the program", 0x10, {0x20, 0x30}, 16, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrashTraceText(kBase, kSize, c.Pc, c.Stack, c.Max), QString::fromLatin1(c.Trace)) << c.What;
    EXPECT_EQ(CrashTraceText(kBase, 0, kBase + 4, {kBase + 8}), QString());   // size unknown: no trace
}

TEST(CrashTrace, ScanOfTheOwnStackKeepsToTheLimit)
{
    for (const int max : {1, 3, 32}) {
        const QString trace = ScanStackTrace(max);
        if (trace.isEmpty())
            continue;
        EXPECT_TRUE(kTraceShape.match(trace).hasMatch()) << trace.toStdString();
        EXPECT_LE(trace.split(QLatin1Char(' ')).size(), max);
    }
    EXPECT_EQ(ScanStackTrace(0), QString());
}

namespace {

// The probe is installed once per process and then holds its crash file, its signal handlers and
// the trace it read: every case starts from a probe that was never installed and leaves none
// behind. The crashing copy runs the case again from the start in a process of its own, so the
// folder is one both find: a fixed one beside the test program, emptied by the parent.
class CrashProbeDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ResetCrashProbeForTests();
        Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/crash-probe-test");
        if (!::testing::internal::InDeathTestChild()) {
            QDir(Folder).removeRecursively();
            QDir().mkpath(Folder);
        }
    }
    void TearDown() override
    {
        ResetCrashProbeForTests();
        QDir(Folder).removeRecursively();
    }
    QString Folder;
};

} // namespace

TEST_F(CrashProbeDeathTest, ACrashLeavesATraceThatTheNextStartReportsOnce)
{
    // The crashing copy ends by its signal, as it would without the probe.
    EXPECT_EXIT(CrashInto(Folder), ::testing::KilledBySignal(SIGSEGV), "");

    SetCrashFolderForTests(Folder);
    QFile file(CrashFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << CrashFilePath().toStdString();
    const QString firstLine = QString::fromUtf8(file.readLine()).trimmed();
    EXPECT_TRUE(kTraceShape.match(firstLine).hasMatch()) << firstLine.toStdString();
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("signal 11")));
    file.close();
    // The fault lies in the system library (raise): the trace starts with the crashing function's
    // own call, not with the probe's handler.
    const std::vector<std::uintptr_t> offsets = TraceOffsets(firstLine);
    ASSERT_FALSE(offsets.empty());
    EXPECT_TRUE(InFunction(offsets[0], &CrashInto)) << firstLine.toStdString();

    // The next start takes the trace as its noted trace, once.
    InstallCrashProbe();
    EXPECT_EQ(TakeCrashTrace().toStdString(), firstLine.toStdString());
    EXPECT_EQ(TakeCrashTrace().toStdString(), std::string());
}

TEST_F(CrashProbeDeathTest, AFaultInTheProgramComesFirstThenItsCallers)
{
    EXPECT_EXIT(CrashByWrite(Folder), ::testing::KilledBySignal(SIGSEGV), "");

    SetCrashFolderForTests(Folder);
    QFile file(CrashFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << CrashFilePath().toStdString();
    const QString trace = QString::fromUtf8(file.readLine()).trimmed();
    file.close();
    // The fault's offset, then its callers: neither the probe's own handler nor the faulting place
    // a second time.
    const std::vector<std::uintptr_t> offsets = TraceOffsets(trace);
    ASSERT_GE(offsets.size(), 2u) << trace.toStdString();
    EXPECT_TRUE(InFunction(offsets[0], &CrashByWrite)) << trace.toStdString();
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), offsets[0]), 1) << trace.toStdString();
}
