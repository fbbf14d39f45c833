// The program's main block: wires the program (uProgramWiring), runs the program start and ends the
// process as it decides.
#include "uProgramStart.h"
#include "uProgramWiring.h"
#include "services/uTavrelApplication.h"

#include "update/uUpdateSwitch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SetProgramArguments(arguments);

    std::unique_ptr<TTavrelApplication> app;
    WireProgram(argc, argv, app);
    const TProgramStartResult result = RunProgramStart();
    if (result.Immediate) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(result.ExitCode);
    }
    EndProgramModules();
    return result.ExitCode;
}
