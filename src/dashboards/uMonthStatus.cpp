#include "uMonthStatus.h"

#include "uYgJson.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uAppVersion.h"
#include "platform/uHttpClient.h"
#include "platform/uJsonText.h"
#include "platform/uMainThread.h"
#include "ui/uPalette.h"

#include <QUrl>

namespace {

struct TStatusRow
{
    const char *Code;
    const char *Caption;
    const char *Chip;
    const char *Hint;
    QRgb Fill;
    QRgb Ink;
    QRgb Border;   // 0: none
};

constexpr TStatusRow kStatuses[] = {
    {"CLEARED", "No status", "", "", PaletteRgb(TAVREL_HEX_WINDOW), PaletteRgb(TAVREL_HEX_SECONDARY), 0},
    {"NO_ACTIVITY", "No activity this month", "No activity", "No transactions, so no statement to send",
     0xEBEDEF, 0x646464, 0},
    {"CLOSED", "Account closed", "Closed", "No statements from this month on", 0xD3D8DD, 0x484848, 0},
    {"WAITING", "Waiting on the client", "Waiting", "Asked for, not here yet", 0xF1E9F7, 0x784A90, 0},
    {"OUTSIDE", "Done outside Tavrel", "Elsewhere", "Entered in QuickBooks another way", PaletteRgb(TAVREL_HEX_WINDOW), PaletteRgb(TAVREL_HEX_SENT_GREEN),
     0x7CC490},
};

const TStatusRow &Row(int status)
{
    return kStatuses[status >= 1 && status <= 4 ? status : 0];
}

constexpr int kMonthConnectTimeoutMs = 8000;
constexpr int kTimeoutMs = 15000;

bool ReadMark(const TYgObject &o, TMonthMark &mark)
{
    mark = TMonthMark();
    mark.Id = o.Int("ID");
    mark.ClientId = o.Int("CLIENT_ID");
    mark.Account = o.Text("ACCOUNT");
    mark.IsCC = o.Int("IS_CC") != 0;
    mark.MonthNo = YearMonthToNo(o.Text("YEAR_MONTH"));
    mark.Status = MonthStatusOf(o.Text("STATUS"));
    mark.Note = o.Text("NOTE");
    mark.SetBy = o.Text("SET_BY");
    mark.SetByWs = o.Text("SET_BY_WS");
    mark.SetAt = o.Time("SET_AT");
    return mark.Id > 0 && mark.ClientId > 0 && !mark.Account.isEmpty() && mark.MonthNo >= 0;
}

void AddMember(QString &out, const char *name, const QString &text)
{
    if (out.size() > 1)
        out += QLatin1Char(',');
    AppendJsonQuoted(out, QString::fromLatin1(name));
    out += QLatin1Char(':');
    AppendJsonQuoted(out, text);
}

void AddNumber(QString &out, const char *name, qint64 value)
{
    if (out.size() > 1)
        out += QLatin1Char(',');
    AppendJsonQuoted(out, QString::fromLatin1(name));
    out += QLatin1Char(':') + QString::number(value);
}

} // namespace

QString MonthStatusCode(int status)
{
    return QString::fromLatin1(Row(status).Code);
}

int MonthStatusOf(const QString &text)
{
    const QString t = text.trimmed();
    for (int status = 1; status <= 4; ++status)
        if (t.compare(QLatin1String(kStatuses[status].Code), Qt::CaseInsensitive) == 0)
            return status;
    return 0;
}

QString MonthStatusCaption(int status)
{
    return QString::fromLatin1(Row(status).Caption);
}

QString MonthStatusChip(int status)
{
    return QString::fromLatin1(Row(status).Chip);
}

QString MonthStatusHint(int status)
{
    return QString::fromLatin1(Row(status).Hint);
}

TStatusColours MonthStatusColours(int status)
{
    const TStatusRow &row = Row(status);
    return {QColor(row.Fill), QColor(row.Ink), row.Border ? QColor(row.Border) : QColor()};
}

