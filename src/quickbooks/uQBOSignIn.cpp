/*
 * Builds the web pages shown at the end of a QuickBooks Online sign in and runs the small local
 * HTTP server that receives the browser's answer. Each page is put together as one HTML text with
 * its style and pictures inside it. The listener binds its port on the caller's thread, then
 * accepts connections on a thread of its own and passes every GET to the handler, whose answer
 * goes back to the browser. Start and Stop come in pairs, and Start stops an earlier run first.
 * The support address is shared by the whole process under a lock.
 */
#include "uQBOSignIn.h"

#include "uQBOError.h"

#include "platform/uErrors.h"

#include <QFile>
#include <QHash>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Guards GSupportAddress. It is not recursive, so code that holds it must not build a support
// link, which takes it again.
std::mutex GSupportLock;
QString GSupportAddress = QStringLiteral("support@tavrel.com");

QString HtmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

// The base64 data address of a picture resource, read once per process ("" when there is none).
QString PictureData(const QString &AName)
{
    // Held while the file is read too, so two threads asking for the same picture do not both load
    // it.
    static std::mutex lock;
    static QHash<QString, QString> cache;
    std::lock_guard<std::mutex> guard(lock);
    const auto it = cache.constFind(AName);
    if (it != cache.constEnd())
        return *it;
    QString data;
    struct TCandidate { const char *Suffix; const char *Mime; };
    // The PNG wins when both forms exist; the SVG is tried only when the PNG cannot be opened.
    for (const TCandidate &c : {TCandidate{".png", "image/png"}, TCandidate{".svg", "image/svg+xml"}}) {
        QFile file(QStringLiteral(":/tavrel/art/") + AName + QLatin1String(c.Suffix));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        data = QStringLiteral("data:%1;base64,%2")
                   .arg(QLatin1String(c.Mime), QString::fromLatin1(file.readAll().toBase64()));
        break;
    }
    // An empty result is stored as well, so a picture that is not there is looked for only once.
    cache.insert(AName, data);
    return data;
}

QString Img(const QString &data, const QString &alt, const QString &cls)
{
    // Only the alt text is escaped; the class and the data address go in as they are and must
    // already be fit for an attribute.
    return QStringLiteral("<img class=\"%1\" src=\"%2\" alt=\"%3\">").arg(cls, data, HtmlEscape(alt));
}

QString KeyCap(const QString &text)
{
    return QStringLiteral("<span class=\"key\">%1</span>").arg(HtmlEscape(text));
}

// Makes a numbered list whose numbers start at 1 and are drawn as text inside the style's round
// discs. The items are taken as finished HTML so that they can hold key caps; plain text from
// outside has to be escaped before it comes here.
QString Steps(const QStringList &items)
{
    QString html = QStringLiteral("<ol class=\"steps\">");
    int n = 0;
    // The number goes in first because it is digits only and cannot bring in a new marker; the
    // item follows, so a percent sign in it is not read again.
    for (const QString &item : items)
        html += QStringLiteral("<li><span class=\"num\">%1</span><span>%2</span></li>").arg(++n).arg(item);
    return html + QStringLiteral("</ol>");
}

QString SupportLink()
{
    // Escaped once for both places it fills, the link target and the visible text, since %1 stands
    // twice in the template.
    const QString address = HtmlEscape(QBOSupportAddress());
    return QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address);
}

QString TickDisc()
{
    return QStringLiteral("<div class=\"badge teal\"><svg viewBox=\"0 0 24 24\"><path d=\"M5 12.5l4.5 4.5L19 7.5\" "
                          "fill=\"none\" stroke=\"#fff\" stroke-width=\"3\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\"/></svg></div>");
}

