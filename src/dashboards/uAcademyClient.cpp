/*
 * Talks to the Academy service and keeps the small badge state that goes with it. BuildAcademyBody
 * turns the identity and a call's own members into JSON text, AcademyCall posts it to the service
 * address and the fallback address until one gives a usable answer, and the reading functions take
 * values out of that answer. JoinAnswerOutcome and ResendAnswerOutcome turn it into the card's
 * next step, while ApplyHelloToBadge moves its counts into the badge, which is kept in a per-user
 * ini file. Calls share the remembered endpoint order and a list of running clients that
 * AbortAcademyCalls uses. The badge state has no lock, so its functions belong on one thread.
 */
#include "uAcademyClient.h"

#include "bridge/uBridgeClient.h"
#include "data/uData.h"
#include "bridge/uBridgeTable.h"
#include "platform/uAppVersion.h"
#include "platform/uFolders.h"
#include "platform/uHttpClient.h"
#include "platform/uIniFile.h"
#include "platform/uJsonText.h"
#include "platform/uSystemInfo.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtDebug>

#include <simdjson.h>

#include <curl/curl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

const QString kSection = QStringLiteral("Academy");

// Set when the fallback answers after the service address gave nothing usable. It then holds for
// the rest of the run, and just the test reset clears it.
std::atomic<bool> g_fallbackFirst{false};

// Guards the two test overrides below, the poster and the settings. It is not recursive, so no
// code may hold it while calling AcademySettings.
std::mutex g_testLock;
TAcademyPoster g_poster;
std::optional<TAcademySettings> g_settingsOverride;

// The clients of the calls under way, so that the program's end can make them give up.
std::mutex g_clientsLock;
std::vector<THttpClient *> g_clients;
// Stays set after AbortAcademyCalls, so a client that registers later is asked to abort as well.
// Without it, a call that moves on to its second endpoint during shutdown would start afresh.
bool g_abortAll = false;

// Keeps a client in g_clients exactly as long as this object lives. Adding the client and checking
// g_abortAll happen under one lock, so an abort either finds the client in the list or is seen
// here; it cannot fall between the two.
class TRegisteredClient
{
public:
    explicit TRegisteredClient(THttpClient &client)
        : FClient(client)
    {
        std::lock_guard hold(g_clientsLock);
        g_clients.push_back(&client);
        if (g_abortAll)
            client.RequestAbort();
    }
    ~TRegisteredClient()
    {
        std::lock_guard hold(g_clientsLock);
        g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), &FClient), g_clients.end());
    }
    // A copy would take the client off the list when it is destroyed, while the original call is
    // still running.
    TRegisteredClient(const TRegisteredClient &) = delete;
    TRegisteredClient &operator=(const TRegisteredClient &) = delete;

private:
    THttpClient &FClient;
};

struct TBadgeState
{
    bool Loaded = false;
    int FirstClick = 0;
    int AssignedOpen = 0;
    int Overdue = 0;
    std::function<void()> Redraw;
};

TBadgeState &Badge()
{
    static TBadgeState state;
    return state;
}

QString TrimmedSlash(const QString &url)
{
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// Reads the stored values on first use; the badge functions call it before they touch the counts.
// Negative numbers in the file become 0.
void LoadBadge()
{
    TBadgeState &b = Badge();
    if (b.Loaded)
        return;
    // Set before the file is read, so a file that fails to open is tried once and not again at
    // each badge query.
    b.Loaded = true;
    try {
        TIniFile ini(AcademyIniPath());
        b.FirstClick = std::max(0, ini.ReadInteger(kSection, QStringLiteral("FirstClick"), 0));
        b.AssignedOpen = std::max(0, ini.ReadInteger(kSection, QStringLiteral("AssignedOpen"), 0));
        b.Overdue = std::max(0, ini.ReadInteger(kSection, QStringLiteral("Overdue"), 0));
    } catch (const std::exception &e) {
        // The badge then shows the in-memory values; nothing else depends on the file.
        qWarning("Academy: the badge file could not be read: %s", e.what());
    }
}

// Creates the folder first, because it may not exist on a first run. A failed write is just
// logged: the callers have already changed the value in memory, so the badge is still right for
// this run.
void WriteBadgeValue(const QString &name, int value)
{
    try {
        QDir().mkpath(QFileInfo(AcademyIniPath()).absolutePath());
        TIniFile ini(AcademyIniPath());
        ini.WriteInteger(kSection, name, value);
    } catch (const std::exception &e) {
        qWarning("Academy: the badge file could not be written: %s", e.what());
    }
}

void RedrawBadge()
{
    if (Badge().Redraw)
        Badge().Redraw();
}

} // namespace

