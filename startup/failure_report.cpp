#include "startup/failure_report.h"

#include <exception>
#include <memory>
#include <typeinfo>

#include "startup/stage_error.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace tk {

namespace {

QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name) return QString::fromUtf8(name.get());
#endif
    return QString::fromUtf8(type.name());
}

// The name of an exception that std::throw_with_nested made: the type it was thrown as, not the
// compiler's helper type that also carries std::nested_exception.
QString kind_of(const std::exception& error) {
    if (dynamic_cast<const StageError*>(&error) != nullptr) return QStringLiteral("StageError");
    QString name = type_name(typeid(error));
    static const QString wrapper = QStringLiteral("std::_Nested_exception<");
    if (name.startsWith(wrapper) && name.endsWith(u'>')) {
        name = name.mid(wrapper.size(), name.size() - wrapper.size() - 1);
    }
    // The program's own types are named without its namespace, as the log has always shown them.
    static const QString own = QStringLiteral("tk::");
    if (name.startsWith(own)) name = name.mid(own.size());
    return name;
}

struct Link {
    QString kind;
    QString message;
    bool is_stage = false;
};

// Walks the nested exceptions from the outermost inwards.
QList<Link> unwind(std::exception_ptr failure) {
    QList<Link> links;
    while (failure) {
        std::exception_ptr inner;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            links.append({kind_of(error), QString::fromUtf8(error.what()),
                          dynamic_cast<const StageError*>(&error) != nullptr});
            if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
                inner = nested->nested_ptr();
            }
        } catch (...) {
#if defined(__GNUG__)
            const std::type_info* type = abi::__cxa_current_exception_type();
            links.append({type ? type_name(*type) : QStringLiteral("unknown exception"),
                          QStringLiteral("(no message)")});
#else
            links.append({QStringLiteral("unknown exception"), QStringLiteral("(no message)")});
#endif
        }
        failure = inner;
    }
    return links;
}

}  // namespace

QStringList failure_report(std::exception_ptr failure) {
    const QList<Link> links = unwind(failure);
    if (links.isEmpty()) return {QStringLiteral("(no failure was passed)")};
    QStringList lines{QStringLiteral("Failure chain (outermost first):")};
    for (qsizetype i = 0; i + 1 < links.size(); ++i) {
        const Link& link = links.at(i);
        // Stages only name where the failure passed; other wrappers add their own context.
        lines.append(QStringLiteral("  in ") + link.message +
                     (link.is_stage ? QString() : QStringLiteral(" (") + link.kind + u')'));
    }
    lines.append(links.last().kind + QStringLiteral(": ") + links.last().message);
    return lines;
}

QString failure_message(std::exception_ptr failure) {
    const QList<Link> links = unwind(failure);
    return links.isEmpty() ? QString() : links.last().message;
}

}  // namespace tk
