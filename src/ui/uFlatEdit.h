#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

// A one-line edit that shows a grey hint while it is empty (also while it has the focus), and a
// flat bordered box around one that turns its border blue while hovered or focused.

class THintEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit THintEdit(QWidget *parent = nullptr);

    QString HintText() const { return FHintText; }
    void SetHintText(const QString &hint);
    // Whether the hint is drawn right now (empty text and a hint).
    bool HintShowing() const { return text().isEmpty() && !FHintText.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FHintText;
};

class TFlatEdit : public QWidget
{
    Q_OBJECT
public:
    enum class TCharCase { Normal, Upper, Lower };

    explicit TFlatEdit(QWidget *parent = nullptr);

    THintEdit *Edit() const { return FEdit; }
    QString TextHint() const { return FEdit->HintText(); }
    void SetTextHint(const QString &hint) { FEdit->SetHintText(hint); }
    int MaxLength() const { return FEdit->maxLength(); }
    void SetMaxLength(int length) { FEdit->setMaxLength(length); }
    QString Text() const { return FEdit->text(); }
    void SetText(const QString &text) { FEdit->setText(text); }
    void SetCharCase(TCharCase charCase);
    // Whether the frame draws as active (blue): enabled and focused or hovered.
    bool Active() const;

signals:
    // The inner edit's text changed.
    void Changed(TFlatEdit *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LayoutEdit();
    void ApplyColors();

    THintEdit *FEdit;
    bool FHover = false;
    TCharCase FCharCase = TCharCase::Normal;
};
