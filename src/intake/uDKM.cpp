/*
 * Talks to the Dokimo portal: each action is posted as JSON with the access key, and the answer is
 * turned into plain records. Tables of field descriptions drive two readers, one over QJsonObject
 * for the ordinary lists and one over the raw text for the large statement pages; both share the
 * same value rules through TDKMValue and Assign. Failures surface as exceptions, except that a
 * download also reports some of them by returning false with a reason. The key and address come
 * from the settings, a key set at run time and an ini file, and a client copies them when it is
 * constructed.
 */
#include "uDKM.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uSecretScrub.h"
#include "data/uData.h"
#include "platform/uClock.h"
#include "platform/uFastJson.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "ui/uAppFiles.h"
#include "ui/uCardPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPixmap>

#include <array>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

namespace {

// Guards the two strings below, which may be read and set from different threads. It is not
// recursive and is held just long enough to copy or assign, so do not call another routine that
// takes it while holding it.
QMutex gKeyLock;
QString gIntegrationKey;
QString gEndpointOverride;

// A member's value as the records take it: its text whatever JSON type carries it (numbers and
// Booleans as their text, an empty text for null, arrays and objects), and its whole number when it
// is one (a whole JSON number, or a string of digits).
struct TDKMValue
{
    // Both JSON readers reduce a value to this form, so a record comes out by the same rules
    // whichever of them read it. Whole is set for JSON numbers only; digits in a string are parsed
    // later, by IntegerOf, and only for integer fields.
    QString Text;
    std::optional<qint64> Whole;   // a whole JSON number
    bool IsString = false;         // Text is a JSON string (whose digits may make a number)
};

QString NumberText(double d)
{
    const qint64 whole = qint64(d);
    return double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
}

std::optional<qint64> WholeOf(double d)
{
    const qint64 whole = qint64(d);
    return double(whole) == d ? std::optional<qint64>(whole) : std::nullopt;
}

TDKMValue ValueOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return {value.toString(), std::nullopt, true};
    case QJsonValue::Double:
        return {NumberText(value.toDouble()), WholeOf(value.toDouble()), false};
    case QJsonValue::Bool:
        return {value.toBool() ? QStringLiteral("true") : QStringLiteral("false"), std::nullopt, false};
    case QJsonValue::Null:
    case QJsonValue::Undefined:
    case QJsonValue::Array:
    case QJsonValue::Object:
        return {};
    }
    return {};
}

QString MemberText(const QJsonValue &value)
{
    return ValueOf(value).Text;
}

