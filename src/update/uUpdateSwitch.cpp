/*
 * Turns raw arguments into name and value pairs and answers lookups over them. Each lookup parses
 * the list again and stops at the first match; the overloads without a list work on the stored
 * arguments, so they find nothing until SetProgramArguments has run.
 */
#include "uUpdateSwitch.h"

#include <mutex>

namespace {

// Guards g_args; readers take a copy under it and search that copy unlocked.
std::mutex g_argsLock;
QStringList g_args;

} // namespace

TCommandSwitch ParseSwitch(const QString &argument)
{
    TCommandSwitch result;
    const QString text = argument.trimmed();
    if (!text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('/')))
        return result;
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char('-') || text.at(start) == QLatin1Char('/')))
        ++start;
    const QString rest = text.mid(start);
    qsizetype end = rest.size();
    const qsizetype eq = rest.indexOf(QLatin1Char('='));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    // The earlier separator wins, so a value may hold the other one: "--a=b:c" gives "a" and
    // "b:c", and "/a:b=c" gives "a" and "b=c". With neither, the name runs to the end and the
    // value stays empty.
    if (eq >= 0)
        end = eq;
    if (colon >= 0 && colon < end)
        end = colon;
    result.IsSwitch = true;
    result.Name = rest.left(end).trimmed().toLower();
    if (end < rest.size())
        result.Value = rest.mid(end + 1).trimmed();
    return result;
}

void SetProgramArguments(const QStringList &arguments)
{
    std::lock_guard<std::mutex> guard(g_argsLock);
    g_args = arguments;
}

QStringList ProgramArguments()
{
    std::lock_guard<std::mutex> guard(g_argsLock);
    return g_args;
}

bool HasSwitch(const QString &lowerName, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const TCommandSwitch parsed = ParseSwitch(argument);
        if (parsed.IsSwitch && parsed.Name == lowerName)
            return true;
    }
    return false;
}

bool HasSwitch(const QString &lowerName)
{
    return HasSwitch(lowerName, ProgramArguments());
}

QString SwitchValue(const QString &lowerName, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const TCommandSwitch parsed = ParseSwitch(argument);
        if (parsed.IsSwitch && parsed.Name == lowerName)
            return parsed.Value;
    }
    return {};
}

QString SwitchValue(const QString &lowerName)
{
    return SwitchValue(lowerName, ProgramArguments());
}

bool HasUpdateSwitch(const QStringList &arguments)
{
    return HasSwitch(QStringLiteral("update"), arguments);
}

bool HasUpdateSwitch()
{
    return HasUpdateSwitch(ProgramArguments());
}
