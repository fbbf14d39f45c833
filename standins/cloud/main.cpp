// tavrel-cloud: stands in for the firm's cloud service (see CloudService.h).
#include "CloudService.h"
#include "common/StandinServer.h"

int main(int argc, char **argv)
{
    return standin::runStandin(argc, argv, QStringLiteral("tavrel-cloud"), cloud::setupCloud);
}
