/*
 * Looks up a table's fields by name once and binds them to the members of small structs, so that
 * later reads need no lookup. A required field goes through NeedTableField, which raises an error
 * naming the table; a field that some tables lack is held as a pointer that may be null. The
 * members are bound in constructors, so a struct either comes into being complete or the exception
 * leaves the caller with none. One helper that is no constructor tells from a task's flags whether
 * its statement came as a CSV file.
 */
#include "uTableFields.h"

#include "platform/uMemTable.h"

// The table may be const while the field returned is writable, so a struct made from a const table
// can still change its current row. With the role "send queue" and the object name
// Table_Send2Server, the error reads: The send queue table (Table_Send2Server) has no field
// 'SENT'.
TField &NeedTableField(const TMemTable &table, const char *role, const char *name)
{
    if (TField *field = table.FindField(QString::fromLatin1(name)))
        return *field;
    const QString kind = QString::fromLatin1(role) + QStringLiteral(" table");
    const QString named = table.objectName().isEmpty() ? kind : QStringLiteral("%1 (%2)").arg(kind, table.objectName());
    throw EDatabaseError(QStringLiteral("The %1 has no field '%2'.").arg(named, QString::fromLatin1(name)));
}

namespace {

// These four fix the role, so every error from one struct names its table in the same words.
TField &LineField(const TMemTable &t, const char *name) { return NeedTableField(t, "statement lines", name); }
TField &QueueField(const TMemTable &t, const char *name) { return NeedTableField(t, "send queue", name); }
TField &TaskField(const TMemTable &t, const char *name) { return NeedTableField(t, "tasks", name); }
TField &ClientField(const TMemTable &t, const char *name) { return NeedTableField(t, "clients", name); }

} // namespace

// Takes the role as a parameter so that TLineFields can build this base under its own name; a
// missing Total is then reported for the statement lines and not for the work lines.
TWorkLineFields::TWorkLineFields(const TMemTable &table, const char *role)
    : Date(NeedTableField(table, role, "Date")),
      Description(NeedTableField(table, role, "Description")),
      Amount1(NeedTableField(table, role, "Amount1")),
      Amount2(NeedTableField(table, role, "Amount2")),
      Total(NeedTableField(table, role, "Total")),
      Order(NeedTableField(table, role, "Order"))
{
}

// AcctIx is looked up once, here. A struct made before the field was added keeps its null pointer,
// so it has to be made again afterwards.
TLineFields::TLineFields(const TMemTable &lines)
    : TWorkLineFields(lines, "statement lines"),
      Send(LineField(lines, "Send")),
      Account(LineField(lines, "Account")),
      CreditDebit(LineField(lines, "CreditDebit")),
      RuleId(LineField(lines, "Rule_ID")),
      AcctIx(lines.FindField(QStringLiteral("AcctIx")))
{
}

// ClientName may be null, so test it before use; the other members are references and need no
// test.
TSendQueueFields::TSendQueueFields(const TMemTable &queue)
    : Id(QueueField(queue, "ID")),
      RegistrationId(QueueField(queue, "REGISTRATION_ID")),
      DateTime(QueueField(queue, "DATE_TIME")),
      ClientId(QueueField(queue, "CLIENT_ID")),
      PdfFile(QueueField(queue, "PDF_FILE")),
      Sent(QueueField(queue, "SENT")),
      Received(QueueField(queue, "RECEIVED")),
      UniqueId(QueueField(queue, "UNIQUE_ID")),
      AccountName(QueueField(queue, "ACCOUNT_NAME")),
      Workstation(QueueField(queue, "WORKSTATION")),
      CreditCard(QueueField(queue, "CREDITCARD")),
      ClientName(queue.FindField(QStringLiteral("CLIENT_NAME")))
{
}