// The value as an integer: a whole JSON number, or a text of digits; anything else is none.
std::optional<qint64> IntegerOf(const TDKMValue &value)
{
    // A number or Boolean ends here: 7 gives 7, while 7.5 and true give none. Strings go on to be
    // parsed, so " 42 " gives 42 and "12.0" or an empty text gives none.
    if (value.Whole || !value.IsString)
        return value.Whole;
    bool ok = false;
    const qint64 parsed = value.Text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// One member of a portal record: its name in the answer and the field it fills.
template <typename TRec>
struct TDKMField
{
    using TInto = std::variant<QString TRec::*, int TRec::*, qint64 TRec::*, bool TRec::*>;
    const char *Member;
    // A pointer to the member to fill, in one of four types, which lets one table describe a mixed
    // record. A further field type needs an alternative in the variant and its own branch in
    // Assign, whose last branch takes whatever is not QString, int or bool.
    TInto Into;
    const char *Fallback = nullptr;   // read instead when Member gives an empty text
};

// A whole number that fits an int; anything else is 0.
int IntOrZero(std::optional<qint64> n)
{
    // Out-of-range values become 0 instead of being cut to their low bits: 4294967297 gives 0, not
    // 1.
    return n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
}

// A member's value into its field.
template <typename TRec>
void Assign(TRec &r, const typename TDKMField<TRec>::TInto &into, const TDKMValue &value)
{
    // The variant's type picks the conversion at compile time. A Boolean field compares the text,
    // so true and "TRUE" both set it, while the number 1 has the text "1" and leaves it false.
    std::visit(
        [&](auto member) {
            using TValue = std::remove_reference_t<decltype(r.*member)>;
            if constexpr (std::is_same_v<TValue, QString>) {
                r.*member = value.Text;
            } else if constexpr (std::is_same_v<TValue, int>) {
                r.*member = IntOrZero(IntegerOf(value));
            } else if constexpr (std::is_same_v<TValue, bool>) {
                r.*member = value.Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else {
                r.*member = IntegerOf(value).value_or(0);
            }
        },
        into);
}

// Every portal record is read the same way, from the table of its fields.
template <typename TRec, std::size_t N>
TRec ReadRecord(const QJsonObject &o, const TDKMField<TRec> (&fields)[N])
{
    TRec r;
    for (const TDKMField<TRec> &field : fields) {
        TDKMValue value = ValueOf(o.value(QLatin1String(field.Member)));
        // The fallback is tried for a missing member as well as for an empty string, null, array
        // or object, since all of these give an empty text. A 0 has the text "0" and keeps the
        // first member.
        if (field.Fallback && value.Text.isEmpty())
            value = ValueOf(o.value(QLatin1String(field.Fallback)));
        Assign(r, field.Into, value);
    }
    return r;
}

// --- the same records read straight from the answer's text (simdjson On-Demand) ------------------

namespace od = simdjson::ondemand;

// Steps over a value the records do not take; an object or array is walked to its end, so that its
// text is checked as well (a scalar is checked by the step to the next member).
void SkipValue(od::value &value)
{
    // On-Demand parsing validates text as it walks over it, so merely ignoring a nested value
    // would leave faults inside it unnoticed. The value() calls raise simdjson_error, which
    // DKMReadStatementsPage turns into an EDKMError.
    const od::json_type type = value.type().value();
    if (type == od::json_type::object)
        value.get_object().value().raw_json().value();
    else if (type == od::json_type::array)
        value.get_array().value().raw_json().value();
}

TDKMValue ValueOf(od::value &value)
{
    switch (value.type().value()) {
    case od::json_type::string:
        return {Utf8Text(value.get_string().value()), std::nullopt, true};
    case od::json_type::number: {
        // The integer reading comes first because a double holds whole numbers exactly only up to
        // 2^53; a long id such as 9007199254740993 would otherwise change its last digit. A number
        // written with a fraction or an exponent fails here and is read as a double.
        int64_t whole = 0;
        if (value.get_int64().get(whole) == simdjson::SUCCESS)
            return {QString::number(whole), qint64(whole), false};
        const double d = value.get_double().value();
        return {NumberText(d), WholeOf(d), false};
    }
    case od::json_type::boolean:
        return {value.get_bool().value() ? QStringLiteral("true") : QStringLiteral("false"), std::nullopt, false};
    case od::json_type::null:
        return {};
    case od::json_type::array:
    case od::json_type::object:
        break;
    }
    SkipValue(value);
    return {};
}

// The member's place in the table (a field's name, then a fallback's after the N fields), or -1;
// the answer lists its members in the table's order, so the one after the last found is tried first.
template <typename TRec, std::size_t N>
int SlotOf(std::string_view name, const TDKMField<TRec> (&fields)[N], std::size_t &next)
{
    // With members in table order each lookup costs one comparison. A member that is out of order
    // is found by the loop, which sets next behind it, so the quick path works again for the
    // members that follow.
    if (next < N && name == fields[next].Member)
        return int(next++);
    for (std::size_t i = 0; i < N; ++i) {
        if (name == fields[i].Member) {
            next = i + 1;
            return int(i);
        }
        // A fallback hit leaves next alone. In a table of 7 fields, the fallback of entry 2 gets
        // slot 9, so it never overwrites the value of the main name in slot 2.
        if (fields[i].Fallback && name == fields[i].Fallback)
            return int(N + i);
    }
    return -1;
}

template <typename TRec, std::size_t N>
TRec ReadRecord(od::object o, const TDKMField<TRec> (&fields)[N])
{
    // A member named twice counts as it was last given, as QJsonObject keeps it.
    std::array<TDKMValue, 2 * N> values{};
    // The parser moves forward only, so a member cannot be looked up again once passed. The values
    // are therefore collected first and the choice between a main name and its fallback is made
    // after the walk, whichever of the two came first.
    std::size_t next = 0;
    for (auto member : o) {
        const int slot = SlotOf(member.unescaped_key().value(), fields, next);
        od::value value = member.value();
        if (slot < 0)
            SkipValue(value);
        else
            values[std::size_t(slot)] = ValueOf(value);
    }
    TRec r;
    for (std::size_t i = 0; i < N; ++i) {
        const bool fallBack = fields[i].Fallback && values[i].Text.isEmpty();
        Assign(r, fields[i].Into, fallBack ? values[N + i] : values[i]);
    }
    return r;
}

const TDKMField<TDKMClientRec> kClientFields[] = {
    {"id", &TDKMClientRec::Id},
    {"business_name", &TDKMClientRec::BusinessName},
    {"entity_type", &TDKMClientRec::EntityType},
    {"active", &TDKMClientRec::Active},
};

const TDKMField<TDKMBankAccountRec> kBankAccountFields[] = {
    {"id", &TDKMBankAccountRec::Id},
    {"account_nickname", &TDKMBankAccountRec::Nickname},
    {"institution_name", &TDKMBankAccountRec::Institution},
    {"account_type", &TDKMBankAccountRec::AccountType},
    {"account_last4", &TDKMBankAccountRec::Last4},
};

const TDKMField<TDKMWorkItemRec> kWorkItemFields[] = {
    {"id", &TDKMWorkItemRec::Id},
    {"client_id", &TDKMWorkItemRec::ClientId},
    {"bank_account_id", &TDKMWorkItemRec::BankAccountId, "bankaccount_id"},   // some items name it so
    {"status", &TDKMWorkItemRec::Status},
    {"track", &TDKMWorkItemRec::Track},
    {"month", &TDKMWorkItemRec::Month},
    {"tax_year", &TDKMWorkItemRec::TaxYear},
};

const TDKMField<TDKMAttachmentRec> kAttachmentFields[] = {
    {"id", &TDKMAttachmentRec::Id},
    {"file_name", &TDKMAttachmentRec::FileName},
    {"content_type", &TDKMAttachmentRec::ContentType},
};

const TDKMField<TDKMStatementRec> kStatementFields[] = {
    {"attachment_id", &TDKMStatementRec::AttachmentId},
    {"file_name", &TDKMStatementRec::FileName},
    {"content_type", &TDKMStatementRec::ContentType},
    {"file_size", &TDKMStatementRec::FileSize},
    {"download_url", &TDKMStatementRec::DownloadUrl},
    {"client_id", &TDKMStatementRec::ClientId},
    {"client_business_name", &TDKMStatementRec::ClientName},
    {"bank_account_id", &TDKMStatementRec::BankAccountId},
    {"bank_account_nickname", &TDKMStatementRec::AccountNickname},
    {"account_last4", &TDKMStatementRec::AccountLast4},
    {"account_type", &TDKMStatementRec::AccountType},
    {"tax_year", &TDKMStatementRec::TaxYear},
    {"month", &TDKMStatementRec::Month},
    {"imported_at", &TDKMStatementRec::ImportedAt},
    {"imported_by", &TDKMStatementRec::ImportedBy},
};

// The records of an answer's "data" array; an item that is no object gives an empty record.
template <typename TRec, std::size_t N>
std::vector<TRec> ReadList(const QJsonObject &answer, const TDKMField<TRec> (&fields)[N])
{
    std::vector<TRec> list;
    const QJsonValue data = answer.value(QLatin1String("data"));
    // A missing "data" member, or one that is no array, gives an empty list and no error.
    if (!data.isArray())
        return list;
    const QJsonArray array = data.toArray();
    list.reserve(std::size_t(array.size()));
    // An item that is no object still takes its place, so the list keeps the length and order of
    // the array.
    for (const QJsonValue &item : array)
        list.push_back(item.isObject() ? ReadRecord(item.toObject(), fields) : TRec{});
    return list;
}

// Gives the settings table only when it is open and has a row; callers must be ready for nullptr,
// as at a time when the data module does not exist. It does not move the table to another row.
TTVBridgeTable *SettingsRow()
{
    TTVBridgeTable *t = DataModule1 ? DataModule1->Table_Settings : nullptr;
    if (!t || !t->Active() || t->IsEmpty())
        return nullptr;
    return t;
}

QString SettingsMemo(const char *field)
{
    TTVBridgeTable *t = SettingsRow();
    if (!t)
        return QString();
    // A settings table without this column gives an empty text, the same as a missing row, so
    // callers need no separate test for it.
    TField *f = t->FindField(QString::fromLatin1(field));
    return f ? UnwrapBase64Text(f->AsString()) : QString();
}

} // namespace

EDKMError::EDKMError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// --- reading answers ----------------------------------------------------------------------------

TDKMStatementsPage DKMReadStatementsPage(const QByteArray &answer)
{
    TDKMStatementsPage page;
    // The parser reads a little beyond the end of the text and needs padding there. The document
    // and its string views refer to this buffer, so it is declared outside the try block and
    // outlives them.
    const QByteArray padded = JsonPadded(answer);
    try {
        // Declared before doc, so it is released after it: doc keeps using the leased parser until
        // the walk is finished.
        TJsonParserLease lease;
        od::document doc = TJsonParserLease::Parser().iterate(JsonPaddedView(padded));
        for (auto member : doc.get_object()) {
            const std::string_view name = member.unescaped_key().value();
            od::value value = member.value();
            if (name == "data") {
                // A repeated "data" member replaces the earlier one, as it would in a QJsonObject.
                // Without the clear, the records of both would be joined and the count that drives
                // the paging would be wrong.
                page.Records.clear();
                page.IsArray = value.type().value() == od::json_type::array;
                if (!page.IsArray) {
                    SkipValue(value);
                    continue;
                }
                for (auto item : value.get_array()) {
                    od::value row = item.value();
                    if (row.type().value() == od::json_type::object) {
                        page.Records.push_back(ReadRecord(row.get_object().value(), kStatementFields));
                    } else {
                        SkipValue(row);
                        page.Records.emplace_back();
                    }
                }
            } else if (name == "has_more" && value.type().value() == od::json_type::boolean) {
                page.HasMore = value.get_bool().value();
            } else {
                // A has_more that is no Boolean counts as false and also cancels an earlier true,
                // so here too the last one given decides.
                if (name == "has_more")
                    page.HasMore = false;
                SkipValue(value);
            }
        }
        // Once the object has been walked to its end there should be no position left to report.
        // Getting one means more text follows the closing brace, and such an answer is refused as
        // a whole.
        const char *after = nullptr;
        if (doc.current_location().get(after) == simdjson::SUCCESS)
            throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson::simdjson_error &) {
        throw EDKMError(QStringLiteral("Dokimo returned a non-JSON response."));
    }
    return page;
}

bool DKMMorePages(int pageCount, bool hasMore)
{
    if (pageCount <= 0)
        return false;   // an empty page ends the listing, whatever has_more says
    // Either sign is enough: a full page asks for another even when has_more is false, and a short
    // page does so when it is true. When the total is an exact multiple of the page size, the
    // listing can thus take one more request, which comes back empty.
    return pageCount >= kDKMPageSize || hasMore;
}

// --- the client ---------------------------------------------------------------------------------

TDKMClient::TDKMClient(const QString &apiKey, const QString &endpoint)
    : FApiKey(RemoveBlanks(apiKey.isEmpty() ? DKMConfiguredKey() : apiKey))
    , FEndpoint(endpoint.isEmpty() ? DKMEndpoint() : endpoint)
{
    // The key is registered for scrubbing without its blanks, which is the form sent in the
    // request header.
    AddSecretToScrub(FApiKey);
}

QJsonObject TDKMClient::CallAction(const QString &action, const QJsonObject &params)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(CallActionText(action, params), &error);
    // Valid JSON that is an array or a bare value is refused too, so the callers can look up
    // members without testing the document first.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw EDKMError(QStringLiteral("Dokimo returned a non-JSON response."));
    // Spaces one caller's actions: the portal asks for no more than a few a second.
    TClock::SleepMs(kDKMPauseMs);
    return doc.object();
}

