#pragma once

// The rule card: the modal card rule features use when a plain message card is not enough. A title
// beside a round icon, a body, an optional grid of chips (small labelled facts: "Caption|value",
// "Caption|value|note" or "Caption|value|note|tone"), an optional shaded box with a heading whose
// text scrolls when the screen is too small, an optional note line and up to three buttons laid
// from the right, the first the main choice. It goes through ExecCard (tests answer it with the card
// hook) and is tracked as activity. The layout numbers are plain functions. GUI thread only.

#include <QString>
#include <QStringList>

class QWidget;

struct TRuleCard
{
    QString Title;
    QString Subtitle;     // older callers' note line: shown as the note when Note is empty
    QString Body;
    QStringList Chips;
    QString BoxCaption;
    QString BoxText;
    QString Note;
    bool NoteBold = false;
    QString Icon;         // TVDONE: done; TVWARN, TVRULES: warning; any other: information
    QStringList Buttons;  // captions, the first the main one (rightmost, Enter)
    QString Key;
};

// One chip text split: caption (shown in capitals), value, note (U+0001 toggles bold, U+0002 grey),
// tone ("hi", "mute", "plain" or empty for the default; trimmed, lower case). A text without "|" is
// a value alone.
struct TRuleChip
{
    QString Caption, Value, Note, Tone;
};
TRuleChip SplitRuleChip(const QString &text);


// Columns of the chip grid: up to four; two when the widest chip does not fit a column of four or
// three; one for a single chip.
int RuleCardChipColumns(int count, int width, int widestNeed);
// The width of one column: (width - 8 x columns + 8) / columns.
int RuleCardColumnWidth(int width, int columns);
// A button's width for its caption's width in bold 14: caption + 56, or 150 when the caption is
// narrower than 94.
int RuleCardButtonWidth(int captionWidth);
// 0 done, 1 warning, 2 information.
int RuleCardIconKind(const QString &icon);
// The box text's visible height when the card is `excess` pixels too tall for the screen: its own
// height less the excess, at least 84; it scrolls when still taller than that.
struct TRuleBoxFit
{
    int Visible = 0;
    bool Scrolls = false;
};
TRuleBoxFit RuleCardBoxFit(int textHeight, int excess);

// The 1-based index of the button pressed; 0 when the card was closed otherwise (Esc, the close box).
int ShowRuleCard(const TRuleCard &card, QWidget *owner = nullptr);
// The rule card without chips, its note plain and without a card key.
int ShowRuleCardPlain(const QString &title, const QString &body, const QString &boxCaption, const QString &boxText,
                      const QString &note, const QString &icon, const QStringList &buttons, QWidget *owner = nullptr);

// What the buttons answer in ExecCard (for the card hook): button i gives 100 + i.
inline constexpr int kRuleCardFirstResult = 100;
inline constexpr int kRuleCardSecondResult = 101;
inline constexpr int kRuleCardThirdResult = 102;
