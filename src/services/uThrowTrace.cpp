#include "uThrowTrace.h"

#include "uCrashProbe.h"

#include "platform/uMainThread.h"

#include <array>
#include <typeinfo>

#include <cxxabi.h>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>

namespace {

constexpr int kFrames = 24;
constexpr int kKept = 8;

struct TNotedThrow
{
    const void *Object = nullptr;
    std::array<void *, kFrames> Frames{};
    int Count = 0;
};

// Only the main thread writes and reads these.
std::array<TNotedThrow, kKept> gNotedThrows;
int gNext = 0;
bool gLinked = false;

__attribute__((noinline)) void NoteThrow(void *object)
{
    gLinked = true;
    if (!IsMainThread())
        return;
    TNotedThrow &slot = gNotedThrows[size_t(gNext)];
    gNext = (gNext + 1) % kKept;
    slot.Object = object;
    slot.Count = backtrace(slot.Frames.data(), kFrames);
}

using TCxaThrow = void (*)(void *, std::type_info *, void (*)(void *));

TCxaThrow RealThrow()
{
    static const auto real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

} // namespace

// The C++ runtime's throw routine, wrapped: it notes the stack on the main thread, then throws as
// the runtime does.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *object, std::type_info *type, void (*destroy)(void *))
{
    NoteThrow(object);
    RealThrow()(object, type, destroy);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

QString ThrowTraceOf(const void *exceptionObject)
{
    if (!IsMainThread() || !exceptionObject)
        return {};
    // Newest first: a freed exception's address is soon taken by the next one.
    for (int k = 1; k <= kKept; ++k) {
        const TNotedThrow &noted = gNotedThrows[size_t((gNext - k + kKept) % kKept)];
        if (noted.Object != exceptionObject)
            continue;
        std::vector<std::uintptr_t> stack;
        // The first two frames are the note and the throw routine itself.
        for (int i = 2; i < noted.Count; ++i)
            stack.push_back(std::uintptr_t(noted.Frames[size_t(i)]));
        return StackTraceText(stack, 16);
    }
    return {};
}

bool ThrowTracesNoted()
{
    return gLinked;
}
