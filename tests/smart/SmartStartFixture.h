#pragma once

// Ridir Idezi against the stand-ins (SmartStandins.h): the window is driven by Drive while it shows
// modally, and what it held when it closed is kept in Seen.

#include "SmartStandins.h"

#include "smart/uSmartKit.h"
#include "smart/uSmartStart.h"

#include "platform/uFolders.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uResultCard.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

class SmartStartJourneyTest : public SmartStandinTest
{
protected:
    void SetUp() override
    {
        SmartStandinTest::SetUp();
        // The terms are accepted on this computer (a folder of the test's own), so the gate passes.
        ASSERT_TRUE(Home.isValid());
        OverrideFolderForTests(TFolder::RoamingAppData, Home.path());
        RememberSmartTermsHere();
        // The chart has two of every proposal's accounts, in other spellings.
        AddAccount(QStringLiteral("Bank Service Charges"), atExpense);
        AddAccount(QStringLiteral("Office Supplies"), atExpense);
        OnWindow = [this](const TCardShowing &card) -> std::optional<int> {
            QPointer<TfSmartStart> window = qobject_cast<TfSmartStart *>(card.Window);
            QTimer::singleShot(0, window, [this, window] {
                if (Drive)
                    Drive(*window);
                if (window) {
                    Seen = {true, window->FPage, window->FCreated, window->FItems, window->FTicked};
                    window->reject();
                }
            });
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        ResetFolderOverrides();
        SmartStandinTest::TearDown();
    }
    bool WindowCard(const TCardShowing &card) const override { return qobject_cast<TfSmartStart *>(card.Window); }

    void SetIndustry(const QString &industry)
    {
        QString error;
        ASSERT_TRUE(SaveClientIndustry(41, industry, error)) << error.toStdString();
    }
    // Starts the job and waits until the window leaves its work page.
    static bool ProposeAndWait(TfSmartStart &w)
    {
        w.StartClick();
        return WaitFor([&w] { return w.FPage != TStartPage::tpWork; });
    }
    static QStringList ItemNames(const QList<TStartItem> &items)
    {
        QStringList names;
        for (const TStartItem &item : items)
            names << StartRowText(item);
        return names;
    }
    // Holds the job and gives it this state (status, items, error).
    static void DriveJob(const TfSmartStart &w, const QJsonObject &state)
    {
        QJsonObject body = state;
        body.insert("partner", rulecloud::kPartner);
        body.insert("session", w.FSession);
        rulecloud::Control(QStringLiteral("/__test/smart"), body);
    }

    struct TSeen
    {
        bool Shown = false;
        TStartPage Page = TStartPage::tpIntro;
        int Created = 0;
        QList<TStartItem> Items;
        QList<bool> Ticked;
    } Seen;
    std::function<void(TfSmartStart &)> Drive;
    QTemporaryDir Home;
};

