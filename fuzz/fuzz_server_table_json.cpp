// The cloud service's table rows as the server table loads them: the fast reader (simdjson
// On-Demand) for a table of scalar columns, the general reader for one with a blob, and the
// adoption of one server row (QJsonDocument). The first byte picks the table and the path; the rest
// is the body the service sent.
//
// Beyond crashes it holds the wire format's promise: a row the table holds, written out as the
// service takes it and read back, has the same values (memos aside: the writer unwraps their
// stored base64 layers on purpose; and text with a lone surrogate, which has no UTF-8 form).
#include "FuzzSupport.h"

#include "bridge/uBridgeTable.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void AddScalarFields(TMemTable &t)
{
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("CLIENT_ID"), ftLargeint);
    t.AddField(QStringLiteral("WORD"), ftString, 80);
    t.AddField(QStringLiteral("BANK"), ftWideString, 128);
    t.AddField(QStringLiteral("SHORT_NO"), ftSmallint);
    t.AddField(QStringLiteral("PAGES"), ftWord);
    t.AddField(QStringLiteral("EMPTY_VENDOR_ACC"), ftBoolean);
    t.AddField(QStringLiteral("RATE"), ftFloat);
    t.AddField(QStringLiteral("AMOUNT"), ftCurrency);
    t.AddField(QStringLiteral("BALANCE"), ftBCD);
    t.AddField(QStringLiteral("DAY"), ftDate);
    t.AddField(QStringLiteral("AT_TIME"), ftTime);
    t.AddField(QStringLiteral("SRC_AT"), ftDateTime);
    t.AddField(QStringLiteral("NOTE"), ftMemo);
}

void AddGeneralFields(TMemTable &t)
{
    AddScalarFields(t);
    t.AddField(QStringLiteral("TRANSACTIONS_TABLE"), ftBlob);
    t.AddField(QStringLiteral("RECEIVED"), ftTimeStamp);
}

std::unique_ptr<TTVBridgeTable> NewTable(bool general)
{
    auto t = std::make_unique<TTVBridgeTable>();
    if (general)
        AddGeneralFields(*t);
    else
        AddScalarFields(*t);
    t->CreateDataSet();
    return t;
}

// Control characters and surrogates as \uXXXX, so that the report shows them.
QString Shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

[[noreturn]] void Fail(const QString &what)
{
    std::fprintf(stderr, "fuzz: %s\n", Shown(what).toUtf8().constData());
    std::abort();
}

// False for text with a lone surrogate (a "\ud800" escape the service sent): it has no UTF-8 form,
// so the writer cannot send it back as it came.
bool IsUnicode(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return false;
    }
    return true;
}

// Every row through the row writer and back through the reader of the same table.
void CheckRoundTrip(TTVBridgeTable &loaded, bool general)
{
    std::unique_ptr<TTVBridgeTable> again = NewTable(general);
    for (loaded.First(); !loaded.Eof(); loaded.Next()) {
        const QString row = loaded.RowJson(false);
        again->LoadFromJson(QStringLiteral("[%1]").arg(row));
        if (again->RecordCount() != 1)
            Fail(QStringLiteral("a written row read back as %1 rows: %2").arg(again->RecordCount()).arg(row));
        for (int i = 0; i < loaded.FieldCount(); ++i) {
            const TField &f = loaded.Fields(i);
            if (f.FieldName() == QLatin1String("ID") || f.DataType() == ftMemo || !IsUnicode(f.AsString()))
                continue;
            const TField &g = again->FieldByName(f.FieldName());
            if (f.IsNull() != g.IsNull() || f.AsString() != g.AsString())
                Fail(QStringLiteral("%1 was \"%2\" and reads back as \"%3\" from %4")
                         .arg(f.FieldName(), f.IsNull() ? QStringLiteral("(null)") : f.AsString(),
                              g.IsNull() ? QStringLiteral("(null)") : g.AsString(), row));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A zone with daylight saving time, so that the date readers meet the hours that happen twice.
    qputenv("TZ", "America/New_York");
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::TInput input(data, size);
    const uint8_t choice = input.Byte();
    const QByteArray body = input.Rest();
    const bool general = choice & 1;
    std::unique_ptr<TTVBridgeTable> table = NewTable(general);
    // A failed read raises EDatabaseError and leaves the table as it was.
    try {
        if (choice & 2) {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            table->LoadFromJson(QByteArray(R"([{"ID":7,"WORD":"KEEP","AMOUNT":1.5}])"));
            (void)table->AdoptServerRow(doc.object(), choice & 4);   // refused or taken: both are fine here
        } else {
            table->LoadFromJson(body);
        }
    } catch (const EDatabaseError &) {
        return 0;
    }
    CheckRoundTrip(*table, general);
    return 0;
}
