/*
 * Turns the current client row into what a QuickBooks job needs and keeps a QuickBooks Online
 * client's sign-in in step with that row. Tokens go from the row, or from a renewal kept in the
 * data folder, into a TQBOClient and back through SaveRefreshedTokens; RowRefreshToken remembers
 * which token the row had, so that a connection changed elsewhere can be told apart. For
 * QuickBooks Desktop the code compares the open company file with the client's, writes and parses
 * the refusal text, and adds accounts level by level. The row is read afresh on each call, so the
 * table must stand on the right client.
 */
#include "uClientQB.h"

#include "uAccountTypes.h"
#include "uQBAppName.h"
#include "uQBListCache.h"
#include "uQBO.h"
#include "uQBOPendingTokens.h"

#include "bridge/uBridgeTable.h"
#include "bridge/uServerLog.h"
#include "data/uData.h"
#include "data/uTokenPrint.h"
#include "platform/uUniversalName.h"
#include "qbd/uQBDKit.h"

#include <QtDebug>

namespace {

// Both texts are also the marks ParseDifferentCompanyFile searches for, so new wording here
// changes what it recognises.
const QString kOtherFileStart = QStringLiteral("QuickBooks has a different company file open. Open now: ");
const QString kOtherFileNeeds = QStringLiteral(". This client needs: ");

// A null table or a missing column gives an empty text, so callers pass their tables on without
// testing them first.
QString Text(TTVBridgeTable *ATable, const char *AName)
{
    TField *f = ATable ? ATable->FindField(QString::fromLatin1(AName)) : nullptr;
    return f ? f->AsString() : QString();
}

// A null table, a missing column and a null value all read as false.
bool Flag(TTVBridgeTable *ATable, const char *AName)
{
    TField *f = ATable ? ATable->FindField(QString::fromLatin1(AName)) : nullptr;
    return f && !f->IsNull() && f->AsBoolean();
}

} // namespace

TClientQB CurrentClientQB()
{
    TClientQB c;
    TTVBridgeTable *t = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (!t || !t->Active() || t->IsEmpty())
        return c;
    c.Id = t->FieldByName(QStringLiteral("ID")).AsLargeInt();
    c.Name = Text(t, "CLIENT_NAME").trimmed();
    c.IsQBO = Flag(t, "USE_QBO");
    // No separator is put between the two, so the path column has to end with its own.
    c.NeedFile = (Text(t, "QB_FILE_PATH") + Text(t, "QB_FILE_NAME")).trimmed();
    return c;
}

std::unique_ptr<TQBOClient> NewQBOClientForCurrentClient()
{
    TTVBridgeTable *settings = DataModule1 ? DataModule1->Table_Settings : nullptr;
    TTVBridgeTable *client = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    const bool sandbox = settings && settings->Active() && Flag(settings, "QBO_USETESTENVIRONMENT");
    const QString id = QBOAppClientId(sandbox, Text(settings, "QBO_CLIENTID"));
    const QString secret = QBOAppClientSecret(sandbox, Text(settings, "QBO_CLIENTSECRET"));
    QDateTime expires;
    // The expiry stays an invalid QDateTime when the column is missing or null.
    if (TField *f = client ? client->FindField(QStringLiteral("QBO_TOKENEXPIRESAT")) : nullptr; f && !f->IsNull())
        expires = f->AsDateTime();
    auto qbo = std::make_unique<TQBOClient>(id, secret, sandbox, Text(client, "QBO_REALMID"),
                                            Text(client, "QBO_REFRESHTOKEN"), Text(client, "QBO_ACCESSTOKEN"), expires);
    qbo->ClientRowId = CurrentClientQB().Id;
    // Recorded before a kept renewal can replace the token: SaveRefreshedTokens passes it on as
    // RenewedFrom, the token this client took from the row.
    qbo->RowRefreshToken = qbo->RefreshToken();
    qbo->PendingTokensFolder = DataModule1 ? DataModule1->FDataDir : QString();
    // A renewal that never reached the row (the program ended first): the row's refresh token is
    // spent, the kept one is the connection.
    TQBOPendingTokens kept;
    if (TakeKeptTokens(qbo->PendingTokensFolder, qbo->ClientRowId, qbo->RealmId(), qbo->RefreshToken(), kept)) {
        qbo->AdoptTokens(kept.RefreshToken, kept.AccessToken, kept.ExpiresAt);
        ServerLog(QStringLiteral("INFO"), QStringLiteral("QBO"),
                  QStringLiteral("renewed sign in kept on this computer taken over"),
                  QStringLiteral("id=%1; realm=%2; token=%3")
                      .arg(qbo->ClientRowId)
                      .arg(qbo->RealmId(), TokenFingerprint(kept.RefreshToken)));
        QBOTokenProbe("taken");
        SaveRefreshedTokens(*qbo);
    }
    return qbo;
}

