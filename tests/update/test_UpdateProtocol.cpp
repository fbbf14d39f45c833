// The update service's wire format without a server: versions, the check's answer, the failure
// texts, the proxy lists, the release notes, the version marker, signatures and the release archive.
#include "ReleaseKeys.h"
#include "InstallProgram.h"

#include "uReleaseNotes.h"
#include "release/uReleaseArchive.h"
#include "release/uReleaseSigning.h"
#include "release/uUpdateProtocol.h"

#include "platform/uAppVersion.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Parts are read as numbers, not as text: "05" and "5" both count 5, and "10" is above "9"
// although it sorts before it as text. Each pair goes through both functions, so a change to one
// that breaks its agreement with the other shows here.
TEST(UpdateVersions, BothComparisonsReadPartsAsWholeNumbers)
{
    const struct
    {
        const char *A;
        const char *B;
        int Sign;     // of CompareUpdateVersions
        bool Same;    // SameUpdateVersion
    } cases[] = {
        {"2.26.5.17", "2.26.05.17", 0, true},
        {"2.26.10.1", "2.26.9.99", 1, false},
        {"2.26", "2.26.0.0", 0, true},
        {"2.26.12.100", "2.26.12.101", -1, false},
        {" 2 . 26 ", "2.26", 0, true},
        {"2.x.1", "2.0.1", 0, true},           // a part that is no number counts 0
        {"2.26.0.0.7", "2.26", 0, false},      // a fifth part: ignored by the order, not by "same"
        {"", "0.0.0.0", 0, true},
    };
    for (const auto &c : cases) {
        const int order = CompareUpdateVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // Folds any result to -1, 0 or 1, so the sign is the contract and the size of the number
        // is not: an order of 3 gives 1 - 0 = 1.
        EXPECT_EQ((order > 0) - (order < 0), c.Sign) << c.A << " vs " << c.B;
        EXPECT_EQ(SameUpdateVersion(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Same) << c.A << " vs " << c.B;
    }
}

TEST(UpdateAnswer, ReadsTheCheckAsBothUpdatersDo)
{
    const struct
    {
        const char *Body;
        bool Json;
        bool Available;
        bool Mandatory;
    } cases[] = {
        {R"({"update": true, "version": "2.27.1.1", "mandatory": "TRUE"})", true, true, true},
        {R"({"update": "TRUE", "version": "2.27.1.1"})", true, true, false},
        {R"({"update": 1, "version": "2.27.1.1", "mandatory": 1})", true, false, false},
        {R"({"update": null, "version": "2.27.1.1"})", true, false, false},
        {R"({"update": true, "version": "2.26.12.100"})", true, false, false},   // not newer
        {R"({"update": true, "version": "2.26.11.999"})", true, false, false},   // older
        {R"({"update": true, "version": "2.27", "download_file": "", "sha256": "abc"})", true, true, false},
        {"<html>busy</html>", false, false, false},
        {"[true]", false, false, false},
    };
    for (const auto &c : cases) {
        // A new answer for each case: after a body that is not JSON both flags must still read
        // false, and nothing may linger from the case before.
        TReleaseAnswer answer;
        EXPECT_EQ(ReadReleaseAnswer(QByteArray(c.Body), QStringLiteral("2.26.12.100"), answer), c.Json) << c.Body;
        EXPECT_EQ(answer.Release.Available, c.Available) << c.Body;
        EXPECT_EQ(answer.Mandatory, c.Mandatory) << c.Body;
    }
    TReleaseAnswer answer;
    // The values have spaces round them and the digest is in capitals. The spaces must go and the
    // digest must come out in lower case, while the notes keep their CR LF, because line ends are
    // the notes parser's business.
    ASSERT_TRUE(ReadReleaseAnswer(R"({"update":true,"version":" 2.27.0.1 ","download_file":" t.tar ","sha256":" ABCDEF ",
        "whats_new":"# New\r\n- one","signature":" c2ln "})", QStringLiteral("2.26"), answer));
    EXPECT_EQ(answer.Release.Version, QStringLiteral("2.27.0.1"));
    EXPECT_EQ(answer.Release.DownloadFile, QStringLiteral("t.tar"));
    EXPECT_EQ(answer.Release.Sha256, QStringLiteral("abcdef"));
    EXPECT_EQ(answer.WhatsNew, QStringLiteral("# New\r\n- one"));
    EXPECT_EQ(answer.Signature, QStringLiteral("c2ln"));
}

TEST(UpdateTexts, FailuresAreDescribedOnOneLine)
{
    // A JSON body gives its "error" text instead of the raw braces.
    EXPECT_EQ(UpdateHttpErrorText(500, R"({"error":"release store offline"})"),
              QStringLiteral("HTTP 500, release store offline"));
    // CR and LF each become one space, so "Bad\r\ngateway" has two spaces in the middle; the line
    // end at the close is trimmed.
    EXPECT_EQ(UpdateHttpErrorText(502, "Bad\r\ngateway\n"), QStringLiteral("HTTP 502, Bad  gateway"));
    // An empty body adds no comma after the code.
    EXPECT_EQ(UpdateHttpErrorText(404, ""), QStringLiteral("HTTP 404"));
    // The limit does not count the dots: 130 characters cut at 120 give a text of 123.
    EXPECT_EQ(OneLineCut(QString(130, QLatin1Char('x')), 120), QString(120, QLatin1Char('x')) + QStringLiteral("..."));

    const struct
    {
        int Code;
        const char *Text;
        TFailureReason Reason;
    } reasons[] = {
        {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 15000 milliseconds", TFailureReason::TimedOut},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: updates.example", TFailureReason::UnknownName},
        {CURLE_COULDNT_CONNECT, "Failed to connect", TFailureReason::Refused},
        {CURLE_RECV_ERROR, "Connection reset by peer", TFailureReason::Refused},
        {CURLE_PARTIAL_FILE, "transfer closed with 100 bytes remaining to read", TFailureReason::CutOff},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate", TFailureReason::Tls},
        {CURLE_SSL_CONNECT_ERROR, "handshake failed", TFailureReason::Tls},
        {CURLE_WRITE_ERROR, "the TLS layer said no", TFailureReason::Tls},   // by the message's words
        {CURLE_WRITE_ERROR, "Failure writing output", TFailureReason::Other},
    };
    // The code alone does not settle the reason: CURLE_WRITE_ERROR is in the table twice and its
    // text decides between Tls and Other. The text is needed even where curl's code looks clear
    // enough.
    for (const auto &r : reasons)
        EXPECT_EQ(FailureReasonOf(r.Code, QString::fromLatin1(r.Text)), r.Reason) << r.Text;
    // What a person is asked to check is what they can check on this computer.
    EXPECT_EQ(FailureReasonText(TFailureReason::Tls, QStringLiteral("u.example")),
              QStringLiteral("a secure (HTTPS) connection to u.example could not be made. Check the computer's date and "
                             "time, that its trusted certificates are up to date, and any antivirus or proxy that "
                             "inspects HTTPS"));

    THttpResponse refused;
    refused.TransportError = CURLE_COULDNT_CONNECT;
    refused.TransportErrorText = QStringLiteral("Failed to connect to proxy.office port 3128");
    EXPECT_EQ(ConnectionFailureText(QStringLiteral("could not reach the Tavrel update service at https://u.example"),
                                    QStringLiteral("https://u.example"), refused, QStringLiteral("proxy.office:3128")),
              QStringLiteral("could not reach the Tavrel update service at https://u.example: no connection could be "
                             "made to u.example (no internet, a firewall or proxy blocks it, or the server is down), "
                             "through the proxy proxy.office:3128 (Failed to connect to proxy.office port 3128)"));
}

TEST(UpdateProxy, TheHttpsEntryWinsAndPortsDefaultTo80)
{
    const struct
    {
        const char *List;
        const char *Host;
        int Port;
    } cases[] = {
        {"http=web.office:8080; https=secure.office:3128", "secure.office", 3128},
        {"proxyhost", "proxyhost", 80},
        {"http://gate.office:81/path/x", "gate.office", 81},
        {"http=web.office:8080", "web.office", 8080},
        {"gate.office:port", "gate.office", 80},
        {"   ", "", 80},
    };
    for (const auto &c : cases) {
        const TUpdateProxy proxy = ChooseUpdateProxy(QString::fromLatin1(c.List));
        EXPECT_EQ(proxy.Host, QString::fromLatin1(c.Host)) << c.List;
        // A port that is no number falls back to 80 as a missing one does. A blank list also gives
        // 80, so it is the empty host that tells there is no proxy.
        EXPECT_EQ(proxy.Port, c.Port) << c.List;
    }
}

TEST(ReleaseNotes, MarksLinesAsTheOfferDrawsThem)
{
    // Nine lines give six entries: the bracketed line, the row of "=" and the row of four dashes
    // leave none. Three dashes are too few for a rule and stay as text, and the line end after the
    // last line adds no Space.
    const QString notes = QStringLiteral("# Faster review\n* Rules learn\n(internal build)\n=====\n\n---\n----\n"
                                         "- Bullet\nPlain text\n");
    const QList<TNoteLine> expected = {
        {TNoteKind::Heading, QStringLiteral("Faster review")},
        {TNoteKind::Bullet, QStringLiteral("Rules learn")},
        {TNoteKind::Space, QString()},
        {TNoteKind::Text, QStringLiteral("---")},
        {TNoteKind::Bullet, QStringLiteral("Bullet")},
        {TNoteKind::Text, QStringLiteral("Plain text")},
    };
    EXPECT_EQ(ParseReleaseNotes(notes), expected);
    // CR LF and a lone CR end lines as LF does, with no blank lines between them.
    QString crlf = notes;
    // A parser that ended a line at CR and again at LF would see an empty line after each one and
    // add Space entries that are not in the expected list.
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(ParseReleaseNotes(crlf), expected);
    QString cr = notes;
    cr.replace(QStringLiteral("\n"), QStringLiteral("\r"));
    EXPECT_EQ(ParseReleaseNotes(cr), expected);
    // No notes give an empty list, not a list with one empty line.
    EXPECT_TRUE(ParseReleaseNotes(QString()).isEmpty());
}

TEST(VersionMarker, TheProgramFileCarriesItsVersionAndCanBeRestamped)
{
    QFile own(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    // The test program is its own sample. The file is opened for reading and the restamping below
    // works on these bytes in memory, so the running program is not touched.
    QByteArray bytes = own.readAll();
    // What is found by searching the file's bytes must agree with what the running code says of
    // itself.
    EXPECT_EQ(ReadVersionMarker(bytes), AppFileVersion());
    const TAppVersion v = AppVersion();
    EXPECT_EQ(AppFileVersion(), QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build));

    ASSERT_TRUE(RestampVersionMarker(bytes, QStringLiteral("3.1.2.4000")));
    EXPECT_EQ(ReadVersionMarker(bytes), QStringLiteral("3.1.2.4000"));
    // Too few parts, a part that is no number, a foreign character after the last number and a
    // part of ten digits: each must be refused.
    for (const char *bad : {"3.1", "3.1.2.x", "1.2.3.4;rm", "1234567890.1.1.1"}) {
        QByteArray copy = bytes;
        EXPECT_FALSE(RestampVersionMarker(copy, QString::fromLatin1(bad))) << bad;
        // A refusal must come before the first byte is written, or a half-changed program would be
        // left. The copy shares its data with the original until it is written to, so the original
        // stays good for the next round.
        EXPECT_EQ(copy, bytes) << bad;
    }
    EXPECT_TRUE(ReadVersionMarker(QByteArray("no marker here")).isEmpty());
    EXPECT_TRUE(ReadVersionMarker(bytes + bytes).isEmpty());   // two markers: no answer
}

// Makes two release keys with openssl in a temporary folder for each test: the public half of the
// first is the one the tests trust, the second plays the stranger. A failed ASSERT in SetUp keeps
// the test body from running with empty keys.
class ReleaseSigning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Key = MakeReleaseKey(Dir.path());
        ASSERT_FALSE(Key.isEmpty()) << "openssl genpkey failed";
        Other = MakeReleaseKey(Dir.path(), QStringLiteral("other.pem"));
        QString error;
        // The public half goes from the PEM file to base64 and back to raw bytes, which for
        // Ed25519 are 32; a failure in either step shows as another size.
        Public = ReleaseKeyFromBase64(ReleasePublicKeyOfPem(Key, &error));
        ASSERT_EQ(Public.size(), 32) << error.toStdString();
    }
    // The built-in key is state of the whole process. Without the reset, a key set by one test
    // would still be trusted in the next; TearDown also runs after a failed test.
    void TearDown() override { ResetBuiltInReleaseKeyForTests(); }

    QTemporaryDir Dir;
    QString Key;
    QString Other;
    QByteArray Public;
};

