#include "export/JsonText.h"

#include <QJsonDocument>

namespace sapor {

QByteArray indentedJson(const QJsonObject& object)
{
    // Qt indents by four spaces; strings never hold a raw line break, so every leading run of
    // spaces is indentation and halving it gives two per level.
    const QList<QByteArray> lines = QJsonDocument(object).toJson(QJsonDocument::Indented).split('\n');
    QByteArray text;
    for (const QByteArray& line : lines) {
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        if (!text.isEmpty())
            text += '\n';
        text += QByteArray(indent / 2, ' ') + line.mid(indent);
    }
    return text.trimmed();
}

} // namespace sapor
