/*
 * Finds out why a serial device may be closed to this user and which process holds its lock file.
 * permission() reads the node's owner, group and mode, collects the user's groups and passes them
 * to refusal(), which decides from these numbers alone. lock() gets the path from lockPath() and
 * reads the holder from that file. Outside Unix, permission() fills in only the device name and
 * lock() returns nothing.
 */
#include "DeviceAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace {
// Qt's serial port opens for reading and writing: each class of the mode needs both.
constexpr unsigned OwnerReadWrite = 0600;
constexpr unsigned GroupReadWrite = 0060;
constexpr unsigned OthersReadWrite = 0006;
// The group Debian gives serial lines to.
const char *const SerialGroup = "dialout";

#ifdef Q_OS_UNIX
QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    // An id without an entry in the user database is shown as its number.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// "0600 (crw-------)", as ls -l and stat show a mode.
QString modeText(mode_t mode)
{
    QString letters = S_ISCHR(mode) ? QStringLiteral("c") : S_ISDIR(mode) ? QStringLiteral("d") : QStringLiteral("-");
    const char *const rwx = "rwx";
    // Bit 8 is the owner's read bit, and (8 - bit) % 3 steps through r, w and x, so 0660 gives
    // "rw-rw----".
    for (int bit = 8; bit >= 0; --bit)
        letters += (mode & (1U << bit)) ? QLatin1Char(rwx[(8 - bit) % 3]) : QLatin1Char('-');
    return QStringLiteral("%1 (%2)").arg(mode & 07777, 4, 8, QLatin1Char('0')).arg(letters);
}

// The groups this process has: those the login began with.
QList<unsigned> loginGroups()
{
    // getgroups() may leave out the effective group, so it goes in first; a duplicate does no harm
    // to a membership test.
    QList<unsigned> groups{unsigned(::getegid())};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> listed(static_cast<size_t>(count));
        // On failure got is -1, the loop does not run and the effective group alone remains.
        const int got = ::getgroups(count, listed.data());
        for (int index = 0; index < got; ++index)
            groups << unsigned(listed[size_t(index)]);
    }
    return groups;
}

// The groups the user database gives the user now, which a login started before a
// usermod -aG does not have.
QList<unsigned> configuredGroups(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    if (!entry)
        return {};
    // The name is copied because a later user lookup may overwrite the entry.
    const QByteArray name(entry->pw_name);
    const gid_t primary = entry->pw_gid;
    int count = 32;
    std::vector<gid_t> listed(static_cast<size_t>(count));
    // With more than 32 groups the call fails and puts the number needed in count, so the second
    // try has room. If that fails too, the primary group is returned alone.
    if (::getgrouplist(name.constData(), primary, listed.data(), &count) < 0) {
        listed.resize(size_t(count));
        if (::getgrouplist(name.constData(), primary, listed.data(), &count) < 0)
            return {unsigned(primary)};
    }
    QList<unsigned> groups;
    for (int index = 0; index < count; ++index)
        groups << unsigned(listed[size_t(index)]);
    return groups;
}
#endif
}

// As the kernel checks a mode: the owner's bits for the owner, the group's for its
// members, the others' for everyone else; root passes.
DeviceAccess::Refusal DeviceAccess::refusal(const Node &node, const User &user)
{
    if (user.uid == 0)
        return Refusal::RefusedAnyway;
    // The owner's bits decide alone: an owner without them is refused even where the group's bits
    // would let him in.
    if (user.uid == node.uid)
        return (node.mode & OwnerReadWrite) == OwnerReadWrite ? Refusal::RefusedAnyway : Refusal::NotOpenToTheUser;
    const bool groupMay = (node.mode & GroupReadWrite) == GroupReadWrite;
    // Likewise for a member: with mode 0606 the others' bits do not help him.
    if (user.loginGroups.contains(node.gid))
        return groupMay ? Refusal::RefusedAnyway : Refusal::NotOpenToTheUser;
    if ((node.mode & OthersReadWrite) == OthersReadWrite)
        return Refusal::RefusedAnyway;
    // Nobody is told to join root's group.
    if (!groupMay || node.gid == 0)
        return Refusal::NotOpenToTheUser;
    // Here the group has access but this process is not in it. If the database already lists the
    // user as a member, a new login is enough.
    return user.configuredGroups.contains(node.gid) ? Refusal::LogInAgain : Refusal::JoinGroup;
}

DeviceAccess::Permission DeviceAccess::permission(const QString &device)
{
    Permission permission;
    permission.node = device;
#ifdef Q_OS_UNIX
    struct stat node = {};
    // stat() follows symbolic links, so a link's target is judged. If it fails, only the node's
    // name is filled in.
    if (::stat(QFile::encodeName(device).constData(), &node) != 0)
        return permission;
    // The effective ids are used, as the kernel checks an open against them.
    const uid_t uid = ::geteuid();
    permission.refusal = refusal({unsigned(node.st_uid), unsigned(node.st_gid), unsigned(node.st_mode)},
        {unsigned(uid), loginGroups(), configuredGroups(uid)});
    permission.owner = userName(node.st_uid);
    permission.group = groupName(node.st_gid);
    permission.mode = modeText(node.st_mode);
    // The group is named only where the system has it.
    if (::getgrnam(SerialGroup))
        permission.serialGroup = QString::fromLatin1(SerialGroup);
#endif
    return permission;
}

QString DeviceAccess::lockPath(const QString &device)
{
    // The order counts: the first folder that qualifies is used.
    static const QStringList folders{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"), QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
    // "/dev/ttyUSB0" becomes "ttyUSB0" and "/dev/pts/3" becomes "pts_3"; a slash left in would
    // point into a subfolder.
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(u'/', u'_');
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        const QFileInfo info(folder);
        // An existing lock is found even in a folder we cannot write to; without one, the folder
        // must be writable to qualify.
        if (info.isReadable() && (QFileInfo::exists(path) || info.isWritable()))
            return path;
    }
    return {};
}

std::optional<DeviceAccess::Lock> DeviceAccess::lock(const QString &device)
{
#ifdef Q_OS_UNIX
    Lock lock;
    lock.path = lockPath(device);
    QString host;
    // getLockInfo() reads the file without taking the lock. A pid of 0 or below is turned away
    // because kill() would address a group of processes with it.
    if (lock.path.isEmpty() || !QLockFile(lock.path).getLockInfo(&lock.pid, &host, &lock.program) || lock.pid <= 0)
        return std::nullopt;
    struct stat file = {};
    // The file may be gone since it was read; that counts as no lock.
    if (::stat(QFile::encodeName(lock.path).constData(), &file) != 0)
        return std::nullopt;
    lock.owner = userName(file.st_uid);
    lock.ownedByThisUser = file.st_uid == ::geteuid();
    // Another user's process that runs cannot be signalled, but is there.
    lock.running = ::kill(pid_t(lock.pid), 0) == 0 || errno != ESRCH;
    // The path is resolved first because /var/lock is often a link to /run/lock, and /run is
    // emptied at boot.
    lock.clearedAtStart = QFileInfo(lock.path).canonicalFilePath().startsWith(QLatin1String("/run/"));
    return lock;
#else
    Q_UNUSED(device)
    return std::nullopt;
#endif
}
