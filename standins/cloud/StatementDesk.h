#pragma once

// The cloud stand-in's statement desk: the FTP endpoint the program uploads statement files to, and
// the reader that turns a landed file into a read task.
//
// FTP: a pyftpdlib server (statement_ftp.py beside the program, run with /usr/bin/python3) on the
// stand-in's loopback host, started before the ready line, which is preceded by "ftp ftp://HOST:PORT".
// Its two logins ("Bank-Processor-V1" standard, "Bank-Processor-V2" advanced) live in
// DIR/ftp-logins.json (made at first start with random passwords, owner-only); uploads land in
// DIR/uploads. With --ftp-tls CERT KEY the endpoint requires explicit TLS.
//
// Reader: a task row inserted by the program (STARTED "0", COMPLETED "0", no FILE_CONVERTED) is
// taken up once its file has landed (STARTED "1"; a closer look adds SUBCATEGORY "DEEP_READ"),
// and after --read-delay-ms (default 300) it is read: FILE_CONVERTED, COMPLETED "1", SUBCATEGORY
// cleared, the fields of the statement and TRANSACTIONS_TABLE (none for a file without statement
// text, whose SUMMARY says why). A task still being read whose DELETE_REQUEST is 1 is withdrawn
// (reason "delete-requested") on the reader's next pass, and so is one whose removal was asked
// before it was taken up. Every step is a TASKS write, so it bumps the task watch.
//
// A file stored again under the same name replaces the first (a program that ended in the middle of
// a store sends the file again). The landed files not read yet are noted under DIR/landed, so a
// restart of the stand-in takes them up again; a folder without notes counts each file whose task is
// written and not read as landed.
//
// Test controls:
//   POST /__test/ftp        {"refuse_login":true} | {"fail_store":true} | {"cut_after":N}
//   POST /__test/reader     {"hold":true|false}
//                           {"uid":U | "account":A, "outcomes":["read","no-lines","unreadable",
//                            "empty","closer:MS","stall"]}: one outcome per read, in order
//   GET  /__test/uploads    [{"name","user","size"}] in landing order

#include <QString>

#include <memory>

namespace standin {
class Server;
} // namespace standin

namespace cloud {

class CloudStore;

struct StatementDeskOptions
{
    int ftpPort = -1;   // -1: no FTP endpoint; 0: any free port
    QString tlsCert, tlsKey;
    int readDelayMs = 300;
};

// Starts the FTP child and the reader, and registers the test controls. False with *error when the
// child does not come up.
bool startStatementDesk(standin::Server &server, std::shared_ptr<CloudStore> store,
                        const StatementDeskOptions &options, QString *error);

} // namespace cloud
