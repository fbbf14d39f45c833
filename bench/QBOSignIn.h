#pragma once

// The sign-in to the QuickBooks Online stand-in as a user makes it, for the benchmarks that post to
// it or read its lists: the browser's authorize answer is followed to the program's listener and the
// code exchanged for tokens. The stand-in's endpoints must be set (SetQBOEndpoints) before.
#include "platform/uHttpClient.h"
#include "quickbooks/uQBO.h"
#include "quickbooks/uQBOHooks.h"

#include <memory>

struct TBenchSignIn
{
    std::unique_ptr<TQBOClient> Client;
    TQBOAuthResult Tokens;
};

inline TBenchSignIn SignInAsAUser()
{
    TBenchSignIn s;
    s.Client = std::make_unique<TQBOClient>(QStringLiteral("tavrel-local-app"), QStringLiteral("tavrel-local-secret"), false);
    s.Client->StartListener();
    QString opened;
    SetQBOBrowserHook([&opened](const QString &url) {
        opened = url;
        return true;
    });
    s.Client->OpenInBrowser(s.Client->BuildAuthUrl());
    SetQBOBrowserHook(nullptr);
    THttpClient http;
    THttpRequest r;
    r.Url = opened;
    const THttpResponse authorize = http.Send(r);
    {
        // The browser's connection closes before the listener stops: a kept one holds the
        // listener's stop for its whole keep-alive time (5 s).
        THttpClient browser;
        r.Url = QString::fromUtf8(authorize.Header("Location"));
        browser.Send(r);
    }
    s.Client->WaitForCallback(10);
    s.Client->StopListener();
    s.Tokens = s.Client->ExchangeCodeForTokens();
    return s;
}