TEST_F(ReleaseSigning, OnlyTheSignedLineByATrustedKeyPasses)
{
    const QString sha(64, QLatin1Char('a'));
    const QByteArray text = ReleaseSignedText(QStringLiteral("2.27.0.1"), QStringLiteral("tavrel-2.27.0.1.tar"), sha);
    // The signed line binds version, file name and digest together, separated by single spaces and
    // with no line end. Signer and checker must build it byte for byte alike, so any change to its
    // form makes earlier signatures fail.
    EXPECT_EQ(text, "tavrel-release 1 2.27.0.1 tavrel-2.27.0.1.tar " + sha.toLatin1());
    const QString signature = OpensslSign(Key, text);
    ASSERT_FALSE(signature.isEmpty());
    QString error;
    // The program's own signer must give the very text openssl gives for the same key and line.
    EXPECT_EQ(SignReleaseText(text, Key, &error), signature);   // Ed25519 signatures are deterministic

    const struct
    {
        const char *What;
        QByteArray Text;
        QString Signature;
        bool Valid;
    } cases[] = {
        {"good", text, signature, true},
        {"other key", text, OpensslSign(Other, text), false},
        {"changed version", ReleaseSignedText("2.27.0.2", "tavrel-2.27.0.1.tar", sha), signature, false},
        {"changed name", ReleaseSignedText("2.27.0.1", "tavrel-2.27.0.2.tar", sha), signature, false},
        {"changed digest", ReleaseSignedText("2.27.0.1", "tavrel-2.27.0.1.tar", QString(64, QLatin1Char('b'))),
         signature, false},
        {"bad base64", text, QStringLiteral("not*base64!"), false},
        {"cut short", text, signature.left(40), false},
        {"empty", text, QString(), false},
    };
    // Each bad case differs from the good one in one thing, so a failure names its cause. The
    // short signature has 40 base64 characters, which hold 30 bytes, where Ed25519 needs 64.
    for (const auto &c : cases)
        EXPECT_EQ(VerifyReleaseSignature(c.Text, c.Signature, {Public}), c.Valid) << c.What;
    // With no key to check against, even a good signature fails; a key of 31 bytes, one too few,
    // counts as no key.
    EXPECT_FALSE(VerifyReleaseSignature(text, signature, {}));
    EXPECT_FALSE(VerifyReleaseSignature(text, signature, {QByteArray(31, 'k')}));
}

