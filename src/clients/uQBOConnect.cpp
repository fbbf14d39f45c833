/*
 * Connects the current client row to QuickBooks Online, disconnects it, switches it over from
 * Desktop, and recovers when its saved sign in is refused. A sign in runs in a fixed order: start
 * the listener, open the browser, wait for the callback, stop the listener, exchange the code for
 * tokens, and only then write the row. The realm id and tokens on the row are the shared state,
 * together with a remembered print of a refused refresh token, which turns a connected client into
 * one that needs a new sign in. Recovery first tries a newer token from the server and falls back
 * to the same sign-in path.
 */
#include "uQBOConnect.h"

#include "uClientRow.h"
#include "uClientsHooks.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "bridge/uMainThreadWait.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTokenPrint.h"
#include "platform/uClock.h"
#include "platform/uMemTable.h"
#include "quickbooks/uClientQB.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOSignIn.h"
#include "ui/uCardVariants.h"
#include "ui/uCommunication.h"
#include "ui/uMessageCard.h"
#include "ui/uWorkCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace {

const QString kQBO = QStringLiteral("QBO");
const QString kInfo = QStringLiteral("INFO");
const QString kWarn = QStringLiteral("WARN");

// The firm-wide QuickBooks Online settings as read at one moment. The defaults, with Sandbox false
// and empty texts, stand for settings that could not be read.
struct TFirmQBO
{
    bool Sandbox = false;
    QString SandboxId;
    QString SandboxSecret;
    QString RedirectSetting;
};

// Reads the settings row afresh on each call, so a changed setting counts from the next call on. A
// closed or empty settings table gives the defaults.
TFirmQBO FirmQBO()
{
    TFirmQBO f;
    TTVBridgeTable *s = DataModule1 ? DataModule1->Table_Settings : nullptr;
    if (!s || !s->Active() || s->IsEmpty())
        return f;
    // A column that is not in the table reads as empty text instead of failing.
    const auto text = [s](const char *name) {
        TField *field = s->FindField(QString::fromLatin1(name));
        return field ? field->AsString() : QString();
    };
    // Sandbox is used only when the field exists, is not null and is true; anything else means
    // production.
    TField *test = s->FindField(QStringLiteral("QBO_USETESTENVIRONMENT"));
    f.Sandbox = test && !test->IsNull() && test->AsBoolean();
    f.SandboxId = text("QBO_CLIENTID");
    f.SandboxSecret = text("QBO_CLIENTSECRET");
    f.RedirectSetting = text("QBO_PRODUCTIONREDIRECTURL");
    return f;
}

QString SandboxPart()
{
    return FirmQBO().Sandbox ? QStringLiteral("; sandbox") : QString();
}

void Log(const QString &level, const QString &message, const QString &details)
{
    ServerLog(level, kQBO, message, details);   // never raises
}

// The same Sandbox flag picks the id, the secret and the client's environment, so the three cannot
// disagree. The caller owns the client and still has to set the redirect address for production.
std::unique_ptr<TQBOClient> NewSignInClient()
{
    const TFirmQBO f = FirmQBO();
    return std::make_unique<TQBOClient>(QBOAppClientId(f.Sandbox, f.SandboxId), QBOAppClientSecret(f.Sandbox, f.SandboxSecret),
                                        f.Sandbox);
}

void SetupNeededCard()
{
    InformCard(QStringLiteral("QuickBooks Online setup needed"), QStringLiteral("The connection details are not available yet"),
               QStringLiteral("Tavrel receives the QuickBooks Online connection details automatically from your Tavrel "
                              "account.\r\n\r\nPlease check your internet connection and try again in a moment, or "
                              "contact support if this keeps showing."),
               QStringLiteral("Got it"));
}

// Added to cards whose branch has just written a log line; the card for a sign in that took too
// long logs nothing and goes without it.
const QString kTeamNote = QStringLiteral("\r\n\r\nTavrel kept a note of what happened for the Tavrel team.");

