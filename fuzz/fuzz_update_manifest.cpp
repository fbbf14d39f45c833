// The update's texts from outside: the release manifest, the update service's answer to a check
// (and the signature it carries, checked against a key), its error bodies, the proxy list, and the
// version marker in a program file. The first byte picks the reader; the rest is the text.
//
// Beyond crashes it holds two promises: a manifest read and written out reads back the same, and a
// program file whose marker was rewritten reads the new version.
#include "FuzzSupport.h"

#include "platform/uAppVersion.h"
#include "update/release/uReleaseArchive.h"
#include "update/release/uReleaseSigning.h"
#include "update/release/uUpdateProtocol.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const QString &what)
{
    std::fprintf(stderr, "fuzz: %s\n", qPrintable(what));
    std::abort();
}

bool SameManifest(const TReleaseManifest &a, const TReleaseManifest &b)
{
    if (a.Version != b.Version || a.Files.size() != b.Files.size())
        return false;
    for (qsizetype i = 0; i < a.Files.size(); ++i) {
        const TReleaseFile &f = a.Files.at(i);
        const TReleaseFile &g = b.Files.at(i);
        if (f.Name != g.Name || f.Mode != g.Mode || f.Size != g.Size || f.Sha256 != g.Sha256)
            return false;
    }
    return true;
}

void Manifest(const QByteArray &text)
{
    TReleaseManifest manifest;
    QString error;
    if (!ParseManifest(text, manifest, &error))
        return;
    const QByteArray written = ManifestText(manifest);
    TReleaseManifest again;
    if (!ParseManifest(written, again, &error) || !SameManifest(manifest, again))
        Fail(QStringLiteral("a manifest read and written out does not read back the same (%1):\n%2")
                 .arg(error, QString::fromUtf8(written)));
}

// A fixed Ed25519 key (the first test vector of RFC 8032): the fuzzer cannot make a signature of
// its own over the signed line, so every answer must fail the check, after every step up to the
// verification ran.
const QByteArray &TestKey()
{
    static const QByteArray key = ReleaseKeyFromBase64(QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
    return key;
}

void CheckAnswer(const QByteArray &body)
{
    TReleaseAnswer answer;
    if (!ReadReleaseAnswer(body, QStringLiteral("2.26.12.100"), answer))
        return;
    SameUpdateVersion(answer.Release.Version, QStringLiteral("2.26.12.100"));
    const QByteArray signedText =
        ReleaseSignedText(answer.Release.Version, answer.Release.DownloadFile, answer.Release.Sha256);
    if (VerifyReleaseSignature(signedText, answer.Signature, {TestKey()}))
        Fail(QStringLiteral("a signature from outside passed for our own key: %1").arg(answer.Signature));
    // Whatever the answer holds, the check of the trusted keys ends without a crash.
    (void)ReleaseSignatureTrusted(answer.Release.Version, answer.Release.DownloadFile, answer.Release.Sha256,
                                  answer.Signature, Fuzz::WorkDir());
}

void Texts(const QByteArray &text)
{
    UpdateHttpErrorText(500, text);
    const QString s = QString::fromUtf8(text);
    ChooseUpdateProxy(s);
    ReleaseKeyFromBase64(s);
    const QStringList lines = s.split(QLatin1Char('\n'));
    CompareUpdateVersions(lines.first(), lines.last());
    CompareVersions(lines.first(), lines.last());
}

void Marker(const QByteArray &bytes)
{
    ReadVersionMarker(bytes);
    QByteArray stamped = bytes;
    const QString version = QStringLiteral("2.26.12.101");
    if (RestampVersionMarker(stamped, version) && ReadVersionMarker(stamped) != version)
        Fail(QStringLiteral("a marker rewritten to %1 reads \"%2\"").arg(version, ReadVersionMarker(stamped)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::TInput input(data, size);
    const uint8_t choice = input.Byte();
    const QByteArray text = input.Rest();
    // None of these readers raises: each answers false or an empty text for what it cannot read.
    switch (choice % 4) {
    case 0:
        Manifest(text);
        break;
    case 1:
        CheckAnswer(text);
        break;
    case 2:
        Texts(text);
        break;
    case 3:
        Marker(text);
        break;
    }
    return 0;
}
