// How the command line reads its arguments and lists, and which arguments ask for it.
#include "app/command_line_arguments.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace tk::test {
namespace {

TEST(WantsCommandLine, UnknownOptionsGoToTheCommandLineAndQtsOwnToTheWindow) {
    const struct {
        std::vector<const char*> arguments;
        bool command_line;
    } cases[] = {
        {{}, false},
        {{"https://suno.com/song/x"}, false},
        {{"-platform", "offscreen"}, false},
        {{"--style=fusion"}, false},
        {{"-reverse", "-qwindowtitle", "Songs"}, false},
        {{"-psn_0_12345"}, false},
        {{"--download", "x"}, true},
        {{"--jobs=2"}, true},
        {{"--again", "https://suno.com/song/x"}, true},
        {{"--dowload", "https://suno.com/song/x"}, true},
        {{"-platform", "offscreen", "-x"}, true},
        {{"-v"}, true},
        // The value of a Qt option is not an option of the program.
        {{"-qwindowtitle", "-v"}, false},
        {{"-platform", "offscreen", "--version"}, true},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv{const_cast<char*>("tunekite")};
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(wants_command_line(int(argv.size()), argv.data()), c.command_line);
    }
}

// Started with addresses and without --download (as the desktop entry's %U does), the window
// gets the web addresses and nothing a file manager may add.
TEST(AddressesForWindow, KeepsAddressesAndDropsQtsOptionsAndLocalFiles) {
    QTemporaryDir launch;
    QFile(launch.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
    const struct {
        QStringList arguments;
        QStringList addresses;
    } cases[] = {
        {{"tunekite"}, {}},
        {{"tunekite", "https://suno.com/song/a", " suno.com/song/b "},
         {"https://suno.com/song/a", "suno.com/song/b"}},
        {{"tunekite", "-style", "fusion", "https://suno.com/song/a", "--", "https://suno.com/s/c"},
         {"https://suno.com/song/a", "https://suno.com/s/c"}},
        {{"tunekite", "file:///home/me/song.mp3", "/home/me/list.txt", "notes.txt",
          "https://suno.com/song/a"},
         {"https://suno.com/song/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(addresses_for_window(c.arguments, launch.path()), c.addresses);
    }
}

TEST(ReadAddressList, SkipsBlankLinesAndComments) {
    EXPECT_EQ(read_address_list("\xEF\xBB\xBF  a  \r\n\n# b\n  #c\n\t\nd"),
              QStringList({QStringLiteral("a"), QStringLiteral("d")}));
    // Several on a line, apart by any white space (a tab, a no-break space).
    EXPECT_EQ(read_address_list("a b\tc\xC2\xA0"
                                "d\n# e f\n"),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d")}));
    EXPECT_TRUE(read_address_list("").isEmpty());
}

}  // namespace
}  // namespace tk::test