// Writes the sign-in fields to the current row and posts, the edit question off.
void StoreSignIn(const QString &realm, const QString &refresh, const QString &access, const QDateTime &expires,
                 bool connectedNow)
{
    // Must come before EditClientRow so that the question is already off when the edit begins; it
    // lasts until the method returns.
    TSuppressEditPrompt quiet;
    TTVBridgeTable *t = ClientsTable();
    EditClientRow();
    // A null realm means "leave the company as it is": HandleQBOInvalidGrant passes QString() when
    // it has only newer tokens to save.
    if (!realm.isNull())
        t->FieldByName(QStringLiteral("QBO_REALMID")).SetAsString(realm);
    t->FieldByName(QStringLiteral("QBO_ACCESSTOKEN")).SetAsString(access);
    t->FieldByName(QStringLiteral("QBO_REFRESHTOKEN")).SetAsString(refresh);
    // Without a valid expiry the field is cleared, so the old token's time does not stay beside
    // the new token.
    if (expires.isValid())
        t->FieldByName(QStringLiteral("QBO_TOKENEXPIRESAT")).SetAsDateTime(expires);
    else
        t->FieldByName(QStringLiteral("QBO_TOKENEXPIRESAT")).Clear();
    // Set for a sign in by the user only; a mere token refresh keeps the earlier connection time.
    if (connectedNow)
        t->FieldByName(QStringLiteral("QBO_CONNECTEDAT")).SetAsDateTime(TClock::Now());
    t->Post();
}

// Waits for the browser's answer for at most the sign-in's time, by the program clock, in the
// program-wide wait loop (windows repaint, input waits). The wait answers the window system's
// requests meanwhile, so the sign-in address on the clipboard can be pasted into the browser.
bool WaitForSignIn(TQBOClient &qbo)
{
    // The deadline is in milliseconds: a wait of 120 seconds begun at tick 5000 ends at 125000.
    // The cards say "2 minutes" in fixed text, so they have to change together with
    // kQBOSignInWaitSeconds.
    const qint64 deadline = TClock::TickCount() + qint64(kQBOSignInWaitSeconds) * 1000;
    TMainThreadWaitOptions options;
    options.SlowNetworkToast = false;
    options.BusyCursor = false;
    // Off the GUI thread WaitForCallback simply blocks: a second at a time, so that a program clock
    // that a test moves on is seen.
    WaitForWorker([&qbo, deadline] {
        // The callback is tested before the clock, so an answer that comes in the last second
        // still ends the loop as a success.
        while (!qbo.WaitForCallback(1) && TClock::TickCount() < deadline) {
        }
    }, options);
    // Asks the client itself rather than how the loop ended, so the result is the same whether the
    // callback or the deadline stopped it.
    return qbo.CallbackDone();
}

// Keeps the program's own topmost windows lowered for as long as the object lives. Since it cannot
// be copied, each lowering is followed by one restore.
class TLoweredTopmost
{
public:
    TLoweredTopmost()
    {
        // An unset hook is noted here and not again in the destructor, so one sign in gives one
        // note.
        if (ClientsHubHooks().LowerOwnTopmost)
            ClientsHubHooks().LowerOwnTopmost();
        else
            NoteHubHookUnset("LowerOwnTopmost");
    }
    ~TLoweredTopmost()
    {
        if (ClientsHubHooks().RestoreOwnTopmost)
            ClientsHubHooks().RestoreOwnTopmost();
    }
    TLoweredTopmost(const TLoweredTopmost &) = delete;
    TLoweredTopmost &operator=(const TLoweredTopmost &) = delete;
};

// No browser could be started for the sign in: says so at once, with the sign-in address to open
// in a browser by hand (copied to the clipboard on the way). The card goes by itself once the
// sign in comes back (the address may be opened from the card as it shows). False when the user
// gives up.
bool SignInWithoutBrowser(TQBOClient &qbo, const QString &url, const QString &client)
{
    Log(kInfo, QStringLiteral("no browser started for the sign in; the sign-in address was shown to copy"), client);
    CommAddLine(QStringLiteral("No browser window opened. The sign-in address is on the card to copy."));
    // The address has no blanks: it may break after each "?" and "&" to fit the box.
    QString shown = url;
    shown.replace(QLatin1Char('?'), QStringLiteral("?\u200B")).replace(QLatin1Char('&'), QStringLiteral("&\u200B"));
    // Closes the card with Ok as soon as the callback is in, so AskCard answers true just as for
    // the copy button. Ended tells the two apart further down.
    TCardEndsWhen signedIn([&qbo] { return qbo.CallbackDone(); }, CardResult::Ok);
    if (!AskCard(QStringLiteral("Open the sign in in a browser"), QStringLiteral("Tavrel could not start a browser on this computer"),
                 QStringLiteral("Copy the sign-in address below into a web browser, sign in to QuickBooks Online, pick the "
                                "client's company and click Connect.\r\n\r\nTavrel then waits 2 minutes for the sign in "
                                "to finish."),
                 QStringLiteral("Copy the address"), QStringLiteral("Cancel"), QStringLiteral("TVKEY"), shown,
                 QStringLiteral("qbo_no_browser")))
        return false;
    if (signedIn.Ended)
        return true;   // the card went by itself: the sign in came back
    // Copies url and not shown: the zero-width spaces in shown are there for line breaks and would
    // spoil the address in a browser.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(url);
    return true;
}

} // namespace

