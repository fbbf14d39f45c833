#pragma once

// The list of financial institutions the service reads statements of:
//   GET /v1/banks/supported.pdf   a small PDF (text pages written here, no PDF library needed)
// Test controls: POST /__test/banks {"status": 500} makes the route fail with that status until
// {"status": 0} is posted.

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

// A PDF of the lines, 40 lines a page, in Helvetica; the title on the first page.
QByteArray textPdf(const QString &title, const QStringList &lines);
// The banks the stand-in lists.
QStringList supportedBankNames();
void installBankRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
