#pragma once

// What makes a release trustworthy: the SHA-256 of its archive and an Ed25519 signature, made by
// the maker's release key, over the line
//     tavrel-release 1 <version> <download file> <sha256>
// A digest that comes from the same service as the file proves nothing on its own: whoever answers
// as that service could name any file. Only a signature by a key this program trusts lets a
// download be installed. Trusted keys: the one compiled into the build (none in a development
// build) and the "pubkey=" line of the test marker in the program folder, when the marker and the
// folder belong to root or to the folder's owner and nobody else can write them.
//
// Keys are the raw 32 bytes of an Ed25519 public key (written as base64). Any thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

inline constexpr char kUpdateTestMarkerName[] = "TAVREL-UPDATE-TEST.marker";

// The signed line (UTF-8, no line end).
QByteArray ReleaseSignedText(const QString &version, const QString &downloadFile, const QString &sha256);

// A SHA-256 taken in pieces (a download as it arrives).
class TSha256Stream
{
public:
    TSha256Stream();
    ~TSha256Stream();
    TSha256Stream(const TSha256Stream &) = delete;
    TSha256Stream &operator=(const TSha256Stream &) = delete;
    void Add(const char *data, qint64 size);
    // 64 lower-case hexadecimal digits; the stream is finished after it.
    QString Hex();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// The SHA-256 of a file's contents, read in pieces; empty when it cannot be read.
QString FileSha256(const QString &path);

// The raw key of a base64 text; empty unless it decodes strictly to 32 bytes.
QByteArray ReleaseKeyFromBase64(const QString &text);

// True when the base64 signature is a valid Ed25519 signature of the text by one of the keys.
[[nodiscard]] bool VerifyReleaseSignature(const QByteArray &text, const QString &signatureBase64, const QList<QByteArray> &keys);

// Signs the text with the private key of a PEM file (what the cloud stand-in publishes with);
// the base64 signature, or empty with *error.
QString SignReleaseText(const QByteArray &text, const QString &privateKeyPemPath, QString *error);
// For tests: the base64 public key of a PEM private key file; empty with *error.
QString ReleasePublicKeyOfPem(const QString &privateKeyPemPath, QString *error);

// A "name=value" line of the marker (the name compared in lower case, the value trimmed) when the
// marker may be trusted (see above); empty otherwise.
QString MarkerTestValue(const QString &programFolder, const QString &lowerName);
// The marker's "pubkey=" key when the marker may be trusted (see above); empty otherwise.
QByteArray MarkerReleaseKey(const QString &programFolder);
// True when the marker is a plain file of root or of the folder's owner, the folder belongs to root
// or that owner, and neither can be written by anybody else.
bool MarkerIsTrusted(const QString &programFolder);

// The keys a download is checked against: the compiled-in key and the marker's key.
QList<QByteArray> TrustedReleaseKeys(const QString &programFolder);
// Whether the release's answer carries a valid signature by a trusted key.
[[nodiscard]] bool ReleaseSignatureTrusted(const QString &version, const QString &downloadFile, const QString &sha256,
                             const QString &signatureBase64, const QString &programFolder);

// Tests: the compiled-in key is replaced (empty: none).
void SetBuiltInReleaseKeyForTests(const QByteArray &key);
void ResetBuiltInReleaseKeyForTests();