// The order of the tests matters, because each one needs the one before: an open table, then a
// row, then a company on it, then its token. A client without a realm is NotConnected even if its
// token was refused earlier, and a realm with a refused token gives SignInNeeded.
TQBOConnState CurrentQBOState()
{
    TTVBridgeTable *t = ClientsTable();
    if (!t || !t->Active())
        return TQBOConnState::TableClosed;
    if (!HasCurrentClient())
        return TQBOConnState::NoClient;
    if (ClientText("QBO_REALMID").trimmed().isEmpty())
        return TQBOConnState::NotConnected;
    // Compares the row's present refresh token with the refused one remembered for this client, so
    // a newer token saved on the row is not held back by the old refusal.
    if (TokenPrintRefused(ClientRowId(), ClientText("QBO_REFRESHTOKEN")))
        return TQBOConnState::SignInNeeded;
    return TQBOConnState::Connected;
}

// Goes into the log lines so that sign ins made with different app ids can be told apart without
// writing the id itself.
QString QBOAppPrint()
{
    const TFirmQBO f = FirmQBO();
    return TokenFingerprint(QBOAppClientId(f.Sandbox, f.SandboxId));
}

bool QBOCredentialsAvailableForFirm()
{
    const TFirmQBO f = FirmQBO();
    return QBOAppCredentialsAvailable(f.Sandbox, f.SandboxId, f.SandboxSecret);
}

void QBOConnectButtonClick()
{
    if (!HasCurrentClient()) {
        InformCard(QStringLiteral("No client selected"), QString(), QStringLiteral("Select a client first, then try again."),
                   QStringLiteral("Got it"));
        return;
    }
    // Only a connected client is offered the disconnect. SignInNeeded goes on to ConnectQBO like
    // NotConnected, so the same button renews a refused sign in.
    if (CurrentQBOState() == TQBOConnState::Connected) {
        DisconnectQBO(true);
        return;
    }
    if (QBOCredentialsAvailableForFirm())
        ConnectQBO();
    else
        SetupNeededCard();
}

