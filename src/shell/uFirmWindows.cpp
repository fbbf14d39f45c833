/*
 * Builds three windows opened from the tray menu: an edit form for the firm's details, a viewer
 * for the PDF list of supported banks, and a reader for messages. The two data windows reach their
 * tables through DataModule1, look them up again for each action and cope with a table that is
 * absent. The edit form works through data bindings, while the message reader redraws itself from
 * the current row when its table reports an event. The bank list is fetched through the bridge
 * whenever its window is newly shown. Windows are made on first use and reused until
 * FreeFirmWindows.
 */
#include "uFirmWindows.h"

#include "uMain.h"
#include "uSplash.h"
#include "uTrayCommands.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataStartup.h"
#include "platform/uErrors.h"
#include "platform/uLocale.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "ui/uCardKit.h"
#include "ui/uCardText.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uDataBinding.h"
#include "ui/uFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <poppler/qt6/poppler-qt6.h>

// Null until the matching Create function runs, and null again after FreeFirmWindows.
TfSettings *fSettings = nullptr;
TfBanks *fBanks = nullptr;
TfMessages *fMessages = nullptr;

namespace {

const QColor kMessageButton(0x8D, 0xB2, 0xE3);

struct TFirmField
{
    const char *Label;
    const char *Edit;
    const char *Field;
};

// The order matters beyond the layout: TfSettings fills FEdits in this order, and Edit and Bind
// use an edit's position there to find its row here. Adding or moving a row is enough to change
// the form, as long as FEdits is filled from this table alone.
const TFirmField kFirmFields[] = {
    {"ID:", "DB_ID", "Registration_ID"},          {"Business Name:", "DB_Business_Name", "Name"},
    {"Address:", "DB_Address", "Address"},        {"City:", "DB_City", "City"},
    {"State:", "DB_State", "State"},              {"Zip:", "DB_Zip", "ZIP"},
    {"Country:", "DB_Country", "Country"},        {"Contact Name:", "DB_Contact", "Contact_Name"},
    {"Phone Number:", "DB_Phone", "Phone"},       {"E-Mail:", "DB_Email", "eMail"},
};

QString EditStyle()
{
    return QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 4px; padding: 3px 6px; color: " TAVREL_HEX_TEXT ";"
                          " background: white; } QLineEdit:focus { border-color: " TAVREL_HEX_BRAND "; }"
                          " QLineEdit:read-only { background: " TAVREL_HEX_READ_ONLY_FILL "; }");
}

TCardButton *MakeButton(QWidget *parent, const QString &caption, const QColor &color, const QColor &captionColor,
                        std::function<void()> onClick)
{
    auto *button = new TCardButton(parent);
    button->setText(caption);
    StyleCardButton(button, color, captionColor, -13);
    SetHandCursor(button);
    button->setMinimumHeight(32);
    // The parent is the context of the connection, so the callback, which usually captures the
    // parent, is not called once the parent is gone.
    QObject::connect(button, &QAbstractButton::clicked, parent, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

TMemTable *IdentificationTable()
{
    return DataModule1 ? DataModule1->Table_Identification : nullptr;
}

TTVBridgeTable *MessagesTable()
{
    return DataModule1 ? DataModule1->Table_Messages : nullptr;
}

} // namespace

// --- TOnOffSwitch --------------------------------------------------------------------------------

TOnOffSwitch::TOnOffSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    // Being checkable, the button flips its own state on a click or the Space key before it emits
    // clicked, so handlers receive the new state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(UiSemiboldFont(-12));
}

QSize TOnOffSwitch::sizeHint() const
{
    return {64, 26};
}

