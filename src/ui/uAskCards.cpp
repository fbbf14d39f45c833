/*
 * Builds the cards that ask the user for something: a line of text, a value to find with a live
 * count of matches, or the choice between reviewing and sending, with an optional countdown. Each
 * card starts from NewAskWindow, places its controls on the body panel and runs in ExecCard until
 * a result comes back. Helper objects owned by the window react to typing and time. The window is
 * held in a QPointer because it can be gone after ExecCard, so typed values are read while it
 * lives and before it is deleted. Message texts and input checks are separate functions that need
 * no window.
 */
#include "uAskCards.h"

#include "uCardKit.h"
#include "uCardTestHook.h"
#include "uCardText.h"
#include "uCardTracking.h"
#include "uCardWidgets.h"
#include "uFonts.h"
#include "uMessageCard.h"

#include "platform/uCurrency.h"
#include "platform/uErrors.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

// ReadyToSendCard reads these four when it opens, so they must be set before the call, and they
// keep their values from one card to the next. ClearReadyCardDestination empties the two texts but
// leaves the two flags as they are.
bool ReadyCardShowDest = false;
bool ReadyCardDestIsQBO = false;
QString ReadyCardDestAccount;
QString ReadyCardDestLink;

namespace {

// A function-local static is built on first use, so the check can be set or read whatever the
// order in which other globals are initialized. While it is empty, CardIsForeground asks Qt.
std::function<bool(const QWidget *)> &ForegroundCheck()
{
    static std::function<bool(const QWidget *)> check;
    return check;
}

std::function<QString(const QString &)> &AccountTypeHook()
{
    static std::function<QString(const QString &)> hook;
    return hook;
}

// A card window in the house style with its header and white body panel.
TCardWindow *NewAskWindow(QWidget *owner, int width, int height, const QString &title, const QString &subtitle)
{
    auto *window = new TCardWindow(owner);
    // CustomizeWindowHint turns off the default title bar hints, so only the title and the close
    // button listed here are asked for.
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    ParentToTopForm(window);
    window->setFixedSize(width, height);
    BuildCardHeader(window, width, title, subtitle);
    auto *panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("CardBody"));
    // Controls are placed relative to this panel, so their tops do not count the header, while the
    // height passed in does.
    panel->setGeometry(0, CardHeaderHeight, width, height - CardHeaderHeight);
    window->SetBody(panel);
    return window;
}

QLineEdit *NewCardEdit(QWidget *parent, int left, int top, int width, int height, int fontHeight)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, height);
    edit->setFont(UiFont(fontHeight));
    // The focus border is one pixel wider and the padding one pixel smaller, 2 + 5 against 1 + 6,
    // so the text does not shift sideways when the box gets the focus.
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 5px; padding: 0 6px; background: " TAVREL_HEX_WINDOW ";"
        " color: " TAVREL_HEX_TEXT "; selection-background-color: " TAVREL_HEX_BRAND "; selection-color: " TAVREL_HEX_WINDOW "; }"
        "QLineEdit:hover { border-color: " TAVREL_HEX_HOVER_BORDER "; }"
        "QLineEdit:focus { border: 2px solid " TAVREL_HEX_BRAND "; padding: 0 5px; }"));
    return edit;
}

} // namespace

// --- Input card ----------------------------------------------------------------------------------

bool LimitNoteVisible(const QString &text, int maxLength, bool cut, const QString &initial)
{
    // A full box shows the note, and so does a shortened starting text until it is edited. With a
    // limit of 5, "Main Street" is cut to "Main"; its four characters are below the limit, so only
    // the cut flag keeps the note visible.
    return text.size() >= maxLength || (cut && text == initial);
}

TBrandLimitNote::TBrandLimitNote(QObject *owner, QLineEdit *edit, QWidget *note, int maxLength, bool cut,
                                 const QString &initial)
    : QObject(owner)
    , Ed(edit)
    , Note(note)
    , MaxLen(maxLength)
    , Cut(cut)
    , Initial(initial)
{
    connect(edit, &QLineEdit::textChanged, this, &TBrandLimitNote::Changed);
}

