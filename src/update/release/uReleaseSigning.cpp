/*
 * Makes and checks Ed25519 signatures over a one-line description of a release, and takes the
 * SHA-256 digests that line names. A check starts at ReleaseSignatureTrusted, which rebuilds the
 * signed line, gathers the keys of the build and of the program folder's marker, and accepts as
 * soon as one key verifies the signature. Signing reads a PEM private key instead and produces the
 * same base64 form. The shared state is the test override of the built-in key, kept under one
 * lock.
 */
#include "uReleaseSigning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

namespace {

QMutex gKeyLock;
// A flag of its own, because an empty gKeyOverride is also a valid override: it stands for a build
// without a key.
bool gKeyOverridden = false;
QByteArray gKeyOverride;

QByteArray BuiltInReleaseKey()
{
    QMutexLocker lock(&gKeyLock);
    if (gKeyOverridden)
        return gKeyOverride;
    // A compiled-in text that does not decode to 32 bytes gives an empty key, which
    // TrustedReleaseKeys leaves out.
    return ReleaseKeyFromBase64(QStringLiteral(TAVREL_RELEASE_PUBKEY));
}

struct TPkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

// Returns an empty pointer with *error set on failure; error must not be null here, nor in the two
// public functions that pass it on.
TPkey ReadPrivateKey(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the release key %1 cannot be read: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray pem = file.readAll();
    // The BIO reads from pem's own memory without copying it, so pem has to live until BIO_free.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    TPkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    // A PEM file with another kind of key, such as RSA, parses well and is refused only here.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("%1 holds no Ed25519 private key").arg(path);
        return {};
    }
    return key;
}

// Both conditions must hold. For a file of the right owner, mode 0644 passes, while 0664 fails on
// the group's write bit.
bool OwnedSafely(const struct stat &info, uid_t folderOwner)
{
    const bool owner = info.st_uid == 0 || info.st_uid == folderOwner;
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

struct TSha256Stream::TState
{
    TMdCtx Ctx{EVP_MD_CTX_new()};
};

TSha256Stream::TSha256Stream() : F(std::make_unique<TState>())
{
    EVP_DigestInit_ex(F->Ctx.get(), EVP_sha256(), nullptr);
}

TSha256Stream::~TSha256Stream() = default;

void TSha256Stream::Add(const char *data, qint64 size)
{
    // Zero and negative sizes are skipped, since a -1 from a failed read would turn into a huge
    // size_t.
    if (size > 0)
        EVP_DigestUpdate(F->Ctx.get(), data, size_t(size));
}

QString TSha256Stream::Hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length comes back as 32 for SHA-256, which makes the 64 digits; the buffer has room for the
    // longest digest OpenSSL knows.
    EVP_DigestFinal_ex(F->Ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QByteArray ReleaseSignedText(const QString &version, const QString &downloadFile, const QString &sha256)
{
    // Signer and checker must build exactly the same bytes, so the order and the single spaces are
    // fixed. The three values go in with one arg call, so a "%2" inside a value is not replaced in
    // turn.
    return QStringLiteral("tavrel-release 1 %1 %2 %3").arg(version, downloadFile, sha256).toUtf8();
}

QString FileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TSha256Stream digest;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        // A read error gives no digest at all, not that of the part read so far.
        if (read < 0)
            return {};
        if (read == 0)
            break;
        digest.Add(buffer.constData(), read);
    }
    return digest.Hex();
}

QByteArray ReleaseKeyFromBase64(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 32 bytes are 44 base64 characters with padding. A character outside the alphabet fails the
    // decoding instead of being skipped.
    if (!decoded || decoded.decoded.size() != 32)
        return {};
    return decoded.decoded;
}

bool VerifyReleaseSignature(const QByteArray &text, const QString &signatureBase64, const QList<QByteArray> &keys)
{
    const auto signature =
        QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An Ed25519 signature has exactly 64 bytes, so any other length is refused before a key is
    // tried.
    if (!signature || signature.decoded.size() != 64)
        return false;
    for (const QByteArray &raw : keys) {
        if (raw.size() != 32)
            continue;
        TPkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char *>(raw.constData()), 32));
        TMdCtx ctx(EVP_MD_CTX_new());
        // Ed25519 does its own hashing, hence the null digest and the one-shot EVP_DigestVerify. A
        // key that cannot be set up is passed over so that the next one still gets its turn.
        if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            continue;
        if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                             size_t(signature.decoded.size()), reinterpret_cast<const unsigned char *>(text.constData()),
                             size_t(text.size())) == 1)
            return true;
    }
    // Also the answer for an empty key list: without keys no signature is accepted.
    return false;
}

