#include "platform/uAppVersion.h"

#include <gtest/gtest.h>

TEST(AppVersion, TextsFollowTheCompiledVersion)
{
    const TAppVersion v = AppVersion();
    EXPECT_EQ(AppFileVersion(),
              QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build));
    // The release is padded to two digits in the text users see, never in the file version.
    const QStringList parts = AppVersionText().split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_GE(parts[2].size(), 2);
    EXPECT_EQ(parts[2].toInt(), v.Release);
}