// --- addresses -------------------------------------------------------------------------------------

TAcademySettings AcademySettings()
{
    {
        // The override replaces the settings as a whole; neither the bridge's address nor
        // tavrel.ini is consulted then. The inner block releases the lock before the file is read.
        std::lock_guard hold(g_testLock);
        if (g_settingsOverride)
            return *g_settingsOverride;
    }
    TAcademySettings settings;
    // Trailing slashes are cut because each path below starts with one: a base ending in "//"
    // would otherwise give "///api".
    const QString base = TrimmedSlash(BridgeConfig().BaseURL.isEmpty() ? QString::fromLatin1(kDefaultBridgeBaseURL)
                                                                        : BridgeConfig().BaseURL);
    settings.ServiceUrl = base + QStringLiteral("/api/fn/academy-app");
    settings.FallbackUrl = base + QStringLiteral("/functions/v1/academy-app");
    settings.PageUrl = base + QStringLiteral("/academy/");
    const QString folder = BridgeDataFolder();
    if (folder.isEmpty())
        return settings;
    try {
        TIniFile ini(QDir(folder).filePath(QStringLiteral("tavrel.ini")));
        const QString service = ini.ReadString(kSection, QStringLiteral("ServiceUrl")).trimmed();
        const QString page = ini.ReadString(kSection, QStringLiteral("PageUrl")).trimmed();
        // A blank entry keeps the default, here and for the other two addresses. The ini file can
        // therefore replace the fallback address but not switch it off.
        if (!service.isEmpty())
            settings.ServiceUrl = service;
        if (!page.isEmpty())
            settings.PageUrl = page;
        const QString fallback = ini.ReadString(kSection, QStringLiteral("FallbackUrl")).trimmed();
        if (!fallback.isEmpty())
            settings.FallbackUrl = fallback;
        // At least 100 ms, so an entry of 0 or -1 becomes 100. If reading throws part way, the
        // values taken so far stay in force and the rest keep their defaults.
        settings.ConnectTimeoutMs = std::max(100, ini.ReadInteger(kSection, QStringLiteral("ConnectTimeoutMs"), 6000));
        settings.ResponseTimeoutMs = std::max(100, ini.ReadInteger(kSection, QStringLiteral("ResponseTimeoutMs"), 15000));
    } catch (const std::exception &e) {
        qWarning("Academy: tavrel.ini could not be read: %s", e.what());
    }
    return settings;
}

void SetAcademySettingsForTests(std::optional<TAcademySettings> settings)
{
    std::lock_guard hold(g_testLock);
    g_settingsOverride = std::move(settings);
}

// --- one POST and the endpoint loop ----------------------------------------------------------------

