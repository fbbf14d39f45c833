/*
 * Serves the list of supported banks as a PDF built by hand, without a PDF library. The route
 * checks the firm key, then the failure status set by the test control, and only then lays out the
 * lines with textPdf. That status is shared by the whole process, so it applies to all firms until
 * it is set again.
 */
#include "CloudBanks.h"

#include "CloudAuth.h"
#include "CloudStore.h"
#include "common/StandinJson.h"
#include "common/StandinServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <vector>

namespace cloud {

using standin::sendError;
using standin::sendJson;

namespace {

// 0 means no failure. Values below 400 are ignored by the route, so a control call without
// "status" brings the list back.
std::atomic<int> gFailStatus{0};

// Text inside a PDF string: backslash, parentheses escaped; outside Latin-1 becomes "?".
QByteArray PdfString(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        // WinAnsiEncoding: Latin-1, and the bullet at 0x95.
        const char b = c.unicode() < 256 ? char(c.unicode()) : c.unicode() == 0x2022 ? '\x95' : '?';
        // A bare parenthesis could end the PDF string early, so "A (B)" is written as "A \(B\)".
        if (b == '\\' || b == '(' || b == ')')
            out += '\\';
        out += b;
    }
    return out;
}

} // namespace

QStringList supportedBankNames()
{
    return {QStringLiteral("Ally Bank"), QStringLiteral("American Express"), QStringLiteral("Bank of America"),
            QStringLiteral("BMO Harris Bank"), QStringLiteral("Capital One"), QStringLiteral("Charles Schwab Bank"),
            QStringLiteral("Chase"), QStringLiteral("Citibank"), QStringLiteral("Citizens Bank"),
            QStringLiteral("Discover"), QStringLiteral("Fifth Third Bank"), QStringLiteral("First Citizens Bank"),
            QStringLiteral("Huntington Bank"), QStringLiteral("KeyBank"), QStringLiteral("M&T Bank"),
            QStringLiteral("Navy Federal Credit Union"), QStringLiteral("PNC Bank"), QStringLiteral("Regions Bank"),
            QStringLiteral("Santander Bank"), QStringLiteral("TD Bank"), QStringLiteral("Truist"),
            QStringLiteral("U.S. Bank"), QStringLiteral("USAA"), QStringLiteral("Wells Fargo")};
}

// Builds the page contents first, because the page count decides the object numbers, then the
// objects, and last the file with its offset table. Lines are not wrapped, so each must fit the
// page width.
QByteArray textPdf(const QString &title, const QStringList &lines)
{
    constexpr int kLinesPerPage = 40;
    std::vector<QByteArray> contents;
    for (qsizetype first = 0; first < std::max<qsizetype>(lines.size(), 1); first += kLinesPerPage) {
        QByteArray text = "BT\n";
        int y = 760;
        if (first == 0) {
            text += "/F1 18 Tf 56 " + QByteArray::number(y) + " Td (" + PdfString(title) + ") Tj\n";
            // Td moves relative to the line before, so the first line sits at 760 - 32 = 728 and
            // the 40th at 728 - 39 * 16 = 104, still on the 792 high page.
            text += "/F1 11 Tf 0 -32 Td\n";
        } else {
            text += "/F1 11 Tf 56 " + QByteArray::number(y) + " Td\n";
        }
        for (qsizetype i = first; i < std::min<qsizetype>(lines.size(), first + kLinesPerPage); ++i)
            text += "(" + PdfString(lines.at(i)) + ") Tj 0 -16 Td\n";
        text += "ET\n";
        contents.push_back(text);
    }
    const int pages = int(contents.size());
    // Objects: 1 catalog, 2 pages, 3 font, then a page and its content per page.
    std::vector<QByteArray> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    // Page p is object 4 + 2p and its content 5 + 2p, so two pages give the kids 4 and 6. The push
    // order below must keep to this numbering.
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(4 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + QByteArray::number(5 + 2 * p) + " 0 R >>");
        objects.push_back("<< /Length " + QByteArray::number(contents[size_t(p)].size()) + " >>\nstream\n"
                          + contents[size_t(p)] + "endstream");
    }
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // Anything put in front of the objects later would make the table wrong.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    // Entries have a fixed width of 20 bytes, ten digits and ten more characters, because readers
    // find an entry by its position. Padding and the trailing space must stay.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

void installBankRoutes(standin::Server &server, std::shared_ptr<CloudStore> store)
{
    server.http().Get("/v1/banks/supported.pdf", [store](const httplib::Request &req, httplib::Response &res) {
        if (!firmOfRequest(*store, req, res))
            return;
        if (const int status = gFailStatus.load(); status >= 400)
            return sendError(res, status, QStringLiteral("the bank list is not available right now"));
        QStringList lines;
        for (const QString &bank : supportedBankNames())
            lines << QStringLiteral("\u2022  ") + bank;
        // The 24 banks, a blank line and this note make 26 lines, which fit on one page.
        lines << QString() << QStringLiteral("Statements of other banks are read too; ask us about yours.");
        const QByteArray pdf = textPdf(QStringLiteral("Financial institutions supported"), lines);
        res.status = 200;
        res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
    });
    server.testPost("/__test/banks", [](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        gFailStatus.store(body.value(QStringLiteral("status")).toInt());
        sendJson(res, 200, QJsonObject{{"ok", true}});
    });
}

} // namespace cloud
