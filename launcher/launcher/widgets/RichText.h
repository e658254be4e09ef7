#pragma once

#include <QString>

namespace launcher::utils {

// Rich text from outside (news titles and bodies) cut down to what a label
// may show of it: b, i, p, br and links to web addresses, without
// attributes but the link's address. Every other tag goes (the text of
// script, style, head and title with it), images included, so that a feed
// can neither load a resource nor hand the browser another scheme. Text
// outside tags keeps its entities; stray markup characters are escaped.
QString SanitizeRichText(const QString& html);

} // namespace launcher::utils