void TBrandLimitNote::Changed()
{
    if (!Ed || !Note)
        return;
    Note->setVisible(LimitNoteVisible(Ed->text(), MaxLen, Cut, Initial));
}

// Only OK changes value, which then holds the typed text trimmed and possibly empty; after any
// other result it stays as it was. A maxLength of zero or less means no limit and no note.
bool InputCard(const QString &title, const QString &prompt, QString &value, int maxLength, const QString &limitNote)
{
    // The limit note takes 86 to 108 on the panel, so with a limit the buttons move down from 96
    // to 114 and the window grows by the same amount.
    const int buttonTop = maxLength > 0 ? 114 : 96;
    const int CW = 520;
    QPointer<TCardWindow> window = NewAskWindow(nullptr, CW, buttonTop + 154, title, {});
    window->setObjectName(QStringLiteral("InputCard"));
    QWidget *panel = window->Body();
    SetupCardLabel(new TCardLabel, panel, 24, 14, CW - 48, 34, prompt, -13, CardColors::Text, false, true, 0);
    QLineEdit *edit = NewCardEdit(panel, 24, 52, CW - 48, 28, -14);
    edit->setObjectName(QStringLiteral("CardEdit"));
    QString text = value;
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        bool cut = false;
        // The text is shortened here, although the edit would cut it by itself, so that the cut is
        // known. Spaces left at the end of the cut go too, and the note gets the text only after
        // that, because it compares this text with what the edit holds.
        if (text.size() > maxLength) {
            text = text.left(maxLength);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            cut = true;
        }
        edit->setText(text);
        const QString noteText = limitNote.isEmpty()
            ? QStringLiteral("This box keeps up to %1 characters.").arg(maxLength)
            : limitNote;
        auto *note = SetupCardLabel(new TCardLabel, panel, 24, 86, CW - 48, 22, noteText, -13, CardColors::Caution,
                                    false, true, 0);
        note->setObjectName(QStringLiteral("CardLimitNote"));
        auto *sink = new TBrandLimitNote(window, edit, note, maxLength, cut, text);
        // The text was set before the sink connected to the edit, so the note gets its first state
        // from this direct call.
        sink->Changed();
    } else {
        edit->setText(text);
    }
    auto *cancel = SetupCardButton(new TCardButton, panel, CW - 236, buttonTop, 100, 40, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, CardColors::Text);
    cancel->SetModalResult(CardResult::Cancel);
    auto *ok = SetupCardButton(new TCardButton, panel, CW - 124, buttonTop, 100, 40, QStringLiteral("OK"),
                               CardColors::Brand, Qt::white);
    ok->SetModalResult(CardResult::Ok);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    CenterFormIn(window, OwnerWorkArea(nullptr));
    new TFrontShowFix(window);
    // QLineEdit already turns Ctrl+A into select-all.
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);

    const int result = ExecCard(window, QStringLiteral("input"), title);
    // The edit is a child of the window: it may be read only while the window exists and before
    // the delete below.
    const QString typed = window ? edit->text() : QString();
    delete window.data();
    if (result != CardResult::Ok)
        return false;
    value = typed.trimmed();
    return true;
}

// --- Find card -----------------------------------------------------------------------------------

QString FindCardValue(TFindKind kind, const QString &text)
{
    QString value = text.trimmed();
    if (kind == TFindKind::fkDate)
        value.remove(QLatin1Char(' '));
    return value;
}

// Answers nothing for an empty or malformed amount. Dollar signs, commas and spaces are dropped
// wherever they stand, so "$1,250.00" is parsed as "1250.00". "-.5" and "5." fit the shape, while
// "-" and "1.2.3" do not.
std::optional<Currency> FindCardAmount(const QString &value)
{
    QString plain = value;
    plain.remove(QLatin1Char('$'));
    plain.remove(QLatin1Char(','));
    plain.remove(QLatin1Char(' '));
    if (plain.isEmpty())
        return std::nullopt;
    // Plain decimal digits with an optional sign and point: the search compares typed amounts, so
    // the wider grammar of statement amounts (parentheses, exponents) is not wanted here.
    static const QRegularExpression shape(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!shape.match(plain).hasMatch())
        return std::nullopt;
    return Currency::TryParse(plain);
}

