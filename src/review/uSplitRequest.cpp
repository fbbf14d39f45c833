/*
 * Posts a finished split body to the service and turns the result into one answer holding a
 * status, a success flag and a text. Missing settings and a failed worker end early with a text of
 * their own and leave Status unset by this code.
 */
#include "uSplitRequest.h"

#include "bridge/uBridgeClient.h"
#include "bridge/uMainThreadWait.h"
#include "platform/uAppVersion.h"
#include "platform/uHttpClient.h"

namespace {

constexpr int kSplitConnectTimeoutMs = 8000;
constexpr int kSplitResponseTimeoutMs = 30000;

// Variables, so that tests can shorten the waits.
int gConnectTimeoutMs = kSplitConnectTimeoutMs;
int gResponseTimeoutMs = kSplitResponseTimeoutMs;

} // namespace

TSplitAnswer PostSplitRequest(const QByteArray &body)
{
    TSplitAnswer answer;
    const TBridgeClientConfig config = BridgeConfig();
    if (config.BaseURL.trimmed().isEmpty() || config.ApiKey.trimmed().isEmpty()) {
        answer.Text = QStringLiteral("the service's address or the firm key is not set");
        return answer;
    }
    THttpRequest request;
    request.Verb = "POST";
    request.Url = config.BaseURL + QStringLiteral("/v1/tasks/split");
    request.Headers = {{"Content-Type", "application/json"},
                       {"X-Api-Key", config.ApiKey.toUtf8()},
                       {"X-Workstation", BridgeWorkstation().toUtf8()},
                       {"X-User", BridgeUser().toUtf8()},
                       {"X-App-Version", AppFileVersion().toUtf8()}};
    request.Body = body;
    request.ConnectTimeoutMs = gConnectTimeoutMs;
    request.TimeoutMs = gResponseTimeoutMs;
    THttpResponse response;
    // The worker uses request and response from this frame by reference, so the wait must not
    // return before the worker has finished.
    const TWorkerWaitResult waited = WaitForWorker([&] {
        THttpClient client;
        response = client.Send(request);
    });
    if (waited.Error) {
        answer.Text = QStringLiteral("the request could not be made");
        return answer;
    }
    answer.Status = response.Status;
    answer.Ok = response.Status == 200;
    // Status 0 means no HTTP reply arrived, so the transport's text is used. Any other status
    // passes the body on, also when Ok is false.
    answer.Text = response.Status == 0 ? response.TransportErrorText : QString::fromUtf8(response.Body);
    return answer;
}

void SetSplitTimeoutsForTests(int connectMs, int responseMs)
{
    // Zero or a negative value restores the default, so passing 0 for both resets the pair.
    gConnectTimeoutMs = connectMs > 0 ? connectMs : kSplitConnectTimeoutMs;
    gResponseTimeoutMs = responseMs > 0 ? responseMs : kSplitResponseTimeoutMs;
}