// Returns true only after the new sign in is posted to the row. Each return of false comes before
// StoreSignIn, so the row then still holds what it had.
bool ConnectQBO()
{
    if (!HasCurrentClient())
        return false;
    const QString name = ClientNameTrimmed();
    // Name, id and old realm are taken before the long wait, so the later cards, log lines and
    // comparison use the values the sign in began with.
    const qint64 id = ClientRowId();
    const QString oldRealm = ClientText("QBO_REALMID").trimmed();
    // The cards below tell the user which button to click again, so this text has to match the one
    // shown for the client: a row with a realm says "Sign in again", one without says "Connect to
    // QuickBooks Online".
    const QString action = oldRealm.isEmpty() ? QStringLiteral("Connect to QuickBooks Online") : QStringLiteral("Sign in again");
    const TFirmQBO firm = FirmQBO();
    std::unique_ptr<TQBOClient> qbo = NewSignInClient();
    // Only production takes its redirect address from the settings. It is checked before the
    // listener starts, so this return has nothing to stop.
    if (!firm.Sandbox) {
        const QString redirect = QBOAppRedirectUri(firm.RedirectSetting).trimmed();
        if (redirect.isEmpty()) {
            InformCard(QStringLiteral("QuickBooks Online is not set up"), QString(),
                       QStringLiteral("One QuickBooks Online setting is missing in Tavrel's Settings, so the sign in cannot "
                                      "start.\r\n\r\nNothing changed.\r\n\r\nPlease ask your Tavrel administrator, or write to ")
                           + QBOSupportAddress() + QStringLiteral("."),
                       QStringLiteral("OK"));
            return false;
        }
        qbo->SetRedirectUri(redirect);
    }
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Starting the QuickBooks Online sign in..."));
    CommAddLine(QString());
    CommAddLine(QStringLiteral("A browser window will open."));
    CommAddLine(QStringLiteral("Sign in to QuickBooks Online, pick the client's company and click Connect."));
    CommAddLine(QString());
    try {
        // The listener must run before the browser opens, or a quick answer would find nobody
        // there. From here on each way out has to stop it.
        qbo->StartListener();
    } catch (const std::exception &e) {
        Log(kWarn, QStringLiteral("sign-in listener did not start on port %1: ").arg(QBOEndpoints().ListenerPort)
                       + ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e),
            name);
        InformCard(QStringLiteral("The sign in could not start"), QString(),
                   QStringLiteral("Tavrel could not get the sign in ready on this computer.\r\n\r\nIf an earlier sign in is "
                                  "still open in your browser, close it, then click ")
                       + action + QStringLiteral(" again.") + kTeamNote,
                   QStringLiteral("OK"));
        return false;
    }
    bool arrived = false;
    {
        const QString url = qbo->BuildAuthUrl();
        // Held in an optional so that it can end early. In the normal case the windows stay
        // lowered behind the browser for the whole wait and come back at the end of this block,
        // before any result card.
        std::optional<TLoweredTopmost> lowered(std::in_place);
        const bool browser = qbo->OpenInBrowser(url);
        if (!browser) {
            // With no browser to make room for, the windows are restored first, so that the card
            // with the address is not shown while they are lowered.
            lowered.reset();
            if (!SignInWithoutBrowser(*qbo, url, name)) {
                qbo->StopListener();
                CommAddLine(QStringLiteral("The sign in was not started. Nothing changed."));
                return false;
            }
        }
        const QString waiting = QStringLiteral("Please finish the sign in within 2 minutes. Tavrel is waiting...");
        CommAddLine(waiting);
        // Also runs after the card closed by itself; the callback is in by then and the wait ends
        // at its first test.
        arrived = WaitForSignIn(*qbo);
        // The wait is over, however it ended: the line that asked for the sign in is not true now.
        CommTakeBackLines({waiting});
    }
    // Stopped before the result is looked at, so the timeout, the error and the success all leave
    // the port free for the next try.
    qbo->StopListener();
    if (!arrived) {
        InformCard(QStringLiteral("The sign in took too long"), QString(),
                   QStringLiteral("Tavrel waited 2 minutes for the sign in to finish in your browser, then stopped.\r\n\r\n"
                                  "Nothing changed.\r\n\r\nClick ")
                       + action + QStringLiteral(" to try again, and finish the sign in within 2 minutes."),
                   QStringLiteral("OK"));
        return false;
    }
    // A callback that arrived can still carry an error instead of a code, so this has to be
    // checked before the exchange.
    const QString error = qbo->CapturedError();
    if (!error.isEmpty()) {
        Log(kWarn, QStringLiteral("sign-in stopped at Intuit: ") + error, name);
        // "access_denied" is the standard OAuth code for a consent that was not given. It is a
        // choice and not a failure, so its card explains the admin rule and leaves out kTeamNote.
        if (error.compare(QLatin1String("access_denied"), Qt::CaseInsensitive) == 0)
            InformCard(QStringLiteral("Nothing was connected"), name,
                       QStringLiteral("The QuickBooks Online sign in was cancelled, so this client is not connected.\r\n\r\n"
                                      "Nothing changed.\r\n\r\nOnly an admin of the QuickBooks Online company can connect "
                                      "Tavrel. If you are not the admin, ask the admin to sign in.\r\n\r\nTo try again, click ")
                           + action + QStringLiteral("."),
                       QStringLiteral("OK"));
        else
            InformCard(QStringLiteral("The sign in did not finish"), name,
                       QStringLiteral("QuickBooks Online did not send the connection back to Tavrel, so this client is not "
                                      "connected.\r\n\r\nNothing changed.\r\n\r\nClick ")
                           + action + QStringLiteral(" to try again.") + kTeamNote,
                       QStringLiteral("OK"));
        return false;
    }
    // The lambda is called on the spot so that the work card lives just as long as the exchange
    // and is gone before any of the cards below.
    const TQBOAuthResult result = [&qbo, &name] {
        TWorkCardScope card({QStringLiteral("Connecting to QuickBooks Online"), QStringLiteral("Finishing the sign-in"), name,
                             QString(), QStringLiteral("QuickBooks Online")});
        return qbo->ExchangeCodeForTokens();
    }();
    if (!result.Success) {
        Log(kWarn, QStringLiteral("sign-in did not finish: ") + result.ErrorMsg, name);
        InformCard(QStringLiteral("The sign in did not finish"), name,
                   QStringLiteral("Tavrel could not finish connecting this client to QuickBooks Online.\r\n\r\nNothing "
                                  "changed.\r\n\r\nClick ")
                       + action + QStringLiteral(" to try again.") + kTeamNote,
                   QStringLiteral("OK"));
        return false;
    }
    const QString newRealm = result.RealmId.trimmed();
    // Asks only when both realms are known and differ: from "123" to "456" asks, while a first
    // connection or the same company goes straight on.
    if (!oldRealm.isEmpty() && !newRealm.isEmpty() && newRealm != oldRealm) {
        Log(kInfo, QStringLiteral("sign in picked another QuickBooks Online company than the client had"),
            QStringLiteral("client=%1; id=%2; realm was=%3; realm now=%4").arg(name).arg(id).arg(oldRealm, newRealm));
        // The tokens are held only in result so far, so Cancel drops them and the row keeps its
        // earlier company and sign in.
        if (!AskCard(QStringLiteral("Another QuickBooks Online company"), name,
                     QStringLiteral("You signed in to a different QuickBooks Online company than the one this client used "
                                    "before.\r\n\r\nFrom now on, this client's statements will post to the company you just "
                                    "picked.\r\n\r\nIf you picked the wrong company, click Cancel and sign in again."),
                     QStringLiteral("Use this company"), QStringLiteral("Cancel"), QStringLiteral("TVKEY"))) {
            CommAddLine(QStringLiteral("Nothing changed for ") + name + QStringLiteral(": the sign in picked another company."));
            return false;
        }
    }
    StoreSignIn(newRealm, result.RefreshToken, result.AccessToken, result.ExpiresAt, true);
    // Must follow the save: with a refusal still remembered for this client, CurrentQBOState could
    // go on asking for a sign in. It uses the id taken at the start.
    ForgetTokenPrint(id);
    Log(kInfo, QStringLiteral("QuickBooks Online sign in saved for the client"),
        QStringLiteral("client=%1; id=%2; realm=%3").arg(name).arg(id).arg(newRealm) + SandboxPart()
            + QStringLiteral("; app=") + QBOAppPrint() + QStringLiteral("; token=") + TokenFingerprint(result.RefreshToken));
    RefreshShownClientRow();
    CommAddLine(QString());
    CommAddLine(QStringLiteral("Connected to QuickBooks Online."));
    CommAddLine(QString());
    InformCard(QStringLiteral("Connected"), QStringLiteral("QuickBooks Online is now linked"),
               QStringLiteral("This client is connected to QuickBooks Online."), QStringLiteral("Done"));
    return true;
}

