#pragma once

#include <QString>

namespace ostrel {

class Database;

struct DemoOptions {
    int songs = 48;
    int maxSeconds = 0; // 0: no cap
};

// Fills an empty catalogue with generated songs: synthesised music, drawn covers,
// waveforms, invented artists and titles, colours, and dates from today back a few months.
bool seedDemoCatalogue(Database &db, const QString &mediaDir, const DemoOptions &options,
                       QString *error);

} // namespace ostrel
