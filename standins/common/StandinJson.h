#pragma once

// JSON and request helpers shared by the stand-ins' handlers.
//
// Answers: sendJson writes a document with status and "application/json; charset=utf-8";
// sendError writes {"error": text}, the error form the program reads from every service.
// Requests: param/header return the named value as QString (empty when absent); parseObject
// reads a body that must be one JSON object. jsonQuote escapes a text for hand-written JSON
// (used where rows are streamed without building a document).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

inline constexpr const char *kJsonType = "application/json; charset=utf-8";

void sendJson(httplib::Response &res, int status, const QJsonObject &body);
void sendJson(httplib::Response &res, int status, const QJsonArray &body);
void sendJsonText(httplib::Response &res, int status, const QByteArray &json);
void sendError(httplib::Response &res, int status, const QString &text);

QString param(const httplib::Request &req, const char *name);
bool hasParam(const httplib::Request &req, const char *name);
QString header(const httplib::Request &req, const char *name);

// The body as a JSON object; nullopt (with a reason in *error) when it is not one.
std::optional<QJsonObject> parseObject(const std::string &body, QString *error = nullptr);

// The object as compact JSON text (no spaces, no line breaks).
QByteArray compactJson(const QJsonObject &object);

// A JSON string literal (with its quotes) for text.
QByteArray jsonQuote(const QString &text);

// The current time as ISO 8601 UTC with milliseconds ("2024-05-01T14:00:00.000Z").
QString utcNowText();

// gzip-compresses bytes (a complete gzip member); used for scripted compressed answers.
QByteArray gzipCompress(const QByteArray &data);

} // namespace standin