bool FindAmountCharAllowed(QChar ch)
{
    // Codes up to 31 are control characters such as Backspace, Tab and Enter; refusing them would
    // stop editing and leaving the box by keyboard.
    if (ch.unicode() <= 31)
        return true;
    return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('$') || ch == QLatin1Char(',')
        || ch == QLatin1Char('-') || ch == QLatin1Char('.');
}

// Works in two stages. The first checks the form of the value and answers a LastN of -1 without
// calling the counter; the second counts, so LastN is then zero or more. Find is enabled only
// above zero.
TFindState FindCardState(TFindKind kind, const QString &shownText, const QString &value, const TFindCounter &count)
{
    TFindState state;
    switch (kind) {
    case TFindKind::fkDate: {
        // The shown text keeps the underscores of the input mask, while the edit's own text drops
        // them: after 06/3 they are "06/3_" and "06/3", and either test refuses it. A complete
        // date has five characters, which the fixed positions below rely on.
        if (shownText.contains(QLatin1Char('_')) || value.size() < 5) {
            state.Message = QStringLiteral("Type the month and the day, like 06/30.");
            break;
        }
        // For "06/30" this takes "06" and "30". toInt answers 0 for a part that is not a number,
        // so the range test refuses that as well.
        const int month = value.mid(0, 2).toInt();
        const int day = value.mid(3, 2).toInt();
        if (month < 1 || month > 12 || day < 1 || day > 31)
            state.Message = QStringLiteral("That is not a date. Type the month and the day, like 06/30.");
        break;
    }
    case TFindKind::fkAmount: {
        // Drops the same characters as FindCardAmount, so a lone "$" counts as nothing typed and
        // "1.2.3" as typed wrongly. The two lists must stay alike for the right message to appear.
        QString plain = value;
        plain.remove(QLatin1Char('$'));
        plain.remove(QLatin1Char(','));
        plain.remove(QLatin1Char(' '));
        if (plain.isEmpty())
            state.Message = QStringLiteral("Type the amount, like 1,250.00.");
        else if (!FindCardAmount(value))
            state.Message = QStringLiteral("Type the amount with digits only, like 1,250.00.");
        break;
    }
    case TFindKind::fkWords:
        if (value.size() < 2)
            state.Message = QStringLiteral("Type at least two letters of the description.");
        break;
    }
    // The message doubles as the sign of a refused value, so the checks above must leave it empty
    // for a value that may be counted.
    if (!state.Message.isEmpty()) {
        state.LastN = -1;
        state.Color = CardColors::Secondary;
        return state;
    }

    int n = 0;
    try {
        n = count ? count(value) : 0;
    } catch (...) {
        LogSwallowed("uAskCards: the count of matches");   // counted as none while the person types
        n = 0;
    }
    // A negative answer from the counter becomes 0, because -1 is reserved for a value that was
    // not searched at all.
    state.LastN = std::max(0, n);
    const QString number = QString::number(state.LastN);
    switch (kind) {
    case TFindKind::fkDate:
        state.Message = state.LastN == 0 ? QStringLiteral("No line on %1 in this statement.").arg(value)
            : state.LastN == 1           ? QStringLiteral("%1 line on %2").arg(number, value)
                                         : QStringLiteral("%1 lines on %2").arg(number, value);
        break;
    case TFindKind::fkAmount:
        state.Message = state.LastN == 0 ? QStringLiteral("No line of %1 in this statement.").arg(value)
            : state.LastN == 1           ? QStringLiteral("%1 line of %2").arg(number, value)
                                         : QStringLiteral("%1 lines of %2").arg(number, value);
        break;
    case TFindKind::fkWords:
        // The two-argument arg fills both places in one pass, so a percent sign with a digit in
        // the typed words is not taken for a place.
        state.Message = state.LastN == 0 ? QStringLiteral("No line with \u201C%1\u201D in this statement.").arg(value)
            : state.LastN == 1           ? QStringLiteral("%1 line with \u201C%2\u201D").arg(number, value)
                                         : QStringLiteral("%1 lines with \u201C%2\u201D").arg(number, value);
        break;
    }
    state.Color = state.LastN > 0 ? CardColors::Text : CardColors::Caution;
    return state;
}

