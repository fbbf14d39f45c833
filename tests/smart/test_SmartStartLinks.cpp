// The two ways into Ridir Idezi from the smart categorization: the link of Revaz Odizuzidud's setup
// page and the industry line of the clients screen. Each opens Ridir Idezi for its client through
// the same gate and picker, and shows the industry chosen there once it closes.

#include "SmartFixture.h"

#include "smart/uSmartSetup.h"
#include "smart/uSmartStart.h"

#include <QLabel>

namespace smarttest {
namespace {

class SmartStartLinks : public SmartFixture
{
protected:
    void SetUp() override
    {
        SmartFixture::SetUp();
        AcceptTermsHere();
    }
    // Ridir Idezi's window is noted and closed after the industry is chosen as the user would
    // there; the industry picker is cancelled; every other card is answered with its first button.
    void Answer(std::function<std::optional<int>(const TCardShowing &)> other = {})
    {
        SetCardAnswerHook([this, other](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Key;
            if (card.Key == QLatin1String("smart_start")) {
                const auto *start = static_cast<TfSmartStart *>(card.Window);
                Opened << QStringLiteral("%1 %2").arg(start->FClientID).arg(start->FClientName);
                QString error;
                EXPECT_TRUE(SaveClientIndustry(kClient, QStringLiteral("Bakeries and cafes"), error)) << error.toStdString();
                return QDialog::Rejected;
            }
            if (card.Key == QLatin1String(kIndustryPickKey))
                return QDialog::Rejected;
            if (other)
                if (const std::optional<int> a = other(card))
                    return a;
            return 1;
        });
    }

    QStringList Cards;
    QStringList Opened;
};

TEST_F(SmartStartLinks, TheSetupPageLinkOpensRidirIdeziForItsClientAndShowsTheIndustryChosen)
{
    AddChart();
    QString before, after;
    bool linkShown = false;
    Answer([&](const TCardShowing &card) -> std::optional<int> {
        if (card.Key != QLatin1String(kSmartWindowKey))
            return std::nullopt;
        auto &w = *static_cast<TfSmart *>(card.Window);
        linkShown = !w.FStartLink->isHidden();
        before = w.FIndLbl->text();
        QTest::mouseClick(w.FStartLink, Qt::LeftButton);
        after = w.FIndLbl->text();
        return QDialog::Rejected;
    });
    EXPECT_FALSE(OpenSmartCategorize(kClient, kClientName, kTitle, Lines(), false, skSmart));
    EXPECT_TRUE(linkShown);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("21 Harbor Bakery Inc")});
    EXPECT_EQ(before, SmartIndustryText(QString()));
    EXPECT_EQ(after, SmartIndustryText(QStringLiteral("Bakeries and cafes")));
    EXPECT_TRUE(Requests(QStringLiteral("/v1/smart/start")).isEmpty()) << "nothing was started on either window";
}

TEST_F(SmartStartLinks, TheIndustryLineOpensRidirIdeziForTheClientShown)
{
    Answer();
    QWidget panel;
    panel.resize(900, 80);
    auto *button = new QWidget(&panel);
    button->setGeometry(700, 10, 120, 30);
    ASSERT_TRUE(CreateIndustryLine(&panel, 50, button));
    RefreshIndustryLine(kClient, kClientName);
    TIndustryLine *line = CurrentIndustryLine();
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(line->Start->isHidden());
    QTest::mouseClick(line->Start, Qt::LeftButton);
    EXPECT_EQ(Opened, QStringList{QStringLiteral("21 Harbor Bakery Inc")});
    EXPECT_TRUE(Cards.contains(QLatin1String(kIndustryPickKey))) << "the client had no industry: the picker asked first";
    EXPECT_EQ(line->Value->text(), QStringLiteral("Bakeries and cafes")) << "the line shows what was chosen";

    // Without a client shown the link does nothing.
    Opened.clear();
    RefreshIndustryLine(0, {});
    QTest::mouseClick(line->Start, Qt::LeftButton);
    EXPECT_TRUE(Opened.isEmpty());
}

} // namespace
} // namespace smarttest
