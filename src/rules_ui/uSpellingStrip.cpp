/*
 * Paints a rule's spellings as chips on one line and turns clicks and typed words into changes.
 * Layout computes the rectangles from FList, FSimilar and the width; painting, hints and clicks
 * all read those rectangles, so they agree on what is where. In bound mode a change goes to the
 * table under TBusy, then Reload reads the row again; in pending mode FList itself is the data and
 * Reload does nothing. After a change the Last fields are filled and Changed() tells the owner.
 */
#include "uSpellingStrip.h"

#include "uRuleCards.h"

#include "platform/uErrors.h"
#include "platform/uMemTable.h"
#include "ui/uBigHint.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFlatEdit.h"
#include "ui/uFonts.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace {


const QString kAddText = QStringLiteral("+ Add a spelling");
const QString kAddTail = QStringLiteral("  for the other ways this payee is written");

QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

QString MoreText(int ACount)
{
    return QStringLiteral("+%1 more").arg(ACount);
}

QString CombineText(int ACount)
{
    return ACount == 1 ? QStringLiteral("Combine 1 similar rule") : QStringLiteral("Combine %1 similar rules").arg(ACount);
}

// Ignores case but not spaces, so "Walmart" equals "WALMART" while "Walmart " does not; callers
// trim first.
bool SameWord(const QString &A, const QString &B)
{
    return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

// A spelling the service did not take: the log gets the error, the person a card saying what
// stays as it was.
void TellSpellingNotChanged(const QString &ATitle, const QString &AWord, const QString &AWhatStays,
                            const std::exception &AError)
{
    qWarning("%s: %s: %s", qPrintable(ATitle), qPrintable(AWord), qPrintable(ErrorMessage(AError)));
    InformCard(ATitle, Quoted(AWord),
               QStringLiteral("Tavrel couldn't save the change just now: ") + ErrorMessage(AError)
                   + QStringLiteral("\r\n\r\n") + AWhatStays + QStringLiteral(" Please try again in a moment."),
               QStringLiteral("Got it"), QStringLiteral("TVRULES"));
}

// Clears FBusy on every way out.
class TBusy
{
public:
    // Holds a reference, so the flag must outlive the guard. The destructor writes false, not the
    // former value, so guards on one flag must not be nested.
    explicit TBusy(bool &AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TBusy() { FFlag = false; }
    // A copy would clear the flag when it died, while the first guard was still at work.
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;

private:
    bool &FFlag;
};

} // namespace

TSpellingStrip::TSpellingStrip(QWidget *parent) : QWidget(parent)
{
    resize(400, 28);
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only while a button is held, and hover colors and hints
    // would not follow the mouse.
    setMouseTracking(true);
    setFont(UiFont(13));
    setFocusPolicy(Qt::NoFocus);
    AttachBigHint(this);
    FEdit = new TFlatEdit(this);
    FEdit->SetTextHint(QStringLiteral("Another spelling, Enter adds"));
    FEdit->setFont(UiFont(13));
    FEdit->hide();
    // The filter sits on the inner line edit, which is the widget that gets the keys and the focus
    // events.
    FEdit->Edit()->installEventFilter(this);
    FMenu = new QMenu(this);
}

bool TSpellingStrip::HasCurrentRow() const
{
    // The null test comes first and shields the calls after it; an unbound strip simply has no
    // current row.
    return FDataSet && FDataSet->Active() && !FDataSet->IsEmpty() && FDataSet->RecNo() > 0;
}

void TSpellingStrip::BindTo(TMemTable *ADataSet)
{
    FDataSet = ADataSet;
    // Has to be cleared before Reload, which returns at once in pending mode. Binding to null is
    // allowed and leaves the strip blank.
    FPending = false;
    FPendTable = nullptr;
    FEdit->hide();
    Reload();
}

void TSpellingStrip::StartPending(TMemTable *ATable, qint64 AClientID)
{
    // Pending mode has no bound row. Since Reload does nothing here, the old chips, offers and
    // note are cleared by hand.
    FDataSet = nullptr;
    FPending = true;
    FPendTable = ATable;
    FPendClient = AClientID;
    FList.clear();
    FSimilar.clear();
    FNote.clear();
    FEdit->hide();
    Layout();
    update();
}

void TSpellingStrip::SetWords(const QStringList &AWords)
{
    // The table and client of an earlier StartPending stay in force, so words typed later are
    // still checked against them.
    FDataSet = nullptr;
    FPending = true;
    FList.clear();
    FSimilar.clear();
    // Pending chips get negative ids, counted over the words kept: "A", " ", "B" gives A the id -1
    // and B the id -2.
    for (const QString &word : AWords)
        if (!word.trimmed().isEmpty())
            FList.append(TSpelling{-(FList.size() + 1), word.trimmed()});
    FNote.clear();
    FEdit->hide();
    Layout();
    update();
}

QStringList TSpellingStrip::PendingWords() const
{
    QStringList words;
    // In bound mode the chips are already stored in the table, so the list is empty.
    if (!FPending)
        return words;
    for (const TSpelling &s : FList)
        words.append(s.Word);
    return words;
}

void TSpellingStrip::Reload()
{
    // While FBusy is set the table is being changed, and rereading it would replace FList halfway.
    // The methods that change it call Reload after their TBusy scope has closed.
    if (FBusy || FPending)
        return;
    FList.clear();
    FNote.clear();
    FSimilar.clear();
    if (HasCurrentRow()) {
        // A row still being inserted shows a note instead of chips. With a note set, Layout makes
        // no rectangles, so nothing can be clicked.
        if (FDataSet->State() == dsInsert) {
            FNote = QStringLiteral("Save the rule first, then add the other ways its payee is written.");
        } else {
            try {
                // The first entry is the rule's own keyword and gets no chip; Count() adds it
                // back. Three entries read here give two chips and a count of 3.
                FList = CurrentRuleSpellings(*FDataSet).mid(1);
                FSimilar = SimilarRules(*FDataSet);
            } catch (const std::exception &e) {
                // What was read before the failure stays: if only SimilarRules throws, the chips
                // still show and just the combine offer is missing.
                qInfo("spellings of the rule not read: %s", e.what());
            }
        }
    }
    // The hot indexes pointed into the former chips.
    FHotX = -1;
    FHotMore = -1;
    Layout();
    update();
}

void TSpellingStrip::Layout()
{
    const QFontMetrics fm(font());
    // Everything starts out empty. A null rectangle contains no point, so a part that is not laid
    // out is neither hit nor hinted.
    FChipRects.clear();
    FXRects.clear();
    FMoreRect = FAddRect = FCombRect = QRect();
    FShown = 0;
    if (!FNote.isEmpty() || (!FPending && !HasCurrentRow()))
        return;
    const int m = height() / 2;
    // Room kept free to the right of the chips, so that long spellings never push out the add and
    // combine links.
    int reserved = fm.horizontalAdvance(kAddText) + 4;
    if (!FPending && !FSimilar.isEmpty())
        reserved += fm.horizontalAdvance(CombineText(int(FSimilar.size()))) + 24;
    // The open edit stands in for both links, so its width replaces the sum instead of adding to
    // it.
    if (FEdit->isVisible())
        reserved = FEdit->width() + 4;
    int x = 0;
    for (int i = 0; i < FList.size(); ++i) {
        // The 30 extra pixels are 10 before the text and 20 after it for the x. A text of 50 gives
        // a chip of 80, with the x box from 60 to 76.
        const int w = fm.horizontalAdvance(FList[i].Word) + 30;
        const bool last = i == FList.size() - 1;
        const int more = last ? 0 : fm.horizontalAdvance(MoreText(int(FList.size()) - i - 1)) + 26;
        // A chip must leave room for the "+n more" chip its successors may need. With width 400,
        // reserved 130, chips of 90 and 66 for "more", the first two end at 286 and 382, but the
        // third needs 192 + 90 + 130 = 412, so two are shown and "+1 more" starts at 192. Stopping
        // at the first misfit keeps index i the same in FList, FChipRects and FXRects.
        if (x + w + more + reserved > width())
            break;
        FChipRects.append(QRect(x, m - 12, w, 24));
        FXRects.append(QRect(x + w - 20, m - 12, 16, 24));
        x += w + 6;
        ++FShown;
    }
    if (FShown < FList.size()) {
        const int w = fm.horizontalAdvance(MoreText(int(FList.size()) - FShown)) + 20;
        FMoreRect = QRect(x, m - 12, w, 24);
        x += w + 6;
    }
    // Returning here leaves the add and combine rectangles null while the edit is open.
    if (FEdit->isVisible()) {
        FEdit->setGeometry(x, 0, FEdit->width(), height());
        return;
    }
    FAddRect = QRect(x, 0, fm.horizontalAdvance(kAddText), height());
    if (!FPending && !FSimilar.isEmpty()) {
        // QRect::right() is the last pixel inside, hence the + 1. The gap of 24 is the one counted
        // in reserved above.
        const int cx = FAddRect.right() + 1 + 24;
        FCombRect = QRect(cx, 0, fm.horizontalAdvance(CombineText(int(FSimilar.size()))), height());
    }
}

void TSpellingStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void TSpellingStrip::paintEvent(QPaintEvent *)
{
    // Laying out again here lets code that changed FList call just update(), as RemoveSpellingAt
    // does for a pending word.
    Layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QFontMetrics fm(font());
    const qreal m = height() / 2.0;
    auto text = [&](qreal x, const QString &s, const QColor &color, bool underline = false) {
        QFont f = font();
        f.setUnderline(underline);
        p.setFont(f);
        p.setPen(color);
        // drawText takes the baseline. With height 28, ascent 12 and descent 4 it lies at 14 + 4 =
        // 18, so the text spans 6 to 22, centered on 14.
        p.drawText(QPointF(x, m + (fm.ascent() - fm.descent()) / 2.0), s);
    };
    if (!FNote.isEmpty()) {
        text(0, FNote, CardColors::Secondary);
        return;
    }
    if (!FPending && !HasCurrentRow())
        return;
    for (int i = 0; i < FShown; ++i) {
        const QRectF chip = FChipRects[i];
        p.setPen(CardColors::SpellingChipBorder);
        p.setBrush(CardColors::SpellingChipFill);
        // The half-pixel inset puts the one-pixel outline on pixel centers, which keeps it sharp
        // with antialiasing. A radius of 12 on a height of 24 makes the ends round.
        p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        text(chip.left() + 10, FList[i].Word, CardColors::Text);
        p.setPen(i == FHotX ? CardColors::Danger : CardColors::Secondary);
        p.setFont(font());
        p.drawText(FXRects[i], Qt::AlignCenter, QStringLiteral("×"));
    }
    if (!FMoreRect.isNull())
        text(FMoreRect.left() + 10, MoreText(int(FList.size()) - FShown), FHotMore == 0 ? CardColors::Brand : CardColors::Text);
    if (FEdit->isVisible())
        return;
    text(FAddRect.left(), kAddText, CardColors::Brand, FHotAdd);
    // The explaining tail has no room reserved in Layout, so it shows only when there are no chips
    // and no combine link beside it.
    if (FList.isEmpty() && (FPending || FSimilar.isEmpty()))
        text(FAddRect.right() + 1, kAddTail, CardColors::Secondary);
    if (!FCombRect.isNull())
        text(FCombRect.left(), CombineText(int(FSimilar.size())), CardColors::Brand, FHotComb);
}

QString TSpellingStrip::HintAt(const QPoint &APos) const
{
    for (int i = 0; i < FShown; ++i) {
        const QString word = Quoted(FList[i].Word);
        // The x box lies inside its chip, so it is tested first; otherwise the chip's hint would
        // hide this one.
        if (FXRects[i].contains(APos))
            return QStringLiteral("Remove the spelling ") + word + QStringLiteral(" from this rule");
        if (FChipRects[i].contains(APos))
            return QStringLiteral("Lines with ") + word + QStringLiteral(" post with this rule too")
                   + (FPending ? QStringLiteral(",\r\nonce the rule is saved.") : QStringLiteral(".")) + QStringLiteral("\r\n")
                   + QStringLiteral("Click the x to remove this spelling.");
    }
    if (FMoreRect.contains(APos))
        return QStringLiteral("Every spelling of this rule");
    if (FCombRect.contains(APos)) {
        QString hint = QStringLiteral("Other rules of this client post to the same account\r\nfor the same vendor, under other names:");
        // At most eight names are listed: with 11 similar rules the hint shows eight and "and 3
        // more".
        for (int i = 0; i < std::min<qsizetype>(8, FSimilar.size()); ++i)
            hint += QStringLiteral("\r\n  ") + FSimilar[i].Word;
        if (FSimilar.size() > 8)
            hint += QStringLiteral("\r\n  and %1 more").arg(FSimilar.size() - 8);
        return hint + QStringLiteral("\r\n\r\nCombining makes them spellings of this rule.\r\nWhere their lines post does not change.");
    }
    if (FAddRect.contains(APos))
        return QStringLiteral("Another way this payee is written (WAL MART, WALMRT...).\r\nLines with any spelling post the same "
                              "way: same account,\r\nsame vendor. One keyword belongs to one rule only.");
    return {};
}

void TSpellingStrip::SetHint(const QString &AText)
{
    // Moving within the same part gives the same text, and returning here keeps the visible hint
    // from flickering.
    if (toolTip() == AText)
        return;
    // A changed hint takes the one on screen away so that the new one shows.
    if (TBigHintWindow *shown = VisibleBigHint())
        shown->hide();
    QToolTip::hideText();
    setToolTip(AText);
}

void TSpellingStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    SetHint(HintAt(pos));
    int hotX = -1;
    for (int i = 0; i < FShown; ++i)
        if (FXRects[i].contains(pos))
            hotX = i;
    // Uses 0 for hot and -1 for not, like an index with a single possible value.
    const int hotMore = FMoreRect.contains(pos) ? 0 : -1;
    const bool hotAdd = FAddRect.contains(pos);
    const bool hotComb = FCombRect.contains(pos);
    setCursor(hotX >= 0 || hotMore == 0 || hotAdd || hotComb ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when another part becomes hot, not on every mouse move.
    if (hotX == FHotX && hotMore == FHotMore && hotAdd == FHotAdd && hotComb == FHotComb)
        return;
    FHotX = hotX;
    FHotMore = hotMore;
    FHotAdd = hotAdd;
    FHotComb = hotComb;
    update();
}

void TSpellingStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Has to be read before the fields are reset below.
    const bool wasHot = FHotX >= 0 || FHotMore == 0 || FHotAdd || FHotComb;
    FHotX = -1;
    FHotMore = -1;
    FHotAdd = FHotComb = false;
    if (wasHot)
        update();
}

void TSpellingStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < FShown; ++i)
        if (FXRects[i].contains(pos)) {
            // Removal changes FList and may rebuild the rectangles, so the loop must not go on
            // after it. A press on the chip's body outside the x does nothing.
            RemoveSpellingAt(i);
            return;
        }
    if (FMoreRect.contains(pos)) {
        FillMoreMenu();
        FMenu->popup(mapToGlobal(FMoreRect.bottomLeft()));
        return;
    }
    if (FAddRect.contains(pos)) {
        StartAdd();
        return;
    }
    if (FCombRect.contains(pos))
        CombineSimilar();
}

void TSpellingStrip::FillMoreMenu()
{
    FMenu->clear();
    // Lists the spellings that have a chip too, not only the hidden ones.
    for (int i = 0; i < FList.size(); ++i) {
        QMenu *item = FMenu->addMenu(QString(FList[i].Word).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The action keeps the id, not the index, since the list may have changed by the time it
        // is chosen.
        const qint64 id = FList[i].ID;
        item->addAction(QStringLiteral("Remove this spelling"), this, [this, id] {
            for (int j = 0; j < FList.size(); ++j)
                if (FList[j].ID == id)
                    RemoveSpellingAt(j);
        });
    }
}

void TSpellingStrip::StartAdd()
{
    // In bound mode a word needs a saved row to belong to; a note means the row cannot take one
    // yet.
    if (!FPending && (!HasCurrentRow() || !FNote.isEmpty()))
        return;
    FEdit->SetText(QString());
    // A third of the width, within limits: a strip of 400 gives 160, one of 600 gives 200, one of
    // 900 gives 260.
    FEdit->resize(std::clamp(width() / 3, 160, 260), height());
    // Shown before Layout, which looks at isVisible() to choose between the edit and the links.
    FEdit->show();
    Layout();
    repaint();
    FEdit->Edit()->setFocus();
}

bool TSpellingStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FEdit->Edit())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true consumes the key. Passed on, Escape could also close a surrounding
        // dialog, and Enter below could press its default button.
        if (key == Qt::Key_Escape) {
            FEdit->hide();
            Layout();
            update();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeTypedWord();
            return true;
        }
    }
    // Only a blank edit closes when it loses the focus. Typed text stays, for instance while a
    // card about a refused word is open.
    if (event->type() == QEvent::FocusOut && FEdit->Text().trimmed().isEmpty() && FEdit->isVisible()) {
        FEdit->hide();
        Layout();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TSpellingStrip::TakeTypedWord()
{
    const QString word = FEdit->Text().trimmed();
    if (word.isEmpty())
        return;
    bool added = false;
    {
        // The guard ends with this block, before the Reload below, which would otherwise return
        // without reading the new spelling.
        TBusy busy(FBusy);
        try {
            added = FPending ? AddPendingWord(word) : AddSpellingOrTell(*FDataSet, word);
        } catch (const std::exception &e) {
            TellSpellingNotChanged(QStringLiteral("The spelling was not added"), word,
                                   QStringLiteral("Lines with this spelling do not find the rule yet."), e);
        }
    }
    // A refused word stays in the edit, selected, so it can be corrected or typed over.
    if (!added) {
        FEdit->Edit()->setFocus();
        FEdit->Edit()->selectAll();
        return;
    }
    // The edit stays open and empty, ready for the next spelling.
    FEdit->SetText(QString());
    if (FPending)
        update();
    else
        Reload();
    // Comes after the reload, so a handler that reads Chips() already sees the new word.
    NoteChange(FPending ? TSpellingChange::PendingWords : TSpellingChange::Added, word, 1);
    FEdit->Edit()->setFocus();
}

void TSpellingStrip::NoteChange(TSpellingChange AChange, const QString &AWord, int ACount)
{
    // The signal carries no arguments, so the fields must be set before it is emitted.
    LastChange = AChange;
    LastWord = AWord;
    LastCount = ACount;
    emit Changed();
}

bool TSpellingStrip::AddPendingWord(const QString &AWord)
{
    const QString word = AWord.trimmed();
    if (word.isEmpty())
        return false;
    // If the owner's edit is gone, the QPointer is null and the keyword read last stays in use.
    if (FMainEdit)
        FMainWord = FMainEdit->text().trimmed();
    if (SameWord(word, FMainWord)) {
        InformCard(QStringLiteral("Already the keyword"), Quoted(word),
                   QStringLiteral("This is the rule's keyword already. Type another way the payee is written."), QStringLiteral("Got it"),
                   QStringLiteral("TVRULES"));
        return false;
    }
    // A word that is already a chip counts as taken: the caller clears the edit, and no second
    // chip appears.
    for (const TSpelling &s : std::as_const(FList))
        if (SameWord(s.Word, word))
            return true;
    if (FOnCheckWord) {
        if (!FOnCheckWord(word))
            return false;
    } else if (FPendTable) {
        TSpellingClash clash;
        if (FindNewRuleClash(*FPendTable, FPendClient, word, clash)) {
            TellSpellingClash(*FPendTable, word, clash);
            return false;
        }
    }
    // Pending words are told apart by their ids: a new one takes one below the lowest, since a
    // word removed before leaves its id free and the count would give a word's id again.
    qint64 id = -1;
    // With -1, -2 and -3 and the middle one removed, the count would give -3 again; this gives -4.
    // An empty list gives -1.
    for (const TSpelling &s : std::as_const(FList))
        id = std::min(id, s.ID - 1);
    FList.append(TSpelling{id, word});
    Layout();
    return true;
}

void TSpellingStrip::RemoveSpellingAt(int AIndex)
{
    if (AIndex < 0 || AIndex >= FList.size())
        return;
    // A copy, because the entry leaves FList before its word is used for the last time.
    const TSpelling spelling = FList[AIndex];
    // Nothing is stored yet for a pending word, so it goes without a question.
    if (FPending) {
        FList.removeAt(AIndex);
        update();
        NoteChange(TSpellingChange::PendingWords, spelling.Word, 1);
        return;
    }
    const QString word = Quoted(spelling.Word);
    if (!AskCard(QStringLiteral("Remove this spelling?"), word,
                 QStringLiteral("Lines with ") + word + QStringLiteral(" will no longer find this rule.\r\n\r\nThe rule and its other "
                                                                     "spellings stay as they are."),
                 QStringLiteral("Remove spelling"), QStringLiteral("Keep it")))
        return;
    bool removed = false;
    {
        TBusy busy(FBusy);
        try {
            removed = RemoveSpelling(*FDataSet, spelling.ID);
        } catch (const std::exception &e) {
            TellSpellingNotChanged(QStringLiteral("The spelling was not removed"), spelling.Word.trimmed(),
                                   QStringLiteral("Lines with it still find this rule."), e);
        }
    }
    // Runs after a failure too, so the chips show what the table really holds.
    Reload();
    if (removed)
        NoteChange(TSpellingChange::Removed, spelling.Word.trimmed(), 1);
}

void TSpellingStrip::CombineSimilar()
{
    if (FPending || FSimilar.isEmpty() || !FDataSet)
        return;
    QString list;
    QList<qint64> ids;
    // The names on the card and the ids to combine come from the same pass, so just the rules the
    // user saw are joined.
    for (const TSpelling &s : std::as_const(FSimilar)) {
        list += QStringLiteral("\r\n  ") + s.Word;
        ids.append(s.ID);
    }
    const QString name = FDataSet->FieldByName(QStringLiteral("RULE_NAME")).AsString();
    if (!AskCard(QStringLiteral("Combine into one rule?"), name,
                 QStringLiteral("These rules post to the same account for the same ") + RulesPartyWord(*FDataSet).toLower()
                     + QStringLiteral(", under other names:") + QStringLiteral("\r\n") + list
                     + QStringLiteral("\r\n\r\nThey become spellings of this rule: one rule, one name, several keywords.\r\n\r\n"
                                      "Where their lines post does not change."),
                 QStringLiteral("Combine"), QStringLiteral("Keep separate")))
        return;
    int count = 0;
    {
        TBusy busy(FBusy);
        try {
            count = CombineRules(*FDataSet, ids);
        } catch (const ERuleChange &e) {
            qWarning("rules not combined: %s", qPrintable(e.Message()));
            InformCard(QStringLiteral("The rules were not combined"), name, e.Message(), QStringLiteral("Got it"),
                       QStringLiteral("TVRULES"));
        }
    }
    Reload();
    // The fields are set even when nothing was combined, with a count of 0, but Changed() is
    // emitted only for a real change.
    LastChange = TSpellingChange::Combined;
    LastWord.clear();
    LastCount = count;
    if (count > 0)
        emit Changed();
}