// Falls back in steps: the first mascot picture that exists is used, and when no mascot or no logo
// can be had, the tick stands alone. The tick is drawn inline and needs no resource, so the page
// shows its sign in any case.
QString SignedInScene()
{
    QString mascot = PictureData(QStringLiteral("TVQBOWAVE"));
    if (mascot.isEmpty())
        mascot = PictureData(QStringLiteral("TVQBOHERO"));
    if (mascot.isEmpty())
        mascot = PictureData(QStringLiteral("TVMASCOT"));
    const QString logo = PictureData(QStringLiteral("QBLOGO"));
    if (mascot.isEmpty() || logo.isEmpty())
        return QStringLiteral("<div class=\"scene\">") + TickDisc() + QStringLiteral("</div>");
    return QStringLiteral("<div class=\"scene\">") + Img(mascot, QStringLiteral("Tavrel"), QStringLiteral("mascot"))
           + QStringLiteral("<div class=\"link\"><div class=\"wire\"></div>") + TickDisc()
           + QStringLiteral("</div>") + Img(logo, QStringLiteral("QuickBooks"), QStringLiteral("logo"))
           + QStringLiteral("</div>");
}

QString BadgeScene(TQBOPageKind AKind)
{
    QString badge;
    // There is no default branch, so a compiler that checks enum switches can point here when a
    // new page kind is added. QBOSignInPage uses SignedInScene for SignedIn; that kind is listed
    // here only to complete the switch.
    switch (AKind) {
    case TQBOPageKind::Cancelled:
        badge = QStringLiteral("<div class=\"badge amber\"><svg viewBox=\"0 0 24 24\"><path d=\"M6 12h12\" "
                               "stroke=\"#fff\" stroke-width=\"3\" stroke-linecap=\"round\"/></svg></div>");
        break;
    case TQBOPageKind::StartAgain:
        badge = QStringLiteral("<div class=\"badge blue\"><svg viewBox=\"0 0 24 24\"><path d=\"M18 12a6 6 0 1 1-2-4.5\" "
                               "fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\" stroke-linecap=\"round\"/>"
                               "<path d=\"M16.5 4v4h-4\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\" "
                               "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg></div>");
        break;
    case TQBOPageKind::SignedIn:
    case TQBOPageKind::NotFinished:
        badge = QStringLiteral("<div class=\"badge amber\"><svg viewBox=\"0 0 24 24\"><path d=\"M12 6v8\" "
                               "stroke=\"#fff\" stroke-width=\"3\" stroke-linecap=\"round\"/><circle cx=\"12\" "
                               "cy=\"18.5\" r=\"1.7\" fill=\"#fff\"/></svg></div>");
        break;
    }
    const QString mascot = PictureData(QStringLiteral("TVQBOPOINT"));
    QString scene = QStringLiteral("<div class=\"scene\">");
    // Without the mascot picture the badge is shown alone, and no broken image appears.
    if (!mascot.isEmpty())
        scene += Img(mascot, QStringLiteral("Tavrel"), QStringLiteral("mascot"));
    return scene + badge + QStringLiteral("</div>");
}

