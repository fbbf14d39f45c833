#pragma once

// Keeping secrets out of what the program writes down: the server log, the activity log and the
// change tracking all mask with these.

#include <QString>

// True for field names whose values are shown as "***": the name contains PASS, PWD, TOKEN, SECRET,
// CARD, CVV or SSN, or KEY not followed by a letter (API_KEY, APIKEY, KEY2; not KEYWORD, MONKEYS).
bool IsSensitiveFieldName(const QString &name);

// Takes secrets out of free text before it is kept anywhere: a Bearer or Basic credential, the value
// after a secret-looking name ("access_token=", "X-Api-Key: ", "\"client_secret\":\"...\"",
// "password=") and the current firm key itself become "***".
QString ScrubSecrets(const QString &text);

// Another secret to mask wherever it appears in free text, as the firm key is (the statement
// portal's key). Kept until the program ends; short values (under the firm key's minimum) are not
// taken. Any thread.
void AddSecretToScrub(const QString &secret);