TAcademyPostResult AcademyPost(const QString &url, const QByteArray &body, const QString &appVersion)
{
    const TAcademySettings settings = AcademySettings();
    THttpRequest request;
    request.Verb = "POST";
    request.Url = url;
    request.Body = body;
    request.ConnectTimeoutMs = settings.ConnectTimeoutMs;
    // The answer's own wait comes after the connection's.
    request.TimeoutMs = settings.ConnectTimeoutMs + settings.ResponseTimeoutMs;
    request.MaxBodyBytes = qint64(4) * 1024 * 1024;
    request.Headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Accept", "application/json"},
                       {"X-App-Version", appVersion.toUtf8()}};
    TAcademyPostResult result;
    try {
        THttpClient client;
        // Must be declared after the client: locals are destroyed in reverse order, so the pointer
        // leaves g_clients before the client it points to is gone.
        const TRegisteredClient registered(client);
        const THttpResponse response = client.Send(request);
        // Answered means that some HTTP response arrived, whatever its status. A timeout is
        // reported apart from other transport errors because AcademyCall stops on it instead of
        // trying the next address.
        if (!response.TransportOk()) {
            result.TimedOut = response.TransportError == CURLE_OPERATION_TIMEDOUT;
            return result;
        }
        result.Answered = true;
        result.Status = response.Status;
        result.Body = response.Body;
    } catch (const std::exception &e) {
        qWarning("Academy: the call failed: %s", e.what());
    }
    return result;
}

// The lock is held during the whole loop, so no client can unregister and be destroyed while it is
// being asked to abort.
void AbortAcademyCalls()
{
    std::lock_guard hold(g_clientsLock);
    g_abortAll = true;
    for (THttpClient *client : g_clients)
        client->RequestAbort();
}

void SetAcademyPosterForTests(TAcademyPoster poster)
{
    std::lock_guard hold(g_testLock);
    g_poster = std::move(poster);
}

// Tries the addresses in order and returns the first answer that is a JSON object with an "ok"
// member. Returns nullopt after a timeout or when no address gave such an answer; the outcome
// functions turn that into the FallBack step.
std::optional<QJsonObject> AcademyCall(const QByteArray &body, const QString &appVersion)
{
    const TAcademySettings settings = AcademySettings();
    TAcademyPoster poster;
    {
        // The poster is copied so that it runs without the lock. AcademyPost calls
        // AcademySettings, which takes the same mutex, and would deadlock if it were still held
        // here.
        std::lock_guard hold(g_testLock);
        poster = g_poster;
    }
    if (!poster)
        poster = &AcademyPost;
    struct TEndpoint
    {
        QString Url;
        bool Fallback;
    };
    std::vector<TEndpoint> order{{settings.ServiceUrl, false}};
    if (!settings.FallbackUrl.isEmpty()) {
        if (g_fallbackFirst.load())
            order.insert(order.begin(), TEndpoint{settings.FallbackUrl, true});
        else
            order.push_back(TEndpoint{settings.FallbackUrl, true});
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        TAcademyPostResult answer;
        try {
            answer = poster(order[i].Url, body, appVersion);
        } catch (const std::exception &e) {
            qWarning("Academy: the call failed: %s", e.what());
            continue;
        }
        if (!answer.Answered) {
            // A request that timed out may already have reached the service, so it is not posted
            // again to the other address, and the user does not sit through a second wait.
            if (answer.TimedOut)
                return std::nullopt;
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(answer.Body, &error);
        // Just the presence of "ok" counts, not its value: a refusal with "ok": false is a real
        // answer and ends the loop. An HTML error page does not parse as JSON and leads on to the
        // next address. The HTTP status is not looked at.
        if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().contains(QLatin1String("ok")))
            continue;
        // With i > 0 the service address was tried first and failed, so later calls begin with the
        // fallback. If the fallback is already first, the flag is set and needs no change.
        if (order[i].Fallback && i > 0)
            g_fallbackFirst.store(true);
        return doc.object();
    }
    return std::nullopt;
}

bool AcademyFallbackFirst()
{
    return g_fallbackFirst.load();
}

void ResetAcademyClientForTests()
{
    {
        std::lock_guard hold(g_clientsLock);
        g_abortAll = false;
    }
    g_fallbackFirst.store(false);
    SetAcademyPosterForTests({});
    SetAcademySettingsForTests(std::nullopt);
    // The redraw callback is taken out before the state is replaced and put back afterwards, so
    // whoever registered it stays connected. Loaded becomes false again, and the next badge query
    // rereads the ini file.
    std::function<void()> redraw = std::move(Badge().Redraw);
    Badge() = TBadgeState{};
    Badge().Redraw = std::move(redraw);
}

