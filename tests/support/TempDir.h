#pragma once

#include <QString>
#include <QTemporaryDir>

namespace sapor::test {

// A scratch folder that lives for one test; path(name) gives a file inside it.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString path(const QString& fileName) const { return m_dir.filePath(fileName); }

private:
    QTemporaryDir m_dir;
};

} // namespace sapor::test