// A reference cannot be left unbound, so a tasks table that lacks any required field gives no
// struct at all. AccountsNote alone may be missing.
TTaskFields::TTaskFields(const TMemTable &tasks)
    : Id(TaskField(tasks, "ID")),
      ClientId(TaskField(tasks, "CLIENT_ID")),
      UniqueId(TaskField(tasks, "UNIQUE_ID")),
      FileReceived(TaskField(tasks, "FILE_RECEIVED")),
      FileConverted(TaskField(tasks, "FILE_CONVERTED")),
      PartnerReceivedFile(TaskField(tasks, "PARTNER_RECEIVED_FILE")),
      Transactions(TaskField(tasks, "TRANSACTIONS")),
      TransactionsTable(TaskField(tasks, "TRANSACTIONS_TABLE")),
      DatedFrom(TaskField(tasks, "TRANSACTIONS_DATED_FROM")),
      DatedTo(TaskField(tasks, "TRANSACTIONS_DATED_TO")),
      Send2ServerId(TaskField(tasks, "SEND2SERVER_ID")),
      Credits(TaskField(tasks, "CREDITS")),
      Debits(TaskField(tasks, "DEBITS")),
      StartingBalance(TaskField(tasks, "STARTING_BALANCE")),
      EndingBalance(TaskField(tasks, "ENDING_BALANCE")),
      QbAccount(TaskField(tasks, "QB_ACCOUNT")),
      AccountName(TaskField(tasks, "ACCOUNT_NAME")),
      DeleteRequest(TaskField(tasks, "DELETE_REQUEST")),
      Workstation(TaskField(tasks, "WORKSTATION")),
      CreditCard(TaskField(tasks, "CREDITCARD")),
      ClientIdName(TaskField(tasks, "CLIENT_ID_NAME")),
      Version(TaskField(tasks, "VERSION")),
      Bank(TaskField(tasks, "BANK")),
      AccountType(TaskField(tasks, "ACCOUNT_TYPE")),
      StatementFrom(TaskField(tasks, "STATEMENT_FROM")),
      StatementTo(TaskField(tasks, "STATEMENT_TO")),
      Validation(TaskField(tasks, "VALIDATION")),
      FileName(TaskField(tasks, "FILENAME")),
      PdfPages(TaskField(tasks, "PDF_PAGES")),
      ProcessingTime(TaskField(tasks, "PROCESSING_TIME")),
      ValidationSummary(TaskField(tasks, "VALIDATION_SUMMARY")),
      AccountsNote(tasks.FindField(QStringLiteral("ACCOUNTS_NOTE")))
{
}

// Reads the current row, so the caller must have the cursor on the task it means. CSV "1" with no
// VERSION gives true, CSV "1" with VERSION "2" gives false, and an empty CSV gives false whatever
// the version.
bool TaskCameAsCsvFile(const TMemTable *task)
{
    if (!task || !task->Active() || task->IsEmpty())
        return false;
    const TField *csv = task->FindField(QStringLiteral("CSV"));
    if (!csv || csv->AsString().trimmed() != QLatin1String("1"))
        return false;
    const TField *version = task->FindField(QStringLiteral("VERSION"));
    return !version || version->IsNull() || version->AsString().trimmed().toDouble() < 2;
}

// All of these fields are required, the QuickBooks Online ones too, even for a client that works
// with a company file.
TClientFields::TClientFields(const TMemTable &clients)
    : Id(ClientField(clients, "ID")),
      ClientName(ClientField(clients, "CLIENT_NAME")),
      QbFileName(ClientField(clients, "QB_FILE_NAME")),
      QbFilePath(ClientField(clients, "QB_FILE_PATH")),
      GeneralJournal(ClientField(clients, "GENERAL_JOURNAL")),
      DefaultDepositAccount(ClientField(clients, "DEFAULT_DEPOSIT_ACCOUNT")),
      UseDefaultDepositAccount(ClientField(clients, "USE_DEFAULT_DEPOSIT_ACCOUNT")),
      UseQbo(ClientField(clients, "USE_QBO")),
      QboRealmId(ClientField(clients, "QBO_REALMID")),
      QboRefreshToken(ClientField(clients, "QBO_REFRESHTOKEN")),
      QboAccessToken(ClientField(clients, "QBO_ACCESSTOKEN")),
      QboTokenExpiresAt(ClientField(clients, "QBO_TOKENEXPIRESAT")),
      QboConnectedAt(ClientField(clients, "QBO_CONNECTEDAT")),
      DkmClientId(ClientField(clients, "DKM_CLIENT_ID")),
      DkmClientName(ClientField(clients, "DKM_CLIENT_NAME"))
{
}
