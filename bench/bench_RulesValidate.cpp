// Validate Rules and the rules file reader.
//
// Validate: 20,000 keyword rules (10,000 journal, 5,000 debit, 5,000 deposit) checked against a
// chart of 5,000 accounts, 5,000 deposit accounts and 50,000 vendor and 50,000 customer names,
// about one rule in ten naming something the lists lack. A run builds its lookups from the lists
// and walks the rules; the baseline in the same run looks the same fields up in QSets built
// beforehand, with no letter-case folding and no missing-name lists.
//
// Rules file: a 20,000-row journal rules file as the export writes it, read from disk by the
// reader, against reading the same file, decoding it and counting its line ends.
#include "PlainBenchMain.h"
#include "rules_screen/uRuleFile.h"
#include "rules_screen/uRulesValidate.h"

#include "platform/uMemTable.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// These sizes tie the lists to the rules: RuleTable takes its numbers modulo kAccounts and kNames,
// so a list built shorter than its constant would turn good rules into missing ones.
constexpr int kJournal = 10000;
constexpr int kDebit = 5000;
constexpr int kDeposit = 5000;
constexpr int kAccounts = 5000;
constexpr int kNames = 50000;
constexpr int kFileRows = 20000;

// Numbers the names from 0 to count - 1 after the prefix, the same range the modulo in RuleTable
// yields. The caller owns the table.
std::unique_ptr<TMemTable> NameList(const QString &prefix, int count)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("Account_Name"), ftString, 160);
    t->CreateDataSet();
    t->DisableControls();
    for (int i = 0; i < count; ++i) {
        t->Append();
        t->FieldByName(QStringLiteral("Account_Name")).SetAsString(prefix + QString::number(i));
        t->Post();
    }
    t->EnableControls();
    return t;
}

// The party column's name is a parameter because deposit rules name a customer where the other two
// name a vendor. The prefixes decide which list the good rows match, and in which letter case.
std::unique_ptr<TMemTable> RuleTable(const char *party, int count, const QString &accountPrefix,
                                     const QString &partyPrefix)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("WORD"), ftString, 80);
    t->AddField(QStringLiteral("ACCOUNT"), ftString, 80);
    t->AddField(QString::fromLatin1(party), ftString, 80);
    t->CreateDataSet();
    t->DisableControls();
    for (int i = 0; i < count; ++i) {
        // Rows 0, 10, 20 and so on miss with both their account and their party. As i is then a
        // multiple of 10, i % 300 gives only 30 different accounts and i % 500 only 50 parties, so
        // missing names repeat: rows 20 and 320 both name New Account 20.
        const bool missing = i % 10 == 0;
        t->Append();
        t->FieldByName(QStringLiteral("ID")).SetAsInteger(i + 1);
        t->FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("WORD %1").arg(i));
        // Multiplying by 7 spreads neighbouring rows over the list while the modulo keeps them
        // inside it: row 1 takes number 7, row 9999 takes 69993 % 5000 = 4993.
        t->FieldByName(QStringLiteral("ACCOUNT"))
            .SetAsString(missing ? QStringLiteral("New Account %1").arg(i % 300)
                                 : accountPrefix + QString::number((i * 7) % kAccounts));
        t->FieldByName(QString::fromLatin1(party))
            .SetAsString(missing ? QStringLiteral("New Party %1").arg(i % 500)
                                 : partyPrefix + QString::number((i * 13) % kNames));
        t->Post();
    }
    t->EnableControls();
    return t;
}

struct TValidateBench
{
    std::unique_ptr<TMemTable> Chart = NameList(QStringLiteral("Expense "), kAccounts);
    std::unique_ptr<TMemTable> DepositAccounts = NameList(QStringLiteral("Income "), kAccounts);
    std::unique_ptr<TMemTable> Vendors = NameList(QStringLiteral("Vendor "), kNames);
    std::unique_ptr<TMemTable> Customers = NameList(QStringLiteral("Customer "), kNames);
    std::unique_ptr<TMemTable> Journal =
        RuleTable("VENDOR_ACCOUNT", kJournal, QStringLiteral("Expense "), QStringLiteral("Vendor "));
    // The prefixes differ from the lists' "Expense " and "Vendor " in letter case alone, so these
    // rules are found only by a lookup that folds case.
    std::unique_ptr<TMemTable> Debit =
        RuleTable("VENDOR_ACCOUNT", kDebit, QStringLiteral("expense "), QStringLiteral("VENDOR "));
    std::unique_ptr<TMemTable> Deposit =
        RuleTable("CUSTOMER_ACCOUNT", kDeposit, QStringLiteral("Income "), QStringLiteral("Customer "));

    // The pointers are borrowed from the members and stay good as long as this object does. Their
    // order must follow the fields of TValidateSources.
    TValidateSources Sources() const
    {
        return {Journal.get(), Debit.get(), Deposit.get(), Chart.get(), DepositAccounts.get(), Vendors.get(),
                Customers.get()};
    }
};

