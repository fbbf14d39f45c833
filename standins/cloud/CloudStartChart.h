#pragma once

// The proposals of Ridir Idezi (START jobs): a starter list of accounts for the demo firm's
// industries, and for any other industry a list "written" from its name, both fixed so that the
// same job always gives the same items. Each list holds accounts the demo charts already have
// (under another parent or spelling), one of low confidence ("L"), one without a type and one typed
// "other-expense", so the program's reading of the proposal is exercised whatever the industry.

#include <QJsonArray>
#include <QJsonObject>

namespace cloud {

// The items of a START job: {"SEQ", "GROUP_KEY", "LABEL", "NEW_NAME", "NEW_PARENT", "NEW_TYPE",
// "REASON", "CONFIDENCE"} ("NEW_TYPE" and "CONFIDENCE" left out where the list says so).
QJsonArray startChartItems(const QJsonObject &job);

} // namespace cloud
