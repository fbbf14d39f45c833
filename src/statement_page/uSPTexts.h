#pragma once
// The statement page's decisions without a window: the scripts the program runs in the page, the
// page file's URL, the window's place beside the review, the texts of its head and notes, and which
// files it shows or opens. Plain functions, any thread.

#include "platform/uCurrency.h"

#include <QByteArrayList>
#include <QRect>
#include <QString>

// The window's state.
enum class TSPState { spsNone, spsPage, spsMissing, spsNoBrowser, spsOther };

// --- scripts run in the page -------------------------------------------------------------------------

// A text as a script's string argument: a JSON string literal, with U+2028 and U+2029 escaped too (a
// script ends a line there).
QString SPScriptText(const QString &text);
// tv.open("<name>", "<kind>"); kind "pdf" or "csv".
QString SPOpenScript(const QString &dataScriptName, bool csv);
// tv.follow({"amount":-25.99,"desc":"...","date":"..."}): the amount written from the Currency's own
// decimal text, never through a double.
QString SPFollowScript(const QString &date, const QString &description, Currency amount);
QString SPMessageScript(const QString &title, const QString &body);
QString SPClearScript();
// The data script of a statement: tv.data("<base64>") for a PDF, tv.csv("<text>") for a CSV. A PDF's
// script is written in three pieces (no copy of the encoded bytes).
QByteArrayList SPDataScriptPdfPieces(const QByteArray &pdfBytes);
// For tests: the PDF's pieces joined, to read the script whole.
QByteArray SPDataScriptPdf(const QByteArray &pdfBytes);
QByteArray SPDataScriptCsv(const QString &csvText);
// The text of a CSV file's bytes: its byte-order mark decides, else UTF-8 when valid, else the
// Windows code page the statement files come in.
QString SPDecodeCsvBytes(const QByteArray &bytes);

// --- files ---------------------------------------------------------------------------------------

// A statement file shown as a CSV table: ".csv" or ".txt", any case.
bool IsCsvStatementFile(const QString &file);
// The statement files the page shows and "Open the file" passes on: an existing regular .pdf, .csv or
// .txt file (not a folder, pipe or device; a link counts by what it points to).
bool IsOpenableStatementFile(const QString &file);
// The file's name without its extension, from behind the last "^" (the part before names the
// account); "" for an empty path.
QString StatementFileCaption(const QString &file);
// The page file's URL: backslashes become "/", a path starting "//" becomes "file://" + the rest,
// any other "file:///" + the path without its leading "/"; every UTF-8 byte other than
// - . / 0-9 : A-Z _ a-z ~ is written as "%" and two upper-case hexadecimal digits.
QString PageFileUrl(const QString &path);
// Who sent a statement and when, from its unique id "dd-mm-yy--hh-nn-ss-zzz--USER--...": "USER",
// followed by " on mm/dd/yyyy at h:nn AM" when date and time are valid; "" when the id does not tell.
QString SenderFromUid(const QString &uid);
// The head's first line: the file's caption (or "The statement page") and the title.
QString SPHeadFirstLine(const QString &file, const QString &title);
// The head's second line for a followed line: date  ·  description  ·  $amount.
QString SPHeadLineText(const QString &date, const QString &description, Currency amount);
// The title of the page: the client and the account, each trimmed and left out when "---" or empty.
QString SPTitleOf(const QString &client, const QString &account);

// The note card of the states that show one.
struct TSPNote
{
    QString Title;
    QString Text;
    QString Third;   // "" when none
};
TSPNote SPNoteFor(TSPState state, const QString &uid, const QString &sentFrom);

// --- placing the window ------------------------------------------------------------------------------

struct TSPPlaceInput
{
    QRect Review;           // the review window's frame
    QRect WorkArea;         // the work area of the review's screen
    int IniWidth = 600;     // [Page] Width
    bool UserPlaced = false;
    QPoint Offset;          // the user's offset from the review's top-left corner
    QSize UserSize;         // the size the user gave the window
};
inline constexpr int kSPMinWidth = 440;
inline constexpr int kSPGap = 8;
// Where the page window goes beside the review.
QRect SPPlaceBeside(const TSPPlaceInput &in);
