#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace sapor {

// Fixed settings of the host process.
inline constexpr char MAIN_WINDOW_LABEL[] = "main";
inline constexpr QSize MAIN_WINDOW_SIZE{1200, 800};
inline constexpr QSize MAIN_WINDOW_MINIMUM_SIZE{960, 640};
inline constexpr int DATABASE_MIGRATION_COUNT = 10;

// The URL schemes the program handles: exactly one, the application identifier.
QStringList configuredUrlSchemes();

// The local database as declared at start-up: nothing is opened here; the store opens the
// file (running the pending migrations) when the application layer first asks for it.
struct DatabaseDeclaration
{
    QString connectionString;
    int migrationCount = 0;
    QString filePath;
};

// "sqlite:mealwright.db" with its ten migrations, placed in the given data folder.
DatabaseDeclaration declareDatabase(const QString& dataFolder);

} // namespace sapor