// AAsk false skips the question. Tokens are revoked first and cleared second, and a revoke that
// fails does not stop the clearing, so the client ends up disconnected here even when Intuit
// cannot be reached.
bool DisconnectQBO(bool AAsk)
{
    if (!HasCurrentClient())
        return false;
    if (AAsk && !ConfirmCard(QStringLiteral("Disconnect QuickBooks Online?"), ClientNameTrimmed(),
                             QStringLiteral("This client will no longer post to QuickBooks Online.\r\n\r\nYou can reconnect "
                                            "at any time from this same menu."),
                             QStringLiteral("Disconnect"), QStringLiteral("Stay connected")))
        return false;
    // Has to run while the tokens are still on the row, because the client it builds comes from
    // the current row.
    RevokeQBOAtIntuit();
    {
        TSuppressEditPrompt quiet;
        TTVBridgeTable *t = ClientsTable();
        EditClientRow();
        // All five fields go in one post, so the row does not keep tokens without a company or a
        // company without tokens.
        for (const char *field : {"QBO_REALMID", "QBO_ACCESSTOKEN", "QBO_REFRESHTOKEN", "QBO_TOKENEXPIRESAT", "QBO_CONNECTEDAT"})
            t->FieldByName(QString::fromLatin1(field)).Clear();
        t->Post();
    }
    ForgetTokenPrint(ClientRowId());
    RefreshShownClientRow();
    return true;
}

