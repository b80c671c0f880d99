#pragma once

// Under a locale whose characters are not UTF-8 (C, as with LANG unset, or one that is
// not installed) Qt 6.5 and later take UTF-8 themselves, as the programs need, and say
// so in four lines of English on every start. The switch is kept, the notice dropped
// while the application object is made; everything else Qt says goes through as ever.
class LocaleNotice
{
public:
    // Before the application object is made.
    static void mute();
    // Right after: Qt's own handler again.
    static void unmute();
};
