#pragma once

// The text colours that the clients screens share.

#include <QColor>

inline const QColor kClientsGrey(0x70, 0x70, 0x70);
inline const QColor kClientsGreen(0x1E, 0x8A, 0x33);
