/*
 * Serves object storage over three routes: authenticated upload, anonymous reads from public
 * buckets, and authenticated batch delete. Metadata rows in storage.objects are queried through
 * runAsCaller on a pooled connection, so database policies decide what each caller may touch. The
 * bytes are files at <root>/<bucket>/<name>. Bucket and object names are checked against strict
 * patterns before any query or file access, and database errors are mapped to storage error
 * responses.
 */
#include "StorageApi.h"

#include "RestApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace sapor::gateway {

namespace {

struct ObjectRef
{
    QString bucket;
    QString name;
};

// A bucket id is 1 to 63 lowercase letters, digits, underscores or hyphens.
bool isValidBucket(const QString& bucket)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]{1,63}$"));
    return pattern.match(bucket).hasMatch();
}

// Object names are relative paths of plain segments: nothing that could leave the bucket's folder.
bool isValidObjectName(const QString& name)
{
    // Each slash-separated segment must be 1 to 255 word characters or the listed punctuation. An
    // empty segment, from a leading, trailing or doubled slash, therefore fails. The names . and
    // .. are refused explicitly because dots are allowed characters, so a/../b fails.
    static const QRegularExpression segment(QStringLiteral(R"(^[\w .@()+=,!~-]{1,255}$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (name.isEmpty() || name.size() > 1024)
        return false;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QStringLiteral(".") || part == QStringLiteral("..") || !segment.match(part).hasMatch())
            return false;
    }
    return true;
}

ObjectRef splitObjectPath(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // photos/2024/a.png splits into bucket photos and name 2024/a.png. A path with no slash is a
    // bucket alone with an empty name, while photos/ fails because its empty name is still
    // checked.
    ObjectRef ref{slash < 0 ? path : path.left(slash), slash < 0 ? QString() : path.mid(slash + 1)};
    if (!isValidBucket(ref.bucket) || (slash >= 0 && !isValidObjectName(ref.name)))
        throw HttpFailure{storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: %1").arg(path))};
    return ref;
}

HttpResponse storageErrorFromDatabase(const PgError& error)
{
    // Policy violations become 403, unique violations 409 and check violations 400. Any other
    // state uses the REST status table as it would for a signed-in caller.
    if (error.sqlState == QStringLiteral("42501"))
        return storageError(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
    if (error.sqlState == QStringLiteral("23505"))
        return storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
    if (error.sqlState == QStringLiteral("23514"))
        return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key"));
    return storageError(httpStatusForSqlState(error.sqlState, false), QStringLiteral("DatabaseError"), error.message);
}

} // namespace

StorageApi::StorageApi(PgPool& pool, const AccessControl& access, QString storageRoot)
    : m_pool(pool), m_access(access), m_root(std::move(storageRoot))
{
}

void StorageApi::registerRoutes(Router& router)
{
    // A GET under object/ but outside public/ fits a pattern with no GET method, so the router
    // answers 405.
    router.add({"GET"}, QStringLiteral("/storage/v1/object/public/*"),
               [this](const HttpRequest&, const QString& path) { return readPublic(path); });
    router.add({"POST", "PUT"}, QStringLiteral("/storage/v1/object/*"),
               [this](const HttpRequest& request, const QString& path) { return upload(request, path); });
    // For DELETE the remainder names only the bucket; the object names come from the body.
    router.add({"DELETE"}, QStringLiteral("/storage/v1/object/*"),
               [this](const HttpRequest& request, const QString& bucket) { return remove(request, bucket); });
}

QString StorageApi::filePath(const QString& bucket, const QString& name) const
{
    // Names are validated before they reach this join, so the resulting path stays inside the
    // bucket's folder under the root.
    return QDir(m_root).filePath(bucket + QLatin1Char('/') + name);
}

HttpResponse StorageApi::upload(const HttpRequest& request, const QString& objectPath)
{
    const Caller caller = m_access.authenticate(request, ApiStyle::Storage);
    const ObjectRef ref = splitObjectPath(objectPath);
    if (ref.name.isEmpty())
        return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: %1").arg(objectPath));
    // Overwrite is on for PUT, or when x-upsert equals true in any letter case. Without it, a
    // second upload of the same name hits the unique key and answers 409.
    const bool overwrite = request.method == "PUT" || request.header("x-upsert").toLower() == "true";
    // Only the media type is kept: "Text/Plain; charset=utf-8" becomes text/plain.
    const QString mimeType = QString::fromUtf8(request.header("content-type").split(';').first().trimmed().toLower());
    try {
        auto lease = m_pool.acquire();
        return runAsCaller(*lease, caller, [&](PgConnection& connection) {
            const PgResult bucket = connection.exec(
                "select file_size_limit, allowed_mime_types from storage.buckets where id = $1", {pgText(ref.bucket)});
            if (bucket.rows() == 0)
                return storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
            // A null size limit means no limit; otherwise a body even one byte over the limit gets
            // 413.
            if (!bucket.isNull(0, 0) && request.body.size() > bucket.text(0, 0).toLongLong())
                return storageError(413, QStringLiteral("Payload too large"),
                                    QStringLiteral("The object exceeded the maximum allowed size"));
            // A null allowed list accepts any type. The bucket row was found just above, so row 0
            // exists here.
            const PgResult allowed = connection.exec(
                "select $2 = any(allowed_mime_types) or allowed_mime_types is null from storage.buckets where id = $1",
                {pgText(ref.bucket), pgText(mimeType)});
            if (allowed.text(0, 0) != QStringLiteral("t"))
                return storageError(415, QStringLiteral("invalid_mime_type"),
                                    QStringLiteral("mime type %1 is not supported").arg(mimeType));
            const QByteArray conflict = overwrite ? R"( on conflict (bucket_id, name) do update
                    set owner = excluded.owner, metadata = excluded.metadata, updated_at = now())"
                                                  : "";
            // The owner comes from auth.uid() in the caller's session, and the conflict clause
            // stays empty unless overwriting.
            const PgResult row = connection.exec(
                R"(insert into storage.objects (bucket_id, name, owner, metadata)
                   values ($1, $2, auth.uid(), jsonb_build_object('size', $3::bigint, 'mimetype', $4::text)))"
                    + conflict + " returning id",
                {pgText(ref.bucket), pgText(ref.name), QByteArray::number(request.body.size()), pgText(mimeType)});
            // The file is written before COMMIT: a failed write rolls the row back.
            const QString path = filePath(ref.bucket, ref.name);
            // QSaveFile replaces the target only on commit, so a failed write leaves no partial
            // object. Parent folders are created first because names may contain slashes.
            QSaveFile file(path);
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
                || file.write(request.body) != request.body.size() || !file.commit())
                throw PgError(QStringLiteral("58030"), QStringLiteral("could not store the object"));
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("Key"), ref.bucket + QLatin1Char('/') + ref.name},
                                                       {QStringLiteral("Id"), row.text(0, 0)}});
        });
    } catch (const PgError& error) {
        return storageErrorFromDatabase(error);
    }
}