TFindCardSink::TFindCardSink(QObject *owner, TFindKind kind, QLineEdit *edit, TCardLabel *note, TCardButton *ok,
                             TFindCounter count)
    : QObject(owner)
    , Kind(kind)
    , Ed(edit)
    , Note(note)
    , BOk(ok)
    , Count(std::move(count))
{
    connect(edit, &QLineEdit::textChanged, this, &TFindCardSink::Changed);
    // The filter gets each key before the edit does, so a refused character does not reach the
    // text or start a new count.
    edit->installEventFilter(this);
}

QString TFindCardSink::Value() const
{
    return Ed ? FindCardValue(Kind, Ed->text()) : QString();
}

// Runs on each text change and keeps the count, which FindCard reads after the card returns. The
// displayed text goes along with the value because only the former still shows the open places of
// the date mask.
void TFindCardSink::Changed()
{
    if (!Ed)
        return;
    const TFindState state = FindCardState(Kind, Ed->displayText(), Value(), Count);
    FLastN = state.LastN;
    if (Note) {
        Note->SetCaption(state.Message);
        Note->SetColor(state.Color);
    }
    if (BOk)
        BOk->setEnabled(FLastN > 0);
}

// Only key presses in an amount box are checked. Answering true swallows the key; false lets the
// edit handle it as usual.
bool TFindCardSink::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Ed || event->type() != QEvent::KeyPress || Kind != TFindKind::fkAmount)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Shortcuts pass, Ctrl+V among them, so pasted text is not checked here. FindCardState judges
    // it once it is in the box.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = key->text();
    // Keys without text, such as the arrows, skip this loop and pass.
    for (const QChar ch : typed) {
        if (!FindAmountCharAllowed(ch)) {
            QApplication::beep();
            return true;
        }
    }
    return false;
}

// Asks until the value has at least one match or the card ends without OK. The value passed in is
// the starting text, and it changes only when the answer is true.
bool FindCard(TFindKind kind, const QString &title, const QString &prompt, const TFindCounter &counter,
              QString &value, QWidget *owner)
{
    const int CW = 520;
    QPointer<TCardWindow> window = NewAskWindow(owner, CW, 278, title, {});
    window->setObjectName(QStringLiteral("FindCard"));
    QWidget *panel = window->Body();
    SetupCardLabel(new TCardLabel, panel, 24, 12, CW - 48, 40, prompt, -13, CardColors::Text, false, true, 0);
    QLineEdit *edit = nullptr;
    switch (kind) {
    case TFindKind::fkDate:
        edit = NewCardEdit(panel, 24, 56, 110, 28, -15);
        // The mask fixes the slash at the third position and shows open digits as underscores,
        // which FindCardState looks for.
        edit->setInputMask(QStringLiteral("99/99;_"));
        break;
    case TFindKind::fkAmount:
        edit = NewCardEdit(panel, 24, 56, 180, 28, -15);
        edit->setMaxLength(20);
        break;
    case TFindKind::fkWords:
        edit = NewCardEdit(panel, 24, 56, CW - 48, 28, -15);
        edit->setMaxLength(80);
        break;
    }
    edit->setObjectName(QStringLiteral("CardEdit"));
    // Comes after the mask or length limit is set, so the starting text is fitted to it like a
    // typed one.
    edit->setText(value);
    auto *note = SetupCardLabel(new TCardLabel, panel, 24, 92, CW - 48, 22, {}, -13, CardColors::Secondary, false, true, 0);
    note->setObjectName(QStringLiteral("CardFindNote"));
    auto *cancel = SetupCardButton(new TCardButton, panel, CW - 236, 124, 100, 40, QStringLiteral("Cancel"),
                                   CardColors::SecondaryButton, CardColors::Text);
    cancel->SetModalResult(CardResult::Cancel);
    auto *find = SetupCardButton(new TCardButton, panel, CW - 124, 124, 100, 40, QStringLiteral("Find"),
                                 CardColors::Brand, Qt::white);
    find->SetModalResult(CardResult::Ok);
    find->setObjectName(QStringLiteral("CardFindButton"));
    auto *sink = new TFindCardSink(window, kind, edit, note, find, counter);
    sink->Changed();
    edit->setFocus(Qt::OtherFocusReason);
    CenterFormIn(window, OwnerWorkArea(owner));
    new TFrontShowFix(window);
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::KeyDown);

    for (;;) {
        const int result = ExecCard(window, QStringLiteral("find"), title);
        // The window is tested first because the sink is its child: once the window is gone,
        // neither the sink nor another round is possible.
        if (!window || result != CardResult::Ok)
            break;
        if (sink->LastN() > 0) {
            value = sink->Value();
            delete window.data();
            return true;
        }
        // Enter with nothing found: say why and ask again.
        sink->Changed();
    }
    delete window.data();
    return false;
}

