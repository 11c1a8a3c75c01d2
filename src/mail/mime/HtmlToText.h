#pragma once
#include <QString>
#include <QStringView>

// Readable text from an HTML body, without a GUI document: drops head, script, style and comments,
// turns block elements into line breaks, decodes character references and collapses white space.
// One pass over the input (linear time), so it stays cheap on large or hostile markup.
// Lines end in CR LF, like the rest of the decoded mail text.
QString HtmlToText(QStringView html);

// The character a reference like "amp", "eacute", "#233" or "#xE9" stands for (the part between '&'
// and ';'); 0 when it is not one we know.
char32_t HtmlEntity(QStringView name);
