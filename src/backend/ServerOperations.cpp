/*
 * Implements the application's direct server operations on top of BackendClient: server-function
 * calls, table reads and writes built with PostgrestQuery, one edge-function POST and avatar
 * storage requests. Free helpers build RpcCall values for the offline queue and interpret answers,
 * such as reminder instants, delete-account error keys and avatar object names. The invite family
 * returns RpcOutcome instead of throwing. In that family, transport and status errors become
 * InviteCode values and rows of the wrong shape become Unknown. Other operations let errors
 * propagate, apart from crossProfessionalName, which logs and yields nothing, and
 * sendPatientReminder, which turns the rate-limit error into a result.
 */
#include "backend/ServerOperations.h"

#include "backend/PostgrestQuery.h"
#include "core/Clock.h"
#include "core/TimeColumns.h"

#include <QDebug>
#include <QUuid>
#include <cmath>

namespace sapor {

namespace {

// One day in milliseconds; this is the wait added to now when a reminder answer or a rate-limit
// error gives no instant.
constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

// The row as an object when it has every field as text.
std::optional<QJsonObject> textFields(const QJsonValue& row, const QStringList& fields)
{
    if (!row.isObject())
        return std::nullopt;
    const QJsonObject data = row.toObject();
    // A missing field reads as undefined, not a string, so absent fields and non-text fields are
    // both rejected.
    for (const QString& field : fields)
        if (!data.value(field).isString())
            return std::nullopt;
    return data;
}

std::optional<InviteLink> parseInviteLink(const QJsonValue& row)
{
    // All four fields must be text; any mismatch yields nothing, which callRpc turns into the
    // Unknown code.
    const auto data = textFields(row, {"invite_id", "token", "url", "expires_at"});
    if (!data)
        return std::nullopt;
    return InviteLink{data->value(QLatin1String("invite_id")).toString(), data->value(QLatin1String("token")).toString(),
                      data->value(QLatin1String("url")).toString(), data->value(QLatin1String("expires_at")).toString()};
}

std::optional<qint64> instantFrom(const QJsonValue& value)
{
    // A string is handed to msFromIso; any other value, null included, gives nothing.
    return value.isString() ? msFromIso(value.toString()) : std::nullopt;
}

// The "locale" sent with an invite: the language's base, when the invite texts exist in it.
std::optional<QString> inviteLocale(const QString& language)
{
    // The pattern is static, so it is built once. Both hyphen and underscore end the base, as in
    // "pt_BR" or "es-MX".
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    // Section 0 is the text before the first separator, lowercased: "ES-mx" gives "es", while
    // "de-DE" gives "de", which the check below rejects.
    const QString base = language.section(separator, 0, 0).toLower();
    if (base == QLatin1String("en") || base == QLatin1String("es") || base == QLatin1String("it"))
        return base;
    return std::nullopt;
}

QString checkedUserId(const QString& userId)
{
    // QUuid::fromString yields a null UUID for text it cannot parse, so anything but a UUID throws
    // before it can become part of a storage path.
    if (QUuid::fromString(userId).isNull())
        throw AppError(QStringLiteral("not a user id"));
    return userId;
}

BackendRequest storageRequest(QByteArray method, const QString& path)
{
    BackendRequest request;
    request.method = std::move(method);
    // Storage requests live under storage/v1/, beside the rest/v1/ paths that PostgrestQuery
    // builds.
    request.path = QStringLiteral("storage/v1/") + path;
    return request;
}

RpcOutcome<InviteDelivery> edgeFunctionFailure(const HttpResponse& response, const std::exception& error)
{
    // Listed statuses map straight to invite codes; any other status falls back to
    // classifyInviteError on the exception thrown for the response.
    switch (response.status) {
    case 429: {
        // A body that is not JSON or not an object reads as an empty object, so every lookup below
        // sees undefined.
        const QJsonObject body = parseJsonValue(response.body).value_or(QJsonValue()).toObject();
        // A body reason naming the send limit takes precedence over throttling and carries no
        // wait.
        if (body.value(QLatin1String("reason")).toString() == InviteCode::InviteSendLimit)
            return RpcOutcome<InviteDelivery>::failure({InviteCode::InviteSendLimit, std::nullopt});
        // NaN marks an unknown wait. The body's retryAfterSeconds takes precedence over the
        // Retry-After header, which counts only when it parses as a number of seconds.
        double wait = std::nan("");
        const QJsonValue bodyWait = body.value(QLatin1String("retryAfterSeconds"));
        if (bodyWait.isDouble()) {
            wait = bodyWait.toDouble();
        } else if (const auto header = response.header("Retry-After")) {
            bool ok = false;
            const double headerWait = QString::fromLatin1(header->trimmed()).toDouble(&ok);
            if (ok)
                wait = headerWait;
        }
        // Only a finite, positive wait is reported, rounded up to whole seconds: 2.1 gives 3,
        // while 0, a negative value or NaN gives no wait.
        if (std::isfinite(wait) && wait > 0)
            return RpcOutcome<InviteDelivery>::failure({InviteCode::SendThrottled, static_cast<int>(std::ceil(wait))});
        return RpcOutcome<InviteDelivery>::failure({InviteCode::SendThrottled, std::nullopt});
    }
    case 401:
        return RpcOutcome<InviteDelivery>::failure({InviteCode::NotAuthenticated, std::nullopt});
    case 404:
        return RpcOutcome<InviteDelivery>::failure({InviteCode::InviteNotFound, std::nullopt});
    case 409:
        return RpcOutcome<InviteDelivery>::failure({InviteCode::InviteAlreadyUsed, std::nullopt});
    case 410:
        return RpcOutcome<InviteDelivery>::failure({InviteCode::InviteExpired, std::nullopt});
    default:
        return RpcOutcome<InviteDelivery>::failure(classifyInviteError(error));
    }
}

} // namespace

// Each builder only packs the function name and its p_-prefixed arguments into an RpcCall. Nothing
// is sent here, so the offline queue can store the call, compare it and replay it later.
RpcCall setPatientAnthroFormulaCall(const QString& clientId, const QString& formula)
{
    return {QStringLiteral("set_patient_anthro_formula"), {{"p_client_id", clientId}, {"p_formula", formula}}};
}

RpcCall setPatientDemographicsCall(const QString& clientId, const QJsonValue& sex, const QJsonValue& birthDate)
{
    // Sex and birth date are JSON values, so a JSON null can be passed through as an argument.
    return {QStringLiteral("set_patient_demographics"),
            {{"p_client_id", clientId}, {"p_sex", sex}, {"p_birth_date", birthDate}}};
}

RpcCall setPatientGoalCall(const QString& clientId, const QJsonValue& goal)
{
    return {QStringLiteral("set_patient_goal"), {{"p_client_id", clientId}, {"p_goal", goal}}};
}

RpcCall deletePatientCall(const QString& clientId)
{
    return {QStringLiteral("delete_nutrition_patient"), {{"p_client_id", clientId}}};
}

RpcCall mergeNotificationPrefsCall(const QJsonObject& patch)
{
    // The shared constant makes the direct call and any queued replay name the same function.
    return {QString::fromLatin1(MERGE_NOTIFICATION_PREFS), {{"p_patch", patch}}};
}

ReminderResult reminderResultFromAnswer(const QJsonValue& answer)
{
    // A non-string answer falls back to now + DAY_MS, and rateLimited stays false because the call
    // succeeded. For example, now = 1000 ms gives 86401000.
    return {false, instantFrom(answer).value_or(appClock().nowMs() + DAY_MS)};
}

ReminderResult reminderResultFromError(const BackendError& error)
{
    // Any error code but P0429 is thrown on to the caller of sendPatientReminder.
    if (error.code() != QLatin1String("P0429"))
        throw error;
    // For the rate limit, the details are read as the next allowed instant; when msFromIso gives
    // nothing, the instant falls back to a day from now.
    return {true, msFromIso(error.details()).value_or(appClock().nowMs() + DAY_MS)};
}

QString deleteAccountErrorKey(const std::exception& error)
{
    // dynamic_cast yields null for an error that is not a BackendError, and such an error gets the
    // generic key.
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    // Either code 23503 or a message containing "transfer or close" selects the key for an account
    // that still owns a gym.
    if (backend && (backend->code() == QLatin1String("23503") || backend->message().contains(QLatin1String("transfer or close"))))
        return QStringLiteral("settings.deleteAccountOwnsGym");
    return QStringLiteral("errors.generic");
}

QString avatarObjectName(const QString& userId, const QString& mimeType)
{
    // For example, "image/png" gives "<id>/avatar.png", while "image/gif" or an unknown type gives
    // jpg.
    const QString extension = mimeType == QLatin1String("image/png")    ? QStringLiteral("png")
                              : mimeType == QLatin1String("image/webp") ? QStringLiteral("webp")
                                                                        : QStringLiteral("jpg");
    // checkedUserId throws AppError for an id that is not a UUID, so no object name is built from
    // it.
    return checkedUserId(userId) + QStringLiteral("/avatar.") + extension;
}

QCoro::Task<InvitedClient> ServerOperations::inviteClient(QString email)
{
    const QJsonObject args{{"p_client_email", email}};
    const QJsonValue rows = co_await m_http.rpc(QStringLiteral("invite_client"), args);
    // The function may answer with an array of rows or a single object. An array contributes its
    // first row, and an empty array yields undefined, which fails the check below.
    const QJsonValue first = rows.isArray() ? rows.toArray().at(0) : rows;
    if (!first.isObject())
        throw AppError(QStringLiteral("invite_client returned no row"));
    const QJsonObject row = first.toObject();
    // Missing fields become empty strings; only the absence of an object row throws.
    co_return InvitedClient{row.value(QLatin1String("relation_id")).toString(), row.value(QLatin1String("client_id")).toString(),
                            row.value(QLatin1String("client_email")).toString()};
}

QCoro::Task<QJsonValue> ServerOperations::mergeNotificationPrefs(QJsonObject patch)
{
    const RpcCall call = mergeNotificationPrefsCall(patch);
    // The call is awaited directly, so BackendClient errors reach the caller.
    co_return co_await m_http.rpc(call.fn, call.args);
}

QCoro::Task<void> ServerOperations::touchLastSeen()
{
    co_await m_http.rpc(QStringLiteral("touch_last_seen"));
}

QCoro::Task<ReminderResult> ServerOperations::sendPatientReminder(QString clientId, QString reason)
{
    // answer is declared outside the try so that the success path can run after the catch. Only
    // BackendError is caught, so other exceptions propagate.
    QJsonValue answer;
    try {
        const QJsonObject args{{"p_client_id", clientId}, {"p_reason", reason}};
        answer = co_await m_http.rpc(QStringLiteral("send_patient_reminder"), args);
    } catch (const BackendError& error) {
        // The rate limit comes back as a result with rateLimited set to true; other backend errors
        // are thrown on by reminderResultFromError.
        co_return reminderResultFromError(error);
    }
    co_return reminderResultFromAnswer(answer);
}

QCoro::Task<std::optional<QString>> ServerOperations::crossProfessionalName(QString professionalId, QString clientId)
{
    try {
        const QJsonObject args{{"p_professional_id", professionalId}, {"p_client_id", clientId}};
        const QJsonValue name = co_await m_http.rpc(QStringLiteral("cross_professional_name"), args);
        // A non-string answer, null included, yields nothing.
        co_return name.isString() ? std::optional<QString>(name.toString()) : std::nullopt;
    } catch (const std::exception& error) {
        // Every std::exception is logged and swallowed, so the caller cannot tell a failed lookup
        // from an absent name.
        qDebug().noquote() << "[crossVisibility] name lookup failed:" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> ServerOperations::deleteAccount()
{
    // Errors propagate; deleteAccountErrorKey turns them into a message key for display.
    co_await m_http.rpc(QStringLiteral("delete_account"));
}

QCoro::Task<QJsonValue> ServerOperations::replay(RpcCall call)
{
    // The stored function name and arguments are sent as they are, and errors propagate to the
    // caller.
    co_return co_await m_http.rpc(call.fn, call.args);
}

QCoro::Task<RpcOutcome<InviteLink>> ServerOperations::createProfessionalInvite(QString email, QString serviceType)
{
    const QJsonObject args{{"p_email", email}, {"p_service_type", serviceType}};
    // parseInviteLink needs invite_id, token, url and expires_at as text; otherwise the outcome is
    // Unknown.
    co_return co_await callRpc<InviteLink>(m_http, QStringLiteral("create_professional_invite"), args, parseInviteLink);
}

QCoro::Task<RpcOutcome<InviteLink>> ServerOperations::updateProfessionalInviteEmail(QString inviteId, QString email)
{
    const QJsonObject args{{"p_invite_id", inviteId}, {"p_email", email}};
    co_return co_await callRpc<InviteLink>(m_http, QStringLiteral("update_professional_invite_email"), args,
                                           parseInviteLink);
}

QCoro::Task<RpcOutcome<QString>> ServerOperations::deleteProfessionalInvite(QString inviteId)
{
    const QJsonObject args{{"p_invite_id", inviteId}};
    co_return co_await callRpc<QString>(
        m_http, QStringLiteral("delete_professional_invite"), args,
        [](const QJsonValue& row) -> std::optional<QString> {
            // A function whose table has one column answers with bare values, not objects.
            const QJsonValue id = row.isObject() ? row.toObject().value(QLatin1String("invite_id")) : row;
            // A missing or non-string invite_id fails the parse, which gives Unknown.
            return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
        });
}

QCoro::Task<RpcOutcome<ResentInvitation>> ServerOperations::resendInvitation(QString relationId)
{
    const QJsonObject args{{"p_relation_id", relationId}};
    co_return co_await callRpc<ResentInvitation>(
        m_http, QStringLiteral("resend_invitation"), args,
        [](const QJsonValue& row) -> std::optional<ResentInvitation> {
            // Both fields must be text; if either is missing or not text, the outcome is Unknown.
            const auto data = textFields(row, {"relation_id", "invited_at"});
            if (!data)
                return std::nullopt;
            return ResentInvitation{data->value(QLatin1String("relation_id")).toString(),
                                    data->value(QLatin1String("invited_at")).toString()};
        });
}

QCoro::Task<RpcOutcome<InviteDelivery>> ServerOperations::sendProfessionalInvite(QString inviteId, QString language)
{
    // The locale key is added only when inviteLocale recognises the language: "it-IT" sends "it",
    // while "fr-FR" sends no locale.
    QJsonObject body{{"inviteId", inviteId}};
    if (const auto locale = inviteLocale(language))
        body.insert(QStringLiteral("locale"), *locale);
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("functions/v1/send-professional-invite");
    request.json = body;

    HttpResponse response;
    try {
        // fetch returns the raw response, which the status check below inspects; an exception
        // thrown here is classified directly.
        response = co_await m_http.fetch(std::move(request));
    } catch (const std::exception& error) {
        co_return RpcOutcome<InviteDelivery>::failure(classifyInviteError(error));
    }
    if (response.status < 200 || response.status >= 300) {
        try {
            // throwResponseError is called here to obtain the exception it raises. That exception
            // lets edgeFunctionFailure fall back to classifyInviteError for statuses it does not
            // map.
            throwResponseError(QStringLiteral("functions/v1/send-professional-invite"), response);
        } catch (const std::exception& error) {
            co_return edgeFunctionFailure(response, error);
        }
    }
    const QJsonObject result = parseJsonValue(response.body).value_or(QJsonValue()).toObject();
    const QString delivery = result.value(QLatin1String("delivery")).toString();
    // Only the two known delivery modes count as success; a body without a text delivery reads as
    // empty and gives Unknown.
    if (delivery != QLatin1String("resend") && delivery != QLatin1String("dry-run"))
        co_return RpcOutcome<InviteDelivery>::failure({InviteCode::Unknown, std::nullopt});
    // These fields are optional: absent or non-string values stay empty instead of failing the
    // outcome.
    const auto text = [&](const char* name) {
        const QJsonValue value = result.value(QLatin1String(name));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    co_return RpcOutcome<InviteDelivery>::success({delivery, text("recipientMasked"), text("url")});
}

QCoro::Task<QJsonObject> ServerOperations::readProfile(QString userId)
{
    // single() makes the answer one object rather than an array, so toObject() reads the row
    // directly.
    const QJsonValue row = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("profiles")).eq(QStringLiteral("id"), userId).single().request());
    co_return row.toObject();
}

QCoro::Task<void> ServerOperations::updateProfile(QString userId, QJsonObject fields)
{
    // The minimal return asks for no row back, and nothing is read from the answer.
    co_await m_http.call(PostgrestQuery::update(QStringLiteral("profiles"), fields)
                             .eq(QStringLiteral("id"), userId)
                             .returning(PostgrestQuery::Returning::Minimal)
                             .request());
}

QCoro::Task<QJsonValue> ServerOperations::readRoleConfirmed(QString userId)
{
    const QJsonValue row = co_await m_http.call(PostgrestQuery::select(QStringLiteral("profiles"), QStringLiteral("role_confirmed"))
                                                    .eq(QStringLiteral("id"), userId)
                                                    .single()
                                                    .request());
    // A missing column reads as undefined, and it is returned as is for the caller to check.
    co_return row.toObject().value(QLatin1String("role_confirmed"));
}

QCoro::Task<void> ServerOperations::updateRole(QString userId, QString role, bool confirmed)
{
    // Both fields go in one PATCH, so the role and its confirmation change together.
    const QJsonObject fields{{"role", role}, {"role_confirmed", confirmed}};
    co_await updateProfile(userId, fields);
}

QCoro::Task<QJsonValue> ServerOperations::readProfileLanguage(QString userId)
{
    const QJsonValue row = co_await m_http.call(PostgrestQuery::select(QStringLiteral("profiles"), QStringLiteral("language"))
                                                    .eq(QStringLiteral("id"), userId)
                                                    .single()
                                                    .request());
    co_return row.toObject().value(QLatin1String("language"));
}

QCoro::Task<QJsonArray> ServerOperations::listOpenProfessionalInvites()
{
    // A null claimed_at selects invites not yet claimed; the newest come first by created_at.
    const QJsonValue rows = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("professional_invites"),
                               QStringLiteral("id,email,service_type,created_at,expires_at,sent_at,send_count"))
            .is(QStringLiteral("claimed_at"), PostgrestQuery::IsValue::Null)
            .order(QStringLiteral("created_at"), false)
            .request());
    co_return rows.toArray();
}

