/*
 * Tables of titles, folder names and texts check how names are made to fit a file system and how
 * text is shortened and cleaned. A stem goes through two steps: saved_file_stem joins title and
 * artist under the limits, then numbered_file_name builds a file name from that stem, a number and
 * the extension, and the result must fit again. Limits are passed in as values, so Linux and
 * Windows rules are both checked on whatever system runs the tests.
 */
#include "storage/saved_file_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "storage/text_rules.h"

namespace tk::test {
namespace {

// The unit says how a length is measured: UTF-8 bytes here, UTF-16 units for WINDOWS. The last
// value, max_path, is compared below only for Utf16Units, so the 0 does not mean a path of no
// length.
constexpr NameLimits LINUX{NameUnit::Utf8Bytes, 255, 0};
constexpr NameLimits WINDOWS{NameUnit::Utf16Units, 255, 259};

// QString's fill constructor repeats a single UTF-16 unit, so a letter with its accent or a
// surrogate pair needs this loop.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(SavedFileStem, FitsEveryFileSystemAndCutsOnlyBetweenCharacters) {
    const QString folder = QStringLiteral("/music");
    // These 201 units make the path limit tighter than the name limit: 259 - 201 - 1 separator - 4
    // for ".mp3" leaves 53 for the stem.
    const QString deep_folder = QStringLiteral("/") + QString(200, QLatin1Char('d'));
    const QString night = QString(100, QChar(u'\u591C'));  // three bytes each
    const QString accented = repeated(QStringLiteral("e\u0301"), 200);
    const QString emoji = repeated(QStringLiteral("\U0001F600"), 200);
    // With "Band" the title gets 246 of the 250 bytes, or 82 characters of three bytes, while two
    // texts of 200 bytes get 125 each. The "_" added to a device name counts too: "CON." with 245
    // letters, "_X" and ".mp3" already fill 255 bytes, so one letter has to go.
    const struct {
        const char* what;
        QString title, artist, folder;
        NameLimits limits;
        QString stem;
    } cases[] = {
        {"short", "Night Drive", "Neon Echo", folder, LINUX, "Night Drive_Neon Echo"},
        // A name that fits is kept whole, up to the last byte: no room is held back for a
        // " (N)" it may never need.
        {"a name that fits", QString(245, QLatin1Char('a')), "Band", folder, LINUX,
         QString(245, QLatin1Char('a')) + "_Band"},
        {"a name that just fits", QString(246, QLatin1Char('a')), "Band", folder, LINUX,
         QString(246, QLatin1Char('a')) + "_Band"},
        // 255 bytes less ".mp3" and the "_": 250.
        {"the title gives way to a short artist", night, "Band", folder, LINUX,
         night.left(82) + "_Band"},
        {"both long: half each", QString(200, QLatin1Char('a')), QString(200, QLatin1Char('b')),
         folder, LINUX, QString(125, QLatin1Char('a')) + "_" + QString(125, QLatin1Char('b'))},
        {"a short title keeps all of it", "T", night, folder, LINUX, "T_" + night.left(83)},
        {"combining marks stay with their letter", accented, "X", folder, LINUX,
         accented.left(2 * 83) + "_X"},
        // 259 less "/music", the separator, ".mp3" and "_X": 246 units.
        {"surrogate pairs stay whole", emoji, "X", folder, WINDOWS, emoji.left(2 * 123) + "_X"},
        {"Windows counts UTF-16 units", night, "Band", folder, WINDOWS, night + "_Band"},
        {"and the whole path", QString(100, QLatin1Char('t')), "Band", deep_folder, WINDOWS,
         QString(259 - 201 - 1 - 4 - 5, QLatin1Char('t')) + "_Band"},
        {"a cut leaves no space at the end", "Bands", repeated(QStringLiteral("ab "), 100), folder,
         LINUX, "Bands_" + repeated(QStringLiteral("ab "), 81) + "ab"},
        {"no hidden file", ".hidden", "X", folder, LINUX, "_hidden_X"},
        {"no device name", "nul.mp3", "X", folder, LINUX, "nul_.mp3_X"},
        {"no device name, any case or port", "Com1 .x", "X", folder, LINUX, "Com1_ .x_X"},
        {"a device name inside is harmless", "CON", "AUX", folder, LINUX, "CON_AUX"},
        {"longer than a device name", "CONSOLE.x", "X", folder, LINUX, "CONSOLE.x_X"},
        {"a device name's _ still fits", "CON." + QString(245, QLatin1Char('x')), "X", folder,
         LINUX, "CON_." + QString(244, QLatin1Char('x')) + "_X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stem =
            saved_file_stem(c.title, c.artist, c.folder, QStringLiteral(".mp3"), c.limits);
        EXPECT_EQ(stem.toStdString(), c.stem.toStdString());
        // Every name placed for it fits, the numbered ones too.
        for (const int n : {1, 2, MAX_NAME_NUMBER}) {
            // A stem may already fill the limit, as 246 + 5 + 4 = 255 bytes does, so a name with a
            // number added fits only if the stem is shortened again here.
            const QString name =
                numbered_file_name(stem, n, c.folder, QStringLiteral(".mp3"), c.limits);
            if (c.limits.unit == NameUnit::Utf8Bytes) {
                EXPECT_LE(name.toUtf8().size(), c.limits.max_name) << n;
            } else {
                EXPECT_LE(name.size(), c.limits.max_name) << n;
                EXPECT_LE(c.folder.size() + 1 + name.size(), c.limits.max_path) << n;
            }
        }
    }
}

// A folder the program names is one the user can find and open under that name, on either
// system.
TEST(SavedFolderName, IsVisibleWithinItsLimitAndNeverADotOrADevice) {
    const QString fallback = QStringLiteral("Fallback");
    const QString night = QString(150, QChar(u'\u591C'));  // three bytes each
    // A leading dot becomes "_" and dots and spaces at the end go, so "..." ends as "_". Under
    // WINDOWS the cut comes at 100 UTF-16 units, well below max_name, which is 50 emoji of two
    // units each. Trimming has to follow the cut: 99 letters and " b" cut at 100 would otherwise
    // end in a space.
    const struct {
        QString name;
        NameLimits limits;
        QString folder;
    } cases[] = {
        {QStringLiteral("Night Drives"), LINUX, QStringLiteral("Night Drives")},
        {QString(), LINUX, fallback},
        {QStringLiteral("  "), LINUX, fallback},
        {QStringLiteral("."), LINUX, fallback},
        {QStringLiteral(".."), LINUX, fallback},
        {QStringLiteral("..."), LINUX, QStringLiteral("_")},
        {QStringLiteral(".hidden"), LINUX, QStringLiteral("_hidden")},
        {QStringLiteral("Trailing. . "), WINDOWS, QStringLiteral("Trailing")},
        {QStringLiteral("con"), WINDOWS, QStringLiteral("con_")},
        {QStringLiteral("LPT1.mix"), WINDOWS, QStringLiteral("LPT1_.mix")},
        {QString(120, QLatin1Char('a')), WINDOWS, QString(100, QLatin1Char('a'))},
        {QString(99, QLatin1Char('a')) + QStringLiteral(" b"), WINDOWS,
         QString(99, QLatin1Char('a'))},
        {night, WINDOWS, night.left(100)},
        {night, LINUX, night.left(85)},  // 255 bytes
        {repeated(QStringLiteral("\U0001F600"), 60), WINDOWS,
         repeated(QStringLiteral("\U0001F600"), 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(saved_folder_name(c.name, fallback, c.limits), c.folder);
    }
}

TEST(ShortenText, KeepsACharacterOfManyMarksInPart) {
    // One user-perceived character longer than the room is cut between its code points, not
    // dropped whole.
    const QString zalgo = QStringLiteral("a") + QString(300, QChar(u'\u0301'));
    // The letter takes 1 byte and each mark 2, so 11 bytes hold the letter and five marks, six
    // UTF-16 units.
    EXPECT_EQ(shorten_text(zalgo, 11, NameUnit::Utf8Bytes), zalgo.left(6));
    // A third unit would be half of the second emoji's surrogate pair, so it is left unused.
    EXPECT_EQ(shorten_text(QStringLiteral("\U0001F600\U0001F600"), 3, NameUnit::Utf16Units),
              QStringLiteral("\U0001F600"));
}

// Removal turns a tab, a line feed and U+0085 into a space, so words stay apart, and drops the
// other control and direction characters. Escaping keeps them all visible, with two hex digits for
// the small codes and four for codes such as U+202E.
TEST(ControlCharacters, AreDroppedFromTextAndEscapedInPrintedPaths) {
    // `escaped` is the text printed where "/" separates a path, `escaped_windows` where "\\" does.
    const struct {
        QString text, removed, escaped, escaped_windows;
    } cases[] = {
        {"\x1b]2;PWNED\x07", "]2;PWNED", "\\x1b]2;PWNED\\x07", "\\x1b]2;PWNED\\x07"},
        {"abc\u202E3pm\u2066.exe", "abc3pm.exe", "abc\\u202e3pm\\u2066.exe",
         "abc\\u202e3pm\\u2066.exe"},
        {"C1\u0085\u009B:\u007F", "C1 :", "C1\\x85\\x9b:\\x7f", "C1\\x85\\x9b:\\x7f"},
        {"tab\tline\nend", "tab line end", "tab\\x09line\\x0aend", "tab\\x09line\\x0aend"},
        // A backslash of a name must not print like the start of an escape.
        {"/music/lit\\x1bdir", "/music/lit\\x1bdir", "/music/lit\\\\x1bdir", "/music/lit\\x1bdir"},
        {"/music/\x1b", "/music/", "/music/\\x1b", "/music/\\x1b"},
        {"C:\\Music\\\u00C9t\u00E9 \U0001F600", "C:\\Music\\\u00C9t\u00E9 \U0001F600",
         "C:\\\\Music\\\\\u00C9t\u00E9 \U0001F600", "C:\\Music\\\u00C9t\u00E9 \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped.toStdString());
        EXPECT_EQ(remove_control_characters(c.text), c.removed);
        // The separator decides about backslashes: beside "/" a backslash is part of a name and is
        // doubled, but where it is the separator itself it is printed once.
        EXPECT_EQ(escape_control_characters(c.text, QLatin1Char('/')), c.escaped);
        EXPECT_EQ(escape_control_characters(c.text, QLatin1Char('\\')), c.escaped_windows);
    }
}

}  // namespace
}  // namespace tk::test