// --- the request body ------------------------------------------------------------------------------

TAcademyIdentity CurrentAcademyIdentity()
{
    TAcademyIdentity id;
    id.Key = BridgeConfig().ApiKey.trimmed();
    id.User = OsUserName().trimmed().toUpper();
    id.AppVersion = AppFileVersion();
    // Without the data module the workstation and the firm's name are left unset, and the call can
    // still be made with the rest.
    if (!DataModule1)
        return id;
    id.Workstation = DataModule1->Workstation;
    TTVBridgeTable *firm = DataModule1->Table_Identification;
    try {
        if (firm && firm->Active() && !firm->IsEmpty())
            id.FirmName = firm->FieldByName(QStringLiteral("Name")).AsString().trimmed();
    } catch (const std::exception &e) {
        qWarning("Academy: the firm's name could not be read: %s", e.what());
    }
    return id;
}

// Writes the object by hand because QJsonObject sorts its members by name, whereas here they must
// keep their order: the six identity members first, then the extra ones as given.
QByteArray BuildAcademyBody(const QString &action, const TAcademyMembers &extra, const TAcademyIdentity &identity)
{
    TAcademyMembers members{{QStringLiteral("action"), action},
                            {QStringLiteral("key"), identity.Key},
                            {QStringLiteral("user"), identity.User},
                            {QStringLiteral("workstation"), identity.Workstation},
                            {QStringLiteral("app_version"), identity.AppVersion},
                            {QStringLiteral("firm_name"), identity.FirmName}};
    const auto present = [&members](const QString &name) {
        return std::any_of(members.cbegin(), members.cend(), [&name](const auto &m) { return m.first == name; });
    };
    for (const auto &member : extra) {
        // The first member of a name wins. An extra "user" is dropped in favour of the identity's,
        // and of two extra members with the same name the earlier one stays.
        if (!present(member.first))
            members.append(member);
    }
    QString text = QStringLiteral("{");
    for (int i = 0; i < members.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        AppendJsonQuoted(text, members[i].first);
        text += QLatin1Char(':');
        const QJsonValue &value = members[i].second;
        if (value.isObject())
            text += QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        else if (value.isArray())
            text += QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        else {
            // A scalar through a one-element array keeps Qt's own number and text forms.
            const QByteArray one = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            // Strips the array's brackets: the number 5 becomes "[5]", and one byte from position
            // 1 leaves "5".
            text += QString::fromUtf8(one.mid(1, one.size() - 2));
        }
    }
    text += QLatin1Char('}');
    return text.toUtf8();
}

// Gives an object's members in the order of the text, which QJsonObject loses. Qt supplies the
// values and simdjson just the sequence of names. A name that occurs twice is listed once, at its
// first place, with the value Qt holds for it. Returns nullopt when Qt does not read the text as
// an object.
std::optional<TAcademyMembers> OrderedObjectMembers(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    TAcademyMembers members;
    try {
        simdjson::ondemand::parser parser;
        // simdjson reads a little past the end of its input, so it needs this padded copy instead
        // of the byte array itself.
        const simdjson::padded_string padded(text.constData(), std::size_t(text.size()));
        simdjson::ondemand::document parsed = parser.iterate(padded);
        simdjson::ondemand::object fields = parsed.get_object();
        for (auto field : fields) {
            std::string_view key = field.unescaped_key();
            const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
            const bool seen = std::any_of(members.cbegin(), members.cend(), [&name](const auto &m) { return m.first == name; });
            if (!seen)
                members.append({name, object.value(name)});
        }
    } catch (const simdjson::simdjson_error &e) {
        // Qt read it as an object; keep its members in key order rather than lose the message.
        qWarning("Academy: member order not read: %s", e.what());
        // simdjson's on-demand parser finds errors while iterating, so some members may already
        // have been added; clearing them avoids duplicates.
        members.clear();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append({it.key(), it.value()});
    }
    return members;
}

// --- reading an answer -----------------------------------------------------------------------------