QCoro::Task<QJsonArray> ServerOperations::activeTrainingProfessionals(QString clientId)
{
    // The three eq filters all apply together, leaving only the client's active training links.
    const QJsonValue rows = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("professional_clients"), QStringLiteral("professional_id"))
            .eq(QStringLiteral("client_id"), clientId)
            .eq(QStringLiteral("service_type"), QStringLiteral("training"))
            .eq(QStringLiteral("status"), QStringLiteral("active"))
            .request());
    co_return rows.toArray();
}

QCoro::Task<QJsonArray> ServerOperations::patientRoutines(QString clientId)
{
    // The select embeds related routine_days and their exercise ids. Ordering is_active descending
    // puts true before false, so active routines come first.
    const QJsonValue rows = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("routines"),
                               QStringLiteral("id,name,is_active,routine_days(day_name,weekday,exercises(id))"))
            .eq(QStringLiteral("client_id"), clientId)
            .order(QStringLiteral("is_active"), false)
            .request());
    co_return rows.toArray();
}

QCoro::Task<QJsonArray> ServerOperations::searchFoods(QString column, QString text)
{
    // The text is wrapped in * wildcards for a contains match; the column name comes from the
    // caller.
    const QJsonValue rows = co_await m_http.call(PostgrestQuery::select(QStringLiteral("foods"))
                                                     .ilike(column, QLatin1Char('*') + text + QLatin1Char('*'))
                                                     .order(QStringLiteral("name"))
                                                     .limit(50)
                                                     .request());
    co_return rows.toArray();
}