void SaveRefreshedTokens(TQBOClient &AClient)
{
    if (!DataModule1 || AClient.RefreshToken().isEmpty())
        return;
    TQBOTokens tokens;
    tokens.RefreshToken = AClient.RefreshToken();
    tokens.AccessToken = AClient.AccessToken();
    tokens.RealmId = AClient.RealmId();
    tokens.ExpiresAt = AClient.TokenExpiresAt();
    tokens.ClientRowId = AClient.ClientRowId;
    tokens.RenewedFrom = AClient.RowRefreshToken;
    TQBOTokens rowNow;
    switch (DataModule1->QBOTokensRefreshed(tokens, &rowNow)) {
    // The kept renewal stays in the data folder, where a later NewQBOClientForCurrentClient can
    // still take it over.
    case TTokenSave::NotSaved:
        return;
    case TTokenSave::Held:
        // The next renewal starts from this token, so it becomes the new RenewedFrom. The kept
        // copy goes only once the row holds the tokens; the other way round, a program that ended
        // in between would lose the renewal.
        AClient.RowRefreshToken = tokens.RefreshToken;
        QBOTokenProbe("saved");
        ForgetKeptTokens(AClient.PendingTokensFolder, AClient.RealmId(), AClient.RefreshToken());
        QBOTokenProbe("forgotten");
        return;
    case TTokenSave::Superseded:
        // A colleague's connection is the client's now: this client's own renewal goes, and it goes
        // on with the row's sign-in when the row still names its company, with none otherwise.
        ForgetKeptTokens(AClient.PendingTokensFolder, AClient.RealmId(), AClient.RefreshToken());
        // The forgetting had to come first: it names the client's own refresh token, which the
        // adoption replaces.
        if (rowNow.RealmId == AClient.RealmId())
            AClient.AdoptTokens(rowNow.RefreshToken, rowNow.AccessToken, rowNow.ExpiresAt);
        else
            AClient.AdoptTokens(QString(), QString(), QDateTime());
        AClient.RowRefreshToken = AClient.RefreshToken();
        return;
    }
}

// Sets the tokens and RowRefreshToken together, so that a later save names this row's token as its
// origin. ClientRowId is left alone, so the current row must be the one the client was built for.
void AdoptClientRowTokens(TQBOClient &AClient)
{
    TTVBridgeTable *client = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    QDateTime expires;
    if (TField *f = client ? client->FindField(QStringLiteral("QBO_TOKENEXPIRESAT")) : nullptr; f && !f->IsNull())
        expires = f->AsDateTime();
    AClient.AdoptTokens(Text(client, "QBO_REFRESHTOKEN"), Text(client, "QBO_ACCESSTOKEN"), expires);
    AClient.RowRefreshToken = AClient.RefreshToken();
}

QString DifferentCompanyFileText(const QString &AOpenFile, const QString &ANeedFile)
{
    return kOtherFileStart + AOpenFile + kOtherFileNeeds + ANeedFile;
}

bool ParseDifferentCompanyFile(const QString &AText, QString &AOpenFile, QString &ANeedFile)
{
    // Cleared first, so that a false answer leaves both paths empty.
    AOpenFile.clear();
    ANeedFile.clear();
    if (!AText.startsWith(kOtherFileStart))
        return false;
    // With "Open now: C:\A.qbw. This client needs: C:\B.qbw" the cut falls right after "A.qbw":
    // the open file is what lies between the two marks, the needed one is the rest.
    const qsizetype cut = AText.indexOf(kOtherFileNeeds, kOtherFileStart.size());
    if (cut < 0)
        return false;
    AOpenFile = AText.mid(kOtherFileStart.size(), cut - kOtherFileStart.size());
    ANeedFile = AText.mid(cut + kOtherFileNeeds.size());
    return true;
}

bool OtherCompanyFileOpen(const QString &ANeedFile, QString &AOpenFile)
{
    AOpenFile.clear();
    if (ANeedFile.trimmed().isEmpty())
        return false;
    try {
        TiqbCompany company;
        company.SetQBConnectionString(kTavrelApp);
        AOpenFile = company.Config(QStringLiteral("QBOpencompanyFile")).trimmed();
    } catch (const std::exception &e) {
        // A failed question does not stop the job: the emptied AOpenFile makes the result false,
        // the same answer as for the right file.
        qWarning("company file check: QuickBooks did not say which file it has open: %s", e.what());
        AOpenFile.clear();
    }
    return !AOpenFile.isEmpty() && !SameCompanyFile(AOpenFile, ANeedFile);
}

bool IsExistsFailure(const QString &AMessage)
{
    const QString lower = AMessage.toLower();
    return lower.contains(QLatin1String("already")) || lower.contains(QLatin1String("in use")) ||
           lower.contains(QLatin1String("3100"));
}

// For " Travel : Airfare" the first add has no parent, the second has parent "Travel". Blank
// levels are skipped, so a name of only colons adds nothing and still answers true. Every level
// gets the same type.
bool AddAccountLevels(TiqbAccount &AAccount, const QString &AFullName, const QString &AType, QString &AErr)
{
    AErr.clear();
    AAccount.OpenQBConnection();
    const TiqbAccountTypes type = KitAccountTypeFor(AType);
    QString parent;
    bool ok = true;
    for (const QString &raw : AFullName.split(QLatin1Char(':'))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        AAccount.SetAccountName(part);
        AAccount.SetParentName(parent);
        AAccount.SetAccountType(type);
        try {
            // Only an add that went through is counted; a level that exists already passes on to
            // the next one uncounted. After another failure the levels added so far stay in
            // QuickBooks.
            AAccount.Add();
            NoteListAdded(QStringLiteral("an account"));
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            if (!IsExistsFailure(message)) {
                AErr = message;
                ok = false;
                break;
            }
        }
        parent = parent.isEmpty() ? part : parent + QLatin1Char(':') + part;
    }
    // Reset on success and on failure alike, because the object is the caller's and its next add
    // would otherwise inherit this parent.
    AAccount.SetParentName(QString());
    return ok;
}
