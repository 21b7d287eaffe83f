#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

namespace sapor {

// The ids a read returned, held compactly: a UUID in its canonical text form takes 16 bytes,
// any other id is kept as text. A chunk of patient logs returns some hundred thousand of them.
class ServerIds
{
public:
    void insert(const QString& id);
    bool contains(const QString& id) const;
    bool isEmpty() const { return m_uuids.isEmpty() && m_others.isEmpty(); }

private:
    QSet<QUuid> m_uuids;
    QSet<QString> m_others;
};

} // namespace sapor