QCoro::Task<QJsonObject> ServerOperations::readFood(QString id)
{
    const QJsonValue row = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("foods")).eq(QStringLiteral("id"), id).single().request());
    co_return row.toObject();
}

QCoro::Task<QJsonArray> ServerOperations::notificationsSince(QString userId, QString sinceIso)
{
    // The lower bound uses gte, so a notification created exactly at sinceIso is included; at most
    // 200 come back, newest first.
    const QJsonValue rows = co_await m_http.call(
        PostgrestQuery::select(QStringLiteral("notifications"), QStringLiteral("id,type,data,created_at"))
            .eq(QStringLiteral("profile_id"), userId)
            .gte(QStringLiteral("created_at"), sinceIso)
            .order(QStringLiteral("created_at"), false)
            .limit(200)
            .request());
    co_return rows.toArray();
}

QCoro::Task<QString> ServerOperations::uploadAvatar(QString userId, QByteArray picture, QString mimeType)
{
    // The object name is validated before any request is built, so a bad user id throws without a
    // network call.
    const QString name = avatarObjectName(userId, mimeType);
    BackendRequest request = storageRequest("POST", QStringLiteral("object/avatars/") + name);
    request.rawBody = std::move(picture);
    // Assigning the headers replaces any defaults. x-upsert lets a new upload of the same type
    // overwrite the stored object.
    request.headers = {{"Content-Type", mimeType.toUtf8()}, {"x-upsert", "true"}};
    co_await m_http.call(std::move(request));
    const QUrl address = m_http.settings().endpoint(QStringLiteral("storage/v1/object/public/avatars/") + name);
    // The upload time in the query string changes the address on each upload, so a cached copy of
    // the old picture is not reused for the new address.
    co_return address.toString() + QStringLiteral("?v=") + QString::number(appClock().nowMs());
}