TValidateBench &Bench()
{
    // Built on the first call and kept for later benchmarks and repetitions. Callers fetch it
    // ahead of their timed loop, which keeps filling the tables out of the figures.
    static TValidateBench bench;
    return bench;
}

void BM_ValidateRules(benchmark::State &state)
{
    const TValidateSources sources = Bench().Sources();
    qsizetype missing = 0;
    for (auto _ : state) {
        // A fresh collection each run, so no run starts with the names an earlier one gathered.
        TMissingNames names;
        CollectMissingNames(sources, names);
        missing = names.Expense.Size() + names.Income.Size() + names.Vendors.Size() + names.Customers.Size();
        benchmark::DoNotOptimize(missing);
    }
    state.counters["missing"] = static_cast<double>(missing);
}
BENCHMARK(BM_ValidateRules)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the names exactly as spelled. The walk moves the list's own cursor and leaves it at the
// end.
QSet<QString> PlainSet(TMemTable &list)
{
    QSet<QString> set;
    for (list.First(); !list.Eof(); list.Next())
        set.insert(list.FieldByName(QStringLiteral("Account_Name")).AsString());
    return set;
}

void BM_PlainQSetPass(benchmark::State &state)
{
    TValidateBench &b = Bench();
    const QSet<QString> chart = PlainSet(*b.Chart);
    const QSet<QString> deposit = PlainSet(*b.DepositAccounts);
    const QSet<QString> vendors = PlainSet(*b.Vendors);
    const QSet<QString> customers = PlainSet(*b.Customers);
    // Pairs each rule table with its lists: journal and debit rules with the chart and vendors,
    // deposit rules with the deposit accounts and customers.
    const struct
    {
        TMemTable *Rules;
        const char *Party;
        const QSet<QString> *Accounts;
        const QSet<QString> *Parties;
    } walks[] = {{b.Journal.get(), "VENDOR_ACCOUNT", &chart, &vendors},
                 {b.Debit.get(), "VENDOR_ACCOUNT", &chart, &vendors},
                 {b.Deposit.get(), "CUSTOMER_ACCOUNT", &deposit, &customers}};
    for (auto _ : state) {
        int notFound = 0;
        for (const auto &w : walks) {
            // The fields are looked up once per table and then read whichever row the cursor is
            // on, so the row loop pays for no search by name.
            TField &account = w.Rules->FieldByName(QStringLiteral("ACCOUNT"));
            TField &party = w.Rules->FieldByName(QString::fromLatin1(w.Party));
            for (w.Rules->First(); !w.Rules->Eof(); w.Rules->Next()) {
                // Each failed lookup adds one. A pass counts 13,000: 2,000 from the journal's
                // 1,000 missing rows, 1,000 from the deposit's 500, and 10,000 from the debit
                // rules, whose different letter case fails every exact lookup.
                notFound += !w.Accounts->contains(account.AsString());
                notFound += !w.Parties->contains(party.AsString());
            }
        }
        benchmark::DoNotOptimize(notFound);
    }
}
BENCHMARK(BM_PlainQSetPass)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

struct TFileBench
{
    // Removes the folder and the file in it when destroyed, so the object must outlive every read
    // of Path; FileBench holds it in a static.
    QTemporaryDir Dir;
    QString Path;

    TFileBench()
    {
        QList<TRuleFileRecord> records;
        records.reserve(kFileRows);
        // Each keyword carries a comma and double quotes, as in KEYWORD, "5", so the reader meets
        // these characters in every row.
        for (int i = 0; i < kFileRows; ++i)
            records.append({1000 + i % 40, QStringLiteral("Rule %1").arg(i), QStringLiteral("KEYWORD, \"%1\"").arg(i),
                            QStringLiteral("Expense:Office %1").arg(i % 300), QStringLiteral("GJ"),
                            QStringLiteral("Vendor %1").arg(i % 900), i % 7 == 0});
        Path = Dir.filePath(QStringLiteral("rules.txt"));
        // The local file object closes at the end of the constructor, which flushes the rows to
        // disk before a benchmark opens the path.
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly))
            file.write(RuleFileBytes(TRuleFileKind::Journal, records));
    }
};

TFileBench &FileBench()
{
    static TFileBench bench;
    return bench;
}

void BM_ReadRulesFile(benchmark::State &state)
{
    const QString path = FileBench().Path;
    for (auto _ : state) {
        // A new reader each time, so every iteration loads the whole file again.
        TRuleFile file;
        QString error;
        if (!file.Load(path, error))
            state.SkipWithError(error.toStdString().c_str());
        benchmark::DoNotOptimize(file.Rows().size());
    }
}
BENCHMARK(BM_ReadRulesFile)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_DecodeAndScanLines(benchmark::State &state)
{
    const QString path = FileBench().Path;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("not opened");
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder returns a lazy result, and storing it in a QString is what does the
        // decoding; with auto the conversion would not happen here.
        const QString text = utf8(bytes.sliced(3));
        benchmark::DoNotOptimize(text.count(QLatin1Char('\n')));
    }
}
BENCHMARK(BM_DecodeAndScanLines)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    return RunPlainBenchmarks(argc, argv);
}