QByteArray TDKMClient::CallActionText(const QString &action, const QJsonObject &params)
{
    // Both settings are tested before anything is sent, so a missing one gives a clear message and
    // not a failed connection.
    if (FApiKey.isEmpty())
        throw EDKMError(QStringLiteral("Dokimo API key is not configured."));
    if (FEndpoint.isEmpty())
        throw EDKMError(QStringLiteral("Dokimo address is not configured."));
    const QJsonObject body{{QStringLiteral("action"), action}, {QStringLiteral("params"), params}};

    THttpRequest request;
    request.Verb = "POST";
    request.Url = FEndpoint;
    request.Headers = {{"X-API-Key", FApiKey.toUtf8()},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
    request.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.ConnectTimeoutMs = kDKMConnectTimeoutMs;
    request.TimeoutMs = kDKMActionTimeoutMs;
    THttpClient http;
    const THttpResponse response = http.Send(request);
    if (!response.TransportOk())
        throw EDKMError(QStringLiteral("Dokimo could not be reached: %1").arg(response.TransportErrorText));

    const QString text = QString::fromUtf8(response.Body);
    // These two statuses get their own exception type, ahead of the general test below, so that a
    // caller can tell a refused key from other failures.
    if (response.Status == 401 || response.Status == 403)
        throw EDKMAuthError(
            QStringLiteral("Dokimo rejected the request (HTTP %1). The access key may be invalid or revoked.").arg(response.Status));
    if (response.Status < 200 || response.Status > 299)
        throw EDKMError(QStringLiteral("Dokimo \"%1\" returned HTTP %2: %3").arg(action).arg(response.Status).arg(text));
    // The body is handed over unparsed, and without the pause that CallAction makes; a caller that
    // comes here directly has to do both itself.
    return response.Body;
}

std::vector<TDKMClientRec> TDKMClient::ListClients(const QString &search, bool activeOnly)
{
    QJsonObject params;
    if (!search.isEmpty())
        params.insert(QStringLiteral("search"), search);
    params.insert(QStringLiteral("active"), activeOnly);
    return ReadList(CallAction(QStringLiteral("list_clients"), params), kClientFields);
}

std::vector<TDKMBankAccountRec> TDKMClient::ListBankAccounts(const QString &clientId)
{
    return ReadList(CallAction(QStringLiteral("list_bank_accounts"), QJsonObject{{QStringLiteral("client_id"), clientId}}),
                    kBankAccountFields);
}

std::vector<TDKMWorkItemRec> TDKMClient::ListWorkItems(const QString &clientId, int taxYear, int month, const QString &track)
{
    QJsonObject params{{QStringLiteral("client_id"), clientId}};
    if (!track.isEmpty())
        params.insert(QStringLiteral("track"), track);
    // A year or month of 0 or less means no restriction: the parameter is left out of the request,
    // not sent as 0.
    if (taxYear > 0)
        params.insert(QStringLiteral("tax_year"), taxYear);
    if (month > 0)
        params.insert(QStringLiteral("month"), month);
    return ReadList(CallAction(QStringLiteral("list_work_items"), params), kWorkItemFields);
}

std::vector<TDKMAttachmentRec> TDKMClient::ListAttachments(const QString &monthWorkItemId)
{
    return ReadList(CallAction(QStringLiteral("list_attachments"),
                               QJsonObject{{QStringLiteral("month_work_item_id"), monthWorkItemId}}),
                    kAttachmentFields);
}

QString TDKMClient::GetAttachmentSignedUrl(const QString &attachmentId)
{
    const QJsonValue data =
        CallAction(QStringLiteral("get_attachment_url"), QJsonObject{{QStringLiteral("id"), attachmentId}}).value(QLatin1String("data"));
    // The result is empty when the answer has no data object or no signed_url in it, so the caller
    // must test it before downloading.
    return data.isObject() ? MemberText(data.toObject().value(QLatin1String("signed_url"))) : QString();
}

std::vector<TDKMStatementRec> TDKMClient::ListClientStatements(int taxYear, const QString &track,
                                                               const QString &importedFilter)
{
    std::vector<TDKMStatementRec> all;
    qint64 offset = 0;
    for (;;) {
        QJsonObject params;
        if (!track.isEmpty())
            params.insert(QStringLiteral("track"), track);
        if (taxYear > 0)
            params.insert(QStringLiteral("tax_year"), taxYear);
        // Three cases: an empty filter leaves the parameter out, "true" in any letter case sends
        // true, and any other text sends false.
        if (!importedFilter.isEmpty())
            params.insert(QStringLiteral("imported"),
                          importedFilter.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        params.insert(QStringLiteral("limit"), kDKMPageSize);
        params.insert(QStringLiteral("offset"), offset);
        // The pages are the portal's largest answers: read straight from their text.
        TDKMStatementsPage page = DKMReadStatementsPage(CallActionText(QStringLiteral("list_client_statements"), params));
        // CallActionText does not pause, so the loop spaces its own requests here.
        TClock::SleepMs(kDKMPauseMs);
        const int count = int(page.Records.size());
        all.insert(all.end(), std::make_move_iterator(page.Records.begin()), std::make_move_iterator(page.Records.end()));
        if (!page.IsArray || !DKMMorePages(count, page.HasMore))
            return all;
        // Advances by the records received, not by the page size: after a page of 40 with has_more
        // set, the next request starts at 40 and skips nothing. An empty page has already ended
        // the loop, so the offset grows on each turn. An exception on a later page discards what
        // was gathered so far.
        offset += count;
    }
}

bool TDKMClient::SetAttachmentImported(const QString &attachmentId, bool imported, const QString &importedBy,
                                       const QString &source)
{
    QJsonObject params{{QStringLiteral("attachment_id"), attachmentId}, {QStringLiteral("imported"), imported}};
    if (!source.isEmpty())
        params.insert(QStringLiteral("source"), source);
    if (!importedBy.isEmpty())
        params.insert(QStringLiteral("imported_by"), importedBy);
    // The answer's members are not looked at; a failed call raises an exception, so the return
    // value is true whenever there is one.
    CallAction(QStringLiteral("set_attachment_imported"), params);
    return true;
}

bool TDKMClient::DownloadToFile(const QString &signedUrl, const QString &destPath, QString *reason)
{
    // Lets a refusing branch return in one statement; reason may be null when the caller does not
    // want the text.
    const auto fail = [&](const QString &why) {
        QFile::remove(destPath);
        if (reason)
            *reason = why;
        return false;
    };
    // Truncate empties an existing file at destPath as soon as it is opened, before the download
    // is known to succeed.
    QFile file(destPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("the file could not be created: %1").arg(file.errorString()));

    THttpRequest request;
    request.Url = signedUrl;   // the signed address carries its own authorisation: no key, no headers
    request.ConnectTimeoutMs = kDKMConnectTimeoutMs;
    request.StallTimeoutMs = kDKMStallTimeoutMs;
    request.MaxBodyBytes = kDKMMaxDownloadBytes;
    request.FollowRedirects = false;
    request.AcceptCompressed = false;
    bool writeFailed = false;
    // The body goes to disk piece by piece, so a large statement is not held in memory as a whole.
    // A short write, as on a full disk, returns false to stop the transfer and sets the flag that
    // tells this cause apart later.
    request.OnBody = [&file, &writeFailed](const char *data, qint64 size) {
        if (file.write(data, size) == size)
            return true;
        writeFailed = true;
        return false;
    };
    THttpClient http;
    const THttpResponse response = http.Send(request);
    // Closing writes out what is still buffered, so it has to come before the file is opened again
    // below for its first bytes.
    file.close();
    // Tested before the transport result, so a local write fault is reported as such even if
    // stopping the transfer makes the request count as failed.
    if (writeFailed)
        return fail(QStringLiteral("the file could not be written"));
    // A broken connection raises an exception, while a bad status or wrong content returns false.
    // Callers have to handle both ways.
    if (!response.TransportOk()) {
        QFile::remove(destPath);
        throw EDKMTransport(QStringLiteral("The statement could not be downloaded from Dokimo: %1").arg(response.TransportErrorText));
    }
    if (response.Status < 200 || response.Status > 299)
        return fail(QStringLiteral("HTTP %1").arg(response.Status));
    QFile check(destPath);
    // A success status may still bring something else, such as an HTML page, so the content itself
    // is tested. A file shorter than five bytes gives a shorter array and fails the comparison as
    // well.
    if (!check.open(QIODevice::ReadOnly) || check.read(5) != "%PDF-")
        return fail(QStringLiteral("the file is not a PDF"));
    return true;
}

// --- module routines ----------------------------------------------------------------------------

QString RemoveBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Drops spaces and all control characters up to code 32, inside the text as well as at its
    // ends: a key pasted as "ab", a line break and "cd" becomes "abcd". A no-break space is above
    // 32 and stays.
    for (const QChar ch : text)
        if (ch.unicode() > 32)
            out += ch;
    return out;
}

void SetDKMEndpointForTests(const QString &endpoint)
{
    // An empty text brings back the address from the ini file. Clients that already exist keep the
    // endpoint they were constructed with.
    QMutexLocker lock(&gKeyLock);
    gEndpointOverride = endpoint;
}

QString DKMEndpoint()
{
    {
        // The inner block releases the lock before the file is read. An override is returned
        // exactly as set, without the "/v1" that is added to a BaseURL.
        QMutexLocker lock(&gKeyLock);
        if (!gEndpointOverride.isEmpty())
            return gEndpointOverride;
    }
    // An unreadable file reads as empty and leaves the address unset.
    const QString folder = BridgeDataFolder();
    if (folder.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("tavrel.ini")))
        return QString();
    const TIniFile ini(folder + QStringLiteral("tavrel.ini"));
    QString base = ini.ReadString(QStringLiteral("Dokimo"), QStringLiteral("BaseURL")).trimmed();
    // Strips all trailing slashes so that the suffix is joined by exactly one: "portal//" gives
    // "portal/v1". A value made of slashes alone ends up empty and counts as not configured.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.isEmpty() ? QString() : base + QStringLiteral("/v1");
}

