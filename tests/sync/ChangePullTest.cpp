// The change-aware pull against the local backend. Seeded random sequences of server changes
// (logs written, edited and deleted, relations opening and closing, plan trees reshaped, foods
// and profiles edited, two transactions committing in the opposite order of their start, a long
// transaction spanning pulls) interleave with identical local edits on two mirrors: one pulled by
// change, one by the full read. After every pull both mirrors must hold the same rows, and no
// local edit may have been touched. Then the fallbacks: change reads switched off (before or
// during a session), a cursor the backend no longer serves, and the daily full read.
//
// SAPOR_FUZZ_SEED replays one seed; SAPOR_FUZZ_STEPS sets the steps (90 by default).
#include "PgSession.h"
#include "SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Clock.h"
#include "core/SyncTables.h"
#include "core/Uuid.h"
#include "store/LocalWrite.h"
#include "support/LocalBackend.h"
#include "sync/ChangeAwarePull.h"
#include "sync/ServerPull.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <memory>

using namespace sapor;
using namespace sapor::test;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The real network, remembering the path of every request; a request `cut` holds never leaves.
class RecordingTransport final : public HttpTransport
{
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        paths.append(request.url.path());
        if (cut && cut(request))
            throw NetworkError(QStringLiteral("connection reset"));
        co_return co_await m_network.send(std::move(request));
    }

    std::function<bool(const HttpRequest&)> cut;

    // Requests from the given one on that read a table directly, as only the full read does.
    int tableReadsFrom(qsizetype first) const
    {
        int reads = 0;
        for (const QString& path : paths.mid(first)) {
            if (path.contains(QLatin1String("/rest/v1/")) && !path.contains(QLatin1String("/rpc/"))
                && !path.endsWith(QLatin1String("/foods")))
                ++reads;
        }
        return reads;
    }
    int count(const QString& suffix) const
    {
        return int(std::count_if(paths.begin(), paths.end(), [&suffix](const QString& path) { return path.endsWith(suffix); }));
    }

    QStringList paths;

private:
    NetworkTransport m_network;
};

// A signed-in backend client of its own, recording its requests.
struct Connection
{
    explicit Connection(const LocalBackend& backend) : client(BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, transport) {}
    RecordingTransport transport;
    BackendClient client;
};

// A practice of its own on the local backend, removed again at the end: a nutritionist who
// signs in with a password, four patients (0 and 1 active, 2 pending, 3 inactive), a custom food,
// a plan and some logs. Changes are made as the superuser and committed at once.
class Practice
{
public:
    static constexpr int PATIENTS = 4;

    Practice()
    {
        sql.run("commit");
        nutritionist = newUuid();
        email = QStringLiteral("change-pull-%1@altaviasapor.test").arg(nutritionist.left(8));
        addUser(nutritionist, email, QStringLiteral("nutritionist"));
        for (int i = 0; i < PATIENTS; ++i) {
            patients.append(newUuid());
            addUser(patients.last(), QStringLiteral("patient-%1@altaviasapor.test").arg(patients.last().left(8)),
                    QStringLiteral("client"));
            static const char* const statuses[] = {"active", "active", "pending", "inactive"};
            run("insert into professional_clients (professional_id, client_id, status, service_type) "
                "values ($1, $2, $3, 'nutrition')",
                {nutritionist, patients.last(), QString::fromLatin1(statuses[i])});
        }
        publicNear = value("select id from foods where is_public order by name, id limit 1");
        publicFar = value("select id from foods where is_public order by name desc, id desc limit 1");
    }

    ~Practice()
    {
        QStringList everyone = patients;
        everyone.append(nutritionist);
        const QString list = QLatin1Char('{') + everyone.join(QLatin1Char(',')) + QLatin1Char('}');
        run("delete from public.sync_deletions where owner_id = any($1::uuid[]) or client_id = any($1::uuid[])", {list});
        run("delete from auth.users where id = any($1::uuid[])", {list});
    }

    void run(const char* statement, const QStringList& params = {}) { sql.run(statement, values(params)); }
    QString value(const char* statement, const QStringList& params = {})
    {
        return QString::fromStdString(sql.run(statement, values(params)).value());
    }

    static std::vector<std::optional<std::string>> values(const QStringList& params)
    {
        std::vector<std::optional<std::string>> out;
        for (const QString& param : params)
            out.emplace_back(s(param));
        return out;
    }

