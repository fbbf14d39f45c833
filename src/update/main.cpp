// tavrelfwd: the forwarder the switch-over puts in place of the older release's program.

#include "uForwarder.h"
#include "uForwarderBox.h"

#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef TAVREL_STANDARD_INSTALL_PATH
#error "the build names the installed program"
#endif

namespace {

std::string OwnPath(const char *argv0)
{
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n > 0)
        return std::string(buffer, size_t(n));
    // The fallback may be a relative path or a bare name, as the caller of the program gave it.
    return argv0 ? std::string(argv0) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    fwd::TForwarderSetup setup;
    setup.OwnPath = OwnPath(argc > 0 ? argv[0] : nullptr);
    setup.StandardInstallPath = TAVREL_STANDARD_INSTALL_PATH;
    setup.Root = ::geteuid() == 0;
    setup.ShowMovedMessage = [argc, argv] { ShowMovedMessage(argc, argv); };
    // With argc 0 there is no program name to skip, and the range is empty instead of starting
    // past its end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return fwd::RunForwarder(setup, arguments);
}
