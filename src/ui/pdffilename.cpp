#include "pdffilename.h"

namespace tavlo {

QString pdfFileName(const QString &title)
{
    QString name;
    for (QChar c : title) {
        // The separators of this system and the others, and what no name holds.
        if (c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c))
            name += u' ';
        else
            name += c;
    }
    name = name.simplified();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Studio");
    return name.left(120) + u".pdf";
}

} // namespace tavlo