    PgSession sql;
    QString nutritionist;
    QString email;
    const QString password = QStringLiteral("change-pull-password");
    QStringList patients;
    QString publicNear; // in the slice of the catalogue every full read caches
    QString publicFar;  // far down the catalogue: read because a plan names it

private:
    void addUser(const QString& id, const QString& address, const QString& role)
    {
        run("insert into auth.users (id, email, encrypted_password, raw_user_meta_data, email_confirmed_at, created_at, "
            "updated_at) values ($1::uuid, $2, extensions.crypt($3, extensions.gen_salt('bf', 4)), "
            "jsonb_build_object('full_name', 'Person ' || left($1::text, 4), 'role', $4::text), now(), now(), now())",
            {id, address, password, role});
    }
};

class ChangePullTest : public ::testing::Test
{
protected:
    ChangePullTest()
        : backendInfo(LocalBackend::fromEnvironment()), changeSide(backendInfo), fullSide(backendInfo),
          service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
    {
        service.setAccessToken(backendInfo.serviceKey);
        clock.setNowMs(1765000000000);
    }

    void SetUp() override
    {
        signIn(changeSide.client);
        signIn(fullSide.client);
        fullPullA = std::make_unique<ServerPull>(a.local, changeSide.client);
        changeAware = std::make_unique<ChangeAwarePull>(a.local, changeSide.client, *fullPullA);
        fullPullB = std::make_unique<ServerPull>(b.local, fullSide.client);
    }

    void TearDown() override { setChangeReads(true); }

    void signIn(BackendClient& client)
    {
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/token");
        request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
        request.json = QJsonObject{{"email", practice.email}, {"password", practice.password}};
        const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
        client.setAccessToken(session["access_token"].toString());
        ASSERT_EQ(session["user"].toObject()["id"].toString(), practice.nutritionist);
    }

    void setChangeReads(bool enabled)
    {
        QCoro::waitFor(service.rpc(QStringLiteral("set_change_reads_enabled"), {{"p_enabled", enabled}}));
    }

    // One pull of each mirror; the change side's direct table reads are returned.
    int pullBoth()
    {
        const qsizetype first = changeSide.transport.paths.size();
        QCoro::waitFor(changeAware->pull(practice.nutritionist, WriteGate()));
        const int tableReads = changeSide.transport.tableReadsFrom(first);
        QCoro::waitFor(fullPullB->pullServerRows(practice.nutritionist, WriteGate()));
        return tableReads;
    }

    // Every mirrored row but its sync time, table by table.
    static QMap<QString, QStringList> contents(Mirror& mirror)
    {
        QMap<QString, QStringList> tables;
        for (const MirrorTable& table : mirrorTables()) {
            QStringList& rows = tables[table.name];
            for (const Row& row : mirror.db().query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table.name))) {
                QStringList cells;
                for (qsizetype i = 0; i < row.columns().size(); ++i) {
                    if (row.columns().at(i) != QLatin1String("synced_at"))
                        cells.append(row.columns().at(i) + QLatin1Char('=') + row.values().at(i).toString());
                }
                rows.append(cells.join(QLatin1Char(' ')));
            }
        }
        return tables;
    }

    // The rows with unsent local work.
    static QStringList localWork(Mirror& mirror)
    {
        QStringList rows;
        const QMap<QString, QStringList> tables = contents(mirror);
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            for (const QString& row : it.value()) {
                if (row.contains(QLatin1String("pending_sync=1")))
                    rows.append(it.key() + QLatin1Char(' ') + row);
            }
        }
        return rows;
    }

    void expectSameMirrors()
    {
        const QMap<QString, QStringList> byChange = contents(a);
        const QMap<QString, QStringList> byFullRead = contents(b);
        for (auto it = byFullRead.begin(); it != byFullRead.end(); ++it)
            EXPECT_EQ(byChange.value(it.key()).join(QLatin1Char('\n')).toStdString(), it.value().join(QLatin1Char('\n')).toStdString())
                << it.key().toStdString();
    }

    LocalBackend backendInfo;
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    Practice practice;
    Connection changeSide;
    Connection fullSide;
    NetworkTransport serviceTransport;
    BackendClient service;
    Mirror a; // pulled by change
    Mirror b; // pulled by the full read
    std::unique_ptr<ServerPull> fullPullA;
    std::unique_ptr<ChangeAwarePull> changeAware;
    std::unique_ptr<ServerPull> fullPullB;
};