// The page names no address outside itself: the browser would fetch it at each sign in and tell
// that server who signed in when. Fonts are the computer's own (Nunito where it is installed).
const char *const KPageStyle = R"CSS(
:root{color-scheme:light dark;--bg:#eef2f8;--card:#fff;--text:#303030;--muted:#707070;--note:#eef6ff;--key:#f4f6fa;--line:#d5dbe6}
@media (prefers-color-scheme:dark){:root{--bg:#11151c;--card:#1b212b;--text:#e8ebf0;--muted:#a0a8b4;--note:#1e2b3d;--key:#27303d;--line:#3a4452}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font-family:Nunito,"Segoe UI","Open Sans",sans-serif;font-weight:400}
.strip{height:6px;background:linear-gradient(90deg,#002DA5,#1E88E5,#00A79D,#2CA01C,#F5A623)}
.wrap{display:flex;justify-content:center;padding:48px 16px}
.card{width:100%;max-width:580px;background:var(--card);border-radius:24px;box-shadow:0 12px 40px rgba(0,0,0,.12);overflow:hidden}
.scene{display:flex;align-items:center;justify-content:center;gap:18px;padding:32px 24px 8px}
.mascot{height:112px}.logo{height:64px}
.link{display:flex;align-items:center;gap:8px}
.wire{width:72px;border-top:3px dashed #00A79D;animation:flow 1s linear infinite}
@keyframes flow{from{background-position:0}to{background-position:12px}}
.badge{width:64px;height:64px;border-radius:50%;display:flex;align-items:center;justify-content:center}
.badge svg{width:36px;height:36px}.teal{background:#00A79D}.amber{background:#F5A623}.blue{background:#1E6FD9}
.body{padding:8px 36px 32px}
.eyebrow{font-weight:800;font-size:13px;letter-spacing:.08em;text-transform:uppercase;color:var(--muted)}
h1{font-weight:900;font-size:30px;margin:6px 0 14px}
.lead{font-size:17px}
.note{background:var(--note);border-radius:12px;padding:12px 16px;margin:14px 0}
.steps{list-style:none;padding:0;margin:14px 0}
.steps li{display:flex;gap:12px;align-items:flex-start;margin:10px 0}
.num{flex:none;width:26px;height:26px;border-radius:50%;background:linear-gradient(135deg,#1E6FD9,#00A79D);color:#fff;font-weight:800;display:flex;align-items:center;justify-content:center;font-size:14px}
.key{font-weight:700;border:1px solid var(--line);background:var(--key);border-radius:6px;padding:1px 7px;white-space:nowrap}
.small{font-size:13px;color:var(--muted);margin-top:18px}
a{color:#1E6FD9}
@media (max-width:520px){.wrap{padding:16px 8px}.body{padding:8px 20px 24px}h1{font-size:24px}.mascot{height:84px}}
)CSS";

} // namespace

QString QBOSupportAddress()
{
    // The text is returned as a copy made under the lock, so the caller can use it after another
    // thread sets a new address.
    std::lock_guard<std::mutex> lock(GSupportLock);
    return GSupportAddress;
}

void SetQBOSupportAddress(const QString &AAddress)
{
    std::lock_guard<std::mutex> lock(GSupportLock);
    // Takes effect for pages built from now on; a page already built has the earlier address
    // written into it.
    GSupportAddress = AAddress.trimmed();
}

// Picks title, heading, scene and body by kind and sets them into one frame. Everything that goes
// into the frame is either fixed text or HTML made by the helpers above, so the frame itself
// escapes nothing. A text from outside, such as a company name or an error message, would have to
// be escaped before it is added to a body.
QString QBOSignInPage(TQBOPageKind AKind)
{
    const QString connect = KeyCap(QStringLiteral("Connect to QuickBooks Online"));
    const QString again = KeyCap(QStringLiteral("Sign in again"));
    QString title, heading, scene, body;
    switch (AKind) {
    case TQBOPageKind::SignedIn:
        title = QStringLiteral("Signed in");
        heading = QStringLiteral("You are signed in");
        scene = SignedInScene();
        body = QStringLiteral("<p class=\"lead\"><b>QuickBooks Online said yes to Tavrel.</b></p>"
                              "<p>Go back to Tavrel now. Tavrel saves the connection for this client and shows "
                              "you when it is ready.</p>"
                              "<p class=\"note\">If you picked a different company than the one this client used "
                              "before, Tavrel asks you first.</p>"
                              "<p class=\"small\">You can close this tab.</p>");
        break;
    case TQBOPageKind::Cancelled:
        title = QStringLiteral("Not connected");
        heading = QStringLiteral("Nothing was connected");
        scene = BadgeScene(AKind);
        // The last arg call belongs to the closing paragraph alone, because a member call binds
        // tighter than the plus signs. The %1 and %2 inside the steps are filled separately,
        // before Steps sees them.
        body = QStringLiteral("<p class=\"lead\"><b>The QuickBooks Online sign in was cancelled.</b> Tavrel is not "
                              "connected to this company, and nothing changed.</p>"
                              "<p class=\"note\">Only an admin of the QuickBooks Online company can connect Tavrel. "
                              "If you are not the admin, ask the admin to sign in.</p>"
                              "<p>To connect, go back to Tavrel:</p>")
               + Steps({QStringLiteral("Click %1 (or %2) for the client.").arg(connect, again),
                        QStringLiteral("Sign in and pick the client's company."),
                        QStringLiteral("Click %1 on the QuickBooks Online page.")
                            .arg(KeyCap(QStringLiteral("Connect")))})
               + QStringLiteral("<p class=\"small\">You can close this tab. Need help? Write to %1</p>")
                     .arg(SupportLink());
        break;
    case TQBOPageKind::StartAgain:
        title = QStringLiteral("Start again");
        heading = QStringLiteral("Please start the sign in again");
        scene = BadgeScene(AKind);
        body = QStringLiteral("<p class=\"lead\"><b>This sign in is not the one Tavrel is waiting for.</b> Nothing "
                              "changed.</p>"
                              "<p>This happens when an older QuickBooks Online tab is used, or when two sign ins are "
                              "open at the same time.</p>")
               + Steps({QStringLiteral("Close the other QuickBooks Online tabs."),
                        QStringLiteral("Go back to Tavrel and click %1 (or %2) again.").arg(connect, again)})
               + QStringLiteral("<p class=\"small\">Need help? Write to %1</p>").arg(SupportLink());
        break;
    case TQBOPageKind::NotFinished:
        title = QStringLiteral("Not finished");
        heading = QStringLiteral("The sign in did not finish");
        scene = BadgeScene(AKind);
        body = QStringLiteral("<p class=\"lead\"><b>QuickBooks Online did not send the connection back to "
                              "Tavrel.</b> Nothing changed.</p>")
               + Steps({QStringLiteral("Go back to Tavrel."),
                        QStringLiteral("Click %1 (or %2) again and sign in.").arg(connect, again)})
               + QStringLiteral("<p class=\"small\">If it happens again, write to %1. Tavrel keeps a note of what "
                                "happened for our team.</p>")
                     .arg(SupportLink());
        break;
    }
    // All five texts go in with one arg call, which replaces the markers in a single pass. Chained
    // calls would search the inserted style and body again and could take a percent sign followed
    // by a digit there for a marker.
    return QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 &middot; Tavrel</title><style>%2</style></head><body>"
                          "<div class=\"strip\"></div><div class=\"wrap\"><div class=\"card\">%3"
                          "<div class=\"body\"><div class=\"eyebrow\">Tavrel &middot; QuickBooks Online</div>"
                          "<h1>%4</h1>%5</div></div></div></body></html>")
        .arg(title, QString::fromLatin1(KPageStyle), scene, heading, body);
}

// ---------------------------------------------------------------------------------------------

struct TQBOCallbackListener::TImpl
{
    // A copy of this goes to each server that Start makes, so requests never reach into TImpl.
    THandler Handler;
    // Set only while a listener is started; null means stopped, and both Stop and Running go by
    // it.
    std::unique_ptr<httplib::Server> Server;
    // Uses the Server object through a plain pointer, so it must be joined before Server is
    // released.
    std::thread Thread;
};

// Only keeps the handler; no port is taken until Start. The handler later runs on the server's
// worker threads, not on the thread that made the listener, and it may be called for several
// requests at once, so state it shares with other code needs its own protection.
TQBOCallbackListener::TQBOCallbackListener(THandler AHandler) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Handler = std::move(AHandler);
}

TQBOCallbackListener::~TQBOCallbackListener()
{
    // Needed before the members go: destroying a thread that is still joinable ends the program.
    Stop();
}

// Returns once the port is bound and the accept loop has had time to begin. Raises EQBOError when
// the port cannot be bound; an earlier listener of this object is stopped by then, and the object
// is left stopped.
void TQBOCallbackListener::Start(const QString &AHost, int APort)
{
    // Frees the port of an earlier run first; a new bind to the same port would otherwise meet
    // this object's own listener.
    Stop();
    // Stays local until the bind succeeds, so a failed start releases it and leaves FImpl->Server
    // null.
    auto server = std::make_unique<httplib::Server>();
    // The sign-in answer is a short GET; anything with a body is refused before it is read.
    server->set_payload_max_length(kQBOListenerMaxPayload);
    // SO_REUSEADDR alone: the library's default also sets SO_REUSEPORT, with which a second
    // listener on the port (another Tavrel, or any program of this user) binds it too and the
    // system hands it part of the connections, this sign-in's answer among them. The port is
    // this sign-in's or the sign in does not start.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void *>(&yes), sizeof(yes));
    });
    const THandler handler = FImpl->Handler;
    // The pattern takes every path, so the handler also gets requests the browser makes by itself,
    // such as the one for a site icon, and has to tell them apart by the path.
    server->Get(R"(.*)", [handler](const httplib::Request &req, httplib::Response &res) {
        // The raw query: what follows the first "?" of the request target, undecoded.
        const std::string &target = req.target;
        // For "/back?code=a%2Bb&state=x" the query is "code=a%2Bb&state=x": the escapes stay for
        // the handler to decode after it has split the parts. A later "?" remains in the query,
        // and a target without one gives an empty query.
        const size_t q = target.find('?');
        const QString rawQuery =
            q == std::string::npos ? QString() : QString::fromUtf8(target.data() + q + 1, int(target.size() - q - 1));
        const TQBOListenerAnswer answer = handler(QString::fromUtf8(req.path.c_str()), rawQuery);
        res.status = answer.Status;
        // An answer without a content type goes out with its status alone; its Body is then not
        // used.
        if (!answer.ContentType.isEmpty())
            res.set_content(answer.Body.toStdString(), answer.ContentType.toStdString());
    });
    // Binding here and not on the new thread lets the failure reach the caller of Start as an
    // exception.
    if (!server->bind_to_port(AHost.toStdString(), APort))
        throw EQBOError(QStringLiteral("The QuickBooks Online sign in could not start: port %1 on %2 is in use by "
                                       "another program.")
                            .arg(APort)
                            .arg(AHost));
    // Taken before the move. Moving the unique_ptr leaves the Server object where it is, so the
    // pointer stays good for the thread until Stop resets it.
    httplib::Server *raw = server.get();
    FImpl->Server = std::move(server);
    FImpl->Thread = std::thread([raw] { raw->listen_after_bind(); });
    // A stop that comes before the accept loop runs would be lost; wait (briefly) until it runs.
    for (int i = 0; i < 500 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Ends the accept loop, waits for its thread, then releases the server, in that order because the
// thread works on the server until it ends. It must not be called from inside the handler: the
// join would wait for the accept thread, which in turn waits for the request being handled.
void TQBOCallbackListener::Stop()
{
    // Makes a second Stop, or one without a Start, do nothing; the destructor and Start rely on
    // this.
    if (!FImpl->Server)
        return;
    try {
        // The destructor runs this as well, and an exception leaving a destructor would end the
        // program, so it is logged and the join still follows.
        FImpl->Server->stop();
    } catch (...) {
        LogSwallowed("uQBOSignIn: TQBOCallbackListener::Stop");
    }
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
    FImpl->Server.reset();
}

bool TQBOCallbackListener::Running() const
{
    // True from a successful Start until Stop has finished; it does not ask whether the accept
    // loop is still running. The pointer is read without a lock, so Start, Stop and Running belong
    // on one thread.
    return FImpl->Server != nullptr;
}
