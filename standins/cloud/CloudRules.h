#pragma once

// The routes of the rule and smart interface of the cloud stand-in (see CloudRuleBook.h,
// CloudRuleFeatures.h and CloudSmartJobs.h for what each answers). Every path needs the firm key,
// and a "partner" parameter must be the key's firm.

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

void installRuleRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

} // namespace cloud
