#pragma once

#include <QString>

namespace tavlo {

// The file name "Save as PDF…" suggests: the page's title without the characters a file name
// cannot hold, and ".pdf"; "Studio.pdf" for a page without a usable title.
QString pdfFileName(const QString &title);

} // namespace tavlo