// Random changes of the practice on the server, and local edits made alike on both mirrors.
class Scenario
{
public:
    Scenario(quint32 seed, Practice& practice, Mirror& a, Mirror& b) : m_random(seed), m_practice(practice), m_a(a), m_b(b)
    {
        // One row per log table of patient 0, who stays active, is never deleted: an empty read
        // of the whole practice proves nothing to the full read, while the change read knows
        // every deletion; this keeps the two comparable.
        logMeal(0);
        drink(0);
        measure(0);
        m_anchors = {m_practice.value("select id::text from food_logs where client_id = $1", {patient(0)}),
                     m_practice.value("select id::text from water_logs where client_id = $1", {patient(0)}),
                     m_practice.value("select id::text from anthropometry where client_id = $1", {patient(0)})};
        addFood();
        addPlan();
    }

    // One random server change or local edit.
    void step()
    {
        const int kind = int(m_random.bounded(100));
        if (kind < 12)
            logMeal(pickPatient());
        else if (kind < 18)
            drink(pickPatient());
        else if (kind < 22)
            measure(pickPatient());
        else if (kind < 30)
            editLog();
        else if (kind < 37)
            deleteLog();
        else if (kind < 43)
            toggleRelation();
        else if (kind < 47)
            renamePatient();
        else if (kind < 60)
            editPlan();
        else if (kind < 65)
            kind < 62 ? addFood() : editFood();
        else if (kind < 72)
            commitInOppositeOrder();
        else if (kind < 78)
            holdOrReleaseLongTransaction();
        else
            localEdit();
    }

    // Commits a transaction still held open.
    void finish()
    {
        if (m_long)
            m_long->run("commit");
        m_long.reset();
    }

private:
    QString patient(int i) const { return m_practice.patients.at(i); }
    QString pickPatient() { return patient(int(m_random.bounded(Practice::PATIENTS))); }
    QString number(int low, int high) { return QString::number(m_random.bounded(low, high)); }

    // A row of the practice picked by the seed, in id order; nothing when there is none.
    std::optional<QString> pick(const char* idsSql)
    {
        const QStringList ids = QString::fromStdString(m_practice.sql.run(idsSql, Practice::values({m_practice.nutritionist})).value())
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (ids.isEmpty())
            return std::nullopt;
        return ids.at(int(m_random.bounded(int(ids.size()))));
    }

    std::optional<QString> pickLog(const QString& table)
    {
        const QByteArray query = QStringLiteral("select coalesce(string_agg(id::text, ',' order by id), '') from %1 "
                                                "where client_id in (select client_id from professional_clients "
                                                "where professional_id = $1)")
                                     .arg(table)
                                     .toUtf8();
        return pick(query.constData());
    }

    void logMeal(const QString& client, PgSession* in = nullptr)
    {
        (in ? *in : m_practice.sql)
            .run("insert into food_logs (client_id, meal_type, quantity, calories, logged_date, food_id) "
                 "values ($1, 'lunch', $2, $3, current_date, $4)",
                 Practice::values({client, number(1, 5), number(50, 900), m_practice.publicNear}));
    }
    void logMeal(int i) { logMeal(patient(i)); }
    void drink(const QString& client) { m_practice.run("insert into water_logs (client_id, amount_ml) values ($1, $2)", {client, number(50, 900)}); }
    void drink(int i) { drink(patient(i)); }
    void measure(const QString& client)
    {
        m_practice.run("insert into anthropometry (client_id, measured_by, measured_at, weight_kg) values ($1, $2, now(), $3)",
                       {client, m_practice.nutritionist, number(50, 120)});
    }
    void measure(int i) { measure(patient(i)); }

    void editLog()
    {
        static const char* const edits[] = {"update food_logs set quantity = $2, notes = 'edited' where id = $1",
                                            "update water_logs set amount_ml = $2 where id = $1",
                                            "update water_logs set deleted_at = now() where id = $1 and $2 <> ''",
                                            "update anthropometry set weight_kg = $2 where id = $1"};
        static const char* const tables[] = {"food_logs", "water_logs", "water_logs", "anthropometry"};
        const int which = int(m_random.bounded(4));
        if (const auto id = pickLog(QString::fromLatin1(tables[which])))
            m_practice.run(edits[which], {*id, number(1, 900)});
    }

