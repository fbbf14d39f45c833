#pragma once

#include <QFont>

// The rules screen's grid and history font: Segoe UI at the pixel height, regular or bold.
inline QFont SegoeFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
