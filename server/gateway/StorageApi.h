#pragma once

#include "AccessControl.h"
#include "Pg.h"
#include "Router.h"

namespace sapor::gateway {

// `storage/v1`: uploads (with overwrite), public reads and batch removal. Rows in
// storage.objects decide access through row-level security; the bytes live in files under
// <data-dir>/storage/<bucket>/<name>.
class StorageApi
{
public:
    StorageApi(PgPool& pool, const AccessControl& access, QString storageRoot);

    void registerRoutes(Router& router);

private:
    HttpResponse upload(const HttpRequest& request, const QString& objectPath);
    HttpResponse readPublic(const QString& objectPath);
    HttpResponse remove(const HttpRequest& request, const QString& bucket);
    QString filePath(const QString& bucket, const QString& name) const;

    PgPool& m_pool;
    const AccessControl& m_access;
    QString m_root;
};

} // namespace sapor::gateway