TEST_F(ReleaseSigning, TheMarkerKeyCountsOnlyWhenNobodyElseCanWriteIt)
{
    const QString folder = Dir.filePath(QStringLiteral("program"));
    // The mode is set by chmod afterwards because the one mkpath gives depends on the account's
    // umask.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString marker = QDir(folder).filePath(QString::fromLatin1(kUpdateTestMarkerName));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The key line has spaces round its "=" and follows a line of another name, so the reader must
    // cope with both.
    file.write("version=2.26.1.1\npubkey = " + Public.toBase64() + "\n");
    // Closing writes out what is buffered; before that the reader could find an empty marker.
    file.close();
    ::chmod(QFile::encodeName(marker).constData(), 0644);
    // With no built-in key, a key in the list can come from the marker alone.
    SetBuiltInReleaseKeyForTests({});
    EXPECT_EQ(TrustedReleaseKeys(folder), QList<QByteArray>{Public});

    ::chmod(QFile::encodeName(marker).constData(), 0664);   // the group may write it
    EXPECT_TRUE(TrustedReleaseKeys(folder).isEmpty());
    ::chmod(QFile::encodeName(marker).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0777);   // anybody may replace it
    // The marker was put back to 0644 first, so the folder's mode is the one thing left to refuse.
    // Who may write the folder may swap the file, whatever the file's own mode is.
    EXPECT_TRUE(TrustedReleaseKeys(folder).isEmpty());
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    // A link in the marker's place is not the marker.
    QFile::rename(marker, marker + QStringLiteral(".real"));
    // The link can be made only if the rename has freed the name. The file behind it keeps its
    // content and good mode, so the refusal is for the link itself.
    ASSERT_TRUE(QFile::link(marker + QStringLiteral(".real"), marker));
    EXPECT_TRUE(TrustedReleaseKeys(folder).isEmpty());

    SetBuiltInReleaseKeyForTests(Public);
    EXPECT_EQ(TrustedReleaseKeys(folder), QList<QByteArray>{Public});
}

