#pragma once

#include "Table.h"

// param7316-cli as a whole process against sim7316, and against the sum of its floors
// measured in the same run: a bare process that opens the line and writes a frame, the
// wire time of request and reply, and the simulator's answer.
class CliBench
{
public:
    static void read(Table &table, int baud, int runs);
    static void scan(Table &table, int baud, int runs);
};
