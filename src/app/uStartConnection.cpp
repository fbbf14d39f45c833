/*
 * Builds the data module and hands back the readiness flag.
 */
#include "uStartConnection.h"

#include "data/uData.h"

bool CreateDataModuleAtStart()
{
    TDataModule1 *module = CreateDataModule1();
    module->DataModuleCreate();
    return module->FBridgeReady;
}