bool AcademyOk(const QJsonObject &answer)
{
    const QJsonValue ok = answer.value(QLatin1String("ok"));
    if (ok.isBool())
        return ok.toBool();
    if (ok.isString())
        return ok.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || ok.toString() == QLatin1String("1");
    return false;
}

// Gives scalars as text, numbers with up to 15 significant digits: 42 becomes "42" and 0.5 becomes
// "0.5". A missing member, null, an object or an array gives an empty string, so callers need no
// check of their own.
QString AcademyText(const QJsonObject &answer, const QString &name)
{
    const QJsonValue value = answer.value(name);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

int AcademyInt(const QJsonObject &answer, const QString &name)
{
    const QJsonValue value = answer.value(name);
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is checked first because converting a double that does not fit an int is
        // undefined. 3000000000 gives 0, and 2.9 is cut to 2.
        return (d >= -2147483648.0 && d <= 2147483647.0) ? int(d) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// Takes the first member with text, in the order url, link, action_link; empty when none has any.
QString AcademyLinkOf(const QJsonObject &answer)
{
    for (const char *name : {"url", "link", "action_link"}) {
        const QString link = AcademyText(answer, QLatin1String(name));
        if (!link.isEmpty())
            return link;
    }
    return {};
}

QString LinkWithoutQuery(const QString &link)
{
    const qsizetype at = link.indexOf(QLatin1Char('?'));
    return at < 0 ? link : link.left(at);
}

// --- badge values ----------------------------------------------------------------------------------

QString AcademyIniUserPart(const QString &userName)
{
    QString part = userName.trimmed().toUpper();
    for (QChar &ch : part) {
        const bool keep = ch == QLatin1Char('-') || ch == QLatin1Char('_') || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                          (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'));
        if (!keep)
            ch = QLatin1Char('_');
    }
    return part.isEmpty() ? QStringLiteral("USER") : part;
}

QString AcademyIniPath()
{
    return QDir(QDir(RoamingAppDataDir()).filePath(QStringLiteral("Tavrel")))
        .filePath(QStringLiteral("Academy-") + AcademyIniUserPart(OsUserName()) + QStringLiteral(".ini"));
}

bool AcademyFirstClickDone()
{
    LoadBadge();
    return Badge().FirstClick > 0;
}

int AcademyAssignedOpen()
{
    LoadBadge();
    return std::max(0, Badge().AssignedOpen);
}

int AcademyOverdue()
{
    LoadBadge();
    return std::max(0, Badge().Overdue);
}

// Loads the stored values first, since the comparison below needs them and a later load would
// overwrite the new ones. Only a changed value is written: with 3 and 1 stored, a call with 3 and
// 0 writes just Overdue. The redraw runs in either case.
void SetAcademyBadgeValues(int assignedOpen, int overdue)
{
    LoadBadge();
    TBadgeState &b = Badge();
    assignedOpen = std::max(0, assignedOpen);
    overdue = std::max(0, overdue);
    if (assignedOpen != b.AssignedOpen) {
        b.AssignedOpen = assignedOpen;
        WriteBadgeValue(QStringLiteral("AssignedOpen"), assignedOpen);
    }
    if (overdue != b.Overdue) {
        b.Overdue = overdue;
        WriteBadgeValue(QStringLiteral("Overdue"), overdue);
    }
    RedrawBadge();
}

void MarkAcademyFirstClick()
{
    LoadBadge();
    // The first click is recorded once; later calls neither write the file nor redraw.
    if (Badge().FirstClick > 0)
        return;
    Badge().FirstClick = 1;
    WriteBadgeValue(QStringLiteral("FirstClick"), 1);
    RedrawBadge();
}

// A refused answer leaves the badge as it was. An accepted one in a state other than "ready"
// clears both counts, so numbers from an earlier ready state do not linger.
void ApplyHelloToBadge(const QJsonObject &answer)
{
    if (!AcademyOk(answer))
        return;
    if (AcademyText(answer, QStringLiteral("state")) == QLatin1String("ready"))
        SetAcademyBadgeValues(AcademyInt(answer, QStringLiteral("assigned_open")), AcademyInt(answer, QStringLiteral("overdue")));
    else
        SetAcademyBadgeValues(0, 0);
}

void SetAcademyBadgeRedraw(std::function<void()> redraw)
{
    Badge().Redraw = std::move(redraw);
}

// --- texts of the join card ------------------------------------------------------------------------

QString MaskEmail(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 1)
        return address;
    return address.left(1) + QStringLiteral("***") + address.mid(at);
}

bool LooksLikeWorkEmail(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]{2,}$)"));
    return pattern.match(address).hasMatch();
}