QCoro::Task<QByteArray> ServerOperations::downloadAvatar(QString address)
{
    // Uploads are at most 2 MiB; the margin covers a picture another client stored.
    constexpr qsizetype MAX_AVATAR_DOWNLOAD_BYTES = 4 * 1024 * 1024;
    const QString publicFolder = QStringLiteral("storage/v1/object/public/avatars/");
    // The expected folder comes from the configured endpoint, so scheme, host, port and path
    // prefix are compared against this backend.
    const QUrl folder = m_http.settings().endpoint(publicFolder);
    const QUrl url(address, QUrl::StrictMode);
    // name is the path after the folder prefix; path() excludes the query, so
    // ".../avatars/<id>/avatar.png?v=123" gives "<id>/avatar.png".
    const QString name = url.path().mid(folder.path().size());
    // The check rejects other schemes, hosts and ports, paths outside the folder, an empty name
    // and any "..", so the request below stays under publicFolder.
    if (!url.isValid() || url.scheme() != folder.scheme() || url.host() != folder.host() || url.port() != folder.port()
        || !url.path().startsWith(folder.path()) || name.isEmpty() || name.contains(QLatin1String("..")))
        throw AppError(QStringLiteral("the avatar address is not in this backend's avatars bucket"));
    BackendRequest request;
    // The request is rebuilt from the relative folder and the checked name instead of using the
    // given address.
    request.path = publicFolder + name;
    const HttpResponse response = co_await m_http.fetch(std::move(request));
    if (response.status < 200 || response.status >= 300)
        throwResponseError(publicFolder + name, response);
    // The size is checked only after the whole body has been received.
    if (response.body.size() > MAX_AVATAR_DOWNLOAD_BYTES)
        throw AppError(QStringLiteral("the avatar is larger than any avatar"));
    co_return response.body;
}

QCoro::Task<void> ServerOperations::removeAvatar(QString userId)
{
    QJsonArray names;
    // One request lists the name for every extension that avatarObjectName can produce, so the
    // avatar is removed whichever type was uploaded.
    for (const char* type : {"image/png", "image/jpeg", "image/webp"})
        names.append(avatarObjectName(userId, QString::fromLatin1(type)));
    BackendRequest request = storageRequest("DELETE", QStringLiteral("object/avatars"));
    request.json = QJsonObject{{"prefixes", names}};
    co_await m_http.call(std::move(request));
}

} // namespace sapor
