/*
 * Builds a browser profile that starts from tight limits and loosens just what the settings ask
 * for. Storage and request handling are set up first, then the attributes that pages of this
 * profile take as their defaults.
 */
#include "uContainedProfile.h"

#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

QWebEngineProfile *MakeContainedProfile(const TContainedProfileSettings &settings)
{
    // The application object is the parent, so it must exist by now; it deletes the profile when
    // it goes.
    auto *profile = new QWebEngineProfile(settings.Name, QCoreApplication::instance());
    profile->setPersistentStoragePath(QDir(LocalAppDataDir()).filePath(settings.Folder));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    if (settings.Interceptor) {
        // Setting the interceptor or handler on a profile does not hand over ownership in Qt.
        // Making the profile the parent keeps each alive as long as requests can reach it.
        settings.Interceptor->setParent(profile);
        profile->setUrlRequestInterceptor(settings.Interceptor);
    }
    // Scheme is used together with a handler; without one it has no effect.
    if (settings.Handler) {
        settings.Handler->setParent(profile);
        profile->installUrlSchemeHandler(settings.Scheme, settings.Handler);
    }
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, settings.FileUrls);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    // What a page stores here lands under the persistent path set above, which is how it outlasts
    // a run.
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, settings.LocalStorage);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, settings.PrintBackgrounds);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, settings.FocusOnNavigation);
    return profile;
}