// Tries to end the connection on Intuit's side and only reports through the log. It does not
// change the row itself; DisconnectQBO clears the fields afterwards.
void RevokeQBOAtIntuit()
{
    // One token is enough to try a revoke; only when both are blank is there nothing to end.
    if (ClientText("QBO_REFRESHTOKEN").trimmed().isEmpty() && ClientText("QBO_ACCESSTOKEN").trimmed().isEmpty())
        return;
    const QString details = QStringLiteral("client=%1; realm=%2").arg(ClientNameTrimmed(), ClientText("QBO_REALMID").trimmed())
                            + SandboxPart();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Building the client is inside the try as well, so an error there is logged like a failed
    // revoke and the cursor is still restored below.
    try {
        TWorkCardScope card({QStringLiteral("Disconnecting from QuickBooks Online"),
                             QStringLiteral("Ending Tavrel's connection at Intuit"), ClientNameTrimmed(), QString(),
                             QStringLiteral("QuickBooks Online")});
        std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
        QString status;
        if (qbo->RevokeConnection(status))
            Log(kInfo, QStringLiteral("QuickBooks Online disconnect: connection revoked at Intuit"), details + QStringLiteral("; ") + status);
        else
            Log(kWarn, QStringLiteral("QuickBooks Online disconnect: revoke at Intuit did not succeed, tokens cleared here anyway"),
                details);
    } catch (const std::exception &e) {
        Log(kWarn, QStringLiteral("QuickBooks Online disconnect: revoke at Intuit skipped after an error, tokens cleared here anyway"),
            ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e));
    }
    QGuiApplication::restoreOverrideCursor();
}

void ForceDisconnectQBO()
{
    if (!DisconnectQBO(true))
        return;
    CommAddLine(QString());
    CommAddBoldLine(QStringLiteral("This client is now disconnected from QuickBooks Online."));
}

// True means that the row now has USE_QBO on, not that the client is connected: choosing "Later"
// on the second card, or a sign in that fails, still gives true.
bool SwitchToQBO()
{
    if (!HasCurrentClient() || !DataModule1 || !DataModule1->QBOFeatureEnabled())
        return false;
    const QString name = ClientNameTrimmed();
    if (!AskCard(QStringLiteral("Switch to QuickBooks Online?"), name,
                 QStringLiteral("Statements for this client will post to QuickBooks Online instead of the Desktop company "
                                "file.\r\n\r\nIf the client isn't connected to Intuit yet, Tavrel will help you connect right "
                                "after the switch."),
                 QStringLiteral("Switch to Online"), QStringLiteral("Keep QuickBooks Desktop"), QStringLiteral("TVSWITCH")))
        return false;
    {
        // The block ends the quiet time before the connect question, so it covers this one edit
        // and post only.
        TSuppressEditPrompt quiet;
        TTVBridgeTable *t = ClientsTable();
        EditClientRow();
        t->FieldByName(QStringLiteral("USE_QBO")).SetAsBoolean(true);
        try {
            t->Post();
        } catch (const EAbort &) {
            return false;
        }
    }
    RefreshShownClientRow();
    // A realm left from an earlier connection skips this question, since the client then still has
    // its company.
    if (ClientText("QBO_REALMID").trimmed().isEmpty()
        && AskCard(QStringLiteral("Connect to QuickBooks Online now?"), name,
                   QStringLiteral("The switch is done, but this client is not connected to QuickBooks Online yet. Statements "
                                  "cannot post until it is.\r\n\r\nYou can also do it later: click Connect to QuickBooks "
                                  "Online in the QuickBooks Online card."),
                   QStringLiteral("Connect now"), QStringLiteral("Later"), QStringLiteral("TVQUESTION")))
        QBOConnectButtonClick();
    return true;
}

