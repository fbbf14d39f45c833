#pragma once

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// How cards are shown, and the hook through which tests answer them. Every modal card of the
// program goes through ExecCard after it is built and laid out, so a test that answers a card
// still exercises the whole build.

struct TCardShowing
{
    QDialog *Window = nullptr;
    QString Key;     // the card key ("exit_confirm"), may be empty
    QString Title;   // the header title
};

// Answers a card: a result closes it without showing it; nullopt shows it modally as usual (the
// hook may first queue input for it, such as a key press with a zero-time single-shot timer).
using TCardAnswerHook = std::function<std::optional<int>(const TCardShowing &)>;

// Installs the hook (an empty function removes it). Tests only.
void SetCardAnswerHook(TCardAnswerHook hook);

// Shows the built card: through the hook when one is installed and answers, else modally.
int ExecCard(QDialog *window, const QString &key, const QString &title);

// Renders a widget (a card, shown or not) into a PNG file, creating its folder; false on failure.
// For tests and screenshots.
bool RenderWidgetToPng(QWidget *widget, const QString &path);
