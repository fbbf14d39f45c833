#pragma once

#include <QFont>
#include <QString>

// The one font family of the program's own look. Every control, card and painted picture asks
// here, so the family is chosen in one place: Open Sans (regular, semibold and bold faces) when it
// is installed, otherwise the platform's general sans-serif family.
//
// Heights follow the platform convention the program's layout numbers use: a negative height is
// the character height in pixels (-13 is 13-pixel text); a positive one is treated the same.

// The family name in use ("Open Sans" or the fallback).
QString UiFontFamily();

// A font of the family at the pixel height, regular or bold.
QFont UiFont(int height, bool bold = false);

// The semibold face (the house style's "Semibold" captions); bold when no semibold face exists.
QFont UiSemiboldFont(int height);

