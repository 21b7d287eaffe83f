#pragma once

#include <QString>
#include <array>

namespace sapor {

// The pushed mirror tables, in push order. The only table names that may enter SQL text.
inline constexpr std::array<const char*, 8> SYNC_TABLES = {
    "profiles", "professional_clients", "meal_plans", "meal_plan_days",
    "meals",    "meal_items",           "foods",      "anthropometry"};

bool isSyncTable(const QString& table);

// Throws AppError "Invalid sync table: <name>" unless the name is one of SYNC_TABLES.
void assertSyncTable(const QString& table);

} // namespace sapor
