#pragma once

// The details strip: an amber band above the review grid with one line per notice about the
// statement (an investment account, a statement of the same dates sent before), the latter with a
// "Show details" link that opens the card of the duplicate statement guard. The strip's lines come
// from StripLines; the widget paints them. GUI thread.

#include <QStringList>
#include <QWidget>

struct TSentLogContext;
class TfReviewTransactions;

// The strip's lines: the first character is the kind ("I" investment, "S" sent before), then pieces
// separated by U+0001; pieces at odd positions are bold.
QStringList StripLines(bool investment, const QString &sentBeforeText);
// The strip's height for that many lines (22 each and 8), 0 without lines.
inline int StripHeight(int lines) { return lines > 0 ? lines * 22 + 8 : 0; }

class TDetailsStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TDetailsStrip(QWidget *parent);

    QStringList FStripLines;
    // The card "Show details" opens; empty FStripDetail: no link.
    QString FStripDetailTitle, FStripDetailSub, FStripDetail;
    QRectF FStripLink;          // where "Show details" was painted; empty when it was not
    bool FStripLinkHot = false;

    // Takes the lines and shows the strip at their height (hidden without lines).
    void SetLines(const QStringList &lines);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The several-rules note: one amber line above the grid while lines fit more than one rule that
// disagree ("2 lines fit more than one rule. Click the 3 rules tag to choose which rule Tavrel uses.").
class TMultiNote : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiNote(QWidget *parent);
    QString Bold, Rest;

protected:
    void paintEvent(QPaintEvent *event) override;
};
// UpdateMultiNote: shown with the counts of the grid's RuleMulti map, hidden when it is empty.
void UpdateMultiNote(TfReviewTransactions &window);

// The duplicate statement guard's view of the review: the statement row, this workstation's queue,
// the lines' dates, the working account, the firm's registration id and the user's sent log.
TSentLogContext SentLogContextFor(TfReviewTransactions &window);

// The window's strip, made on first use above the grid.
TDetailsStrip *DetailsStripOf(TfReviewTransactions &window);
// UpdateStrip: the investment note and the sent-before note of the statement shown. A failure of
// either leaves that line out.
void UpdateStrip(TfReviewTransactions &window);
