#pragma once

// GoogleTest's hook for printers of a project's own: gtest/gtest-printers.h includes this header by
// this name, and every test program has this folder on its include path ahead of the system's
// (empty) one. It brings the printers of Qt's texts to every test program. The folder holds
// nothing else, so adding it changed every test's compile line: no object compiled without the
// printers outlives the change in a build folder or the compiler cache.

#include "QtPrinters.h"
