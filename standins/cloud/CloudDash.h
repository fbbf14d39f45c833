#pragma once

// The cloud service's dashboard side, as the Year view and the web dashboard read it:
//   GET  /v1/dash/rows?partner=P[&dates=1]        one row per statement task that was posted to
//                                                 QuickBooks (PARTNER_RECEIVED_FILE set), kept after
//                                                 the task is deleted; "dates=1" adds the statement
//                                                 and file dates
//   GET  /v1/dash/legacy?partner=P[&dates=1][&client=N]   the older release's posted statements
//   GET  /v1/data/TV_MONTH_STATUS?partner=P       the month statuses, oldest first
//   POST /v1/data/TV_MONTH_STATUS?partner=P       appends one (ID and SET_AT given here) → the row
//   PUT/DELETE on TV_MONTH_STATUS                 405: the table is append-only
// Date-times are the clock the workstation wrote, with a trailing "Z" (no zone is converted).
// Answers are gzip-compressed when the caller accepts it.
//
// Test controls: POST /__test/month-status {"partner","offered":false} makes the month-status
// table answer 404 (true offers it again); POST /__test/withdrawn {"partner","rows":[...]} stores
// withdrawn statements (REPLACED_BY_UID included); POST /__test/legacy {"partner","rows":[...]}
// stores the older release's rows; POST /__test/posted-year {"partner","clients":N,"year":Y,
// "first_client":C} adds N clients × 12 months of posted statement tasks (a bank and a card each);
// POST /__test/dash-rows {"partner","rows":N,"legacy":M,"clients":C} adds N dashboard rows over the
// last year and M rows of the older release before them, for C clients (40 unless given).

#include <QString>

#include <memory>

namespace standin {
class Server;
}

namespace cloud {

class CloudStore;

struct Firm;

void installDashRoutes(standin::Server &server, std::shared_ptr<CloudStore> store);

// The demo firm's Year view: last year and this year up to last month for two clients (a bank
// account and a card each, the first client's statement names linked), a statement withdrawn and
// sent again twice (a chain of replacements), a month status of each kind (one cleared later) and
// the older release's figures of an earlier year.
void seedDashDemo(CloudStore &store, const Firm &firm, qint64 firstClient, qint64 secondClient);

// A client of the demo firm whose Year view of last year shows every kind of month the service can
// tell: sent (two and ten in a month), missing (one taken out of the queue twice), the four month
// statuses with the months a closed card covers, an account with only the older release's
// statements and a statement sent without dates.
void seedYearKindsDemo(CloudStore &store, const Firm &firm, qint64 client);

// The clock part of an ISO 8601 text with "Z" appended: "2025-03-05T10:00:00.000-05:00" gives
// "2025-03-05T10:00:00.000Z"; an empty text stays empty.
QString clockZ(const QString &iso);

} // namespace cloud
