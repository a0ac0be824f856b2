/*
 * Turns an argument list into a filled record or ends the process. The list goes to a
 * CommandLineArgsParser, whose outcome decides: a good reading is copied over this object,
 * anything else prints help, version or error text and exits. The two static helpers format option
 * names and example blocks for the parser's help and messages.
 */
#include "CommandLineArgs.h"

#include "CommandLineArgsParser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdlib>

CommandLineArgs::CommandLineArgs(const QCoreApplication& application)
    : CommandLineArgs(application.arguments())
{
}

CommandLineArgs::CommandLineArgs(const QStringList& arguments)
{
    using pelgar_server_app_impl::CommandLineArgsParser;
    CommandLineArgsParser reading(arguments);
    const CommandLineArgsParser::Outcome outcome = reading.outcome();
    if (outcome == CommandLineArgsParser::Outcome::Parsed) {
        *this = reading.args();
        return;
    }
    // showHelp() ends the process itself, so a bare start does not get to process() below, which
    // would find no error in it and print nothing.
    if (outcome == CommandLineArgsParser::Outcome::NoOptions) {
        reading.parser().showHelp(reading.exitCode());
    }
    if (outcome == CommandLineArgsParser::Outcome::Invalid) {
        qCritical() << reading.errorText();
    } else {
        // The parser writes its own error, help or version text in its own layout and ends the process.
        reading.parser().process(reading.arguments());
    }
    std::exit(reading.exitCode());
}

QString CommandLineArgs::makeExample(
    const QString& programPath, const QString& title, const QList<QPair<QCommandLineOption, QString>>& optionValues)
{
    QString text = QStringLiteral("\r\n\r\nExample (") + title + QStringLiteral("):\r\n");
    text += QStringLiteral("  ") + programPath;
    for (const QPair<QCommandLineOption, QString>& optionValue : optionValues) {
        // A flag's empty value leaves a trailing space that separates it from the next option.
        if (!text.endsWith(QLatin1Char(' '))) {
            text += QLatin1Char(' ');
        }
        text += QStringLiteral("--") + optionValue.first.names().constFirst() + QLatin1Char(' ') + optionValue.second;
    }
    return text;
}

QString CommandLineArgs::quotedOptionName(const QCommandLineOption& option)
{
    return QStringLiteral("'--") + option.names().constFirst() + QLatin1Char('\'');
}
