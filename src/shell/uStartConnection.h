#pragma once

// The start-up's connection to the cloud service, as the data module makes it: find the data
// folder, read the bridge configuration there, keep the firm key in step with the older
// installation, and ping the service until it answers or the user gives up. The program start uses
// this as its data-module step until the data module with the firm's tables takes it over.
// Main thread.

#include <QString>

#include <functional>

// The data folder (with a trailing separator): the first non-blank line of path.txt beside the
// program; else the program's folder when it holds the older release's database (Tavrel.ABS);
// else "Tavrel/" in the roaming application-data folder.
QString FindStartDataFolder();

// True when the service answers /v1/ping with its "status" member; any error counts as not ready
// (and is logged without the firm key).
bool PingBridge();

// The cloud-unreachable card: shown with the context text, answers true for "Try again". Set by the
// card kit; unset, the start gives up after the first failed ping.
using TCloudDownCard = std::function<bool(const QString &context)>;
void SetCloudDownCard(TCloudDownCard card);

// Finds and prepares the data folder, loads the bridge configuration and pings; answers whether the
// connection is ready. activityLine receives the progress lines.
bool ConnectToCloudAtStart(const std::function<void(const QString &)> &activityLine);

// The data folder the last ConnectToCloudAtStart settled on.
QString StartDataFolder();
