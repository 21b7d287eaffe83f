#pragma once

#include "AccessControl.h"
#include "Outbox.h"
#include "Pg.h"
#include "Router.h"

namespace sapor::gateway {

// `functions/v1/send-professional-invite`: e-mails an open invite of the caller. No mail
// transport exists here, so the message goes to the outbox and the delivery is "dry-run";
// sends are still counted so the cooldown and the per-invite limit hold as they would.
class InviteMailFunction
{
public:
    static constexpr int kCooldownSeconds = 300;
    static constexpr int kSendLimit = 5;

    InviteMailFunction(PgPool& pool, const AccessControl& access, Outbox& outbox, std::function<qint64()> nowSeconds);

    void registerRoutes(Router& router);
    HttpResponse send(const HttpRequest& request);

private:
    PgPool& m_pool;
    const AccessControl& m_access;
    Outbox& m_outbox;
    std::function<qint64()> m_now;
};

// "jane.doe@example.com" -> "j***@example.com".
QString maskEmail(const QString& email);

} // namespace sapor::gateway
