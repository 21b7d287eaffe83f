/*
 * Test doubles for the session service interfaces: a database, a sync control, a local state reset
 * and a message dialog. The first three hold one Journal by reference, and each of their actions
 * appends a fixed entry to it. A test can then compare the indexOf of two entries to check the
 * order of steps across the fakes, and the Journal must outlive them. Public fields let a test
 * script answers (unpushed, failReads, answer) and hooks (mirrorRow, onCycle), and read back what
 * happened (profiles, queued, asked, running).
 */
#pragma once

#include "backend/SessionServices.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace sapor::test {

// Every fake writes what it was asked to do into one shared journal, so tests can check order.
struct Journal
{
    QStringList entries;
    void add(const QString& entry) { entries.append(entry); }
    // Returns the first occurrence, or -1 if the entry was never added, so a repeated entry
    // compares by its earliest position.
    qsizetype indexOf(const QString& entry) const { return entries.indexOf(entry); }
};

class FakeDatabase final : public SessionDatabase
{
public:
    explicit FakeDatabase(Journal& journal) : m_journal(journal) {}

    bool initializeDatabase() override
    {
        m_journal.add(QStringLiteral("db.initialize"));
        return true;
    }
    void clearAllLocalData() override
    {
        m_journal.add(QStringLiteral("db.clear"));
        // Clears only the profiles; queued calls and the unpushed count are kept.
        profiles.clear();
    }
    int countUnpushedRows() override { return unpushed; }
    std::optional<QJsonObject> readProfile(const QString& userId) override
    {
        // Throws before any lookup, so a test can drive the read failure path whatever rows are
        // stored.
        if (failReads)
            throw std::runtime_error("disk I/O error");
        const auto it = profiles.constFind(userId);
        if (it != profiles.constEnd())
            return *it;
        // Lookup order is the stored profile first, then the mirrorRow hook, then nothing. For
        // example, after writeProfileFields for u1, mirrorRow is never consulted for u1.
        return mirrorRow ? mirrorRow(userId) : std::nullopt;
    }
    void writeProfileFields(const QString& userId, const QJsonObject& columns) override
    {
        m_journal.add(QStringLiteral("db.writeProfile"));
        // operator[] creates an empty row when none exists. Listed columns overwrite their keys
        // and other keys stay, so {a:1,b:2} merged with {b:3} gives {a:1,b:3}.
        QJsonObject& row = profiles[userId];
        for (auto it = columns.begin(); it != columns.end(); ++it)
            row.insert(it.key(), it.value());
    }

    void queueServerCall(const QString& fn, const QJsonObject& args) override
    {
        m_journal.add(QStringLiteral("db.queue ") + fn);
        queued.append({fn, args});
    }
    QList<QJsonObject> queuedServerCalls(const QString& fn) override
    {
        QList<QJsonObject> calls;
        // as_const keeps the list from detaching; the result holds the args of every call queued
        // under fn, in queue order.
        for (const auto& [queuedFn, args] : std::as_const(queued))
            if (queuedFn == fn)
                calls << args;
        return calls;
    }

    QHash<QString, QJsonObject> profiles;
    QList<QPair<QString, QJsonObject>> queued;
    // The row a test's mirror holds for a user not in `profiles`.
    std::function<std::optional<QJsonObject>(const QString& userId)> mirrorRow;
    int unpushed = 0;
    bool failReads = false;

private:
    Journal& m_journal;
};

class FakeSync final : public SyncControl
{
public:
    explicit FakeSync(Journal& journal) : m_journal(journal) {}

    void start() override
    {
        m_journal.add(QStringLiteral("sync.start"));
        running = true;
    }
    void stop() override
    {
        m_journal.add(QStringLiteral("sync.stop"));
        running = false;
    }
    QCoro::Task<void> syncOnce() override
    {
        m_journal.add(QStringLiteral("sync.once"));
        // The hook runs inside syncOnce, before the task completes, so a test sees its effect as
        // soon as the cycle is awaited.
        if (onCycle)
            onCycle();
        co_return;
    }
    void clearPushFailures() override { m_journal.add(QStringLiteral("sync.clearPushFailures")); }
    void resetStatus() override { m_journal.add(QStringLiteral("sync.resetStatus")); }

    bool running = false;
    // What a test's cycle does to its mirror.
    std::function<void()> onCycle;

private:
    Journal& m_journal;
};

class FakeLocalState final : public LocalStateReset
{
public:
    explicit FakeLocalState(Journal& journal) : m_journal(journal) {}
    void removePlanDrafts() override { m_journal.add(QStringLiteral("drafts.remove")); }
    void resetDomainStores() override { m_journal.add(QStringLiteral("stores.reset")); }

private:
    Journal& m_journal;
};

class FakeDialog final : public MessageDialogService
{
public:
    QCoro::Task<bool> confirm(QString title, QString text, Kind kind) override
    {
        // Records each question and replies with the current answer, so changing answer between
        // prompts changes the later replies.
        asked.append({title, text, kind});
        co_return answer;
    }

    struct Question
    {
        QString title;
        QString text;
        Kind kind;
    };
    QList<Question> asked;
    bool answer = true;
};

} // namespace sapor::test
