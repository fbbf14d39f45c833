// The prompt guard's pass against listing the windows alone: 200 top-level X windows (half of them
// "ours", top-most, one owned prompt of another process) with the process answers cached after the
// first pass. Needs an X display (run under xvfb-run -a).
#include "PlainBenchMain.h"
#include "quickbooks/uQBPromptGuard.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWindows = 200;

// The windows, made on a connection of their own and mapped without a window manager.
struct TWindowSet
{
    xcb_connection_t *Conn = nullptr;
    std::vector<xcb_window_t> Ids;

    TWindowSet()
    {
        // Right after the previous repetition's connection closed, the server may refuse a new one
        // for a moment: try again for up to a second.
        for (int attempt = 0; attempt < 50; ++attempt) {
            Conn = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(Conn))
                break;
            xcb_disconnect(Conn);
            Conn = nullptr;
            QThread::msleep(20);
        }
        if (!Conn)
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
        const auto atom = [this](const char *name) {
            xcb_intern_atom_reply_t *r =
                xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(0);
            std::free(r);
            return a;
        };
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const xcb_atom_t state = atom("_NET_WM_STATE");
        const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
        const quint32 own = quint32(QCoreApplication::applicationPid());
        for (int i = 0; i < kWindows; ++i) {
            const xcb_window_t id = xcb_generate_id(Conn);
            xcb_create_window(Conn, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(10 + i), int16_t(10 + i), 300, 200,
                              0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            const quint32 pid = i % 2 == 0 ? own : quint32(100000 + i);
            xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
            if (i % 2 == 0)
                xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 1, &above);
            const char *title = "window";
            xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 6, title);
            xcb_map_window(Conn, id);
            Ids.push_back(id);
        }
        xcb_flush(Conn);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));   // wait for the server
    }
    ~TWindowSet()
    {
        if (Conn)
            xcb_disconnect(Conn);
    }
};

bool HaveDisplay(benchmark::State &state)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    state.SkipWithError("needs an X display");
    return false;
}

void BM_ListWindows(benchmark::State &state)
{
    if (!HaveDisplay(state))
        return;
    TWindowSet set;
    std::unique_ptr<IGuardDesktop> desktop = NewXGuardDesktop();
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop->Windows());
    state.counters["windows"] = double(desktop->Windows().size());

}
BENCHMARK(BM_ListWindows)->Unit(benchmark::kMicrosecond);

void BM_GuardPass(benchmark::State &state)
{
    if (!HaveDisplay(state))
        return;
    TWindowSet set;
    std::unique_ptr<IGuardDesktop> desktop = NewXGuardDesktop();
    TGuardPass pass(QCoreApplication::applicationPid(), {});
    pass.Run(*desktop);   // warms the process cache
    for (auto _ : state)
        benchmark::DoNotOptimize(pass.Run(*desktop));
    state.counters["windows"] = double(desktop->Windows().size());
}
BENCHMARK(BM_GuardPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
