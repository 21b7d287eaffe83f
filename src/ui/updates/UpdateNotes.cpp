/*
 * Turns release-note text into bullet strings, one per non-blank line, with its mark and trailing
 * space removed.
 */
#include "ui/updates/UpdateNotes.h"

#include <QRegularExpression>

namespace sapor {

QStringList updateNoteBullets(const QString& notes)
{
    // '  ## Fixes' becomes 'Fixes', while '-item' keeps its dash because a space must follow the
    // mark.
    static const QRegularExpression mark(QStringLiteral(R"(^\s*(?:[-*]|#{1,6})\s+)"));
    QStringList bullets;
    for (QString line : notes.split(QLatin1Char('\n'))) {
        line.remove(mark);
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!line.trimmed().isEmpty())
            bullets.append(line);
    }
    return bullets;
}

} // namespace sapor
