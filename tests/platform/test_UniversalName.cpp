// Universal names of paths on network mounts.
#include "platform/uUniversalName.h"

#include <gtest/gtest.h>

// The mount point is replaced by server and share and the slashes are turned: /srv/qb/Acme.QBW on
// nas:/export/qb gives \\nas\export\qb\Acme.QBW. A path on no network mount gives an empty text.
TEST(UniversalName, NetworkMountsReadAsServerAndShare)
{
    const QList<TMountEntry> mounts = ParseMountTable(QStringLiteral(
        "/dev/sda1 / ext4 rw 0 0\n"
        "//files/office /mnt/office cifs rw 0 0\n"
        "//files/office\\040data /mnt/my\\040data smb3 rw 0 0\n"
        "nas:/export/qb /srv/qb nfs4 rw 0 0\n"
        "tmpfs /mnt/office/tmp tmpfs rw 0 0\n"));
    ASSERT_EQ(mounts.size(), 5);
    // A mount table writes a blank as the octal escape \040, as fields are parted by blanks; the
    // parser must decode it, or paths with blanks would never match.
    EXPECT_EQ(mounts[2].MountPoint, QStringLiteral("/mnt/my data"));

    struct TCase
    {
        const char *Path;
        const char *Expected;
    };
    const TCase cases[] = {
        {"/mnt/office/Data/Acme.qbw", "\\\\files\\office\\Data\\Acme.qbw"},
        {"/mnt/my data/Acme.qbw", "\\\\files\\office data\\Acme.qbw"},
        {"/srv/qb/Acme.QBW", "\\\\nas\\export\\qb\\Acme.QBW"},
        {"/mnt/office/tmp/Acme.qbw", ""},    // the longest mount point wins: a local one
        {"/mnt/officer/Acme.qbw", ""},       // a mount point is a whole folder name
        {"/home/amy/Acme.qbw", ""},
        {"C:\\Data\\Acme.qbw", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(UniversalNameFrom(QString::fromUtf8(c.Path), mounts), QString::fromUtf8(c.Expected)) << c.Path;
}