QString SignReleaseText(const QByteArray &text, const QString &privateKeyPemPath, QString *error)
{
    const TPkey key = ReadPrivateKey(privateKeyPemPath, error);
    if (!key)
        return {};
    TMdCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(text.constData());
    // The first EVP_DigestSign has no output buffer and only reports the length needed; the second
    // call below writes the signature.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(text.size())) != 1) {
        *error = QStringLiteral("the release could not be signed");
        return {};
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                       size_t(text.size())) != 1) {
        *error = QStringLiteral("the release could not be signed");
        return {};
    }
    signature.truncate(qsizetype(length));
    return QString::fromLatin1(signature.toBase64());
}

QString ReleasePublicKeyOfPem(const QString &privateKeyPemPath, QString *error)
{
    const TPkey key = ReadPrivateKey(privateKeyPemPath, error);
    if (!key)
        return {};
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != 32) {
        *error = QStringLiteral("the public key of %1 cannot be read").arg(privateKeyPemPath);
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), 32).toBase64());
}

bool MarkerIsTrusted(const QString &programFolder)
{
    // cleanPath drops a trailing slash; with one, lstat would follow a link of that name instead
    // of reporting the link.
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(programFolder));
    const QByteArray marker = QFile::encodeName(QDir(programFolder).filePath(QString::fromLatin1(kUpdateTestMarkerName)));
    struct stat folderInfo {};
    struct stat markerInfo {};
    if (::lstat(folder.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return false;
    if (::lstat(marker.constData(), &markerInfo) != 0 || !S_ISREG(markerInfo.st_mode))
        return false;
    return OwnedSafely(folderInfo, folderInfo.st_uid) && OwnedSafely(markerInfo, folderInfo.st_uid);
}

QString MarkerTestValue(const QString &programFolder, const QString &lowerName)
{
    // The trust check comes before the marker is opened, so nothing of an untrusted marker reaches
    // the caller.
    if (!MarkerIsTrusted(programFolder))
        return {};
    QFile file(QDir(programFolder).filePath(QString::fromLatin1(kUpdateTestMarkerName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.read(1 << 16).split('\n')) {
        // The line is cut at its first "=", so a value may hold more of them: "Name = a=b" answers
        // "a=b" for lowerName "name". The first matching line wins, and a line that starts with
        // "=" is ignored.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && QString::fromUtf8(line.left(eq)).trimmed().toLower() == lowerName)
            return QString::fromUtf8(line.mid(eq + 1)).trimmed();
    }
    return {};
}

QByteArray MarkerReleaseKey(const QString &programFolder)
{
    const QString key = MarkerTestValue(programFolder, QStringLiteral("pubkey"));
    return key.isEmpty() ? QByteArray() : ReleaseKeyFromBase64(key);
}

// The marker's key is added to the built-in one and does not replace it; with neither, the list is
// empty.
QList<QByteArray> TrustedReleaseKeys(const QString &programFolder)
{
    QList<QByteArray> keys;
    const QByteArray builtIn = BuiltInReleaseKey();
    if (!builtIn.isEmpty())
        keys << builtIn;
    const QByteArray marker = MarkerReleaseKey(programFolder);
    if (!marker.isEmpty())
        keys << marker;
    return keys;
}

bool ReleaseSignatureTrusted(const QString &version, const QString &downloadFile, const QString &sha256,
                             const QString &signatureBase64, const QString &programFolder)
{
    return VerifyReleaseSignature(ReleaseSignedText(version, downloadFile, sha256), signatureBase64,
                                  TrustedReleaseKeys(programFolder));
}

void SetBuiltInReleaseKeyForTests(const QByteArray &key)
{
    QMutexLocker lock(&gKeyLock);
    gKeyOverridden = true;
    gKeyOverride = key;
}

void ResetBuiltInReleaseKeyForTests()
{
    QMutexLocker lock(&gKeyLock);
    gKeyOverridden = false;
    gKeyOverride.clear();
}
