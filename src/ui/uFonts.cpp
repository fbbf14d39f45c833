#include "uFonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdlib>
#include <mutex>

namespace {

const char *const PreferredFamily = "Open Sans";
// Where Debian's fonts-open-sans puts its files; registered by hand when fontconfig does not
// list the family (a minimal container, a custom FONTCONFIG_FILE).
const char *const PreferredFolder = "/usr/share/fonts/truetype/open-sans";

struct TFontChoice
{
    QString Family;
    bool Preferred = false;
};

TFontChoice ChooseFamily()
{
    if (QFontDatabase::hasFamily(QString::fromLatin1(PreferredFamily)))
        return {QString::fromLatin1(PreferredFamily), true};
    const QDir folder(QString::fromLatin1(PreferredFolder));
    const QStringList files = folder.entryList({QStringLiteral("OpenSans-*.ttf")}, QDir::Files);
    for (const QString &file : files)
        QFontDatabase::addApplicationFont(folder.filePath(file));
    if (QFontDatabase::hasFamily(QString::fromLatin1(PreferredFamily)))
        return {QString::fromLatin1(PreferredFamily), true};
    return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), false};
}

const TFontChoice &Choice()
{
    // Asked from the GUI thread only, but a once-flag costs nothing and keeps it safe anyway.
    static std::once_flag once;
    static TFontChoice choice;
    std::call_once(once, [] { choice = ChooseFamily(); });
    return choice;
}

QFont Make(int height, QFont::Weight weight)
{
    QFont font(Choice().Family);
    font.setPixelSize(std::max(1, std::abs(height)));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

QString UiFontFamily()
{
    return Choice().Family;
}

QFont UiFont(int height, bool bold)
{
    return Make(height, bold ? QFont::Bold : QFont::Normal);
}

QFont UiSemiboldFont(int height)
{
    return Make(height, QFont::DemiBold);
}
