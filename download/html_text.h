// Reading text out of a web page the way a browser shows it: character references decoded, and
// the attributes of tags such as <meta property="og:title" content="...">. Every reader goes
// through the text once and copies only what it returns.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <limits>

namespace tk {

// `text` with A-Z folded to a-z and nothing else changed: tag and attribute names are ASCII, and
// the fold keeps every position of the text, so what is found in it is found in the original.
QString ascii_lower(const QString& text);

// `text` with its character references decoded: the named ones pages use for text
// (&amp; &lt; &gt; &quot; &apos; &nbsp;) and every numeric one (&#39; &#x27; &#X27;) that names
// a Unicode scalar value. A reference that is unknown, invalid or lacks its ";" stays as written.
// One pass, so "&amp;#39;" becomes "&#39;" and not "'".
QString decode_character_references(QStringView text);

// The length of the character reference whose "&" is at `at` in `text`, as
// decode_character_references reads it, with the character it names in `decoded`; 0 (and 0 in
// `decoded`) when none starts there.
qsizetype character_reference_at(QStringView text, qsizetype at, char32_t& decoded);

// Calls `visit(tag)` for every tag of that name (given in lower case, found in any) in `html`, from
// "<" to ">", in document order, until it returns false. Each tag is a view into `html`: nothing is
// copied, so a page of nothing but tags costs no more than the page.
void for_each_tag(QStringView html, QLatin1String name,
                  const std::function<bool(QStringView tag)>& visit);

// The attributes of one tag: name in lower case -> value as written (not decoded).
QHash<QString, QString> tag_attributes(QStringView tag);

// The value of the attribute `name` (any letter case) of one tag, as written; the last one when
// there are several (as tag_attributes has it), empty when there is none.
QStringView attribute_value(QStringView tag, QStringView name);

// Calls `visit(key, content)` for every <meta> tag in `html`, in document order, until it
// returns false: its property (or, failing that, its name) and its content, as written (not
// decoded), as views into `html`.
void for_each_meta(QStringView html,
                   const std::function<bool(QStringView key, QStringView content)>& visit);

// The content of every <meta> tag whose key (see for_each_meta) is `property` (letter case
// ignored), decoded, in document order; at most `limit` of them.
QStringList meta_contents(QStringView html, QStringView property,
                          qsizetype limit = std::numeric_limits<qsizetype>::max());

// True when `text` and `lower`, which holds no capital letter, are the same but for the letter
// case of A-Z.
bool equals_ascii_lower(QStringView text, QLatin1String lower);
// The first position at or after `from` where `lower` (see equals_ascii_lower) is found in
// `text`, -1 for none. Looks at no letter twice but within the length of `lower`.
qsizetype index_of_ascii_lower(QStringView text, QLatin1String lower, qsizetype from = 0);

}  // namespace tk