// --- Ready to send -------------------------------------------------------------------------------

void ClearReadyCardDestination()
{
    ReadyCardDestAccount.clear();
    ReadyCardDestLink.clear();
}

void SetCardForegroundCheck(std::function<bool(const QWidget *)> check)
{
    ForegroundCheck() = std::move(check);
}

// A check set through SetCardForegroundCheck replaces Qt's answer completely and also receives a
// null window. Without one, a null window is not in front, nor is a card while another window is
// active.
bool CardIsForeground(const QWidget *window)
{
    if (ForegroundCheck())
        return ForegroundCheck()(window);
    return window && QApplication::activeWindow() == window;
}

QString CountdownText(int seconds)
{
    return QStringLiteral("Sending to QuickBooks automatically in %1 second%2...")
        .arg(seconds)
        .arg(seconds == 1 ? QString() : QStringLiteral("s"));
}

// The form owns this object and its timer, so both end with it. The timer is created stopped; the
// caller starts it once the label shows the first number.
TCountdownState::TCountdownState(QDialog *form, TCardLabel *label, int seconds, int sendResult)
    : QObject(form)
    , FSecs(seconds)
    , FLabel(label)
    , FForm(form)
    , FSendResult(sendResult)
    , FTimer(new QTimer(this))
{
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TCountdownState::Tick);
}

// Time counts only while the card is in front: ticks in the background are skipped, so a countdown
// of 10 seconds lasts longer if the user switches away. The tick that brings the count from 1 to 0
// ends the form with the send result.
void TCountdownState::Tick()
{
    if (!FForm || !CardIsForeground(FForm))
        return;
    --FSecs;
    if (FSecs > 0) {
        if (FLabel)
            FLabel->SetCaption(CountdownText(FSecs));
        return;
    }
    // Stopping comes first, so no later tick can count below zero or end the form a second time.
    FTimer->stop();
    FForm->done(FSendResult);
}

// A given note wins; otherwise both the link and the account are needed, or the answer is empty.
// The link holds the name used in statements and, after a character with code 1, when the link was
// made. "Checking", that character and "May" give a statement name of "Checking" and "(link made
// May)"; without the character the whole link is the name.
QString ReadyCardNoteText(const QString &note, const QString &destAccount, const QString &destLink)
{
    if (!note.isEmpty())
        return note;
    if (destLink.isEmpty() || destAccount.isEmpty())
        return {};
    const int mark = destLink.indexOf(QChar(1));
    const QString fileAccount = mark >= 0 ? destLink.left(mark) : destLink;
    const QString made = mark >= 0 ? destLink.mid(mark + 1) : QString();
    QString text = QStringLiteral("Statements named \u201C%1\u201D are linked to \u201C%2\u201D").arg(fileAccount, destAccount);
    // The date part is filled on its own and then appended, so percent signs in the account names
    // above are not touched by this arg.
    if (!made.isEmpty())
        text += QStringLiteral(" (link made %1)").arg(made);
    text += QStringLiteral(". To post somewhere else, review and click the account name.");
    return text;
}