HttpResponse StorageApi::readPublic(const QString& objectPath)
{
    const ObjectRef ref = splitObjectPath(objectPath);
    auto lease = m_pool.acquire();
    // Reads run as a fixed anon caller, so no token is needed and only objects in buckets marked
    // public are found.
    const std::optional<QString> mimeType = runAsCaller(
        *lease, Caller{QStringLiteral("anon"), {{QStringLiteral("role"), QStringLiteral("anon")}}},
        [&](PgConnection& connection) -> std::optional<QString> {
            const PgResult row = connection.exec(R"(
                select o.metadata ->> 'mimetype' from storage.objects o join storage.buckets b on b.id = o.bucket_id
                where b.public and o.bucket_id = $1 and o.name = $2)",
                                                 {pgText(ref.bucket), pgText(ref.name)});
            if (row.rows() == 0)
                return std::nullopt;
            // An object whose metadata has no mimetype is served as application/octet-stream.
            return row.optionalText(0, 0).value_or(QStringLiteral("application/octet-stream"));
        });
    QFile file(filePath(ref.bucket, ref.name));
    // A missing row and a missing file both answer the same 404.
    if (!mimeType || !file.open(QIODevice::ReadOnly))
        return storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found"));
    return HttpResponse{200, {{"Content-Type", mimeType->toUtf8()}, {"Cache-Control", "max-age=3600"}}, file.readAll()};
}

HttpResponse StorageApi::remove(const HttpRequest& request, const QString& bucket)
{
    const Caller caller = m_access.authenticate(request, ApiStyle::Storage);
    // Called only for validation; an invalid bucket throws a 400 here.
    splitObjectPath(bucket);
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonValue prefixes = doc.object().value(QStringLiteral("prefixes"));
    if (!prefixes.isArray())
        return storageError(400, QStringLiteral("Invalid JSON"), QStringLiteral("body must have a prefixes array"));
    QStringList names;
    for (const QJsonValue& value : prefixes.toArray()) {
        // One invalid entry rejects the whole request before anything is deleted.
        if (!value.isString() || !isValidObjectName(value.toString()))
            return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key"));
        names.append(value.toString());
    }
    QStringList quoted;
    // Each name is quoted into a text-array literal, so ["a/b.png","c.txt"] binds
    // {"a/b.png","c.txt"}. An empty list binds {} and deletes nothing.
    for (QString name : names)
        quoted.append(QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"'));
    try {
        auto lease = m_pool.acquire();
        const QJsonArray removed = runAsCaller(*lease, caller, [&](PgConnection& connection) {
            // Names match exactly, not as prefixes, and only rows the caller's policies allow are
            // deleted and returned.
            const PgResult rows = connection.exec(
                "delete from storage.objects where bucket_id = $1 and name = any($2::text[]) returning id, name",
                {pgText(bucket), pgText(QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}'))});
            QJsonArray list;
            for (int i = 0; i < rows.rows(); ++i) {
                list.append(QJsonObject{{QStringLiteral("id"), rows.text(i, 0)},
                                        {QStringLiteral("name"), rows.text(i, 1)},
                                        {QStringLiteral("bucket_id"), bucket}});
            }
            return list;
        });
        // Files are removed after runAsCaller returns, and only for rows that were actually
        // deleted. A file that cannot be removed does not change the response.
        for (const QJsonValue& object : removed)
            QFile::remove(filePath(bucket, object.toObject().value(QStringLiteral("name")).toString()));
        return HttpResponse::json(200, removed);
    } catch (const PgError& error) {
        return storageErrorFromDatabase(error);
    }
}

} // namespace sapor::gateway
