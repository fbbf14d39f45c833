#pragma once

// The send window against the cloud stand-in's demo firm: the data module with the clients and
// this workstation's send-queue views open, the firm's identity row, a send window, a file chooser
// that answers without a dialog, and cards answered from a queue (each card rendered to a PNG under
// artifacts/intake/cards/ for a person to look at).

#include "IntakeFixtures.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "intake/uIntakeHooks.h"
#include "intake/uSendFiles.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardWidgets.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>

#include <deque>
#include <memory>

#include <gtest/gtest.h>

// The Processing Center's Send button as the send window and the inbox point it out: each
// highlight switch, and how often the window came to the front and the button took the focus.
struct TSendButtonWatch
{
    QList<bool> Flashes;
    int Fronts = 0;
    int Focuses = 0;
    TSendButtonWatch()
    {
        ProcessingCenterLink().HighlightSend = [this](bool on) { Flashes << on; };
        ProcessingCenterLink().ShowInFront = [this] { ++Fronts; };
        ProcessingCenterLink().FocusSend = [this] { ++Focuses; };
    }
    ~TSendButtonWatch()
    {
        ProcessingCenterLink().HighlightSend = {};
        ProcessingCenterLink().ShowInFront = {};
        ProcessingCenterLink().FocusSend = {};
    }
    TSendButtonWatch(const TSendButtonWatch &) = delete;
    TSendButtonWatch &operator=(const TSendButtonWatch &) = delete;
};

class TTestChooser final : public IFileChooser
{
public:
    QStringList Picks;
    QString SavePath;
    QString LastOpenTitle;
    QString LastOpenFolder;
    QStringList OpenStatements(QWidget *, const QString &title, const QString &folder) override
    {
        LastOpenTitle = title;
        LastOpenFolder = folder;
        return Picks;
    }
    QString SaveCsvTemplate(QWidget *, const QString &, const QString &, const QString &) override { return SavePath; }
};

struct TShownCard
{
    QString Title;
    QString Key;
    QString Body;
    QString Details;
    QString Texts;   // every label of the card, one a line
};

inline QString ArtifactPath(const QString &name)
{
    return QDir(qEnvironmentVariable("TAVREL_ARTIFACT_DIR")).filePath(QStringLiteral("intake/") + name);
}

// The tables the send window and the portal import use: the clients, workstation 1's send-queue
// views, and the firm's identity row.
inline void OpenIntakeTables(TDataModule1 &dm, const QJsonObject &firm)
{
    dm.Table_Quickbooks->Open();
    dm.Table_Quickbooks->SetIndexFieldNames(QStringLiteral("Client_Name"));
    dm.Workstation = QStringLiteral("1");
    for (TTVBridgeTable *t : {dm.Table_Send2Server, dm.Table_Send2Server_NoFilter}) {
        t->SetFilterName(QStringLiteral("ws"));
        t->SetFilterArg(dm.Workstation);
        t->Open();
    }
    TTVBridgeTable &id = *dm.Table_Identification;
    id.OpenForAppend();
    id.Append();
    id.FieldByName(QStringLiteral("Registration_ID")).SetAsString(firm.value(QStringLiteral("partner")).toString());
    id.FieldByName(QStringLiteral("Name")).SetAsString(QStringLiteral("Demo firm"));
    id.Post();
}

class SendWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Cloud = StartDemoCloud(Firm);
    }
    static void TearDownTestSuite()
    {
        delete Cloud;
        Cloud = nullptr;
        ResetBridgeForTests();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud, Firm));
        Module = std::make_unique<TDataModule1>();
        OpenTables();
        SetFileChooser(&Chooser);
        SetOwnProgramOpener([this](const QString &file) {
            Opened << file;
            return true;
        });
        SetCardAnswerHook([this](const TCardShowing &card) { return AnswerCard(card); });
        Window = std::make_unique<TfSendFiles>();
        Window->show();
    }

    void TearDown() override
    {
        Window.reset();
        SetCardAnswerHook({});
        SetFileChooser(nullptr);
        SetOwnProgramOpener({});
        ClearQueue();
        Module.reset();
        ResetBridgeForTests();
    }

    void OpenTables() { OpenIntakeTables(*Module, Firm); }

    // Removes every queue row of the workstation, so each test starts from an empty queue.
    void ClearQueue()
    {
        if (!Module)
            return;
        TTVBridgeTable &all = *Module->Table_Send2Server_NoFilter;
        all.Refresh();
        while (!all.IsEmpty()) {
            all.First();
            all.Delete();
        }
    }

    void ChooseClient(const QString &name)
    {
        ASSERT_TRUE(Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), name));
        Window->RefreshState();
    }

    QString File(const QString &name, const QByteArray &bytes) { return WriteFixture(Files.path(), name, bytes); }

    // The rows of this workstation's queue as the service holds them.
    QJsonArray ServiceQueueRows()
    {
        return QJsonDocument::fromJson(BridgeGet(QStringLiteral("/v1/data/TV_SEND_QUEUE?partner=%1&filter=ws&arg=1")
                                                     .arg(Firm.value(QStringLiteral("partner")).toString()))
                                           .toUtf8())
            .array();
    }

    static void Script(const QJsonObject &script)
    {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
    }

    std::optional<int> AnswerCard(const TCardShowing &card)
    {
        TShownCard shown{card.Title, card.Key, {}, {}, {}};
        QStringList texts;
        for (const TCardLabel *label : card.Window->findChildren<TCardLabel *>())
            texts << label->Caption();
        for (const QTextEdit *edit : card.Window->findChildren<QTextEdit *>())
            texts << edit->toPlainText();
        shown.Texts = texts.join(QLatin1Char('\n'));
        Cards.push_back(shown);
        QString slug = card.Title.toLower();
        slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
        RenderWidgetToPng(card.Window, ArtifactPath(QStringLiteral("cards/%1.png").arg(slug)));
        const bool yes = Answers.empty() ? true : Answers.front();
        if (!Answers.empty())
            Answers.pop_front();
        if (!yes)
            return 2;
        for (TCardButton *button : card.Window->findChildren<TCardButton *>())
            if (button->ModalResult() == 6)
                return 6;
        return 1;
    }

    QStringList CardTitles() const
    {
        QStringList titles;
        for (const TShownCard &c : Cards)
            titles << c.Title;
        return titles;
    }

    static inline StandinProcess *Cloud = nullptr;
    static inline QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfSendFiles> Window;
    TTestChooser Chooser;
    QStringList Opened;
    std::vector<TShownCard> Cards;
    std::deque<bool> Answers;   // yes (true) or no for the next cards; yes when empty
    QTemporaryDir Files;
};