TEST(ReleaseArchive, PacksAnInstalledFolderAndUnpacksOnlyWhatItsManifestHolds)
{
    QTemporaryDir dir;
    QString error;
    const QString program = dir.filePath(QStringLiteral("installed"));
    ASSERT_TRUE(InstallProgramFolder(program, &error)) << error.toStdString();
    const QString tar = dir.filePath(QStringLiteral("tavrel-2.27.0.5.tar"));
    ASSERT_TRUE(PackRelease(program, QStringLiteral("2.27.0.5"), tar, &error)) << error.toStdString();

    TReleaseManifest manifest;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(UnpackRelease(tar, out, manifest, &error)) << error.toStdString();
    EXPECT_EQ(manifest.Version, QStringLiteral("2.27.0.5"));
    // An ASSERT because the checks below count on these four files: the program, the forwarder,
    // the web library and the release notes viewer.
    ASSERT_EQ(manifest.Files.size(), 4);
    // The program is checked by its version marker, which must show the release's version; the
    // other three must come out with the same digest they went in with.
    EXPECT_EQ(ReadFileVersionMarker(QDir(out).filePath(QStringLiteral("tavrel"))), QStringLiteral("2.27.0.5"));
    for (const QString &name : {QStringLiteral("tavrelfwd"), QStringLiteral("tavrel_web.so"), QStringLiteral("tavrel-whatsnew")})
        EXPECT_EQ(FileSha256(QDir(out).filePath(name)), FileSha256(QDir(program).filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(out).filePath(QStringLiteral("tavrel"))).isExecutable());

    // A manifest that names a path, or a digest that does not match, is refused.
    for (const QByteArray &line : {QByteArray("file 0755 1 " + QByteArray(64, 'a') + " ../tavrel"),
                                   QByteArray("file 4755 1 " + QByteArray(64, 'a') + " tavrel")}) {
        TReleaseManifest parsed;
        // Both lines have the right form of mode, size, digest and name, with one thing wrong:
        // "../tavrel" would land outside the folder, and 4755 carries the set-user-ID bit.
        EXPECT_FALSE(ParseManifest("tavrel-release-manifest 1\nversion 1.2.3.4\n" + line + "\n", parsed, &error))
            << line.constData();
    }
    QFile archive(tar);
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    QByteArray bytes = archive.readAll();
    // XOR with a value other than 0 is sure to change the byte, and the archive keeps its length,
    // so a check of the size alone would not notice.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
    // Reading left the position at the end; without going back, the changed bytes would be added
    // after the old ones.
    archive.seek(0);
    archive.write(bytes);
    archive.close();
    const QString again = dir.filePath(QStringLiteral("again"));
    EXPECT_FALSE(UnpackRelease(tar, again, manifest, &error));
    // A refused archive must leave no file behind. A folder that was never made lists as empty
    // too, so either outcome passes.
    EXPECT_TRUE(QDir(again).entryList(QDir::Files).isEmpty()) << error.toStdString();
}
