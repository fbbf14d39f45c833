#pragma once

// The browser profile of a contained page: one of our own pages shown in the embedded browser
// (the statement page, the web dashboard, the file preview) that loads only its own files. The
// profile keeps its storage under the local data folder, caches in memory, keeps no cookies, and
// lets the page open no window, reach no remote address, run no plug-in, show no built-in PDF
// viewer or error page, touch no clipboard and use no WebGL. What a page needs beyond that it asks
// for in the settings.
//
// A library of its own (tavrel_browser) beside the card kit, so that only the libraries with a
// browser link the browser engine. Main thread, with the application object in place; the profile
// belongs to the application and lives until it ends.

#include <QByteArray>
#include <QString>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWebEngineUrlSchemeHandler;

struct TContainedProfileSettings
{
    QString Name;         // the profile's storage name
    QString Folder;       // its persistent storage, relative to the local data folder
    // Each optional; the profile takes ownership.
    QWebEngineUrlRequestInterceptor *Interceptor = nullptr;
    QByteArray Scheme;    // our own scheme, answered by Handler
    QWebEngineUrlSchemeHandler *Handler = nullptr;
    bool FileUrls = false;           // the page's own scripts load from file: addresses
    bool LocalStorage = false;       // the page keeps what it stores (its theme) between runs
    bool PrintBackgrounds = false;   // printing keeps the page's colours
    bool FocusOnNavigation = true;   // false: a page beside another window never takes the focus
};

QWebEngineProfile *MakeContainedProfile(const TContainedProfileSettings &settings);