int YearMonthToNo(const QString &text)
{
    if (text.size() != 7 || text.at(4) != QLatin1Char('-'))
        return -1;
    bool yearOk = false;
    bool monthOk = false;
    const int year = text.left(4).toInt(&yearOk);
    const int month = text.mid(5, 2).toInt(&monthOk);
    if (!yearOk || !monthOk || year < 2000 || year > 2100 || month < 1 || month > 12)
        return -1;
    return MonthNumber(year, month);
}

QList<TMonthMark> ReadMonthMarks(const QByteArray &json)
{
    QList<TMonthMark> marks;
    ForEachYgObject(json, [&marks](const TYgObject &o) {
        TMonthMark mark;
        if (ReadMark(o, mark))
            marks.append(mark);
    });
    return marks;
}

bool ReadMonthMarkJson(const QByteArray &json, TMonthMark &mark)
{
    bool valid = false;
    WithYgObject(json, [&](const TYgObject &o) { valid = ReadMark(o, mark); });
    return valid;
}

QByteArray MonthMarkBody(const TMonthMark &mark)
{
    const int month = mark.MonthNo >= 0 ? mark.MonthNo : 0;
    QString out = QStringLiteral("{");
    AddNumber(out, "CLIENT_ID", mark.ClientId);
    AddMember(out, "ACCOUNT", mark.Account.left(250));
    AddNumber(out, "IS_CC", mark.IsCC ? 1 : 0);
    AddMember(out, "YEAR_MONTH", QString::asprintf("%.4d-%.2d", MonthYear(month), MonthInYear(month)));
    AddMember(out, "STATUS", MonthStatusCode(mark.Status));
    AddMember(out, "NOTE", mark.Note.left(500));
    AddMember(out, "SET_BY", mark.SetBy.left(60));
    AddMember(out, "SET_BY_WS", mark.SetByWs.left(20));
    AddMember(out, "SET_BY_VERSION", AppFileVersion().left(24));
    out += QLatin1Char('}');
    return out.toUtf8();
}

bool SaveMonthMark(const TMonthMark &mark, TMonthMark &saved, QString &error)
{
    error.clear();
    saved = mark;
    const TBridgeClientConfig config = BridgeConfig();
    const QString base = config.BaseURL.trimmed();
    const QString partner = config.PartnerId.trimmed();
    if (base.isEmpty() || partner.isEmpty()) {
        error = QStringLiteral("no server");
        return false;
    }
    THttpRequest request;
    request.Verb = "POST";
    request.Url = base + QStringLiteral("/v1/data/TV_MONTH_STATUS?partner=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(partner));
    request.Headers = {{"Content-Type", "application/json"}, {"X-Api-Key", config.ApiKey.toUtf8()}};
    request.Body = MonthMarkBody(mark);
    request.ConnectTimeoutMs = kMonthConnectTimeoutMs;
    request.TimeoutMs = kTimeoutMs;

    THttpResponse response;
    const auto send = [&request, &response] {
        THttpClient client;
        response = client.Send(request);
    };
    if (IsMainThread()) {
        TMainThreadWaitOptions options;
        options.SlowNetworkToast = false;
        options.BusyCursor = true;
        const TWorkerWaitResult waited = WaitForWorker(send, options);
        if (waited.Error) {
            error = QStringLiteral("the save could not run");
            return false;
        }
    } else {
        send();
    }
    if (!response.TransportOk()) {
        error = response.TransportErrorText;
        return false;
    }
    if (response.Status >= 400) {
        error = QStringLiteral("HTTP %1 %2").arg(response.Status).arg(QString::fromUtf8(response.Body).left(300));
        return false;
    }
    TMonthMark answered;
    if (ReadMonthMarkJson(response.Body, answered)) {
        saved = answered;
        return true;
    }
    saved.SetAt = ClockNow();
    return true;
}