    void deleteLog()
    {
        static const char* const tables[] = {"food_logs", "water_logs", "anthropometry"};
        const QString table = QString::fromLatin1(tables[m_random.bounded(3)]);
        const auto id = pickLog(table);
        if (!id || m_anchors.contains(*id))
            return;
        const QByteArray statement = QStringLiteral("delete from %1 where id = $1").arg(table).toUtf8();
        m_practice.run(statement.constData(), {*id});
    }

    // Patients 1 to 3 move between active, inactive and pending: their history comes and goes.
    void toggleRelation()
    {
        static const char* const statuses[] = {"active", "inactive", "pending"};
        m_practice.run("update professional_clients set status = $3 where professional_id = $1 and client_id = $2",
                       {m_practice.nutritionist, patient(1 + int(m_random.bounded(3))), QString::fromLatin1(statuses[m_random.bounded(3)])});
    }

    void renamePatient() { m_practice.run("update profiles set full_name = 'Renamed ' || $2 where id = $1", {pickPatient(), number(1, 1000)}); }

    void addFood()
    {
        m_practice.run("insert into foods (name, calories, source, created_by, is_public) values ('Own food ' || $2, $3, 'custom', $1, false)",
                       {m_practice.nutritionist, number(1, 1000), number(10, 500)});
    }
    void editFood()
    {
        if (const auto id = pick("select coalesce(string_agg(id::text, ',' order by id), '') from foods where created_by = $1"))
            m_practice.run("update foods set calories = $2 where id = $1", {*id, number(10, 500)});
    }

    void addPlan()
    {
        const QString plan = m_practice.value("insert into meal_plans (professional_id, client_id, name) values ($1, $2, 'Plan') returning id::text",
                                              {m_practice.nutritionist, patient(0)});
        const QString day = m_practice.value("insert into meal_plan_days (meal_plan_id, day_name) values ($1, 'Monday') returning id::text", {plan});
        const QString meal = m_practice.value("insert into meals (meal_plan_day_id, meal_type) values ($1, 'lunch') returning id::text", {day});
        addItem(meal);
    }

    void addItem(const QString& meal)
    {
        const QString food = m_random.bounded(2) == 0 ? m_practice.publicFar : m_practice.publicNear;
        m_practice.run("insert into meal_items (meal_id, food_id, quantity, calories) values ($1, $2, $3, 100)", {meal, food, number(1, 9)});
    }

    void editPlan()
    {
        const int kind = int(m_random.bounded(8));
        const char* plans = "select coalesce(string_agg(id::text, ',' order by id), '') from meal_plans where professional_id = $1";
        const char* meals = "select coalesce(string_agg(m.id::text, ',' order by m.id), '') from meals m "
                            "join meal_plan_days d on d.id = m.meal_plan_day_id join meal_plans p on p.id = d.meal_plan_id "
                            "where p.professional_id = $1";
        const char* items = "select coalesce(string_agg(i.id::text, ',' order by i.id), '') from meal_items i join meals m on m.id = i.meal_id "
                            "join meal_plan_days d on d.id = m.meal_plan_day_id join meal_plans p on p.id = d.meal_plan_id "
                            "where p.professional_id = $1";
        const char* days = "select coalesce(string_agg(d.id::text, ',' order by d.id), '') from meal_plan_days d "
                           "join meal_plans p on p.id = d.meal_plan_id where p.professional_id = $1";
        if (kind == 0) {
            addPlan();
        } else if (kind == 1) {
            if (const auto id = pick(plans))
                m_practice.run("update meal_plans set name = 'Plan ' || $2 where id = $1", {*id, number(1, 1000)});
        } else if (kind == 2) {
            if (const auto id = pick(meals))
                addItem(*id);
        } else if (kind == 3) {
            if (const auto id = pick(items))
                m_practice.run("update meal_items set quantity = $2 where id = $1", {*id, number(1, 9)});
        } else if (kind == 4) {
            if (const auto id = pick(items))
                m_practice.run("delete from meal_items where id = $1", {*id});
        } else if (kind == 5) {
            if (const auto id = pick(meals))
                m_practice.run("delete from meals where id = $1", {*id});
        } else if (kind == 6) {
            if (const auto id = pick(days))
                m_practice.run("delete from meal_plan_days where id = $1", {*id});
        } else if (const auto id = pick(plans)) {
            m_practice.run("delete from meal_plans where id = $1", {*id});
        }
    }