// Splits at dots, underscores and hyphens and capitalises each piece: "ana.van-DIJK" becomes "Ana
// Van Dijk". Doubled separators leave no empty words.
QString DisplayNameFromLogin(const QString &login)
{
    static const QRegularExpression separators(QStringLiteral("[._-]"));
    QStringList words;
    for (const QString &piece : login.trimmed().split(separators, Qt::SkipEmptyParts))
        words.append(piece.left(1).toUpper() + piece.mid(1).toLower());
    return words.join(QLatin1Char(' '));
}

QString GuessDisplayName(const QString &login, const QString &fullName)
{
    static const QRegularExpression namePattern(QStringLiteral(R"(^[\p{L}\p{M}0-9 .,'()-]+$)"));
    const QString full = fullName.trimmed();
    // The account's full name is used only if it has at most 255 characters, all of them letters,
    // marks, digits or the listed punctuation. A name containing "&", for example, gives way to
    // the one built from the login.
    if (!full.isEmpty() && full.size() <= 255 && namePattern.match(full).hasMatch())
        return full;
    return DisplayNameFromLogin(login);
}

QString OsAccountFullName(const QString &login)
{
    const QByteArray name = login.trimmed().toLocal8Bit();
    if (name.isEmpty())
        return {};
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, so a starting size is chosen here.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd *found = nullptr;
    // ERANGE means that the buffer was too small. It doubles until it reaches 1 MiB: from 16384
    // bytes that takes six steps. The strings in entry point into the buffer, so it has to live
    // until pw_gecos has been read below.
    while (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_gecos)
        return {};
    // The comment field: "Full Name,Room,Work phone,Home phone,Other".
    return QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

// --- what the join card does with an answer ----------------------------------------------------------

TCardOutcome JoinAnswerOutcome(const std::optional<QJsonObject> &answer, const QString &defaultMasked)
{
    if (!answer)
        return {TCardStep::FallBack, {}, false};
    if (!AcademyOk(*answer)) {
        const QString message = AcademyText(*answer, QStringLiteral("message")).trimmed();
        return {TCardStep::Message,
                message.isEmpty() ? QStringLiteral("That did not go through. Please check the details and try again.") : message,
                false};
    }
    if (AcademyText(*answer, QStringLiteral("state")) == QLatin1String("ready"))
        return {TCardStep::Ready, {}, false};
    const QString masked = AcademyText(*answer, QStringLiteral("email_masked")).trimmed();
    return {TCardStep::Sent, masked.isEmpty() ? defaultMasked : masked, false};
}

// Works like JoinAnswerOutcome but has no ready case: each accepted answer means the link was sent
// again. The third value is true only for a refusal with the code "rate_limited".
TCardOutcome ResendAnswerOutcome(const std::optional<QJsonObject> &answer, const QString &currentMasked)
{
    if (!answer)
        return {TCardStep::FallBack, {}, false};
    if (!AcademyOk(*answer)) {
        const QString message = AcademyText(*answer, QStringLiteral("message")).trimmed();
        return {TCardStep::Message,
                message.isEmpty() ? QStringLiteral("That did not go through. Please try again in a moment.") : message,
                AcademyText(*answer, QStringLiteral("code")) == QLatin1String("rate_limited")};
    }
    const QString masked = AcademyText(*answer, QStringLiteral("email_masked")).trimmed();
    return {TCardStep::Sent, masked.isEmpty() ? currentMasked : masked, false};
}
