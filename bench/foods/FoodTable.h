#pragma once

// What both food search benchmarks share: the USDA table loaded into a mirror file, the keystrokes
// of real food names typed one character at a time, and per-keystroke timing.

#include <QStringList>

#include <functional>

namespace sapor {
class Database;
}

namespace bench {

constexpr int rounds = 5;

// Loads server/seed/foods/sr28_foods.csv as the catalogue foods of the mirror; returns the
// number of foods. Exits with a message when the file cannot be read.
int loadFoodTable(sapor::Database& db);

// The words typed.
const QStringList& typedWords();
// Every keystroke of every word: "c", "ch", "chi", ...
QStringList keystrokes();

// Per keystroke, in milliseconds: wall time, and processor time of this process (the machine may
// be shared, which stretches wall time only).
struct Figures
{
    double wallP50;
    double wallP99;
    double cpuP50;
    double cpuP99;
};

// Runs every text once to warm up, then `rounds` times, timing each run.
Figures measure(const QStringList& texts, const std::function<void(const QString&)>& run);
void printFigures(const char* label, const Figures& figures);

} // namespace bench
