/*
 * Feeds typed folder names to folder_from_field and compares the result with a table, once under
 * POSIX rules and once under Windows rules. Each row goes in with a fixed home folder and must
 * come back either as a cleaned absolute path or as no value at all. The same text can differ
 * between the tables: a tilde followed by a backslash is refused in the first and expands to the
 * home folder in the second.
 */
#include "storage/typed_folder.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

struct TypedCase {
    const char* typed;
    const char* expected;  // null: refused as relative
};

TEST(FolderFromField, PosixStyle) {
    // An empty field is accepted and stays empty, which is different from the null rows that must
    // give no value. The tilde stands for the home folder only when it is the whole text or is
    // followed by a slash.
    const TypedCase cases[] = {
        {"~", "/home/me"},
        {"~/", "/home/me"},
        {"~/Music/Suno", "/home/me/Music/Suno"},
        {"~//Music/../Songs/", "/home/me/Songs"},
        {"/srv/music/", "/srv/music"},
        {"/", "/"},
        {"", ""},
        {"mysongs", nullptr},
        {"./mysongs", nullptr},
        {"../up", nullptr},
        {"~user/Music", nullptr},
        {"~\\Music", nullptr},  // a backslash is a letter of a name here
        {"Music/~", nullptr},
        {"C:\\Music", nullptr},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto folder = folder_from_field(QString::fromUtf8(c.typed),
                                              QStringLiteral("/home/me"), PathStyle::Posix);
        if (c.expected == nullptr) {
            // The message is evaluated only when the expectation fails, which is exactly when
            // folder holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(folder.has_value()) << folder->toStdString();
        } else {
            // An empty optional compares unequal to any string, so a wrongly refused path fails
            // here too.
            EXPECT_EQ(folder, QString::fromUtf8(c.expected));
        }
    }
}

TEST(FolderFromField, WindowsStyle) {
    // A drive letter alone does not make a path absolute: "D:Songs" depends on the current folder
    // of that drive and "\Songs" on the current drive, so both are refused. The case of the drive
    // letter is kept.
    const TypedCase cases[] = {
        {"~", "C:\\Users\\me"},
        {"~\\", "C:\\Users\\me"},
        {"~/Music", "C:\\Users\\me\\Music"},
        {"~\\Music\\Suno\\", "C:\\Users\\me\\Music\\Suno"},
        {"D:/Songs", "D:\\Songs"},
        {"d:\\", "d:\\"},
        {"\\\\nas\\share\\music", "\\\\nas\\share\\music"},
        {"//nas/share", "\\\\nas\\share"},
        {"mysongs", nullptr},
        {"D:Songs", nullptr},
        {"\\Songs", nullptr},
        {"..\\Songs", nullptr},
        {"~user", nullptr},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Home is passed with forward slashes on purpose of the rows' check: the expected results
        // have backslashes throughout, so the home part must be converted as well as the typed
        // part.
        const auto folder = folder_from_field(QString::fromUtf8(c.typed),
                                              QStringLiteral("C:/Users/me"), PathStyle::Windows);
        if (c.expected == nullptr) {
            EXPECT_FALSE(folder.has_value()) << folder->toStdString();
        } else {
            EXPECT_EQ(folder, QString::fromUtf8(c.expected));
        }
    }
}

}  // namespace
}  // namespace tk::test
