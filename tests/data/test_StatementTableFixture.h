#pragma once

// A small statement for the statement-line, work-state and posting-marker tests: the lines table
// and the task table with the fields the data module gives them, a task stream builder, and
// temporary data and state folders.

#include "data/uStatementTable.h"
#include "data/uWorkState.h"
#include "platform/uCurrency.h"
#include "platform/uLocale.h"
#include "platform/uMemTable.h"
#include "platform/uTableStream.h"

#include "ServerTables.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace stfix {

// Table_Client_Transactions as the data module defines it.
inline void DefineLinesTable(TMemTable &lines)
{
    DefineStatementLines(lines);
    lines.CreateDataSet();
}

// The fields of Table_Completed that the statement operations read.
inline void DefineTaskTable(TMemTable &task)
{
    AddTaskKeyFields(task);
    task.AddField("TRANSACTIONS_TABLE", ftBlob);
    task.AddField("VERSION", ftSmallint);
    task.AddField("DEBITS", ftSmallint);
    task.AddField("DEBITS_TOTAL", ftBCD);
    task.CreateDataSet();
}

inline void AddTask(TMemTable &task, int id, int clientId, const QString &uid)
{
    task.Append();
    task.FieldByName("ID").SetAsInteger(id);
    task.FieldByName("CLIENT_ID").SetAsInteger(clientId);
    task.FieldByName("UNIQUE_ID").SetAsString(uid);
    task.FieldByName("VERSION").SetAsInteger(4);
    task.Post();
}

struct TLine
{
    QString Date;
    QString Description;
    QString Total;   // empty: null
};

// A transactions table as the service sends it: Date, Description, Amount1, Amount2, Total.
inline QByteArray StreamOf(const QList<TLine> &lines, std::uint16_t version = 4,
                           TTableStreamForm form = TTableStreamForm::Binary)
{
    TTableStream t;
    t.Form = form;
    t.Version = version;
    t.Columns = {{"Date", tsType::String, 20, 0}, {"Description", tsType::String, 255, 0},
                 {"Amount1", tsType::String, 20, 0}, {"Amount2", tsType::String, 20, 0},
                 {"Total", tsType::Currency, 0, 0}};
    for (const TLine &l : lines) {
        QVariant total;
        if (!l.Total.isEmpty())
            total = QVariant::fromValue(Currency::FromText(l.Total));
        t.Rows.append(QVariantList{l.Date.isEmpty() ? QVariant() : QVariant(l.Date),
                                   l.Description.isEmpty() ? QVariant() : QVariant(l.Description),
                                   QVariant(), l.Total.isEmpty() ? QVariant() : QVariant(l.Total), total});
    }
    return WriteTableStream(t);
}

// Folders, tables and the context over them; the US formats pinned.
class StatementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TLocaleService::PinForTests(TPinnedLocale::US);
        ASSERT_TRUE(Dirs.isValid());
        QDir(Dirs.path()).mkpath("data");
        QDir(Dirs.path()).mkpath("state");
        DefineLinesTable(Lines);
        DefineTaskTable(Task);
        Queue.AddField("ID", ftInteger);
        Queue.CreateDataSet();
        Ctx.Lines = &Lines;
        Ctx.Completed = &Task;
        Ctx.Queue = &Queue;
        Ctx.DataDir = DataDir();
        Ctx.StateDir = StateDir();
        Ctx.UserName = "tester";
        Ctx.Workstation = "3";
        Ctx.Log = [this](const QString &level, const QString &category, const QString &message,
                         const QString &details) {
            Logged.append(level + " " + category + " " + message + " [" + details + "]");
        };
    }
    void TearDown() override { TLocaleService::Reset(); }

    QString DataDir() const { return Dirs.path() + "/data/"; }
    QString StateDir() const { return Dirs.path() + "/state/"; }

    void WriteIni(const QByteArray &text)
    {
        QFile f(DataDir() + "tavrel.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    void Load(const QList<TLine> &lines, bool keepSend = false)
    {
        LoadTransactionsFromBytes(Ctx, StreamOf(lines), keepSend);
    }

    // Descriptions of the unticked lines, in table order.
    QStringList Unticked()
    {
        QStringList out;
        for (Lines.First(); !Lines.Eof(); Lines.Next()) {
            if (!Lines.FieldByName("Send").AsBoolean())
                out.append(Lines.FieldByName("Description").AsString());
        }
        return out;
    }

    // Unticks the first ticked line with this description through the table (post rule off).
    void Untick(const QString &description)
    {
        for (Lines.First(); !Lines.Eof(); Lines.Next()) {
            if (Lines.FieldByName("Description").AsString() == description
                && Lines.FieldByName("Send").AsBoolean()) {
                Lines.Edit();
                Lines.FieldByName("Send").SetAsBoolean(false);
                Lines.Post();
                return;
            }
        }
        ADD_FAILURE() << "no ticked line " << description.toStdString();
    }

    QString KeyOf(const QString &description)
    {
        for (Lines.First(); !Lines.Eof(); Lines.Next()) {
            if (Lines.FieldByName("Description").AsString() == description)
                return CurrentLineKey(Lines);
        }
        return QString();
    }

    QStringList StateLines(const QString &path)
    {
        return ReadStateFile(path).value_or(QStringList{"<missing>"});
    }

    QTemporaryDir Dirs;
    TMemTable Lines;
    TMemTable Task;
    TMemTable Queue;
    TStatementContext Ctx;
    QStringList Logged;
};

} // namespace stfix
