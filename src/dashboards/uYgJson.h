#pragma once

// The Year view's readers of the service's JSON answers (used by the module's units only): an
// answer is an array of objects with upper-case member names. Parsing is simdjson's DOM parser,
// which validates the whole text first, so a broken answer is refused before anything is read.
// Any thread; each thread reuses its own parser.

#include "uYearText.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

#include <simdjson.h>

// A reader refused an answer: "not JSON" or "not a list".
class EYearRead : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One object of an answer. Missing and null members read as empty / 0 / false / no time.
class TYgObject
{
public:
    explicit TYgObject(simdjson::dom::object object) : FObject(object) {}

    // Trimmed text; a number or flag as its text.
    QString Text(std::string_view name) const;
    // The text of the value up to its first "." read as a whole number; 0 when it is none.
    qint64 Int(std::string_view name) const;
    // JSON true, the text "true" in any case, or an integer text other than 0.
    bool Bool(std::string_view name) const;
    // An ISO 8601 text through IsoTime.
    TYGTime Time(std::string_view name) const;

private:
    bool Member(std::string_view name, simdjson::dom::element &out) const;
    simdjson::dom::object FObject;
};

// Calls each for every object of the array in order, skipping elements that are not objects.
// Raises EYearRead("not JSON") when the text does not parse and EYearRead("not a list") when it is
// not an array.
void ForEachYgObject(const QByteArray &text, const std::function<void(const TYgObject &)> &each);
// The same for an answer that should be one object; false when it is not one (never raises).
bool WithYgObject(const QByteArray &text, const std::function<void(const TYgObject &)> &use);