    // Two transactions: the one that began first commits last.
    void commitInOppositeOrder()
    {
        PgSession first;
        logMeal(pickPatient(), &first);
        PgSession second;
        logMeal(pickPatient(), &second);
        second.run("commit");
        first.run("commit");
    }

    // A transaction that stays open across the pulls of several steps.
    void holdOrReleaseLongTransaction()
    {
        if (m_long) {
            m_long->run("commit");
            m_long.reset();
            return;
        }
        // Inserts only: a row lock held here would stall the changes made meanwhile.
        m_long = std::make_unique<PgSession>();
        logMeal(pickPatient(), m_long.get());
        m_long->run("insert into water_logs (client_id, amount_ml) values ($1, $2)", Practice::values({pickPatient(), number(50, 900)}));
    }

    // The same edit on both mirrors: a plan renamed, a measurement deleted, a measurement taken.
    void localEdit()
    {
        const int kind = int(m_random.bounded(3));
        const QString newId = newUuid();
        const QString name = QStringLiteral("Local %1").arg(m_random.bounded(1000));
        const auto pickLocal = [this](const QString& sql) -> std::optional<QString> {
            const QList<Row> rows = m_a.db().query(sql);
            if (rows.isEmpty())
                return std::nullopt;
            return rows.at(int(m_random.bounded(int(rows.size())))).value(QStringLiteral("id")).toString();
        };
        std::optional<QString> target;
        if (kind == 0)
            target = pickLocal(QStringLiteral("SELECT id FROM meal_plans WHERE deleted_at IS NULL ORDER BY id"));
        else if (kind == 1)
            target = pickLocal(QStringLiteral("SELECT id FROM anthropometry WHERE deleted_at IS NULL ORDER BY id"));
        for (Mirror* mirror : {&m_a, &m_b}) {
            LocalWrite write(mirror->local);
            if (kind == 0 && target)
                EXPECT_TRUE(write.update(QStringLiteral("meal_plans"), *target, {{QStringLiteral("name"), name}}));
            else if (kind == 1 && target)
                EXPECT_TRUE(write.tombstone(QStringLiteral("anthropometry"), *target));
            else if (kind == 2)
                write.insert(QStringLiteral("anthropometry"),
                             {{"id", newId}, {"client_id", patient(0)}, {"measured_by", m_practice.nutritionist},
                              {"measured_at", 1765000000}, {"weight_kg", 70}});
        }
    }

    QRandomGenerator m_random;
    Practice& m_practice;
    Mirror& m_a;
    Mirror& m_b;
    QStringList m_anchors;
    std::unique_ptr<PgSession> m_long;
};

TEST_F(ChangePullTest, ChangePullsLeaveTheMirrorAsFullReadsDoWhileLocalEditsStay)
{
    const int steps = envInt("SAPOR_FUZZ_STEPS", 90);
    const int replay = envInt("SAPOR_FUZZ_SEED", -1);
    const quint32 seed = replay >= 0 ? quint32(replay) : QRandomGenerator::global()->bounded(1u << 30);
    std::cout << "[ seed     ] SAPOR_FUZZ_SEED=" << seed << std::endl;
    SCOPED_TRACE("SAPOR_FUZZ_SEED=" + std::to_string(seed));

    Scenario scenario(seed, practice, a, b);
    EXPECT_GT(pullBoth(), 0); // the first pull of a run reads everything
    expectSameMirrors();
    for (int step = 0; step < steps && !HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        scenario.step();
        if (step % 3 != 2)
            continue;
        const QStringList workBefore = localWork(a);
        EXPECT_EQ(pullBoth(), 0) << "a change pull reads no table directly";
        EXPECT_EQ(localWork(a), workBefore) << "a pull touched unsent local work";
        expectSameMirrors();
    }
    scenario.finish();
    pullBoth();
    expectSameMirrors();
    EXPECT_GE(changeSide.transport.count(QStringLiteral("/rpc/sync_change_summary")), 2);
}

