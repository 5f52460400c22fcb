/*
 * Checks that without_qt_options() takes Qt's own options, with their values, out of an argument
 * list and leaves the program's arguments in order.
 */
#include "app/qt_options.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

TEST(WithoutQtOptions, DropsQtsOptionsWithTheirValuesAndKeepsEverythingElse) {
    // Each row is one command line: -platform loses its value too, a trailing -geometry has none
    // to lose, and after "--" even -style stays.
    const struct {
        QStringList arguments;
        QStringList kept;
    } cases[] = {
        {{"tunekite", "-platform", "offscreen", "--version"}, {"tunekite", "--version"}},
        {{"tunekite", "--platform=offscreen", "-style", "fusion", "-widgetcount", "--download",
          "x"},
         {"tunekite", "--download", "x"}},
        {{"tunekite", "--download", "x", "-geometry"}, {"tunekite", "--download", "x"}},
        {{"tunekite", "--download", "-p", "x"}, {"tunekite", "--download", "-p", "x"}},
        {{"tunekite", "--download", "--", "-style", "x"},
         {"tunekite", "--download", "--", "-style", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(without_qt_options(c.arguments), c.kept);
    }
}

}  // namespace
}  // namespace tk::test
