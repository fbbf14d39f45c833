// Settings files as TIniFile reads and rewrites them. The first byte picks the setting written
// (one of the file's own, a new one in a section it has, or one in a new section); the rest is
// the file.
//
// Beyond crashes it holds the class's promise: after one value is written, a fresh reader finds
// that value and every other setting as it was.
#include "FuzzSupport.h"

#include "platform/uIniFile.h"

#include <QHash>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QString GPath;

struct TSetting
{
    QString Section, Key, Value;
};

QList<TSetting> ReadAll(const TIniFile &ini)
{
    QList<TSetting> all;
    for (const QString &section : ini.ReadSections())
        for (const QString &key : ini.ReadSection(section))
            all.append({section, key, ini.ReadString(section, key)});
    return all;
}

// The typed readers over every setting: they take any text.
void ReadTyped(const TIniFile &ini, const QList<TSetting> &all)
{
    for (const TSetting &s : all) {
        ini.ReadInteger(s.Section, s.Key, -1);
        ini.ReadInt64(s.Section, s.Key, -1);
        ini.ReadBool(s.Section, s.Key, true);
        ini.ReadFloat(s.Section, s.Key, -1.0);
    }
}

[[noreturn]] void Fail(const QString &what)
{
    std::fprintf(stderr, "fuzz: %s\n", qPrintable(what));
    std::abort();
}

bool Same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    GPath = Fuzz::WorkDir() + QStringLiteral("/tavrel.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::TInput input(data, size);
    const uint8_t choice = input.Byte();
    Fuzz::WriteFile(QStringLiteral("tavrel.ini"), input.Rest());

    QList<TSetting> before;
    TSetting target{QStringLiteral("Fuzz Section"), QStringLiteral("FuzzKey"), QString()};
    {
        TIniFile ini(GPath);
        before = ReadAll(ini);
        ReadTyped(ini, before);
        const QStringList sections = ini.ReadSections();
        if (!before.isEmpty() && (choice & 1)) {
            const TSetting &own = before.at((choice >> 1) % before.size());
            target.Section = own.Section;
            target.Key = own.Key;
        } else if (!sections.isEmpty() && (choice & 2)) {
            target.Section = sections.at((choice >> 2) % sections.size());
        }
        const QString written = QStringLiteral("  new value = %1  ").arg(choice);
        try {
            ini.WriteString(target.Section, target.Key, written);
        } catch (const EIniFileException &) {
            return 0;   // a name the file's lines cannot carry (an empty section name): refused
        }
        target.Value = written.trimmed();
    }

    TIniFile again(GPath);
    const QString read = again.ReadString(target.Section, target.Key, QStringLiteral("(missing)"));
    if (read != target.Value)
        Fail(QStringLiteral("[%1] %2 was written as \"%3\" and reads \"%4\"")
                 .arg(target.Section, target.Key, target.Value, read));
    for (const TSetting &s : before) {
        if (Same(s.Section, target.Section) && Same(s.Key, target.Key))
            continue;
        const QString now = again.ReadString(s.Section, s.Key, QStringLiteral("(missing)"));
        if (now != s.Value)
            Fail(QStringLiteral("writing [%1] %2 changed [%3] %4 from \"%5\" to \"%6\"")
                     .arg(target.Section, target.Key, s.Section, s.Key, s.Value, now));
    }
    return 0;
}
