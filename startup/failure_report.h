// Reading a start-up failure: the stages it passed through and the message it carried.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>

namespace tk {

// The failure report, one line per item: the stages the failure passed through, outermost first,
// then its kind and message.
QStringList failure_report(std::exception_ptr failure);

// The failure's own message: the innermost exception's text.
QString failure_message(std::exception_ptr failure);

}  // namespace tk