// Change reads switched off in the backend: every pull is the full read, as against a backend
// that never offered them; switched off during a session: the cycle that meets the refusal reads
// everything at once.
TEST_F(ChangePullTest, WithoutChangeReadsEveryPullReadsEverything)
{
    Scenario scenario(7, practice, a, b);
    setChangeReads(false);
    for (int round = 0; round < 2; ++round) {
        EXPECT_GT(pullBoth(), 0);
        expectSameMirrors();
    }
    EXPECT_EQ(changeSide.transport.count(QStringLiteral("/rpc/sync_change_summary")), 0);
    EXPECT_EQ(changeSide.transport.count(QStringLiteral("/rpc/sync_capabilities")), 1);

    setChangeReads(true);
    changeAware = std::make_unique<ChangeAwarePull>(a.local, changeSide.client, *fullPullA);
    EXPECT_GT(pullBoth(), 0);
    EXPECT_EQ(pullBoth(), 0);
    setChangeReads(false);
    scenario.step();
    practice.run("insert into water_logs (client_id, amount_ml) values ($1, 333)", {practice.patients.at(0)});
    EXPECT_GT(pullBoth(), 0);
    expectSameMirrors();
    EXPECT_EQ(a.db().queryValue("SELECT COUNT(*) FROM water_logs WHERE amount_ml = 333").toInt(), 1);
}

// A cursor older than what the backend keeps is refused: that cycle reads everything and leaves a
// new cursor, from which the next cycle reads by change again. A day after the last full read,
// a full read runs however fresh the cursors are.
TEST_F(ChangePullTest, ARefusedCursorAndADayWithoutAFullReadBringAFullRead)
{
    Scenario scenario(11, practice, a, b);
    EXPECT_GT(pullBoth(), 0);
    EXPECT_EQ(pullBoth(), 0);

    practice.run("update private.change_read_settings set trimmed_through = pg_current_xact_id()");
    practice.run("insert into water_logs (client_id, amount_ml) values ($1, 444)", {practice.patients.at(0)});
    EXPECT_GT(pullBoth(), 0);
    expectSameMirrors();
    EXPECT_EQ(pullBoth(), 0);

    clock.setNowMs(clock.nowMs() + (ChangeAwarePull::FULL_READ_EVERY_SECONDS + 60) * 1000);
    EXPECT_GT(pullBoth(), 0);
    EXPECT_EQ(pullBoth(), 0);
    expectSameMirrors();
}

// A change read cut off keeps its table's cursor: the next cycle reads the same changes again,
// while the tables that were read move on.
TEST_F(ChangePullTest, AFailedChangeReadKeepsItsCursorAndIsReadAgain)
{
    Scenario scenario(5, practice, a, b);
    pullBoth();
    const auto cursorOf = [this](const char* table) {
        return a.db().queryValue(QStringLiteral("SELECT change_cursor FROM sync_change_cursors WHERE table_name = ?"),
                                 {QString::fromLatin1(table)}).toString();
    };
    const QString foodLogsBefore = cursorOf("food_logs");
    const QString waterLogsBefore = cursorOf("water_logs");
    practice.run("insert into food_logs (client_id, meal_type, calories) values ($1, 'dinner', 555)", {practice.patients.at(0)});
    practice.run("insert into water_logs (client_id, amount_ml) values ($1, 555)", {practice.patients.at(0)});

    changeSide.transport.cut = [](const HttpRequest& request) {
        return request.url.path().endsWith(QLatin1String("/rpc/sync_changed_rows")) && request.body.contains("food_logs");
    };
    QCoro::waitFor(changeAware->pull(practice.nutritionist, WriteGate()));
    changeSide.transport.cut = {};
    EXPECT_EQ(a.db().queryValue("SELECT COUNT(*) FROM food_logs WHERE calories = 555").toInt(), 0);
    EXPECT_EQ(a.db().queryValue("SELECT COUNT(*) FROM water_logs WHERE amount_ml = 555").toInt(), 1);
    EXPECT_EQ(cursorOf("food_logs"), foodLogsBefore);
    EXPECT_NE(cursorOf("water_logs"), waterLogsBefore);

    EXPECT_EQ(pullBoth(), 0);
    EXPECT_EQ(a.db().queryValue("SELECT COUNT(*) FROM food_logs WHERE calories = 555").toInt(), 1);
    EXPECT_NE(cursorOf("food_logs"), foodLogsBefore);
    expectSameMirrors();
}

} // namespace
