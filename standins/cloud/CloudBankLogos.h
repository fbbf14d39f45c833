#pragma once

// Bank logos by name:
//   GET /v1/bank-logo?name=N   the PNG kept for that bank (image/png); 404 when there is none
// The logos are files DATA/bank-logos/<NAME>.png, NAME being the name in upper case with every
// character other than A-Z and 0-9 made "_". Demo logos (our own simple drawings) are written there
// at start for the demo banks.
// Test controls: POST /__test/bank-logo {"partner", "name", "body_base64"} keeps those bytes as the
// bank's logo, whatever they are (a test can plant an answer that is no PNG); an empty body removes it.

#include <QString>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installBankLogoRoutes(standin::Server &server, std::shared_ptr<CloudStore> store, const QString &dataDir);

// The demo logos (Harbor Savings, Summit Credit Union, Northwind Bank, Cedar Card Services).
void writeDemoBankLogos(const QString &dataDir);

} // namespace cloud
