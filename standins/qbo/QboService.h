#pragma once

// tavrel-qbo stands in for QuickBooks Online: the OAuth 2.0 sign-in (authorize, token, revoke) and
// the version 3 accounting paths the program calls, with QuickBooks Online's member names and its
// compact fault answers. State (apps, companies, codes, tokens, entities, request ids) lives in
// DATA/qbo.sqlite and survives a restart.
//
// Paths:
//   GET  /connect/oauth2?client_id&response_type=code&scope&redirect_uri&state
//        302 to redirect_uri with code, state and realmId (or error=access_denied and state).
//   POST /oauth2/v1/tokens/bearer   Basic client id:secret; grant_type=authorization_code
//        (code, redirect_uri) or refresh_token (refresh_token). 400 {"error":"invalid_grant"}.
//   POST /v2/oauth2/tokens/revoke   Basic; {"token": refresh or access token}.
//   POST /v3/company/<realm>/<entity>?minorversion&requestid   account, vendor, customer, deposit,
//        purchase, journalentry. A repeated requestid gets the first answer and creates nothing.
//   GET  /v3/company/<realm>/query?query=SELECT ... FROM <Entity> [WHERE a = v AND ...]
//        [STARTPOSITION n] [MAXRESULTS m]
//
// Own flags: --client-id ID --client-secret SECRET (the app registered at first start; defaults
// "tavrel-local-app" / "tavrel-local-secret"), --app-file FILE (the same from a JSON file's
// "client_id" and "client_secret", so the secret is not on the command line), --realm ID (the first company, default
// "9130350000000001"), --seed-demo (a first company without accounts gets the demo chart: two bank
// accounts, a credit-card account with a card account under it, expense and income accounts, and the
// accounts, vendors and customers the cloud stand-in's demo studio posts to).
//
// Test controls (with --test-controls), JSON bodies:
//   POST /__test/qbo/app             {"client_id","client_secret"}      registers an app
//   POST /__test/qbo/company         {"realmId","name"}                 adds a company
//   POST /__test/qbo/authorize-next  {"error":"access_denied"} or {"realmId":"..."}: the next
//                                    authorize answers so (once)
//   POST /__test/qbo/seed            {"realmId","entity":"Account","count":N,"prefix":"Seed",
//                                    "AccountType":"Expense","Active":true}  adds N rows at once
//   POST /__test/qbo/entity          {"realmId","entity":"Vendor","object":{...}} adds one row as given
//   POST /__test/qbo/preferences     {"warnDuplicateCheckNumber":true,"warnDuplicateJournalNumber":false}
//                                    (the defaults): a repeated DocNumber of a purchase or a journal
//                                    entry is refused (6140) only while its switch is on
//   POST /__test/qbo/post-fault      {"entity":"purchase","status":503,"drop":false,"hold":false,
//                                    "carryOut":false,"count":1}: the next `count` posts of that path
//                                    answer `status`, lose their connection (drop) or keep their answer
//                                    back (hold) until the client closes the connection; with carryOut
//                                    the first of them is carried out and stored under its request id
//                                    first, so a retry after the fault meets the stored answer.
//                                    With "body" (a text, an object or an array; "status" then
//                                    defaults to 200, "content_type" and "headers" as in
//                                    /__test/script) the posts answer that instead of a fault: a 200
//                                    without the entity, with another one, or held back, for example.
//                                    With "query":true the next `count` queries of that entity answer
//                                    `status` (or the "body" given) instead
//   POST /__test/qbo/clear-faults    the faults not yet taken are dropped
//   POST /__test/qbo/release-holds   held answers go out
//   GET  /__test/qbo/posts           every post as it arrived: [{"entity","requestid","body"}]
//   GET  /__test/qbo/entities?entity=Purchase[&realmId]  the stored rows of an entity, by id
//                                    (e.g. "Active":false)
//   POST /__test/qbo/expire-access   {"realmId"}: every access token of the company expires
//   POST /__test/qbo/revoke-all      {"realmId"}: every token of the company is revoked
//   GET  /__test/qbo/count?realmId=&entity=Vendor  {"count":n} (inactive rows included)
//   POST /__test/qbo/refuse-subtype-next  {}: the next account create that carries an
//                                    AccountSubType is refused (400 "Invalid Enumeration", once)
// Statuses such as 401, 429 and 5xx are scripted with the common /__test/script control.

namespace standin {
class Server;
}
class QString;

namespace qbo {

bool setupQbo(standin::Server &server, QString *error);

} // namespace qbo
