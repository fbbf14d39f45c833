#pragma once

// A test on a QuickBooks Desktop client of tavrel-qbd (a fresh stand-in each case) with the cloud
// stand-in's demo firm (one for the suite): the derived SetUp fills the company and makes Module
// (DesktopClientModule); the client's lists, the desktop's window list and the data module go at
// the end of the case.

#include "DemoFirm.h"
#include "ReviewListsFixture.h"
#include "../quickbooks/test_QBDFixture.h"

#include "clients/uClientLists.h"
#include "data/uData.h"
#include "platform/uDesktopWindows.h"

#include <QJsonObject>

#include <memory>

class DesktopClientTest : public QBDTest
{
protected:
    static void SetUpTestSuite() { Cloud = StartDemoCloud(Firm); }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
    }
    void SetUp() override
    {
        QBDTest::SetUp();
        UseDemoFirm(Cloud, Firm);
    }
    void TearDown() override
    {
        SetTopLevelWindowsForTests(nullptr);
        ResetClientListsForTests();
        FreeDataModule1();
        Module.release();
        QBDTest::TearDown();
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
};