QString DKMSettingsKey()
{
    return SettingsMemo("DKM_APIKEY");
}

QString DKMIntegrationKey()
{
    QMutexLocker lock(&gKeyLock);
    return gIntegrationKey;
}

void SetDKMIntegrationKey(const QString &key)
{
    // Registered before it is stored, so no other thread can pick up the key ahead of its
    // registration. The stored text keeps its blanks; DKMConfiguredKey removes them on reading,
    // which gives the form registered here.
    AddSecretToScrub(RemoveBlanks(key));
    QMutexLocker lock(&gKeyLock);
    gIntegrationKey = key;
}

QString DKMConfiguredKey()
{
    // The key from the settings table wins over the integration key. One that consists of blanks
    // alone is empty after the clean-up and lets the integration key take over.
    const QString own = RemoveBlanks(DKMSettingsKey());
    if (!own.isEmpty())
        return own;
    return RemoveBlanks(DKMIntegrationKey());
}

bool DKMHasKey()
{
    return !DKMConfiguredKey().isEmpty();
}

QString DKMDownloadPath()
{
    const QString path = SettingsMemo("DKM_DOWNLOADPATH").trimmed();
    if (!path.isEmpty())
        return path;
    return ToBeProcessedDir();
}

// True is the default in each unclear case: no settings row, no such column, a null, or a value
// that does not read as a Boolean. Only a stored false turns the subfolder off.
bool DKMUseUserSubfolder()
{
    TTVBridgeTable *t = SettingsRow();
    if (!t)
        return true;
    TField *f = t->FindField(QStringLiteral("DKM_USEUSERSUBFOLDER"));
    if (!f || f->IsNull())
        return true;
    return f->TryAsBoolean().value_or(true);
}

QString DKMLogoFile()
{
    return LocateAppFile(QStringLiteral("DKM.png"));
}

QString DKMLogoCacheFile()
{
    const QString folder = BridgeDataFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(QStringLiteral("dkmlogo_cache.png"));
    // An existing file is returned without a look at its content, so a changed picture shows up
    // only after the cached file has been deleted.
    if (QFileInfo::exists(path))
        return path;
    // The first call draws a QPixmap, which Qt supports on the GUI thread; later calls that find
    // the file do not get this far.
    const QPixmap logo = CardPicture(QStringLiteral("DKMLOGOFULL"), QSize(104, 104));
    if (logo.isNull() || !logo.save(path, "PNG"))
        return QString();
    return path;
}

bool IsCreditAccountType(const QString &accountType)
{
    // Matches "credit" anywhere and in any letter case, so both "Credit Card" and "line_of_credit"
    // count; an empty type does not.
    return accountType.trimmed().toLower().contains(QLatin1String("credit"));
}
