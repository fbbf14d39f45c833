#pragma once
// A review stand-in for the statement page (a window, a task uid, a lines table) and hand-built PDF
// statements with text at known places, pictures of checks (plain and inside form objects), scanned
// pages, a page script, a link, and pages of any count and size.

#include "../review/ReviewFixture.h"

#include "statement_page/uSPWatch.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <vector>

class TFakeReviewHost final : public TStatementPageHost
{
public:
    TFakeReviewHost()
    {
        Window.setWindowTitle(QStringLiteral("Review"));
        Window.setGeometry(40, 60, 900, 700);
        N8 = Menu.addAction(QStringLiteral("Excel export"));
        N8->setObjectName(QStringLiteral("N8"));
        Menu.addAction(QStringLiteral("Leave"));
    }
    QWidget *ReviewWindow() override { return &Window; }
    QString CurrentTaskUid() override { return Uid; }
    QString ClientText() override { return QStringLiteral("Harbor Dental"); }
    QString AccountText() override { return QStringLiteral("Checking 1234"); }
    TMemTable *LinesTable() override { return Lines.get(); }

    QWidget Window;
    QMenu Menu;
    QAction *N8 = nullptr;
    QString Uid = QStringLiteral("15-01-26--14-05-09-123--ANA--77--ID--ABCDEFGHIJ0123456789");
    std::unique_ptr<TMemTable> Lines = MakeLinesTable();
};

// The local data folder of the browser cases: one for the test program's run, since the browser's
// profile and page folder are made once per run.
inline QTemporaryDir &BrowserRunFolder()
{
    static QTemporaryDir folder;
    return folder;
}

inline QString WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// Objects 1..n, the cross-reference table and the trailer.
inline QByteArray SPAssemblePdf(const std::vector<QByteArray> &objects, const QByteArray &rootExtra = {})
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R " + rootExtra +
           " >>\nstartxref\n" + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

// One piece of a page: text at (x, y from the top) in points, or a picture (x, y, w, h from the top).
struct TPdfPiece
{
    double X = 0, Y = 0;
    QByteArray Text;     // text when not empty
    double W = 0, H = 0; // a picture when Text is empty
    bool InForm = false; // the picture is drawn inside a form object
    double Size = 10;
};

struct TPdfPage
{
    double Width = 612, Height = 792;
    std::vector<TPdfPiece> Pieces;
    QByteArray ExtraPage;   // added to the page dictionary (annotations)
};

// Objects: 1 catalog, 2 pages, 3 font, 4 image, 5 form with the image, then per page its object and content.
inline QByteArray SPMakePdf(const std::vector<TPdfPage> &pages, const QByteArray &catalogExtra = {}, int repeatPages = 1)
{
    std::vector<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", {},
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pixels;
    for (int i = 0; i < 16 * 16; ++i)
        pixels += char(i % 16 < 8 ? 0x60 : 0xC0);
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 256 >>\nstream\n" +
                      pixels + "\nendstream");
    const QByteArray form = "q 1 0 0 1 0 0 cm /Im1 Do Q";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 4 0 R >> >> /Length " +
                      QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream");
    QByteArray kids;
    int count = 0;
    for (const TPdfPage &page : pages) {
        QByteArray content;
        for (const TPdfPiece &p : page.Pieces) {
            if (!p.Text.isEmpty()) {
                QByteArray text = p.Text;
                text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
                content += "BT /F1 " + QByteArray::number(p.Size) + " Tf " + QByteArray::number(p.X) + " " +
                           QByteArray::number(page.Height - p.Y) + " Td (" + text + ") Tj ET\n";
            } else {
                content += "q " + QByteArray::number(p.W) + " 0 0 " + QByteArray::number(p.H) + " " + QByteArray::number(p.X) +
                           " " + QByteArray::number(page.Height - p.Y - p.H) + " cm " + (p.InForm ? "/Fm1" : "/Im1") + " Do Q\n";
            }
        }
        const int pageObj = int(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.Width) + " " +
                          QByteArray::number(page.Height) + "] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R /Fm1 5 0 R >> >> /Contents " +
                          QByteArray::number(pageObj + 1) + " 0 R " + page.ExtraPage + " >>");
        objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        for (int r = 0; r < repeatPages; ++r) {
            kids += QByteArray::number(pageObj) + " 0 R ";
            ++count;
        }
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return SPAssemblePdf(objects);
}

inline TPdfPiece Text(double x, double y, const char *text, double size = 10) { return {x, y, text, 0, 0, false, size}; }
inline TPdfPiece Picture(double x, double y, double w, double h, bool inForm = false) { return {x, y, {}, w, h, inForm, 10}; }
