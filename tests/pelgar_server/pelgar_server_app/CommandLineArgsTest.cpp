/*
 * Checks how a command line becomes a CommandLineArgs record, or the reason why it does not. Most
 * tests give CommandLineArgsParser a list of arguments and look at its outcome, exit code, error
 * text and record, which works inside the test process because the parser only reports. Two
 * tables, one of accepted and one of refused lines, carry most of the cases, and records are
 * compared through describeArgs(). Further tests cover the help and description texts and the
 * static helpers of CommandLineArgs. The last ones use its constructor, which ends the process on
 * anything but a valid line, and so run the failing cases in a child process.
 */
#include "CommandLineArgs.h"
#include "CommandLineArgsParser.h"
#include "TestPrinters.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

using pelgar_server_app_impl::CommandLineArgsParser;
using Outcome = CommandLineArgsParser::Outcome;

namespace {

// Stands as argument 0. The examples in the description repeat it, so the description test builds
// its expected text from it too.
const QString kProgram = QStringLiteral("/opt/pelgar/pelgar_server");

// The parser expects the program's path first, as in argv; without it the first option would be
// taken for the program's name.
QStringList withProgram(const QStringList& arguments)
{
    return QStringList { kProgram } + arguments;
}

// Every field in one line, so that a failed comparison shows all of them.
QString describeArgs(const CommandLineArgs& a)
{
    // A null address is written as "null", so that it can't be mistaken for one with an empty host
    // and port 0.
    const auto hostPort = [](const HostPort& h) {
        return h.isNull() ? QStringLiteral("null") : h.host() + QLatin1Char(':') + QString::number(h.port());
    };
    // Each arg() call fills the lowest numbers still open, so the calls below must keep the order
    // of the markers. Flags come out as 0 or 1.
    return QStringLiteral("cloud=%1 listen=%2 storage=%3 createAdmin=%4 changePassword=%5 user=%6 password=%7 "
                          "control=%8 idle=%9 web=%10 mobile=%11 filler=%12 webRoot=%13 logs=%14 level=%15")
        .arg(a.m_isCloudMode)
        .arg(hostPort(a.m_listen), a.m_storageDir)
        .arg(a.m_createAdmin)
        .arg(a.m_changePassword)
        .arg(a.m_userName, a.m_password, hostPort(a.m_controlServer))
        .arg(a.m_idleTimeoutInSec)
        .arg(a.m_webApiSessionTimeout)
        .arg(a.m_mobileSessionTimeout)
        .arg(a.m_testDataFillerConfig, a.m_webRootDir, a.m_logDir)
        .arg(a.m_logLevel.name());
}

// The values of a bare "--listen HOST:PORT" with the defaults the parser applies.
CommandLineArgs listening(const QString& host, quint16 port)
{
    CommandLineArgs args;
    args.m_listen = HostPort(host, port);
    args.m_storageDir = QStringLiteral("./storage");
    // 30 minutes for web sessions and, below, 7 days (7 * 86400 s) for mobile ones: the same
    // defaults that the help text names.
    args.m_webApiSessionTimeout = 1800;
    args.m_mobileSessionTimeout = 604800;
    return args;
}

// One accepted command line with the record it must give. The name appears in the trace of a
// failure.
struct ParsedCase {
    const char* name;
    QStringList arguments;
    CommandLineArgs expected;
};

// Each expected record starts from listening() and changes only what its command line asks for, so
// an option that spills into another field is noticed as well.
std::vector<ParsedCase> parsedCases()
{
    std::vector<ParsedCase> cases;
    cases.push_back({ "minimal", { "--listen", "127.0.0.1:7777" }, listening("127.0.0.1", 7777) });

    CommandLineArgs everything = listening("0.0.0.0", 1);
    everything.m_storageDir = QStringLiteral("/var/lib/pelgar");
    everything.m_logDir = QStringLiteral("logs");
    everything.m_webRootDir = QStringLiteral("web");
    everything.m_testDataFillerConfig = QStringLiteral("filler.json");
    everything.m_webApiSessionTimeout = 1;
    everything.m_mobileSessionTimeout = 5;
    // A single dash before a word works as two; "=" joins a value as well as a blank does.
    cases.push_back({ "single dash and every plain option",
        { "-listen", " 0.0.0.0 : 1 ", "-storage-dir=/var/lib/pelgar", "--log-dir", "logs", "--web-root-dir", "web",
            "--test-data-filler-config", "filler.json", "--web-api-session-timeout", "1", "-mobile-session-timeout",
            "5" },
        everything });

    CommandLineArgs createAdmin = listening("h", 2);
    createAdmin.m_createAdmin = true;
    createAdmin.m_userName = QStringLiteral("root");
    createAdmin.m_password = QStringLiteral("Secret#1");
    cases.push_back({ "create admin",
        { "--listen=h:2", "--create-admin", "--username", "root", "--password", "Secret#1" }, createAdmin });

    // The command comes before "--listen" here, and "=" and blank are mixed, as the order and the
    // way of joining must not matter.
    CommandLineArgs changePassword = listening("h", 2);
    changePassword.m_changePassword = true;
    changePassword.m_userName = QStringLiteral("bob");
    changePassword.m_password = QStringLiteral("x");
    cases.push_back({ "change password", { "--change-password", "--username=bob", "--password=x", "--listen", "h:2" },
        changePassword });

    // User name and password alone are kept; only the two commands require them.
    CommandLineArgs credentialsOnly = listening("h", 2);
    credentialsOnly.m_userName = QStringLiteral("bob");
    cases.push_back({ "user name without command", { "--listen", "h:2", "--username", "bob" }, credentialsOnly });

    // No idle timeout is given, so the expected record keeps 0.
    CommandLineArgs cloud = listening("h", 2);
    cloud.m_isCloudMode = true;
    cloud.m_controlServer = HostPort(QStringLiteral("control.example"), 443);
    cases.push_back({ "cloud anywhere, any number of times",
        { "--cloud", "--listen", "h:2", "--cloud", "--control-server", "control.example:443", "--cloud" }, cloud });

    // "--cloud" stands last, after the options that exist only with it, so the mode has to be
    // known before the options are parsed.
    CommandLineArgs cloudIdle = cloud;
    cloudIdle.m_idleTimeoutInSec = 60;
    cases.push_back({ "cloud with idle timeout",
        { "--listen", "h:2", "--control-server", "control.example:443", "--idle-timeout-in-sec", "60", "--cloud" },
        cloudIdle });

    // The largest values accepted: 65535 for a port and 2147483647 (2^31 - 1) for a timeout. The
    // refused cases hold the next number up for each.
    CommandLineArgs limits = listening("h", 65535);
    limits.m_webApiSessionTimeout = 2147483647;
    limits.m_mobileSessionTimeout = 2147483647;
    cases.push_back({ "32-bit limits",
        { "--listen", "h:65535", "--web-api-session-timeout", "2147483647", "--mobile-session-timeout", "2147483647" },
        limits });

    // The smallest accepted session timeout is 1 s; 0 is among the refused cases.
    CommandLineArgs least = listening("h", 2);
    least.m_webApiSessionTimeout = 1;
    least.m_mobileSessionTimeout = 1;
    cases.push_back({ "least timeouts",
        { "--listen", "h:2", "--web-api-session-timeout", "1", "--mobile-session-timeout", "1" }, least });

    // The same record as without the option: 0 is the default and is also accepted when written
    // out, unlike for the session timeouts.
    CommandLineArgs neverIdle = cloud;
    cases.push_back({ "cloud never idle",
        { "--listen", "h:2", "--control-server", "control.example:443", "--idle-timeout-in-sec", "0", "--cloud" },
        neverIdle });

    // The host is everything before the last colon.
    cases.push_back({ "colons in the host", { "--listen", "::1:7777" }, listening("::1", 7777) });

    // Upper and lower case must not matter in the level's name. std::pair turns each literal into
    // a const char*, which gives the entries of the list one common type despite their different
    // lengths.
    for (const auto& [text, level] :
        { std::pair { "debug", LogLevel::Debug }, std::pair { "Warning", LogLevel::Warning },
            std::pair { "CRITICAL", LogLevel::Critical }, std::pair { "info", LogLevel::Info } }) {
        // "info" is the level of a default record too, so its case shows only that the word is
        // accepted.
        CommandLineArgs logLevel = listening("h", 2);
        logLevel.m_logLevel = level;
        cases.push_back({ text, { "--listen", "h:2", "--log-level", text }, logLevel });
    }
    return cases;
}

TEST(CommandLineArgsParserTest, ReadsTheValuesOfValidCommandLines)
{
    for (const ParsedCase& c : parsedCases()) {
        SCOPED_TRACE(c.name);
        const CommandLineArgsParser parser(withProgram(c.arguments));
        // The error text is printed on a mismatch, as it tells why a line meant to be valid was
        // refused.
        EXPECT_EQ(parser.outcome(), Outcome::Parsed) << parser.errorText().toStdString();
        EXPECT_EQ(parser.exitCode(), 0);
        EXPECT_EQ(describeArgs(parser.args()), describeArgs(c.expected));
    }
}

// One refused command line with the kind of refusal and the whole error text, which is compared
// exactly.
struct RefusedCase {
    QStringList arguments;
    Outcome outcome;
    QString errorText;
};

// Three kinds of refusal are told apart: no options at all, a line that the option parser can't
// read, and a readable line whose values break a rule. Where a line breaks two rules, the expected
// text fixes which of them is reported.
TEST(CommandLineArgsParserTest, RefusesInvalidCommandLinesWithTheirTexts)
{
    const QString listenRequired = QStringLiteral("The '--listen' option is required.");
    const QString listenInvalid = QStringLiteral("Invalid '--listen' option. HOST:PORT format is expected.");
    const QString bothCommands
        = QStringLiteral("The options '--create-admin' and '--change-password' can't be used simultaneously.");
    const QStringList cloud { "--cloud", "--listen", "h:1" };
    // Holds all that cloud mode requires, so in the cases built on it the idle timeout is the only
    // thing wrong.
    const QStringList cloudControl = cloud + QStringList { "--control-server", "c:2" };

    // A lone "--cloud" counts as no options because it is taken out before parsing. For timeouts,
    // text that is no 32-bit decimal number ("abc", "0x10", "1.5", 2147483648) is called invalid,
    // while a number that can be read but is too small (0 or -5 for a session) gets the text with
    // the allowed range. In the case with 129 letters and the password "Secret 1" both are bad,
    // and the user name is the one reported.
    const std::vector<RefusedCase> cases = {
        { {}, Outcome::NoOptions, {} },
        { { "--cloud" }, Outcome::NoOptions, {} },
        { { "--cloud", "--cloud" }, Outcome::NoOptions, {} },
        { { "--bogus" }, Outcome::ParserError, "Unknown option 'bogus'." },
        { { "--listen" }, Outcome::ParserError, "Missing value after '--listen'." },
        { { "--listen", "h:1", "--create-admin=yes" }, Outcome::ParserError,
            "Unexpected value after '--create-admin'." },
        // The cloud-mode options exist only with "--cloud".
        { { "--listen", "h:1", "--control-server", "c:2" }, Outcome::ParserError, "Unknown option 'control-server'." },
        { { "--listen", "h:1", "--idle-timeout-in-sec", "5" }, Outcome::ParserError,
            "Unknown option 'idle-timeout-in-sec'." },

        { { "--storage-dir", "s" }, Outcome::Invalid, listenRequired },
        { { "--listen", "" }, Outcome::Invalid, listenRequired },
        { { "--listen", "127.0.0.1" }, Outcome::Invalid, listenInvalid },
        { { "--listen", ":7777" }, Outcome::Invalid, listenInvalid },
        { { "--listen", " :7777" }, Outcome::Invalid, listenInvalid },
        { { "--listen", "h:" }, Outcome::Invalid, listenInvalid },
        { { "--listen", "h:65536" }, Outcome::Invalid, listenInvalid },
        { { "--listen", "h:-1" }, Outcome::Invalid, listenInvalid },
        // The listen address is checked before everything else.
        { { "--listen", "h", "--create-admin", "--change-password" }, Outcome::Invalid, listenInvalid },
        { { "--listen", "h:1", "--storage-dir", "" }, Outcome::Invalid, "The '--storage-dir' option is required." },
        // Both commands are refused before their user name and password are looked at.
        { { "--listen", "h:1", "--create-admin", "--change-password" }, Outcome::Invalid, bothCommands },
        { { "--listen", "h:1", "--create-admin", "--password", "p" }, Outcome::Invalid,
            "The '--username' option is required to create new user with admin rights." },
        { { "--listen", "h:1", "--create-admin", "--username", "u" }, Outcome::Invalid,
            "The '--password' option is required to create new user with admin rights." },
        { { "--listen", "h:1", "--change-password", "--password", "p" }, Outcome::Invalid,
            "The '--username' option is required to change user password." },
        { { "--listen", "h:1", "--change-password", "--username", "u" }, Outcome::Invalid,
            "The '--password' option is required to update user password." },
        { cloud, Outcome::Invalid, "The '--control-server' option is required." },
        { cloud + QStringList { "--control-server", "c" }, Outcome::Invalid,
            "Invalid '--control-server' option. HOST:PORT format is expected." },
        { cloudControl + QStringList { "--idle-timeout-in-sec", "abc" }, Outcome::Invalid,
            "The '--idle-timeout-in-sec' option is invalid." },
        { cloudControl + QStringList { "--idle-timeout-in-sec", "2147483648" }, Outcome::Invalid,
            "The '--idle-timeout-in-sec' option is invalid." },
        { { "--listen", "h:1", "--web-api-session-timeout", "abc" }, Outcome::Invalid,
            "The '--web-api-session-timeout' option is invalid." },
        { { "--listen", "h:1", "--web-api-session-timeout", "2147483648" }, Outcome::Invalid,
            "The '--web-api-session-timeout' option is invalid." },
        { { "--listen", "h:1", "--web-api-session-timeout", "0x10" }, Outcome::Invalid,
            "The '--web-api-session-timeout' option is invalid." },
        { { "--listen", "h:1", "--mobile-session-timeout", "1.5" }, Outcome::Invalid,
            "The '--mobile-session-timeout' option is invalid." },
        // Numbers out of their range end the start as well, naming the option.
        { { "--listen", "h:1", "--mobile-session-timeout", "-5" }, Outcome::Invalid,
            "The '--mobile-session-timeout' option takes 1 to 2147483647 seconds." },
        { { "--listen", "h:1", "--mobile-session-timeout", "0" }, Outcome::Invalid,
            "The '--mobile-session-timeout' option takes 1 to 2147483647 seconds." },
        { { "--listen", "h:1", "--mobile-session-timeout", "-2147483648" }, Outcome::Invalid,
            "The '--mobile-session-timeout' option takes 1 to 2147483647 seconds." },
        { { "--listen", "h:1", "--web-api-session-timeout", "-5" }, Outcome::Invalid,
            "The '--web-api-session-timeout' option takes 1 to 2147483647 seconds." },
        { { "--listen", "h:1", "--web-api-session-timeout", "0" }, Outcome::Invalid,
            "The '--web-api-session-timeout' option takes 1 to 2147483647 seconds." },
        { cloudControl + QStringList { "--idle-timeout-in-sec", "-1" }, Outcome::Invalid,
            "The '--idle-timeout-in-sec' option takes 0 (never) to 2147483647 seconds." },
        { { "--listen", "h:1", "--log-level", "verbose" }, Outcome::Invalid, "The '--log-level' option is invalid." },
        { { "--listen", "h:1", "--log-level", "fatal" }, Outcome::Invalid, "The '--log-level' option is invalid." },
        // The account rules that need no database refuse the commands before anything is made.
        { { "--listen", "h:1", "--create-admin", "--username", "root", "--password", "Secret 1" }, Outcome::Invalid,
            "Failed to create user with admin rights. Use Latin letters, numbers and special characters. The "
            "'--password' option takes 1 to 128 printable ASCII characters without spaces." },
        { { "--listen", "h:1", "--create-admin", "--username", QString(129, 'r'), "--password", "Secret 1" },
            Outcome::Invalid,
            "Failed to create user with admin rights. Must be max 128 character(s) long. The '--username' option "
            "takes 1 to 128 printable ASCII characters without spaces." },
        { { "--listen", "h:1", "--change-password", "--username", "bob", "--password",
              QString::fromUtf8("gehe\u00efm") },
            Outcome::Invalid,
            "Failed to update user password. Use Latin letters, numbers and special characters. The '--password' "
            "option takes 1 to 128 printable ASCII characters without spaces." },
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineArgsParser parser(withProgram(c.arguments));
        EXPECT_EQ(parser.outcome(), c.outcome);
        // Each kind of refusal ends with 1, even the empty command line, which has no error text.
        EXPECT_EQ(parser.exitCode(), 1);
        EXPECT_EQ(parser.errorText(), c.errorText);
    }
}

// None of these lines has a valid "--listen", and one gives it the value "nonsense"; a request for
// help or the version must win before such values are checked.
TEST(CommandLineArgsParserTest, HelpAndVersionRequestsEndWithZeroWithoutValidation)
{
    // The pairs are written in the reverse of their precedence, so taking the first option found
    // would fail.
    const std::vector<std::pair<QStringList, Outcome>> cases = {
        { { "--help" }, Outcome::HelpRequested },
        { { "-h" }, Outcome::HelpRequested },
        { { "--help-all" }, Outcome::HelpAllRequested },
        { { "--version" }, Outcome::VersionRequested },
        { { "-v" }, Outcome::VersionRequested },
        // As the parser itself answers them: version before help, help before help-all.
        { { "--help", "--version" }, Outcome::VersionRequested },
        { { "--help-all", "--help" }, Outcome::HelpRequested },
        { { "--cloud", "--help", "--listen", "nonsense" }, Outcome::HelpRequested },
    };
    for (const auto& [arguments, outcome] : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineArgsParser parser(withProgram(arguments));
        EXPECT_EQ(parser.outcome(), outcome);
        EXPECT_EQ(parser.exitCode(), 0);
    }
}

// Each "--cloud" goes, wherever it stands, while the program's path and the order of the rest
// stay. This is why the option parser never meets it as an unknown option.
TEST(CommandLineArgsParserTest, CloudArgumentsAreRemovedBeforeParsing)
{
    const CommandLineArgsParser parser(withProgram({ "--cloud", "--listen", "h:1", "--cloud" }));
    EXPECT_EQ(parser.arguments(), withProgram({ "--listen", "h:1" }));
}

TEST(CommandLineArgsParserTest, DescriptionHoldsTheFourExamples)
{
    CommandLineArgsParser parser(withProgram({ "--listen", "h:1" }));
    // The examples are indented by two blanks, and the program is shown by the path it was started
    // with.
    const QString program = QStringLiteral("  ") + kProgram;
    // The line ends are "\r\n" in the text itself and are compared as such, unlike in the help
    // tests, which fold white space.
    EXPECT_EQ(parser.parser().applicationDescription(),
        QStringLiteral("\r\nThe Pelgar Server is the server-side part of Pelgar Corporate Messenger")
            + QStringLiteral("\r\n\r\nExample (in minimal configuration):\r\n") + program
            + QStringLiteral(" --listen 127.0.0.1:7777")
            + QStringLiteral("\r\n\r\nExample (set server storage directory):\r\n") + program
            + QStringLiteral(" --listen 127.0.0.1:7777 --storage-dir ./storage")
            + QStringLiteral("\r\n\r\nExample (create a new user with administrator rights):\r\n") + program
            + QStringLiteral(" --listen 127.0.0.1:7777 --create-admin --username admin --password plomix")
            + QStringLiteral("\r\n\r\nExample (change the password of an existing user):\r\n") + program
            + QStringLiteral(" --listen 127.0.0.1:7777 --change-password --username admin --password plomix"));
}

// The option lines of the help in their order; descriptions joined to one line each.
QString helpWithoutWrapping(CommandLineArgsParser& parser)
{
    // simplified() turns each run of blanks and line ends into one blank, so neither the column
    // width nor the place where a description wraps matters to the tests. Expected texts must
    // therefore hold single blanks only.
    return parser.parser().helpText().simplified();
}

TEST(CommandLineArgsParserTest, HelpListsTheOptionsInOrderWithTheirTexts)
{
    CommandLineArgsParser parser(withProgram({ "--listen", "h:1" }));
    const QString help = helpWithoutWrapping(parser);
    // The blank after "--help" keeps that entry from matching "--help-all". The entries stand in
    // the order in which the help must list them.
    const QStringList inOrder = {
        "--help ",
        "--help-all ",
        "--version ",
        "--listen <HOST:PORT> Causes the Pelgar Server to listen on the interface specified by HOST:PORT.",
        "--storage-dir <STORAGE_DIR> The directory where Pelgar Server will keep database and attachments.",
        "--create-admin Create a new user with administrator rights.",
        "--change-password Change the password of an existing user.",
        "--username <USER_NAME> Specifies username for '--create-admin' or '--change-password' option. Username must "
        "be unique, from 1 to 128 characters long and contain ASCII printable characters only.",
        "--password <USER_PASSWORD> Specifies password for '--create-admin' or '--change-password' option Password "
        "must be from 1 to 128 characters long. It should be mix of upper and lower case Latin letters, numbers and "
        "special characters.",
        "--web-api-session-timeout <T> Specifies the time, in seconds, between web-api client requests before the "
        "server will invalidate the user session. Default value is 1800.",
        "--mobile-session-timeout <T> Specifies the time, in seconds, between mobile client logins before the server "
        "will invalidate the user session. Default value is 604800.",
        "--web-root-dir <WEB_ROOT_DIR> Specifies the path to the directory containing static web resources.",
        "--log-dir <LOGS_DIR> The directory where Pelgar Server will keep logs. Specifying this option enables log "
        "write to a file.",
        "--log-level <LEVEL> The least severe messages that are logged: critical, warning, info or debug. Default "
        "value is info.",
    };
    // Each search starts where the previous entry was found, so an entry that stands too early is
    // not found, just like one that is absent.
    qsizetype from = 0;
    for (const QString& line : inOrder) {
        const qsizetype at = help.indexOf(line, from);
        EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\nin: " << help.toStdString();
        // A failed search gives -1; qMax() then keeps the old position, and the remaining entries
        // are still checked in order.
        from = qMax(from, at);
    }
    // This option is accepted, as the table of valid lines shows, but it is not listed. The three
    // below belong to cloud mode, which this command line doesn't ask for.
    EXPECT_FALSE(help.contains(QStringLiteral("test-data-filler-config")));
    EXPECT_FALSE(help.contains(QStringLiteral("control-server")));
    EXPECT_FALSE(help.contains(QStringLiteral("idle-timeout-in-sec")));
    EXPECT_FALSE(help.contains(QStringLiteral("--cloud")));
}

TEST(CommandLineArgsParserTest, CloudHelpAddsTheCloudOptionsAfterThePassword)
{
    // "--cloud" alone is refused as a command line without options, yet the parser has its options
    // set up by then and can give the help.
    CommandLineArgsParser parser(withProgram({ "--cloud" }));
    const QString help = helpWithoutWrapping(parser);
    const qsizetype password = help.indexOf(QStringLiteral("--password <USER_PASSWORD>"));
    const qsizetype control = help.indexOf(
        QStringLiteral("--control-server <HOST:PORT> Causes the Pelgar Server to connect to Control Server on "
                       "HOST:PORT when run in daemon mode."));
    const qsizetype idle = help.indexOf(QStringLiteral("--idle-timeout-in-sec <IDLE_TIMEOUT> Causes the Pelgar "
                                                       "Server to quit if not connections for specified seconds."));
    const qsizetype webApi = help.indexOf(QStringLiteral("--web-api-session-timeout <T>"));
    // indexOf() gives -1 for a text it doesn't find, so if the control server, idle timeout or web
    // session option were missing, the chain of comparisons would break.
    EXPECT_LT(password, control);
    EXPECT_LT(control, idle);
    EXPECT_LT(idle, webApi);
    // The help doesn't name the switch itself even in cloud mode, since it is never registered
    // with the option parser.
    EXPECT_FALSE(help.contains(QStringLiteral("--cloud")));
}

// An option with an empty value is written without one. Adding the value's blank regardless would
// leave two blanks between "--create-admin" and "--username".
TEST(CommandLineArgsTest, ExampleSeparatesAFlagFromTheNextOptionByOneSpace)
{
    const QCommandLineOption flag(QStringLiteral("create-admin"));
    const QCommandLineOption user(QStringLiteral("username"), QString(), QStringLiteral("USER_NAME"));
    EXPECT_EQ(CommandLineArgs::makeExample(QStringLiteral("srv"), QStringLiteral("t"), { { flag, {} }, { user, "u" } }),
        QStringLiteral("\r\n\r\nExample (t):\r\n  srv --create-admin --username u"));
    // Without options the example ends right after the program, with no blank behind it.
    EXPECT_EQ(CommandLineArgs::makeExample(QStringLiteral("srv"), QStringLiteral("t"), {}),
        QStringLiteral("\r\n\r\nExample (t):\r\n  srv"));
}

// An option can have several names; messages quote the first in the list, here the long "log-dir"
// and not "l".
TEST(CommandLineArgsTest, QuotedOptionNameUsesTheFirstName)
{
    const QCommandLineOption option(QStringList { "log-dir", "l" });
    EXPECT_EQ(CommandLineArgs::quotedOptionName(option), QStringLiteral("'--log-dir'"));
}

// Storage folder and session timeouts are empty or 0 here, so "./storage", 1800 and 604800 come
// from the parsing and not from the record. The log level is Info from the start.
TEST(CommandLineArgsTest, DefaultRecordHoldsTheAbsentValues)
{
    EXPECT_EQ(describeArgs(CommandLineArgs()),
        QStringLiteral("cloud=0 listen=null storage= createAdmin=0 changePassword=0 user= password= control=null "
                       "idle=0 web=0 mobile=0 filler= webRoot= logs= level=Info"));
}

// The constructor itself ends the process; these run it in a child process.
class CommandLineArgsExitTest : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs only the test concerned,
    // instead of going on from a fork of a process that may have other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CommandLineArgsExitTest, ReturnsTheValuesOfAValidCommandLine)
{
    // Built in the test process itself: if this line were refused, the constructor would end the
    // whole test run and not just fail this test.
    const CommandLineArgs args(withProgram({ "--listen", "h:1", "--log-dir", "logs" }));
    // The expected record is made in place by a lambda that is called at once, because it differs
    // from listening() in one field.
    EXPECT_EQ(describeArgs(args), describeArgs([] {
        CommandLineArgs expected = listening("h", 1);
        expected.m_logDir = QStringLiteral("logs");
        return expected;
    }()));
}

// Reads the arguments in the child of a death test; the help and version texts on standard
// output are not examined and would only fill the test log.
void readInChildProcess(const QStringList& arguments)
{
    // If the output can't be redirected, the child aborts. That is an end by signal and not by
    // exit code, so the test fails instead of passing by chance.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    // The constructor is expected not to return. If it did, the child would reach the end of the
    // statement alive, which EXPECT_EXIT counts as a failure.
    CommandLineArgs args(withProgram(arguments));
}

// The last argument is a pattern looked for in the child's standard error, so the error texts must
// go there and not to the discarded standard output. An empty pattern matches whatever was
// written, which leaves only the exit code to be checked.
TEST_F(CommandLineArgsExitTest, EndsTheProcessWithTheExitCodeOfEachOutcome)
{
    EXPECT_EXIT(readInChildProcess({}), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(readInChildProcess({ "--cloud" }), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(readInChildProcess({ "--bogus" }), ::testing::ExitedWithCode(1), "Unknown option 'bogus'");
    // The dots are escaped because the text is a regular expression, in which a bare dot would
    // match any character.
    EXPECT_EXIT(readInChildProcess({ "--listen", "h" }), ::testing::ExitedWithCode(1),
        "Invalid '--listen' option\\. HOST:PORT format is expected\\.");
    // The three requests end with 0, as asking for help or the version is no error, although
    // "--listen" is missing in each.
    EXPECT_EXIT(readInChildProcess({ "--help" }), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(readInChildProcess({ "--help-all" }), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(readInChildProcess({ "--version" }), ::testing::ExitedWithCode(0), "");
}

} // namespace
