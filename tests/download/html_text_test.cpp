/*
 * Pins down how page text becomes values: references are decoded, tags are picked out by name, and
 * attributes are read from one tag at a time. The meta test joins these steps, since its first
 * title is right only when the tag, its attributes and a reference inside the value are all read.
 * The tests share no state, so each can run alone.
 */
#include "download/html_text.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

TEST(HtmlText, DecodesTheReferencesPagesWriteAndLeavesTheRest) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"'\u00A0"},
        {"&#39;&#x27;&#X27;&#x1F600;&#233;", "'''\U0001F600\u00E9"},
        // Unknown names, upper-case names, no ";", not a scalar value, too many digits.
        {"&copy; &AMP; &amp &#; &#x; &#0; &#xD800; &#x110000; &#00000065;",
         "&copy; &AMP; &amp &#; &#x; &#0; &#xD800; &#x110000; &#00000065;"},
        {"a & b; c && d", "a & b; c && d"},
        {"&amp;amp; &amp;#39;", "&amp; &#39;"},
        {"", ""},
    };
    // Decoding makes one pass: "&amp;amp;" gives "&amp;" and the result is not decoded again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_character_references(QString::fromUtf8(c.text)).toStdString(), c.decoded);
    }
}

TEST(HtmlText, ReadsMetaContentByPropertyOrName) {
    const QString html = QStringLiteral(
        "<head><meta property=\"og:title\" content=\"Don&#x27;t Stop\"/>"
        "<META NAME='og:title' content='Second'><meta property=\"og:image\" content=\"x.jpg\">"
        "<meta content=\"no key\"></head>");
    // Keys given by property and by name land in one list, in page order.
    EXPECT_EQ(meta_contents(html, QStringLiteral("og:title")),
              (QStringList{QStringLiteral("Don't Stop"), QStringLiteral("Second")}));
    EXPECT_EQ(meta_contents(html, QStringLiteral("OG:IMAGE")),
              QStringList{QStringLiteral("x.jpg")});
    // A key that no tag carries gives an empty list.
    EXPECT_TRUE(meta_contents(html, QStringLiteral("og:audio")).isEmpty());
    // The reading stops at the limit.
    EXPECT_EQ(meta_contents(html, QStringLiteral("og:title"), 1),
              QStringList{QStringLiteral("Don't Stop")});
}

TEST(HtmlText, ReadsAttributesInEveryQuotingAndSkipsWhatIsNone) {
    const struct {
        const char* tag;
        QHash<QString, QString> attributes;
    } cases[] = {
        {"<audio SRC=\"a b.mp3\" data-x='1\"2' type=audio/mpeg controls>",
         {{"src", "a b.mp3"}, {"data-x", "1\"2"}, {"type", "audio/mpeg"}}},
        {"<meta a = \"1\" a=\"2\">", {{"a", "2"}}},
        // A quote that never closes makes no value; the scan goes on after its name.
        {"<meta content='never closed b=\"x\">", {{"b", "x"}}},
        {"<meta 9x=1 -y=2 _z:w.v=3>", {{"x", "1"}, {"y", "2"}, {"_z:w.v", "3"}}},
        {"<meta name= >", {}},
        {"<meta", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromUtf8(c.tag);
        // The whole table is compared, so a bare name such as "controls" must leave no entry, and
        // of two equal names the later value stays.
        EXPECT_EQ(tag_attributes(tag), c.attributes);
        // The single lookup must agree with the table, and finds a name whatever its case.
        for (auto it = c.attributes.begin(); it != c.attributes.end(); ++it)
            EXPECT_EQ(attribute_value(tag, it.key().toUpper()), it.value());
    }
    QStringList tags;
    // "<metal" only begins like the wanted name, and the last "<meta" has no ">", so neither is
    // handed over.
    for_each_tag(QStringLiteral("<metal x><META a=1><meta\nb=2><meta"), QLatin1String("meta"),
                 [&](QStringView tag) {
                     tags << tag.toString();
                     return true;
                 });
    EXPECT_EQ(tags, (QStringList{QStringLiteral("<META a=1>"), QStringLiteral("<meta\nb=2>")}));
}

}  // namespace
}  // namespace tk::test
