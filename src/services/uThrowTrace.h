#pragma once

#include <QString>

// The stack of a throw, noted when the exception is thrown on the main thread, so that the
// program's exception handler can report where an error came from and tell repeated errors apart
// by their place. The program's own throw routine notes the return addresses before it throws;
// throws on other threads are not noted (their errors reach the handler as copies).

// The noted trace of the exception object at that address (the address of the caught exception),
// as program offsets ("$1A2B $3C4D ..."); empty when it was not noted (thrown on another thread, by
// a library that throws on its own, or forgotten after newer throws).
QString ThrowTraceOf(const void *exceptionObject);

// For tests: whether throws are noted in this program (the throw routine is linked in).
bool ThrowTracesNoted();