// Fetches the rows from the server and copies the five sign-in fields of one client into the local
// table, leaving its other fields alone. An error from the fetch goes to the caller;
// HandleQBOInvalidGrant turns it into a note.
bool RereadClientRow(qint64 AClientId)
{
    TTVBridgeTable *t = ClientsTable();
    if (!ClientsBrowsing())
        return false;
    const QJsonArray rows = t->ReadServerRows();
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        QJsonValue idValue;
        // Walks through the keys because a lookup by name in QJsonObject minds upper and lower
        // case: "id", "Id" and "ID" are all accepted here.
        for (auto it = row.begin(); it != row.end(); ++it)
            if (it.key().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                idValue = it.value();
        // The id may come as a number or as text: 42 and "42" both give 42. A row without a usable
        // id gives 0 and is passed over for any real client.
        const qint64 id = idValue.isDouble() ? qint64(idValue.toDouble()) : idValue.toString().toLongLong();
        if (id != AClientId)
            continue;
        const QStringList names = {QStringLiteral("QBO_REALMID"), QStringLiteral("QBO_REFRESHTOKEN"), QStringLiteral("QBO_ACCESSTOKEN"),
                                   QStringLiteral("QBO_TOKENEXPIRESAT"), QStringLiteral("QBO_CONNECTEDAT")};
        QVariantList values;
        for (const QString &name : names) {
            // A missing or null field stays an invalid QVariant but is still added, so values
            // keeps the same length and order as names.
            QVariant v;
            for (auto it = row.begin(); it != row.end(); ++it)
                if (it.key().compare(name, Qt::CaseInsensitive) == 0 && !it.value().isNull() && !it.value().isUndefined())
                    v = it.value().toVariant();
            // Of the five names only the expiry and the connection time end in "AT". They come as
            // ISO text and are turned into dates; an empty text becomes no value.
            if (name.endsWith(QLatin1String("AT")) && v.isValid()) {
                const QString text = v.toString();
                v = text.isEmpty() ? QVariant() : QVariant(QDateTime::fromString(text, Qt::ISODateWithMs));
            }
            values << v;
        }
        t->ApplyRemote(id, false, names, values);
        break;
    }
    // The caller goes on to read the current row through ClientText, so the answer is whether that
    // row is this client.
    return ClientRowId() == AClientId;
}

