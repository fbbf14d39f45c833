#pragma once

// Typed fields of the data module's tables that the program reads most by name: the statement's
// lines (and the work tables posting splits them into), the send queue, the tasks and the clients.
// A struct resolves its table's fields once, so a loop or a row handler reads `f.Total.AsCurrency()`
// instead of looking "Total" up on every row, and a table that lacks a field fails at once with one
// error naming the table and the field.
//
// A struct holds the dataset's field objects: make it after the table's fields exist (the first
// Open or CreateDataSet) and keep it no longer than they do (a change of the field definitions,
// such as EnsureAcctIxField's, makes new ones). The fields read and write the current row of the
// dataset given, whichever cursor that is (a clone has its own fields).
//
// Errors: a missing field raises EDatabaseError, "The statement lines table (Table_Client_Transactions)
// has no field 'Total'."; the table's object name appears when it has one.
//
// Thread: the dataset's thread, as every read of its fields.

class TField;
class TMemTable;

// The field of `table` named `name`; raises the error above, naming the table as `role` ("send queue").
TField &NeedTableField(const TMemTable &table, const char *role, const char *name);

// The statement's lines split by kind for posting: the deposits, the checks and the other
// withdrawals (Table_Client_Deposits, Table_Client_Checks, Table_Client_Withdraws). The
// statement's own lines have these fields too.
struct TWorkLineFields
{
    explicit TWorkLineFields(const TMemTable &work) : TWorkLineFields(work, "work lines") {}

    TField &Date;
    TField &Description;
    TField &Amount1;
    TField &Amount2;
    TField &Total;
    TField &Order;

protected:
    TWorkLineFields(const TMemTable &table, const char *role);
};

// The lines of the open statement (Table_Client_Transactions, see DefineStatementLines).
struct TLineFields : TWorkLineFields
{
    explicit TLineFields(const TMemTable &lines);

    TField &Send;
    TField &Account;
    TField &CreditDebit;
    TField &RuleId;    // Rule_ID
    TField *AcctIx;    // nullptr until EnsureAcctIxField adds it
};

// The send queue (Table_Send2Server and Table_Send2Server_NoFilter).
struct TSendQueueFields
{
    explicit TSendQueueFields(const TMemTable &queue);

    TField &Id;
    TField &RegistrationId;
    TField &DateTime;
    TField &ClientId;     // text: the client's ID as the queue keeps it
    TField &PdfFile;
    TField &Sent;
    TField &Received;
    TField &UniqueId;
    TField &AccountName;
    TField &Workstation;
    TField &CreditCard;
    TField *ClientName;   // the lookup of the filtered view only
};

// The tasks: the three views of the statements (Table_Queue, Table_Completed, Table_Tasks).
struct TTaskFields
{
    explicit TTaskFields(const TMemTable &tasks);

    TField &Id;
    TField &ClientId;
    TField &UniqueId;
    TField &FileReceived;
    TField &FileConverted;
    TField &PartnerReceivedFile;
    TField &Transactions;
    TField &TransactionsTable;
    TField &DatedFrom;       // TRANSACTIONS_DATED_FROM
    TField &DatedTo;         // TRANSACTIONS_DATED_TO
    TField &Send2ServerId;
    TField &Credits;
    TField &Debits;
    TField &StartingBalance;
    TField &EndingBalance;
    TField &QbAccount;
    TField &AccountName;
    TField &DeleteRequest;
    TField &Workstation;
    TField &CreditCard;
    TField &ClientIdName;    // CLIENT_ID_NAME: the client's name as the task carries it
    TField &Version;
    TField &Bank;
    TField &AccountType;
    TField &StatementFrom;
    TField &StatementTo;
    TField &Validation;
    TField &FileName;        // FILENAME
    TField &PdfPages;
    TField &ProcessingTime;
    TField &ValidationSummary;
    TField *AccountsNote;    // Table_Completed only
};

// True when the task's statement came as a CSV file: its CSV flag is "1" and it was not read the
// newer way (VERSION below 2). A file sent with the advanced login carries CSV "1" whatever its
// kind, so an advanced PDF is told apart by its VERSION 2. False for no table, no current row or no
// CSV field.
bool TaskCameAsCsvFile(const TMemTable *task);

// The clients (Table_Quickbooks).
struct TClientFields
{
    explicit TClientFields(const TMemTable &clients);

    TField &Id;
    TField &ClientName;
    TField &QbFileName;
    TField &QbFilePath;
    TField &GeneralJournal;
    TField &DefaultDepositAccount;
    TField &UseDefaultDepositAccount;
    TField &UseQbo;
    TField &QboRealmId;
    TField &QboRefreshToken;
    TField &QboAccessToken;
    TField &QboTokenExpiresAt;
    TField &QboConnectedAt;
    TField &DkmClientId;
    TField &DkmClientName;
};
