// tavrel-qbo: stands in for QuickBooks Online (see QboService.h).
#include "QboService.h"
#include "common/StandinServer.h"

int main(int argc, char **argv)
{
    return standin::runStandin(argc, argv, QStringLiteral("tavrel-qbo"), qbo::setupQbo);
}
