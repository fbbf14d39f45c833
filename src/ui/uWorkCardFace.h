#pragma once

#include <QImage>
#include <QString>

class QFont;

// The face of the QuickBooks working card: how it measures itself from its texts, where each line
// goes, and the picture of one frame (the static face, cached, plus the step line and the progress
// bar). Headless: it draws into QImages and may run on any thread, one painter object per thread.

// The texts a piece of work shows on the card.
struct TWorkCardTexts
{
    QString Title;    // first line, e.g. "Reading your QuickBooks lists"
    QString Step;     // the line under the title
    QString Client;   // eyebrow: client name (shown upper-case)
    QString Account;  // eyebrow: account name after the client and " · "
    QString Where;    // chip at the top right ("QuickBooks Desktop"); empty = no chip
};

// Everything one frame shows.
struct TWorkCardFaceState
{
    TWorkCardTexts Texts;
    QString Note;        // note block, or the hang text while that shows; empty = none
    int Done = -1;
    int Total = -1;      // <= 0: no count, the bar animates at Phase
    int Phase = 0;       // marquee position in pixels
    int Width = 500;
    int Height = 132;
    bool HasPicture = true;
};

struct TCardLay
{
    int EyeY = 0;
    int TitleY = 0;
    int NoteY = 0;
    int SubY = 0;
    int BarY = 0;
    int NoteH = 0;
    int SubH = 0;
    int ChipW = 0;
    int H = 0;
    bool HasEye = false;
    QString Client;    // as drawn: upper-case, possibly shortened
    QString Account;   // as drawn; empty = none
};

// Sizes of the card's fixed geometry.
namespace WorkCardSize {
constexpr int MinWidth = 500;
constexpr int NoteWidth = 640;   // a card with a note (or the hang hint) is this wide
constexpr int MaxWidth = 640;
constexpr int MinHeight = 132;
constexpr int TextLeft = 138;
constexpr int TextMargin = 162;  // text width = card width - this
constexpr int PictureBox = 96;
} // namespace WorkCardSize

// The five lines that replace the note while QuickBooks Desktop does not answer.
QString WorkCardHangText();

// The card width for the texts (MinWidth..MaxWidth; NoteWidth with a note).
int MeasureWorkCard(const TWorkCardTexts &texts, const QString &note);
// Where each part goes on a card of width `width`.
TCardLay LayoutWorkCard(const TWorkCardTexts &texts, const QString &note, int width);

// The state of a card measured for its texts (width and height from them), with that progress.
TWorkCardFaceState WorkCardFaceFor(const TWorkCardTexts &texts, const QString &note, int done, int total, int phase);

// Shortening to a pixel width in the given font (the eyebrow's spaced font in the card).
QString FitEllipsis(const QString &text, int width, const QFont &font);
// The same, keeping a trailing word of at most 8 characters with a digit (an account number) whole.
QString FitKeepingNumber(const QString &text, int width, const QFont &font);

// Fonts of the card (heights in pixels).
QFont WorkCardEyebrowFont();   // semibold 12, 1 px between characters

// The card picture (TVWAIT fitted into 96 x 96), loaded once; null when it cannot be loaded.
QImage WorkCardPicture();

// Paints frames. Keeps the static face of the last texts, so a frame that only moves the bar or
// changes the step line costs one copy of the face, one wrapped text and a few pills. Not shared
// between threads.
class TWorkCardPainter
{
public:
    // Paints the whole card for the state into target (sized to the card, RGB32).
    void PaintFrame(const TWorkCardFaceState &state, QImage &target);
    // For tests: how often the face was built (the cache misses).
    int FaceBuilds() const { return FFaceBuilds; }

private:
    void BuildFace(const TWorkCardFaceState &state);

    QImage FFace;
    QString FFaceKey;
    TCardLay FLay;
    int FFaceBuilds = 0;
};
