#pragma once

#include "CommandLineArgs.h"

#include <QString>
#include <QStringList>

#include <memory>

class QCommandLineParser;

namespace pelgar_server_app_impl {

// One reading of an argument list: declares the options, parses and validates in the fixed
// order, and says how the process has to end instead of ending it.
class CommandLineArgsParser {
public:
    enum class Outcome {
        Parsed,
        // Nothing but the program (and "--cloud"): the help, exit code 1.
        NoOptions,
        ParserError,
        VersionRequested,
        HelpRequested,
        HelpAllRequested,
        // A value failed its check; errorText() holds the message.
        Invalid,
    };

    explicit CommandLineArgsParser(const QStringList& arguments);
    ~CommandLineArgsParser();
    CommandLineArgsParser(const CommandLineArgsParser&) = delete;
    CommandLineArgsParser& operator=(const CommandLineArgsParser&) = delete;

    Outcome outcome() const { return m_outcome; }
    // 0 when parsed and after a help or version request, 1 for every error.
    int exitCode() const;
    // The parser's error text, or the message of the failed check.
    const QString& errorText() const { return m_errorText; }
    // The arguments without any "--cloud".
    const QStringList& arguments() const { return m_arguments; }
    // The parsed values; complete only when the outcome is Parsed.
    const CommandLineArgs& args() const { return m_args; }
    // The parser with every option declared, for its help, version and error output.
    QCommandLineParser& parser() { return *m_parser; }

private:
    Outcome parseAndValidate();

    std::unique_ptr<QCommandLineParser> m_parser;
    QStringList m_arguments;
    CommandLineArgs m_args;
    Outcome m_outcome = Outcome::Parsed;
    QString m_errorText;
};

} // namespace pelgar_server_app_impl
