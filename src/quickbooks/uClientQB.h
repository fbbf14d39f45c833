#pragma once

// What every QuickBooks job for the current client (the clients table's current row) starts from:
// which QuickBooks the client uses, the company file it needs, a QuickBooks Online client built from
// its row, and the company-file check of QuickBooks Desktop with its one refusal text. Also the
// level-by-level account add that the chart jobs and posting share.
//
// CurrentClientQB, NewQBOClientForCurrentClient and SaveRefreshedTokens read or write the data
// module: GUI thread. The rest works on the calling thread's own kit objects: any thread.

#include <QString>

#include <memory>

class TQBOClient;
class TiqbAccount;

struct TClientQB
{
    qint64 Id = 0;
    QString Name;       // CLIENT_NAME, trimmed
    bool IsQBO = false; // USE_QBO
    QString NeedFile;   // QB_FILE_PATH followed directly by QB_FILE_NAME, trimmed
};

// The current client row; an empty record when there is none.
TClientQB CurrentClientQB();

// A QuickBooks Online client for the current client row: the app credentials of the firm's
// environment (Settings QBO_USETESTENVIRONMENT, QBO_CLIENTID, QBO_CLIENTSECRET), the row's realm,
// tokens and expiry; ClientRowId = the row's ID, so refreshed tokens go back to that row. Renewals
// are kept in the data folder until the row holds them; a renewal kept there that the row never
// got is taken over (and written to the row) here.
std::unique_ptr<TQBOClient> NewQBOClientForCurrentClient();
// Hands the client's tokens to the data module (QBOTokensRefreshed) when it holds a refresh token;
// once the row holds them, the renewal kept in the data folder goes. When another computer changed
// the row's connection since the client took it, the row keeps that one: the client's own renewal
// goes too, and the client takes the row's tokens when the row still names its company, else it
// holds none (its next call asks for a sign-in).
void SaveRefreshedTokens(TQBOClient &AClient);
// The client takes the current client row's tokens and expiry (a sign-in settled on the row).
void AdoptClientRowTokens(TQBOClient &AClient);

// A QuickBooks Desktop add of a name that was refused before QuickBooks was asked, or whose last
// account level QuickBooks refused (the rules screen's adds, the review's new vendor or customer):
// what() is the text for the user.
class ENameNotAdded : public std::runtime_error
{
public:
    explicit ENameNotAdded(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

// "QuickBooks has a different company file open. Open now: " + open + ". This client needs: " + need
QString DifferentCompanyFileText(const QString &AOpenFile, const QString &ANeedFile);
// Recognises that text by its beginning and takes both paths from it.
bool ParseDifferentCompanyFile(const QString &AText, QString &AOpenFile, QString &ANeedFile);

// True when QuickBooks Desktop has a company file open and it is not ANeedFile (SameCompanyFile).
// AOpenFile: the open file, empty when it could not be asked. A blank ANeedFile gives false.
bool OtherCompanyFileOpen(const QString &ANeedFile, QString &AOpenFile);

// QuickBooks Desktop's answer for an entry that exists already ("already", "in use", 3100).
bool IsExistsFailure(const QString &AMessage);

// Adds the account level by level ("Travel:Airfare": Travel, then Airfare under Travel) with the
// kit account object, which must be connected or able to connect; a level that exists already counts
// as added; each add is counted with NoteListAdded("an account"). False with AErr = the message of
// the first other failure (the loop stops there). Raises what opening the connection raises.
[[nodiscard]] bool AddAccountLevels(TiqbAccount &AAccount, const QString &AFullName, const QString &AType,
                                    QString &AErr);
