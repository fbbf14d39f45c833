#pragma once

// What the program and the What's new window's own process (app/whatsnew) say to each other: the
// window's start as the child's arguments, and one JSON object a line on the pipes, "m" naming the
// message. Each side reads only the messages it knows, with their fields of the right kinds; any
// other line is ignored. GUI-free; any thread.
//
// The child's lines (its standard output): the host's calls (services/uWhatsNewHost), "ready" once
// its window is shown and has the keyboard, and "closed" with how it closed. The program's lines
// (the child's standard input): the keys typed for the window before it had the keyboard, and
// "raise" when the user clicks one of the program's windows while it is up.

#include "services/uWhatsNewHost.h"
#include "ui/uTypedKeys.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The arguments of the child: only ever made by the program; read back they must be whole.
QStringList WhatsNewChildArguments(const TWNWindowStart &start, quint64 overWindow);
struct TWNChildStart
{
    TWNWindowStart Start;
    quint64 OverWindow = 0;   // the program's window the child's stands over (0: none)
};
std::optional<TWNChildStart> ParseWhatsNewChildArguments(const QStringList &arguments);

struct TWNChildLine
{
    enum class TKind { None, Event, Timing, Academy, Link, Dismiss, Ready, Closed };
    TKind Kind = TKind::None;
    QString Action, Target, Details, Result;   // Event
    qint64 Ms = -1;                            // Event
    QString Text;                              // Timing; Link: the address
    bool On = false;                           // Dismiss
    QString How;                               // Closed
    bool DontShow = false, PageShown = false, FellBack = false;   // Closed
};
// One line, its newline included.
QByteArray WhatsNewChildLine(const TWNChildLine &line);
// Kind None unless the line is one of the messages above: an event only of the window's own
// actions ("page", "fallback", "link", "dont_show_on", "dont_show_off") with result "ok" or
// "info"; closed only with a way the window closes ("button", "esc", "page", "x", "alt_f4").
TWNChildLine ParseWhatsNewChildLine(const QByteArray &text);

struct TWNProgramLine
{
    enum class TKind { None, Keys, Raise };
    TKind Kind = TKind::None;
    QList<TTypedKey> Keys;
};
QByteArray WhatsNewProgramLine(const TWNProgramLine &line);
TWNProgramLine ParseWhatsNewProgramLine(const QByteArray &text);
