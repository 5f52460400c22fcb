// Reading text out of a web page the way a browser shows it: character references decoded, and
// the attributes of tags such as <meta property="og:title" content="...">.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tk {

// `text` with A-Z folded to a-z and nothing else changed: tag and attribute names are ASCII, and
// the fold keeps every position of the text, so what is found in it is found in the original.
QString ascii_lower(const QString& text);

// `text` with its character references decoded: the named ones pages use for text
// (&amp; &lt; &gt; &quot; &apos; &nbsp;) and every numeric one (&#39; &#x27; &#X27;) that names
// a Unicode scalar value. A reference that is unknown, invalid or lacks its ";" stays as written.
// One pass, so "&amp;#39;" becomes "&#39;" and not "'".
QString decode_character_references(QStringView text);

// Every tag of that name (any letter case) in `html`, from "<" to ">", in document order.
QStringList tags_named(const QString& html, const QString& name);

// The attributes of one tag: name in lower case -> value as written (not decoded).
QHash<QString, QString> tag_attributes(const QString& tag);

// The value of the attribute `name` (any letter case) of one tag, as written; the last one when
// there are several (as tag_attributes has it), empty when there is none.
QString attribute_value(const QString& tag, QStringView name);

// The content of every <meta> tag whose property (or, failing that, name) is `property`
// (letter case ignored), decoded, in document order.
QStringList meta_contents(const QString& html, const QString& property);

}  // namespace tk