// Called when Intuit has refused the saved refresh token. Another computer may have renewed it, so
// the server's copy is read and tried first; if that works, nothing is asked. Otherwise the user
// gets a card to sign in again or, when the row has no company any more, to connect. True means
// that the client has a working sign in and the interrupted work can go on.
bool HandleQBOInvalidGrant()
{
    if (!HasCurrentClient())
        return false;
    const QString name = ClientNameTrimmed();
    const qint64 id = ClientRowId();
    // Kept before the row is read again, because the reread writes the server's token over it and
    // the comparison needs both.
    const QString tried = ClientText("QBO_REFRESHTOKEN");
    // Grows through the method into one log line, with the tried token, the server's token and a
    // closing note. Tokens go in as fingerprints, not as their text.
    QString details = QStringLiteral("client=%1; id=%2; realm=%3").arg(name).arg(id).arg(ClientText("QBO_REALMID").trimmed())
                      + SandboxPart() + QStringLiteral("; app=") + QBOAppPrint() + QStringLiteral("; tried=")
                      + TokenFingerprint(tried);
    QString note;
    bool settled = false;
    bool read = false;
    try {
        read = RereadClientRow(id);
        if (!read)
            note = QStringLiteral("server row not read");
    } catch (const std::exception &e) {
        note = QStringLiteral("server row not read (") + ErrorClassName(e) + QStringLiteral(")");
    }
    if (read) {
        // After the reread the current row holds the server's values, so this is the server's
        // token and no longer the one that was refused.
        const QString server = ClientText("QBO_REFRESHTOKEN");
        details += QStringLiteral("; server=") + TokenFingerprint(server);
        // Both sides are unwrapped before they are compared, so two stored forms of the same token
        // do not pass for a newer one. An empty or equal token is not tried, as that could only
        // repeat the refusal.
        if (UnwrapBase64Text(server).isEmpty()) {
            note = QStringLiteral("the server row has no sign in");
        } else if (UnwrapBase64Text(server) == UnwrapBase64Text(tried)) {
            note = QStringLiteral("the server holds the same sign in");
        } else {
            try {
                std::unique_ptr<TQBOClient> qbo = NewQBOClientForCurrentClient();
                {
                    TWorkCardScope card({QStringLiteral("Connecting to QuickBooks Online"),
                                         QStringLiteral("Trying the newer sign-in on the server"), name, QString(),
                                         QStringLiteral("QuickBooks Online")});
                    qbo->RefreshTokens();
                }
                // Reached only when the refresh did not throw, so from here on no card is needed.
                settled = true;
                // Saves only if the same client is still current, so the tokens cannot land on
                // another row, and only if they differ from what the row holds. The null realm and
                // the false leave the company and its connection time alone.
                if (ClientRowId() == id
                    && (qbo->RefreshToken() != ClientText("QBO_REFRESHTOKEN") || qbo->AccessToken() != ClientText("QBO_ACCESSTOKEN")))
                    StoreSignIn(QString(), qbo->RefreshToken(), qbo->AccessToken(), qbo->TokenExpiresAt(), false);
                note = QStringLiteral("the newer sign in on the server works");
            } catch (const EQBOInvalidGrant &) {
                // Handlers are tried in order, so a refusal by Intuit gets its own note here,
                // apart from errors such as a failed connection below.
                note = QStringLiteral("the newer sign in on the server was refused too");
            } catch (const std::exception &e) {
                // An error may come while the row is being edited; the edit is cancelled so that
                // the steps below do not start from a half-changed row.
                TTVBridgeTable *t = ClientsTable();
                if (t && (t->State() == dsEdit || t->State() == dsInsert))
                    t->Cancel();
                note = QStringLiteral("the newer sign in on the server could not be tried (") + ErrorClassName(e) + QStringLiteral(")");
            }
        }
    }
    details += QStringLiteral("; ") + note;
    if (settled) {
        ForgetTokenPrint(id);
        Log(kInfo, QStringLiteral("Intuit refused an old copy of the QuickBooks Online sign in; the newer one on the server works "
                                  "(settled on its own)"),
            details);
        RefreshShownClientRow();
        return true;
    }
    bool again = false;
    // Judges the row as it is after the reread: another computer may have disconnected the client
    // meanwhile, and then there is no company to sign in to again.
    if (!ClientText("QBO_REALMID").trimmed().isEmpty()) {
        // Remembers the token now on the row, so that CurrentQBOState answers SignInNeeded until a
        // different one is saved. It comes before the refresh of the shown row, so that the
        // refresh can already show this.
        RememberTokenPrint(id, ClientText("QBO_REFRESHTOKEN"));
        Log(kWarn, QStringLiteral("Intuit refused the saved QuickBooks Online sign in; the client row is kept, the sign in card is shown"),
            details);
        RefreshShownClientRow();
        CommAddLine(QStringLiteral("QuickBooks Online asked for a new sign in for ") + name + QStringLiteral("."));
        again = AskCard(QStringLiteral("Sign in to QuickBooks Online again"), name,
                        QStringLiteral("QuickBooks Online asked for a new sign in for this client.\r\n\r\nThis happens after "
                                       "about 100 days without use, or when access is removed in the Intuit account.\r\n\r\n"
                                       "Nothing was removed.\r\n\r\nThe client keeps its QuickBooks Online company, and one "
                                       "sign in works for every computer in your office.\r\n\r\nClick Sign in now.\r\n\r\nYour "
                                       "browser opens, you sign in to Intuit and click Connect, and Tavrel then continues the work."),
                        QStringLiteral("Sign in now"), QStringLiteral("Later"), QStringLiteral("TVKEY"));
        if (!again) {
            CommAddLine(QStringLiteral("Sign in later from the Clients screen: select ") + name
                        + QStringLiteral(" and click Sign in again."));
            return false;
        }
    } else {
        // Without a company the state is NotConnected anyway, so a remembered refusal has no more
        // use for this client.
        ForgetTokenPrint(id);
        Log(kWarn, QStringLiteral("Intuit refused the saved QuickBooks Online sign in; the client row has no company now, the "
                                  "connect card is shown"),
            details);
        RefreshShownClientRow();
        CommAddLine(name + QStringLiteral(" is not connected to QuickBooks Online right now."));
        again = AskCard(QStringLiteral("Connect to QuickBooks Online again"), name,
                        QStringLiteral("This client is not connected to QuickBooks Online right now.\r\n\r\nThe connection may "
                                       "have been removed on another computer in your office.\r\n\r\nClick Connect now.\r\n\r\n"
                                       "Your browser opens, you sign in to Intuit, pick this client's company and click "
                                       "Connect.\r\n\r\nTavrel then continues the work."),
                        QStringLiteral("Connect now"), QStringLiteral("Later"), QStringLiteral("TVKEY"));
        if (!again) {
            CommAddLine(QStringLiteral("Connect later from the Clients screen: select ") + name
                        + QStringLiteral(" and click Connect to QuickBooks Online."));
            return false;
        }
    }
    // Both cards lead here when the user agrees. ConnectQBO's own answer is passed on, so a
    // cancelled or failed sign in tells the caller not to go on.
    if (QBOCredentialsAvailableForFirm())
        return ConnectQBO();
    SetupNeededCard();
    return false;
}
