#pragma once

// Trying a firm key before it is stored: one request made with that key alone, while the current
// key stays as it is for every other call (background calls never run with a key the service
// refused). Implemented in uBridgeClient.cpp beside the other exchanges.

#include <QString>

// GET of path with apiKey on this request alone. Raises EBridgeHTTP or EBridgeTransport as BridgeGet.
QString BridgeGetWithKey(const QString &path, const QString &apiKey);