// Answers false only when the card ended with 102, by the Send button or the countdown. Closing
// the card answers true, as Review does; reviewChosen, which may be null, is true only for the
// Review button and so tells the two apart.
bool ReadyToSendCard(int countdownSeconds, const QString &logoFile, QWidget *owner, const QString &note, bool *reviewChosen)
{
    QuietFocusHelpers();
    const int CW = 620;
    const bool showDest = ReadyCardShowDest;
    // The destination pill takes 60 to 84 on the panel, so the note, buttons and status line each
    // move down when it shows.
    const int noteTop = showDest ? 92 : 64;
    const int buttonTop = showDest ? 140 : 120;
    const int statusTop = showDest ? 200 : 188;
    const bool counting = countdownSeconds >= 1;
    // Without a countdown the height follows the buttons, 292 or 312 with the pill. A countdown
    // uses a fixed 320, which leaves room for the status line.
    const int CH = counting ? 320 : buttonTop + 172;
    const QString title = QStringLiteral("Ready to send?");
    QPointer<TCardWindow> window = NewAskWindow(
        owner, CW, CH, title,
        QStringLiteral("Your transactions are ready. Give them a final look, or send them to QuickBooks now."));
    window->setObjectName(QStringLiteral("ReadyToSendCard"));
    new TFrontShowFix(window);
    QWidget *panel = window->Body();

    auto *logo = new TCardImage(panel);
    logo->setGeometry((CW - 44) / 2, 10, 44, 44);
    // The embedded logo is used when no file is named, when it does not exist or when it cannot be
    // loaded.
    const bool fromFile = !logoFile.isEmpty() && QFileInfo::exists(logoFile) && LoadImageFile(logo, logoFile);
    if (!fromFile)
        LoadPngResource(logo, QStringLiteral("QBLOGO44"));

    if (showDest) {
        QString text = ReadyCardDestIsQBO ? QStringLiteral("Posts to QuickBooks Online")
                                          : QStringLiteral("Posts to QuickBooks Desktop");
        if (!ReadyCardDestAccount.isEmpty())
            text += QStringLiteral("  \u00B7  ") + ReadyCardDestAccount;
        const QFont font = UiSemiboldFont(-12);
        const QFontMetrics metrics(font);
        // A long account name is shortened to 540 pixels, and the pill is then sized to the text
        // with 14 pixels on each side. Text 199 pixels wide gives a label of 200, a pill of 228
        // and a left edge of (620 - 228) / 2 = 196.
        text = metrics.elidedText(text, Qt::ElideRight, CW - 80);
        const int labelWidth = metrics.horizontalAdvance(text) + 1;
        auto *pill = new TCardPanel(panel);
        pill->setObjectName(QStringLiteral("CardDestPill"));
        pill->setGeometry((CW - (labelWidth + 28)) / 2, 60, labelWidth + 28, 24);
        pill->SetRounding(12);
        pill->SetFill(ReadyCardDestIsQBO ? CardColors::OnlineChipFill : CardColors::DesktopChipFill);
        pill->SetBorder(ReadyCardDestIsQBO ? CardColors::OnlineChipBorder : CardColors::DesktopChipBorder);
        auto *label = SetupCardLabel(new TCardLabel, pill, 14, 4, labelWidth, 16, text, -12,
                                     ReadyCardDestIsQBO ? CardColors::OnlineGreen : CardColors::DesktopTaupe,
                                     false, false, 3);
        // The label must use the font the text was measured with, or the computed width would not
        // match the drawn text.
        label->SetCaptionFont(font);
    }

    const QString noteText = ReadyCardNoteText(note, ReadyCardDestAccount, ReadyCardDestLink);
    auto *noteLabel = SetupCardLabel(
        new TCardLabel, panel, 24, noteTop, CW - 48, 40,
        noteText.isEmpty() ? QStringLiteral("Tip: reviewing lets you fix accounts and totals before they reach QuickBooks.")
                           : noteText,
        -13, noteText.isEmpty() ? CardColors::Secondary : CardColors::Text, false, true, 4);
    noteLabel->setObjectName(QStringLiteral("CardNote"));

    const QString reviewCaption = QStringLiteral("Review transactions");
    const QString sendCaption = QStringLiteral("Send to QuickBooks");
    auto *review = SetupCardButton(new TCardButton, panel, 24, buttonTop, 270, 52, reviewCaption,
                                   CardColors::SecondaryButton, CardColors::Text);
    // 101 stands for review and 102 for send. The countdown is given 102 as well, so running out
    // ends the card with the same result as a click on Send, and the code after ExecCard must keep
    // to these numbers.
    review->SetModalResult(101);
    review->setObjectName(QStringLiteral("CardReviewButton"));
    auto *send = SetupCardButton(new TCardButton, panel, CW - 294, buttonTop, 270, 52, sendCaption, CardColors::Brand,
                                 Qt::white);
    send->SetModalResult(102);
    send->setObjectName(QStringLiteral("CardSendButton"));
    // The focus starts on Review, so the button that sends is not the one first selected.
    review->setFocus(Qt::OtherFocusReason);
    new TBrandDlgKeys(window, TBrandDlgKeys::TMode::EscOnly);

    auto *status = SetupCardLabel(new TCardLabel, panel, 24, statusTop, CW - 48, 20, {}, -12, CardColors::Secondary, false, false, 4);
    status->setObjectName(QStringLiteral("CardStatus"));
    TCountdownState *countdown = nullptr;
    if (counting) {
        status->SetCaption(CountdownText(countdownSeconds));
        countdown = new TCountdownState(window, status, countdownSeconds, 102);
        countdown->Timer()->start();
    }
    CenterFormIn(window, OwnerWorkArea(owner));

    // Tracking starts before ExecCard, which returns only when the card has ended, and the two
    // buttons can be hooked only once the card object exists.
    QObject *card = ActCardShown(window, QStringLiteral("review_or_send"),
                                 QStringLiteral("Review the transactions or send them?"), {},
                                 {reviewCaption, sendCaption});
    ActHookCardButton(card, review);
    ActHookCardButton(card, send);

    const int result = ExecCard(window, QStringLiteral("review_or_send"), title);
    bool ranOut = false;
    // Stopping the timer keeps the count fixed while it is read. Only Tick lowers it, so 102 with
    // seconds left was a click on Send, and 102 at zero was the countdown.
    if (window && countdown) {
        countdown->Timer()->stop();
        ranOut = countdown->Seconds() <= 0;
    }
    if (result == 102 && ranOut)
        CardActLog(QStringLiteral("CHOICE"), QStringLiteral("autopilot"), QStringLiteral("Sent by the autopilot countdown"),
                   {{QStringLiteral("card"), QStringLiteral("review_or_send")},
                    {QStringLiteral("seconds"), countdownSeconds}},
                   QStringLiteral("info"));
    // The close is reported while the window still exists, so it must stay above the delete. Each
    // result other than 102 is reported with the review caption.
    if (window)
        ActCardClosed(card, result == 102 ? sendCaption : reviewCaption);
    delete window.data();
    if (reviewChosen)
        *reviewChosen = result == 101;
    return result != 102;
}

