#pragma once

#include "SerialExport.h"

#include <QList>
#include <QString>
#include <optional>

// Why a local device would not open for this user, as far as the system tells: who its
// node is open to against the user's groups, and whose lock file Qt's serial port found
// for it. The advice given must fit the case: a user already in the device's group
// gains nothing from being told to join it.
class SERIAL_EXPORT DeviceAccess
{
public:
    enum class Refusal {
        // The node could not be looked at.
        Unknown,
        // Its group may read and write it, and the user is not in that group.
        JoinGroup,
        // The user is in that group, but this login began before and does not have it.
        LogInAgain,
        // Its mode opens it to none of the user's groups (root:root 0600, as a replugged
        // adapter is without udev's rules): only an administrator can give it to one.
        NotOpenToTheUser,
        // Its mode lets the user in and the system refused all the same (an access
        // control list, a security module).
        RefusedAnyway,
    };

    // The node as the kernel checks it.
    struct Node
    {
        unsigned uid = 0;
        unsigned gid = 0;
        unsigned mode = 0;
    };
    // The user as the kernel checks them, and the groups the system's user database
    // gives them (/etc/group, or whatever the name service reads).
    struct User
    {
        unsigned uid = 0;
        QList<unsigned> loginGroups;
        QList<unsigned> configuredGroups;
    };
    static Refusal refusal(const Node &node, const User &user);

    // What is known of the device's node and this user, in words.
    struct Permission
    {
        Refusal refusal = Refusal::Unknown;
        // The node's path, owner, group and mode as ls shows them: "0600 (crw-------)".
        QString node;
        QString owner;
        QString group;
        QString mode;
        // The group serial lines are given to on this system (dialout), empty if none.
        QString serialGroup;
    };
    static Permission permission(const QString &device);

    // The lock file Qt's serial port keeps for the device, and who left it.
    struct Lock
    {
        QString path;
        qint64 pid = 0;
        QString program;
        // The user the file belongs to.
        QString owner;
        bool ownedByThisUser = false;
        // Whether its process still runs; one that ended left the file behind.
        bool running = false;
        // Whether the system clears its folder at every start (a tmpfs under /run).
        bool clearedAtStart = false;
    };
    // Nothing when there is no lock file for the device or it tells no process.
    static std::optional<Lock> lock(const QString &device);
    // Where Qt looks for the device's lock file: the device's path without /dev/,
    // slashes as underscores, after LCK.., in the first of its lock folders that can be
    // read and either holds that file or can be written.
    static QString lockPath(const QString &device);
};
