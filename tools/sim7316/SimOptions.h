#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What sim7316 was asked to be: its stored address and speed, where it listens, and
// which faults it plays.
struct SimOptions
{
    QString port;
    QString link;
    // --listen [ADDR:]PORT: a TCP serial server's end instead of a line.
    QString listenAddress;
    int listenPort = -1;
    int address = 1;
    char baudCode = '3';
    int delayMs = 0;
    int splitMs = -1;
    bool silent = false;
    bool garble = false;
    bool refuseSet = false;
    bool silentAfterSet = false;
    // What the line does, whichever device is on it: it hears the host (every byte sent
    // comes back), in pieces echoSplitMs apart (-1: whole), altered as by a collision;
    // and it puts a stray idle-line byte before each reply (-1: none).
    bool echo = false;
    int echoSplitMs = -1;
    bool alteredEcho = false;
    int stray = -1;
    int exitAfterIdleS = 0;
    // Factory-fresh devices played one after another; 0 plays one device that stays.
    int devices = 0;
    // With devices: the one (1..devices) that plays the faults; 0 lets every one play them.
    int faulty = 0;
    // With devices: how long the line stays empty between one device and the next.
    int swapMs = 1000;

    // Nothing, with the text in *error; *answered is true when that text is what was
    // asked for (-h, --help, --version) rather than a refusal.
    static std::optional<SimOptions> parse(const QStringList &arguments, QString *error, bool *answered);
};
