/*
 * Turns errors into text for the log, mostly by rethrowing the exception in flight and catching it
 * again by type. The form taking an exception_ptr rethrows the kept error so that
 * CurrentErrorMessage can read it, and that one reads a std::exception through the plain form.
 * Type names go through typeid and the demangler instead.
 */
#include "uErrors.h"

#include <QtDebug>

#include <exception>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

void LogSwallowed(const char *where) noexcept
{
    // Called where no error is being handled, a rethrow would end the program: the line alone.
    TAVREL_CHECK(std::current_exception(), qWarning("%s: nothing was caught (ignored)", where); return);
    try {
        throw;
    } catch (const std::exception &e) {
        qWarning("%s: %s (ignored)", where, e.what());
    } catch (...) {
        qWarning("%s: an error of an unknown kind (ignored)", where);
    }
}

QString ErrorMessage(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString CurrentErrorMessage() noexcept
{
    TAVREL_CHECK(std::current_exception(), return QStringLiteral("no error"));
    try {
        throw;
    } catch (const std::exception &e) {
        // Building the QString may itself throw, and an exception leaving a noexcept function ends
        // the program, so the text is then empty.
        try {
            return ErrorMessage(e);
        } catch (...) {
            return {};
        }
    } catch (...) {
        return QStringLiteral("an error of an unknown kind");
    }
}

QString ErrorMessage(const std::exception_ptr &error) noexcept
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return CurrentErrorMessage();
    }
}

void CheckFailed(const char *condition, const char *file, int line) noexcept
{
    qCritical("%s:%d: the check \"%s\" failed", file, line, condition);
}

namespace {

QString DemangledName(const char *raw)
{
#if defined(__GNUG__)
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free, not
    // delete.
    const std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && name)
        return QString::fromLatin1(name.get());
#endif
    return QString::fromLatin1(raw);
}

} // namespace

QString ErrorTypeName(const std::exception &error)
{
    // typeid on a polymorphic reference names the object's real class, not std::exception.
    return DemangledName(typeid(error).name());
}

QString CurrentErrorTypeName()
{
#if defined(__GNUG__)
    if (const std::type_info *type = abi::__cxa_current_exception_type())
        return DemangledName(type->name());
#endif
    return {};
}