// --- Keyword overlap -----------------------------------------------------------------------------

void SetAccountNameWithTypeHook(std::function<QString(const QString &)> hook)
{
    AccountTypeHook() = std::move(hook);
}

// The hook's answer is returned unchanged. Without a hook, or when it throws, the trimmed account
// name is used, so a failing lookup does not stop the message from being built.
QString AccountNameWithType(const QString &account)
{
    if (AccountTypeHook()) {
        try {
            return AccountTypeHook()(account);
        } catch (...) {
            LogSwallowed("uAskCards: AccountNameWithType");
        }
    }
    return account.trimmed();
}

// Builds the message line by line with CR LF breaks. "rent" and "rent car" give "rent" overlaps
// the keyword "rent car" of an existing rule, then the account, then the party, whose line is left
// out when it is blank.
QString KeywordOverlapText(const QString &word, const QString &otherWord, const QString &account,
                           const QString &partyLabel, const QString &party, const QString &tail)
{
    const QString br = QStringLiteral("\r\n");
    QString text = QLatin1Char('"') + word.trimmed() + QStringLiteral("\" overlaps the keyword \"") + otherWord.trimmed()
        + QStringLiteral("\" of an existing rule.") + br + QStringLiteral("Account:  ") + AccountNameWithType(account) + br;
    if (!party.trimmed().isEmpty())
        text += partyLabel + QStringLiteral(":  ") + party.trimmed() + br;
    // The text already ends with a line break, so this second one puts an empty line before the
    // tail.
    text += br + tail;
    return text;
}
