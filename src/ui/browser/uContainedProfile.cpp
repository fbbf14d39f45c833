/*
 * Builds a browser profile from a spec: storage goes under the local application data folder, the
 * optional interceptor and scheme handler are attached, and page abilities are set, some fixed and
 * some taken from the spec.
 */
#include "uContainedProfile.h"

#include "platform/uFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

QWebEngineProfile *MakeContainedProfile(const TContainedProfileSpec &spec)
{
    // The application object is the parent, so the profile lasts until that ends unless a caller
    // deletes it sooner. A named profile keeps data on disk by default, hence the explicit cache
    // and cookie settings below.
    auto *profile = new QWebEngineProfile(spec.Name, QCoreApplication::instance());
    profile->setPersistentStoragePath(QDir(LocalAppDataDir()).filePath(spec.Folder));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    if (spec.Interceptor) {
        // Installing does not transfer ownership, so the profile is made the parent and deletes
        // the object with itself; a spec's interceptor or handler therefore belongs to one profile
        // only.
        spec.Interceptor->setParent(profile);
        profile->setUrlRequestInterceptor(spec.Interceptor);
    }
    if (spec.Handler) {
        spec.Handler->setParent(profile);
        profile->installUrlSchemeHandler(spec.Scheme, spec.Handler);
    }
    QWebEngineSettings *s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, spec.FileUrls);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, spec.LocalStorage);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, spec.PrintBackgrounds);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, spec.FocusOnNavigation);
    return profile;
}
