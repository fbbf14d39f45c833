#pragma once

// How GoogleTest shows Qt's texts in a failure message: a QString or a QByteArray as the text in
// quotes, a QStringList as its texts in braces, instead of the bytes of the object
// ("2-byte object <39-00>"). Every test program gets these through GoogleTest's own hook for
// printers (support/printers/gtest/internal/custom/gtest-printers.h), so no test includes them.
//
// Quotes, backslashes and control characters are escaped as in C++ source, so a trailing blank or a
// tab stands out; other characters are written as UTF-8. Bytes that are not printable ASCII in a
// QByteArray are written as \xHH.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ostream>

namespace TavrelTestPrinters {

inline void PrintEscaped(char32_t c, bool bytes, std::ostream *os)
{
    switch (c) {
    case U'"':
        *os << "\\\"";
        return;
    case U'\\':
        *os << "\\\\";
        return;
    case U'\n':
        *os << "\\n";
        return;
    case U'\r':
        *os << "\\r";
        return;
    case U'\t':
        *os << "\\t";
        return;
    default:
        break;
    }
    char code[16];
    if (c < 0x20 || c == 0x7f || (bytes && c > 0x7f)) {
        std::snprintf(code, sizeof code, "\\x%02X", unsigned(c));
        *os << code;
        return;
    }
    *os << char(c);
}

} // namespace TavrelTestPrinters

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"';
    // Runs of other characters go out whole, so a pair of surrogates stays one character.
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i).unicode() >= 0x80)
            continue;
        if (i > from)
            *os << text.mid(from, i - from).toStdString();
        if (i < text.size())
            TavrelTestPrinters::PrintEscaped(text.at(i).unicode(), false, os);
        from = i + 1;
    }
    *os << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"';
    for (const char c : bytes)
        TavrelTestPrinters::PrintEscaped(static_cast<unsigned char>(c), true, os);
    *os << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *os << (i == 0 ? " " : ", ");
        PrintTo(texts.at(i), os);
    }
    *os << (texts.isEmpty() ? "}" : " }");
}
