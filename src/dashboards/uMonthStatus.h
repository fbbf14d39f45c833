#pragma once

// Month statuses ("marks"): why an account of a client has no statement for a month. Marks live
// firm-wide in the service table TV_MONTH_STATUS; every save appends a row (clearing is a row with
// the cleared status), and the latest row of an account-month (the greatest ID) counts.
//
// Reading and the texts are pure (any thread). SaveMonthMark blocks its thread; on the GUI thread it
// runs on a worker inside the program-wide wait loop.

#include "uYearText.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

struct TMonthMark
{
    qint64 Id = 0;            // the service's row id; 0 for a mark not saved yet
    qint64 ClientId = 0;
    QString Account;          // as the Year view shows it
    bool IsCC = false;
    int MonthNo = -1;
    int Status = 0;           // 0 cleared, 1 no activity, 2 closed, 3 waiting, 4 done outside
    QString Note;
    QString SetBy;
    QString SetByWs;
    TYGTime SetAt;            // as the service stored it
};

QString MonthStatusCode(int status);       // the server text; codes outside 1..4 give "CLEARED"
int MonthStatusOf(const QString &text);    // trimmed, any case; unknown texts give 0
QString MonthStatusCaption(int status);
QString MonthStatusChip(int status);
QString MonthStatusHint(int status);
struct TStatusColours
{
    QColor Fill;
    QColor Ink;
    QColor Border;            // invalid: none
};
TStatusColours MonthStatusColours(int status);

// "yyyy-mm" (exactly seven characters, year 2000..2100, month 1..12) to a month number; else -1.
int YearMonthToNo(const QString &text);

// The valid marks of a JSON array in its order. Raises EYearRead ("not JSON", "not a list").
QList<TMonthMark> ReadMonthMarks(const QByteArray &json);
// One JSON object; false when it is none or not a valid mark.
bool ReadMonthMarkJson(const QByteArray &json, TMonthMark &mark);

// The request body of a save, members in the service's order.
QByteArray MonthMarkBody(const TMonthMark &mark);

// Appends the mark to TV_MONTH_STATUS. Never raises: false with the error text "no server", the
// transport's message or "HTTP <status> <start of the body>". On success the saved mark is the
// service's row, or the mark as sent with SetAt = now when the answer is no valid mark.
[[nodiscard]] bool SaveMonthMark(const TMonthMark &mark, TMonthMark &saved, QString &error);
