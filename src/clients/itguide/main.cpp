// tavrel-itguide-pdf GUIDE_TXT OUT_PDF: draws the IT administrators' guide into PDF pages with the
// same layout the settings window paints, and writes it (atomically) for the program's resources.
// Run by the build; needs no display (the offscreen platform will do).

#include "clients/uITGuideLayout.h"
#include "platform/uAtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace {

constexpr int kDpi = 96;   // one layout pixel is one PDF pixel at 96 dpi

// The page tops: each page ends before the first block that would not fit on it whole.
QVector<int> PageTops(const QVector<int> &blockTops, int docH, int pageH)
{
    QVector<int> pages{0};
    for (int i = 0; i < blockTops.size(); ++i) {
        const int next = i + 1 < blockTops.size() ? blockTops[i + 1] : docH;
        if (next - pages.last() > pageH && blockTops[i] > pages.last())
            pages.push_back(blockTops[i]);
    }
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrel-itguide-pdf GUIDE_TXT OUT_PDF\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavrel-itguide-pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const TITBlocks blocks = ParseITGuideText(in.readAll());

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(kDpi);
        writer.setTitle(QStringLiteral("Tavrel for IT administrators"));
        writer.setCreator(QStringLiteral("Tavrel"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 14, 12, 14),
                                         QPageLayout::Millimeter));
        const QRect page = writer.pageLayout().paintRectPixels(kDpi);
        QVector<int> tops;
        const int docH = LayoutITGuide(blocks, page.width(), nullptr, &tops);
        const QVector<int> pages = PageTops(tops, docH, page.height());
        QPainter painter(&writer);
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            const int end = i + 1 < pages.size() ? pages[i + 1] : docH;
            painter.save();
            painter.setClipRect(QRect(0, 0, page.width(), end - pages[i]));
            painter.translate(0, -pages[i]);
            LayoutITGuide(blocks, page.width(), &painter);
            painter.restore();
        }
    }
    if (!AtomicWriteBytes(QString::fromLocal8Bit(argv[2]), pdf.data())) {
        std::fprintf(stderr, "tavrel-itguide-pdf: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