// Draws the track, the knob and the caption from the widget's current size. At the hinted 64 x 26
// the track runs from x 1 to 63 and is 24 high, so the knob is 18 wide. It starts at 42 when on
// (63 - 3 - 18) and at 4 when off (1 + 3).
void TOnOffSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = box.height() / 2;
    const bool on = isChecked();
    QColor track = on ? CardColors::Brand : CardColors::SecondaryButton;
    if (!isEnabled())
        track = track.lighter(130);
    p.setPen(on ? Qt::NoPen : QPen(CardColors::RestingBorder, 1));
    p.setBrush(track);
    p.drawRoundedRect(box, radius, radius);
    const qreal knob = box.height() - 6;
    const QRectF knobRect(on ? box.right() - 3 - knob : box.left() + 3, box.top() + 3, knob, knob);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect);
    p.setPen(on ? Qt::white : CardColors::Text);
    // The caption takes the part of the track the knob leaves free. At 64 x 26 that is 33 wide in
    // both states, starting at 9 when on and at 24 when off.
    const QRectF textRect = on ? QRectF(box.left() + 8, box.top(), knobRect.left() - box.left() - 8, box.height())
                               : QRectF(knobRect.right() + 2, box.top(), box.right() - knobRect.right() - 8, box.height());
    p.drawText(textRect, Qt::AlignCenter, on ? QStringLiteral("On") : QStringLiteral("Off"));
    // The focus ring lies half a pixel inside the widget's edge, just outside the track, so it
    // stays visible in both states.
    if (hasFocus()) {
        p.setPen(QPen(CardColors::Brand, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

// --- TfSettings -----------------------------------------------------------------------------------

TfSettings::TfSettings(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TfSettings"));
    setWindowTitle(QStringLiteral(" Tavrel Settings"));
    setFixedSize(617, 375);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(7);
    int row = 0;
    for (const TFirmField &field : kFirmFields) {
        auto *label = new QLabel(QString::fromLatin1(field.Label), this);
        label->setFont(UiFont(-13));
        label->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(field.Edit));
        edit->setFont(UiFont(-13));
        edit->setStyleSheet(EditStyle());
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row, 1);
        // Appended in step with kFirmFields; Edit and Bind rely on the equal positions.
        FEdits << edit;
        ++row;
    }

    PostButton = MakeButton(this, QStringLiteral("Post"), CardColors::Brand, Qt::white, [this] { PostClick(); });
    CancelButton = MakeButton(this, QStringLiteral("Cancel"), CardColors::SecondaryButton, CardColors::Text, [this] { CancelClick(); });
    RefreshButton = MakeButton(this, QStringLiteral("Refresh"), CardColors::SecondaryButton, CardColors::Text, [this] { RefreshClick(); });
    PostButton->setToolTip(QStringLiteral("Save the firm's details"));
    CancelButton->setToolTip(QStringLiteral("Undo the changes not saved yet"));
    RefreshButton->setToolTip(QStringLiteral("Read the saved details again"));
    auto *navigator = new QHBoxLayout();
    navigator->setObjectName(QStringLiteral("DBNavigator_Identification"));
    navigator->addStretch(1);
    for (TCardButton *button : {RefreshButton, CancelButton, PostButton}) {
        button->setFixedWidth(104);
        navigator->addWidget(button);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 18);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(navigator);
    RepaintDesktop();
}

// Finds an edit by its table field, ignoring case, or by its object name, which must match
// exactly. Both "zip" and "DB_Zip" find the Zip edit, while "db_zip" gives null.
QLineEdit *TfSettings::Edit(const QString &field) const
{
    for (int i = 0; i < FEdits.size(); ++i)
        if (QString::fromLatin1(kFirmFields[i].Field).compare(field, Qt::CaseInsensitive) == 0
            || FEdits.at(i)->objectName() == field)
            return FEdits.at(i);
    return nullptr;
}

// Connects the edits to the identification table once per table. A repeated call with the same
// table returns early, so the bindings are not doubled. When the data module offers another table,
// the old bindings are deleted first, because they refer to the former one.
void TfSettings::Bind()
{
    TMemTable *table = IdentificationTable();
    if (!table || table == FBound)
        return;
    qDeleteAll(FBindings);
    FBindings.clear();
    for (int i = 0; i < FEdits.size(); ++i) {
        TDataBinding *binding = TDataBinding::BindLineEdit(FEdits.at(i), *table, QString::fromLatin1(kFirmFields[i].Field));
        // A value the binding could not take is reported to the user on a card with the binding's
        // own message.
        binding->OnError = [this](const QString &message) {
            InformCard(QStringLiteral("Firm details"), QStringLiteral("The change was not taken"), message,
                       QStringLiteral("OK"), QStringLiteral("TVWARN"), QString(), QString());
        };
        FBindings << binding;
    }
    FBound = table;
}

void TfSettings::showEvent(QShowEvent *event)
{
    // Binding waits for the window to be shown because the table may not exist when the window is
    // built. If it is still absent, the next show tries again.
    Bind();
    QWidget::showEvent(event);
}

void TfSettings::PostClick()
{
    TMemTable *table = IdentificationTable();
    if (!table || !table->Active())
        return;
    // Text still sitting in an edit is written to the record first; posting before this step could
    // save the record without the last typed value.
    for (TDataBinding *binding : std::as_const(FBindings))
        binding->UpdateRecord();
    // Only a record being edited or inserted can be posted, so with nothing changed the click ends
    // here.
    if ((table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

void TfSettings::CancelClick()
{
    TMemTable *table = IdentificationTable();
    if (!table || !table->Active())
        return;
    // Drops the pending record changes first, so that the refresh below reads the restored values.
    if ((table->State() == dsEdit || table->State() == dsInsert))
        table->Cancel();
    // Runs even when the table was not in an edit, since an edit may hold typed text that never
    // reached the record.
    for (TDataBinding *binding : std::as_const(FBindings))
        binding->Refresh();
}

void TfSettings::RefreshClick()
{
    TMemTable *table = IdentificationTable();
    if (!table || !DataModule1)
        return;
    // A pending edit is given up before the table is loaded again, so the load does not meet a
    // half-changed record.
    if (table->Active() && (table->State() == dsEdit || table->State() == dsInsert))
        table->Cancel();
    // Without a data folder there is no file to read; the edits are then only filled again from
    // the table as it stands.
    if (!DataModule1->FDataDir.isEmpty())
        LoadIdentificationFile(*table, DataModule1->FDataDir);
    for (TDataBinding *binding : std::as_const(FBindings))
        binding->Refresh();
}

// --- TfBanks ----------------------------------------------------------------------------------------

namespace {
const QString kBanksTitle = QStringLiteral("Financial Institutions supported by the V.A.R.O. Platform");
}

TfBanks::TfBanks(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , gtPDFViewer1(new QScrollArea(this))
{
    setObjectName(QStringLiteral("TfBanks"));
    setWindowTitle(kBanksTitle);
    gtPDFViewer1->setObjectName(QStringLiteral("gtPDFViewer1"));
    gtPDFViewer1->setWidgetResizable(true);
    gtPDFViewer1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    gtPDFViewer1->setStyleSheet(QStringLiteral("QScrollArea { background: " TAVREL_HEX_SECONDARY_BUTTON "; border: none; }"));
    // Made without a parent because setWidget below hands it to the scroll area, which deletes it.
    FPages = new QWidget();
    FPages->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_SECONDARY_BUTTON ";"));
    FPagesLayout = new QVBoxLayout(FPages);
    FPagesLayout->setContentsMargins(24, 24, 24, 24);
    FPagesLayout->setSpacing(16);
    FPagesLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    gtPDFViewer1->setWidget(FPages);
    // Hand mode: the pages scroll by dragging them.
    gtPDFViewer1->viewport()->setCursor(Qt::OpenHandCursor);
    // Two filters are needed: mouse events arrive at the viewport, while key presses go to the
    // scroll area when it has the focus.
    gtPDFViewer1->viewport()->installEventFilter(this);
    gtPDFViewer1->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gtPDFViewer1);
    resize(1000, 760);
}

TfBanks::~TfBanks()
{
    // The loading message is a window without a parent, so nothing else deletes it along with this
    // form. Deleting it also cancels its timer, whose callback uses this form.
    delete FLoading;
}

void TfBanks::ShowLoadingMessage()
{
    // A message left from an earlier show is replaced, so at most one is tracked at a time.
    delete FLoading;
    auto *message = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    message->setObjectName(QStringLiteral("MessageLoadingBanks"));
    // The message appears without taking activation away from the window the user has just opened.
    message->setAttribute(Qt::WA_ShowWithoutActivating);
    message->setStyleSheet(QStringLiteral("QWidget#MessageLoadingBanks { background: white; border: 1px solid " TAVREL_HEX_RESTING_BORDER "; }"));
    auto *layout = new QVBoxLayout(message);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(14);
    auto *text = new QLabel(QStringLiteral("    Loading List of Financial Institutions supported by the V.A.R.O. Platform...    "),
                            message);
    text->setFont(UiFont(-16));
    text->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // A plain coloured strip for decoration; it does not move with the loading.
    auto *progress = new QWidget(message);
    progress->setFixedSize(270, 6);
    progress->setStyleSheet(QStringLiteral("background: " TAVREL_HEX_BRAND "; border-radius: 3px;"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    message->adjustSize();
    CenterFormIn(message, OwnerWorkArea(this));
    message->show();
    FLoading = message;
    // The message goes after 2.5 seconds whether or not the document has arrived. With the message
    // as the timer's context, deleting it earlier drops the callback. FLoading is cleared only if
    // it still points to this message, so a newer one is not forgotten.
    QTimer::singleShot(2500, message, [this, message] {
        if (FLoading == message)
            FLoading = nullptr;
        message->deleteLater();
    });
}

void TfBanks::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. The pages are still there then, so nothing is fetched again.
    if (event->spontaneous())
        return;
    ShowLoadingMessage();
    // The document is fetched once the window is on the screen.
    QueueOnMainThread(this, [this] { if (isVisible()) LoadDocument(); });
}

// Replaces the pages shown by those of the given PDF, each rendered to a picture in a label. Data
// that does not load, is locked or has no pages is refused before the old pages are touched. The
// result is also false when no page could be rendered, but by then the old pages are gone.
bool TfBanks::ShowDocument(const QByteArray &pdf)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    if (!document || document->isLocked() || document->numPages() <= 0)
        return false;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // takeAt gives up the layout item, and the item does not own its label, so both are deleted.
    while (QLayoutItem *item = FPagesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qreal ratio = devicePixelRatioF();
    // Pages as wide as the window allows, up to 125 %.
    const qreal room = qMax(200, gtPDFViewer1->viewport()->width() - 60);
    FPageCount = 0;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page)
            continue;
        // Page sizes come in points, 72 to the inch. A page 612 points wide is 8.5 inches; with
        // 1000 pixels of room that gives about 117.6 dpi, just under the limit of 120. On a screen
        // with ratio 2 it is rendered at about 235.3 dpi, 2000 pixels wide.
        const qreal inches = qMax(1.0, page->pageSizeF().width() / 72.0);
        const qreal dpi = qMin(96.0 * 1.25, room / inches) * ratio;
        QImage image = page->renderToImage(dpi, dpi);
        if (image.isNull())
            continue;
        // Tells Qt that the picture has more pixels than its display size, so the 2000 pixel
        // picture above takes 1000 units and stays sharp.
        image.setDevicePixelRatio(ratio);
        auto *label = new QLabel(FPages);
        label->setPixmap(QPixmap::fromImage(image));
        label->setStyleSheet(QStringLiteral("background: white; border: 1px solid " TAVREL_HEX_RESTING_BORDER ";"));
        FPagesLayout->addWidget(label, 0, Qt::AlignHCenter);
        label->show();
        // Counts rendered pages only; a page that is missing or yields no picture is passed over
        // without stopping the rest.
        ++FPageCount;
    }
    // The layout is brought up to date first, so adjustSize works with the new labels rather than
    // the old size.
    FPagesLayout->activate();
    FPages->adjustSize();
    return FPageCount > 0;
}

// Fetches the PDF and shows it. Every handled failure leaves its reason in one string, and the
// shared ending below removes the loading message, tells the user and closes the window. On
// success the loading message is left to its own timer.
bool TfBanks::LoadDocument()
{
    QString why;
    try {
        const QByteArray pdf = BridgeGetBytes(QStringLiteral("/v1/banks/supported.pdf"));
        if (ShowDocument(pdf))
            return true;
        why = QStringLiteral("The list arrived, but it is not a document Tavrel can show.");
    } catch (const EBridgeHTTP &e) {
        // The reason is placed inside markup on the card, so characters such as < and & are
        // escaped here; otherwise they would be read as tags.
        why = CardHtmlEscape(e.Message());
    } catch (const EBridgeTransport &e) {
        why = CardHtmlEscape(e.Message());
    } catch (const std::exception &e) {
        why = CardHtmlEscape(QString::fromUtf8(e.what()));
    }
    // The message stays above other windows and would compete with the card. The pointer is
    // cleared at once, so neither the destructor nor the next show deletes the same object again.
    if (FLoading) {
        FLoading->deleteLater();
        FLoading = nullptr;
    }
    InformCard(QStringLiteral("Supported banks"), QStringLiteral("The list could not be loaded"),
               QStringLiteral("Tavrel could not load the list of supported financial institutions from the cloud."
                              "\r\n\r\nPlease try again in a few minutes.<br><br><font color=\"" TAVREL_HEX_SECONDARY "\">%1</font>")
                   .arg(why),
               QStringLiteral("OK"), QStringLiteral("TVWARN"));
    // With no list to show the window goes away; opening it again starts a fresh attempt.
    close();
    return false;
}

void TfBanks::keyPressEvent(QKeyEvent *event)
{
    // Covers Escape when the key reaches the window itself; eventFilter catches it when the scroll
    // area has the focus.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closes the window on Escape and turns left-button drags on the viewport into scrolling. Handled
// events return true and go no further; the others pass to the base class.
bool TfBanks::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == gtPDFViewer1->viewport() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            FDragging = true;
            FDragFrom = static_cast<QMouseEvent *>(event)->position().toPoint();
            gtPDFViewer1->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (FDragging && watched == gtPDFViewer1->viewport()) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            const QPoint delta = at - FDragFrom;
            // The starting point moves along with the mouse, so delta is the step since the last
            // event and not the whole distance dragged.
            FDragFrom = at;
            // The bars move against the mouse, so the page follows the hand. Dragging from y 300
            // to 280 gives a delta of -20 and raises the vertical value by 20, which moves the
            // page up.
            gtPDFViewer1->horizontalScrollBar()->setValue(gtPDFViewer1->horizontalScrollBar()->value() - delta.x());
            gtPDFViewer1->verticalScrollBar()->setValue(gtPDFViewer1->verticalScrollBar()->value() - delta.y());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (FDragging && watched == gtPDFViewer1->viewport()) {
            FDragging = false;
            gtPDFViewer1->viewport()->setCursor(Qt::OpenHandCursor);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- TfMessages ---------------------------------------------------------------------------------------

class TfMessages::TObserver : public IDataSetObserver
{
public:
    explicit TObserver(TfMessages *form) : FForm(form) {}
    // The kind of event does not matter: the whole window is drawn again from the current row. The
    // form owns this observer, so FForm stays valid for as long as the observer exists.
    void DataEvent(TMemTable &, TDataEvent, int) override { FForm->ShowCurrent(); }

private:
    TfMessages *FForm;
};

TfMessages::TfMessages(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , FObserver(std::make_unique<TObserver>(this))
{
    setObjectName(QStringLiteral("TfMessages"));
    setWindowTitle(QStringLiteral("Messages"));
    setFixedSize(502, 533);
    move(59, 61);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    TitleLabel = new QLabel(this);
    TitleLabel->setObjectName(QStringLiteral("TITLE"));
    TitleLabel->setFont(UiSemiboldFont(-20));
    TitleLabel->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_BRAND ";"));
    TitleLabel->setWordWrap(true);
    MessageMemo = new QPlainTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MESSAGE"));
    MessageMemo->setReadOnly(true);
    MessageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MessageMemo->setFont(UiFont(-14));
    MessageMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid " TAVREL_HEX_RESTING_BORDER "; border-radius: 4px;"
                                              " color: " TAVREL_HEX_TEXT "; padding: 6px; background: white; }"));
    DateLabel = new QLabel(this);
    DateLabel->setObjectName(QStringLiteral("DATE-TIME"));
    DateLabel->setFont(UiFont(-12));
    DateLabel->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY ";"));
    auto *hide = new QLabel(QStringLiteral("Hide:"), this);
    hide->setFont(UiFont(-13));
    hide->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_TEXT ";"));
    ReadSwitch = new TOnOffSwitch(this);
    ReadSwitch->setObjectName(QStringLiteral("READ"));
    // Connected to clicked and not to toggled: clicked comes from the user's action, while
    // setChecked in ShowCurrent does not emit it. Showing a row therefore does not write to it.
    connect(ReadSwitch, &QAbstractButton::clicked, this, [this](bool checked) { ReadSwitchClicked(checked); });

    PreviousButton = MakeButton(this, QStringLiteral("Previous Message"), kMessageButton, Qt::white,
                                [this] { AdvSmoothButton2Click(); });
    NextButton = MakeButton(this, QStringLiteral("Next Message"), kMessageButton, Qt::white,
                            [this] { AdvSmoothButton1Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(TitleLabel);
    layout->addWidget(MessageMemo, 1);
    auto *info = new QHBoxLayout();
    info->addWidget(DateLabel, 1);
    info->addWidget(hide);
    info->addWidget(ReadSwitch);
    layout->addLayout(info);
    auto *buttons = new QHBoxLayout();
    PreviousButton->setFixedWidth(150);
    NextButton->setFixedWidth(150);
    buttons->addWidget(PreviousButton);
    buttons->addStretch(1);
    buttons->addWidget(NextButton);
    layout->addLayout(buttons);
    RepaintDesktop();
}

TfMessages::~TfMessages()
{
    // The remembered pointer is followed only if the data module still exists and still holds that
    // very table; otherwise the table may already be gone.
    if (FObserved && DataModule1 && MessagesTable() == FObserved)
        FObserved->RemoveObserver(FObserver.get());
}

// Fills the window from the table's current row. With no table, a closed one or an empty one it
// shows "No messages", blanks the other texts and disables the switch and both buttons.
void TfMessages::ShowCurrent()
{
    TMemTable *table = MessagesTable();
    // Set while the controls are being filled, so that ReadSwitchClicked ignores anything arriving
    // meanwhile.
    FShowing = true;
    const bool rows = table && table->Active() && table->RecordCount() > 0;
    // Gives an empty text when there is no row or the table lacks the field, so callers need no
    // checks of their own.
    auto text = [&](const char *field) {
        if (!rows)
            return QString();
        TField *f = table->FindField(QString::fromLatin1(field));
        return f ? f->AsString() : QString();
    };
    TitleLabel->setText(rows ? text("TITLE") : QStringLiteral("No messages"));
    MessageMemo->setPlainText(text("MESSAGE"));
    QString when;
    if (rows) {
        TField *date = table->FindField(QStringLiteral("DATE-TIME"));
        // A real date and time value is converted to local time and formatted for the locale. A
        // field of another type is shown as the text it holds, and a null leaves the label empty.
        if (date && !date->IsNull())
            when = date->DataType() == ftDateTime || date->DataType() == ftTimeStamp
                       ? TLocaleService::FormatDateTime(date->AsDateTime().toLocalTime())
                       : date->AsString();
    }
    DateLabel->setText(when);
    // The switch reads "On" for the value 0 (the message is hidden) and "Off" for 1.
    ReadSwitch->setEnabled(rows);
    // Only the text "0" turns the switch on; "1", an empty value or anything else reads as off.
    ReadSwitch->setChecked(rows && text("READ").trimmed() == QLatin1String("0"));
    // The buttons reflect the table's Bof and Eof flags at this moment, so they need another
    // ShowCurrent after each move.
    PreviousButton->setEnabled(rows && !table->Bof());
    NextButton->setEnabled(rows && !table->Eof());
    FShowing = false;
}

void TfMessages::showEvent(QShowEvent *event)
{
    TMemTable *table = MessagesTable();
    // The observer is added only when the table differs from the one already observed. Showing the
    // window again therefore does not register it twice, and each event arrives once.
    if (table && table != FObserved) {
        if (FObserved)
            FObserved->RemoveObserver(FObserver.get());
        table->AddObserver(FObserver.get());
        FObserved = table;
    }
    // Called directly because the table may have changed hands or may be absent, and then no event
    // would bring the window up to date.
    ShowCurrent();
    QWidget::showEvent(event);
}

void TfMessages::ReadSwitchClicked(bool checked)
{
    if (FShowing)
        return;
    TMemTable *table = MessagesTable();
    if (!table || !table->Active() || table->RecordCount() == 0)
        return;
    try {
        table->Edit();
        // The stored value is the reverse of the switch: on, meaning hide, writes 0 and off writes
        // 1. ShowCurrent reads it back the same way.
        table->FieldByName(QStringLiteral("READ")).SetAsInteger(checked ? 0 : 1);
        table->Post();
    } catch (...) {
        // The switch has already flipped when the write fails. The open edit is cancelled first,
        // then ShowCurrent sets the switch back to the stored value, and the error goes on to the
        // caller.
        if ((table->State() == dsEdit || table->State() == dsInsert))
            table->Cancel();
        ShowCurrent();
        throw;
    }
}

// The "Next Message" button. ShowCurrent follows even if the table did not move, so the button
// states match the table's flags afterwards.
void TfMessages::AdvSmoothButton1Click()
{
    if (TMemTable *table = MessagesTable(); table && table->Active())
        table->Next();
    ShowCurrent();
}

// The "Previous Message" button, the mirror of AdvSmoothButton1Click.
void TfMessages::AdvSmoothButton2Click()
{
    if (TMemTable *table = MessagesTable(); table && table->Active())
        table->Prior();
    ShowCurrent();
}

void TfMessages::closeEvent(QCloseEvent *event)
{
    if (DataModule1) {
        for (TTVBridgeTable *table : {DataModule1->Table_Messages_New, DataModule1->Table_Messages}) {
            // The guard sits inside the loop, so a failure on the first table does not keep the
            // second from being refreshed.
            try {
                if (table && table->Active())
                    table->Refresh();
            } catch (...) {
                // The window closes all the same; the lists are read again when it opens.
                qInfo("messages: %s was not refreshed: %s", qPrintable(table->objectName()),
                      qPrintable(CurrentErrorMessage()));
            }
        }
    }
    // Closing only hides the window, as it is not set to delete itself on close; fMessages stays
    // valid for the next opening.
    event->accept();
}

// --- creation and the tray menu -----------------------------------------------------------------

TfSettings *CreateSettingsWindow()
{
    // One window serves the whole run. It has no parent to delete it, which leaves that to
    // FreeFirmWindows.
    if (!fSettings)
        fSettings = new TfSettings();
    return fSettings;
}

TfBanks *CreateBanksWindow()
{
    if (!fBanks)
        fBanks = new TfBanks();
    return fBanks;
}

TfMessages *CreateMessagesWindow()
{
    if (!fMessages)
        fMessages = new TfMessages();
    return fMessages;
}

void FreeFirmWindows()
{
    // Last made first: firm details, messages, supported banks.
    delete fSettings;
    // Clearing the pointer lets a later Create call build a new window instead of returning a
    // deleted one.
    fSettings = nullptr;
    delete fMessages;
    fMessages = nullptr;
    delete fBanks;
    fBanks = nullptr;
}

namespace {

void Present(QWidget *window)
{
    // show alone does nothing for a window that is already open behind others; raising and
    // activating it brings it to the front with the keyboard.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Pairs menu item names with the actions that open the windows. Building the list creates no
// window; each one is made when its command first runs.
std::vector<TTrayMenuCommand> FirmWindowCommands()
{
    return {
        {QStringLiteral("MI_FirmDetails"),
         [] {
             TfSettings *window = CreateSettingsWindow();
             // Centred on every call, so a window the user has moved returns to the middle.
             CenterFormIn(window, OwnerWorkArea(nullptr));
             Present(window);
         },
         {}},
        {QStringLiteral("MI_Banks"),
         [] {
             TfBanks *window = CreateBanksWindow();
             // If the window was hidden, this triggers showEvent and with it a new fetch of the
             // list; if it is already visible, it only comes to the front.
             window->showMaximized();
             window->raise();
             window->activateWindow();
         },
         {}},
        {QStringLiteral("MI_Messages"),
         [] {
             // The table is opened before the window is shown, so the first ShowCurrent can
             // already find its rows.
             TMemTable *table = MessagesTable();
             if (table && !table->Active())
                 table->Open();
             Present(CreateMessagesWindow());
         },
         {}},
    };
}
