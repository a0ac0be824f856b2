/*
 * Reads an argument list into CommandLineArgs and records how the reading ended, without printing
 * or exiting. The constructor does it all in order: it takes out the cloud switch, declares the
 * options that fit the mode, sets the help text and then runs parseAndValidate(), whose result
 * becomes the outcome. The options live in one shared set, so that declarations, lookups, help
 * examples and error messages use the same names. The first failed check stores its message and
 * stops the reading, which leaves the remaining fields at their defaults.
 */
#include "CommandLineArgsParser.h"

#include "PasswordInputValidator.h"
#include "UserNameInputValidator.h"

#include <QCommandLineParser>

namespace pelgar_server_app_impl {

namespace {

// Matched as a whole argument and removed before the parser runs. It is not declared as an option,
// so the generated option list in the help does not show it.
const QString kCloudModeArgument = QStringLiteral("--cloud");
const QString kExampleListen = QStringLiteral("127.0.0.1:7777");
const QString kExampleUserName = QStringLiteral("admin");
const QString kExamplePassword = QStringLiteral("plomix");

// Every option of the command line, in the order the parser learns them (and the help lists them).
struct CommandLineOptionSet {
    QCommandLineOption listen { QStringLiteral("listen"),
        QStringLiteral("Causes the Pelgar Server to listen on the interface specified by HOST:PORT."),
        QStringLiteral("HOST:PORT") };
    // The default makes value() return "./storage" when the option is absent, so the "required"
    // check in parseAndValidate() fails just for a value given as empty, as in "--storage-dir=".
    QCommandLineOption storageDir { QStringLiteral("storage-dir"),
        QStringLiteral("The directory where Pelgar Server will keep database and attachments."),
        QStringLiteral("STORAGE_DIR"), QStringLiteral("./storage") };
    QCommandLineOption createAdmin { QStringLiteral("create-admin"),
        QStringLiteral("Create a new user with administrator rights.") };
    QCommandLineOption changePassword { QStringLiteral("change-password"),
        QStringLiteral("Change the password of an existing user.") };
    // This description and the next one read the names of createAdmin and changePassword. Members
    // are initialized in the order of declaration, so those two have to stay above userName and
    // password.
    QCommandLineOption userName { QStringLiteral("username"),
        QStringLiteral("Specifies username for ") + CommandLineArgs::quotedOptionName(createAdmin)
            + QStringLiteral(" or ") + CommandLineArgs::quotedOptionName(changePassword) + QStringLiteral(" option. ")
            + UserNameInputValidator().ruleText(),
        QStringLiteral("USER_NAME") };
    QCommandLineOption password { QStringLiteral("password"),
        QStringLiteral("Specifies password for ") + CommandLineArgs::quotedOptionName(createAdmin)
            + QStringLiteral(" or ") + CommandLineArgs::quotedOptionName(changePassword) + QStringLiteral(" option ")
            + PasswordInputValidator(1).ruleText(),
        QStringLiteral("USER_PASSWORD") };
    QCommandLineOption controlServer { QStringLiteral("control-server"),
        QStringLiteral("Causes the Pelgar Server to connect to Control Server on HOST:PORT when run in daemon mode."),
        QStringLiteral("HOST:PORT") };
    QCommandLineOption idleTimeoutInSec { QStringLiteral("idle-timeout-in-sec"),
        QStringLiteral("Causes the Pelgar Server to quit if not connections for specified seconds."),
        QStringLiteral("IDLE_TIMEOUT") };
    // The default is named here as text alone and the option itself carries none;
    // parseAndValidate() supplies the number. The two have to be changed together, and the same
    // holds for the mobile timeout.
    QCommandLineOption webApiSessionTimeout { QStringLiteral("web-api-session-timeout"),
        QStringLiteral("Specifies the time, in seconds, between web-api client requests before the server will "
                       "invalidate the user session. Default value is 1800."),
        QStringLiteral("T") };
    QCommandLineOption mobileSessionTimeout { QStringLiteral("mobile-session-timeout"),
        QStringLiteral("Specifies the time, in seconds, between mobile client logins before the server will "
                       "invalidate the user session. Default value is 604800."),
        QStringLiteral("T") };
    QCommandLineOption testDataFillerConfig { QStringLiteral("test-data-filler-config"),
        QStringLiteral("Specifies the path to the configuration file for filling the database with test data."),
        QStringLiteral("TEST_DATA_DIR") };
    QCommandLineOption webRootDir { QStringLiteral("web-root-dir"),
        QStringLiteral("Specifies the path to the directory containing static web resources."),
        QStringLiteral("WEB_ROOT_DIR") };
    QCommandLineOption logDir { QStringLiteral("log-dir"),
        QStringLiteral("The directory where Pelgar Server will keep logs. Specifying this option enables log write "
                       "to a file."),
        QStringLiteral("LOGS_DIR") };
    QCommandLineOption logLevel { QStringLiteral("log-level"),
        QStringLiteral("The least severe messages that are logged: critical, warning, info or debug. Default value "
                       "is info."),
        QStringLiteral("LEVEL") };
};

const CommandLineOptionSet& commandLineOptions()
{
    // Built once, on the first call, and shared from then on, so the returned reference stays
    // valid while the program runs. The lambda lets the flag be set before the set becomes const.
    // The hidden option is still parsed; it is just left out of the help.
    static const CommandLineOptionSet options = [] {
        CommandLineOptionSet set;
        set.testDataFillerConfig.setFlags(QCommandLineOption::HiddenFromHelp);
        return set;
    }();
    return options;
}

QString describeApplication(const QString& programPath)
{
    // The storage example takes its value from the option's own default, so it follows when that
    // default changes. The flags are paired with an empty text because they take no value.
    const CommandLineOptionSet& o = commandLineOptions();
    return QStringLiteral("\r\nThe Pelgar Server is the server-side part of Pelgar Corporate Messenger")
        + CommandLineArgs::makeExample(
            programPath, QStringLiteral("in minimal configuration"), { { o.listen, kExampleListen } })
        + CommandLineArgs::makeExample(programPath, QStringLiteral("set server storage directory"),
            { { o.listen, kExampleListen }, { o.storageDir, o.storageDir.defaultValues().constFirst() } })
        + CommandLineArgs::makeExample(programPath, QStringLiteral("create a new user with administrator rights"),
            { { o.listen, kExampleListen }, { o.createAdmin, QString() }, { o.userName, kExampleUserName },
                { o.password, kExamplePassword } })
        + CommandLineArgs::makeExample(programPath, QStringLiteral("change the password of an existing user"),
            { { o.listen, kExampleListen }, { o.changePassword, QString() }, { o.userName, kExampleUserName },
                { o.password, kExamplePassword } });
}

// An integer option: empty gives the default, anything but a base-10 32-bit signed number fails.
bool readCommandLineInteger(const QString& text, qint32 defaultValue, qint32* value)
{
    // An absent option and one given as empty both arrive here as an empty text, so both get the
    // default.
    if (text.isEmpty()) {
        *value = defaultValue;
        return true;
    }
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" fails. "2147483648" is one too large for
    // qint32 and fails as well. A failure leaves *value as it was; a negative number passes, and
    // its range is the caller's to check.
    const qint32 number = text.toInt(&ok, 10);
    if (ok) {
        *value = number;
    }
    return ok;
}

// A number of seconds below its least value would end what it times at once, or never.
QString outOfRangeMessage(const QCommandLineOption& option, const QString& range)
{
    // For the web-api timeout this gives "The '--web-api-session-timeout' option takes 1 to
    // 2147483647 seconds."
    return QStringLiteral("The ") + CommandLineArgs::quotedOptionName(option) + QStringLiteral(" option takes ") + range
        + QStringLiteral(" seconds.");
}

QString requiredOptionMessage(const QCommandLineOption& option, const QString& purpose = QString())
{
    // The purpose goes in before the full stop and has to bring its own leading space: " to change
    // user password" gives "The '--username' option is required to change user password."
    return QStringLiteral("The ") + CommandLineArgs::quotedOptionName(option) + QStringLiteral(" option is required")
        + purpose + QStringLiteral(".");
}

QString invalidHostPortMessage(const QCommandLineOption& option)
{
    // The option's value name doubles as the expected format: "Invalid '--listen' option.
    // HOST:PORT format is expected."
    return QStringLiteral("Invalid ") + CommandLineArgs::quotedOptionName(option) + QStringLiteral(" option. ")
        + option.valueName() + QStringLiteral(" format is expected.");
}

QString invalidOptionMessage(const QCommandLineOption& option)
{
    return QStringLiteral("The ") + CommandLineArgs::quotedOptionName(option) + QStringLiteral(" option is invalid.");
}

// Empty gives Info; otherwise one of the level names, in any case.
bool readLogLevel(const QString& text, LogLevel* level)
{
    if (text.isEmpty()) {
        *level = LogLevel::Info;
        return true;
    }
    // A level missing from this list cannot be chosen on the command line, so a new one has to be
    // added here and in the option's description.
    for (const LogLevel candidate : { LogLevel::Critical, LogLevel::Warning, LogLevel::Info, LogLevel::Debug }) {
        if (text.compare(candidate.name(), Qt::CaseInsensitive) == 0) {
            *level = candidate;
            return true;
        }
    }
    return false;
}

// The account rules that need no database. A refused value ends the start before anything
// is made: a server without the account it was asked for (and, on a new folder, with the
// demonstration accounts instead) is the opposite of what was meant. Empty when accepted.
QString refusedAccountValue(const AbstractInputValidator& validator, const QString& value,
    const QCommandLineOption& option, const QString& failure)
{
    const InputValidationResult result = validator.validate(value);
    if (result.isValid()) {
        return QString();
    }
    // The limits come from the validator, so the message follows its rule. Both arg() calls bind
    // to the last literal alone, so a "%1" inside the validator's message is not replaced.
    return failure + result.message() + QStringLiteral(". The ") + CommandLineArgs::quotedOptionName(option)
        + QStringLiteral(" option takes %1 to %2 printable ASCII characters without spaces.")
              .arg(validator.minLength())
              .arg(validator.maxLength());
}

} // namespace

CommandLineArgsParser::CommandLineArgsParser(const QStringList& arguments)
    : m_parser(std::make_unique<QCommandLineParser>())
    , m_arguments(arguments)
{
    m_args.m_isCloudMode = m_arguments.removeAll(kCloudModeArgument) > 0;

    const CommandLineOptionSet& o = commandLineOptions();
    // Makes "-listen" mean "--listen"; by default the parser would read it as a row of one-letter
    // options.
    m_parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // This call and the next declare the "help", "help-all" and "version" names that
    // parseAndValidate() asks for.
    m_parser->addHelpOption();
    m_parser->addVersionOption();
    m_parser->addOptions({ o.listen, o.storageDir, o.createAdmin, o.changePassword, o.userName, o.password });
    // Outside cloud mode these two stay unknown to the parser, so giving either one ends as
    // ParserError instead of being silently ignored.
    if (m_args.m_isCloudMode) {
        m_parser->addOptions({ o.controlServer, o.idleTimeoutInSec });
    }
    m_parser->addOptions(
        { o.webApiSessionTimeout, o.mobileSessionTimeout, o.testDataFillerConfig, o.webRootDir, o.logDir, o.logLevel });
    // value(0) gives an empty program path for an empty list, where at(0) would be out of range.
    m_parser->setApplicationDescription(describeApplication(m_arguments.value(0)));

    // Runs last, since parsing needs each option declared and the shortened argument list in
    // place.
    m_outcome = parseAndValidate();
}

// Defined here, where QCommandLineParser is a complete type; the header just forward-declares it,
// and the unique_ptr needs the full type to delete it.
CommandLineArgsParser::~CommandLineArgsParser() = default;

int CommandLineArgsParser::exitCode() const
{
    // Help that was asked for counts as success, help shown for want of options as an error. There
    // is no default label, so a compiler that checks enum switches can point out a new outcome.
    switch (m_outcome) {
    case Outcome::Parsed:
    case Outcome::VersionRequested:
    case Outcome::HelpRequested:
    case Outcome::HelpAllRequested:
        return 0;
    case Outcome::NoOptions:
    case Outcome::ParserError:
    case Outcome::Invalid:
        break;
    }
    return 1;
}

CommandLineArgsParser::Outcome CommandLineArgsParser::parseAndValidate()
{
    // Below two there is at most the program path. "srv --cloud" ends here too, as its switch is
    // already gone.
    if (m_arguments.size() < 2) {
        return Outcome::NoOptions;
    }
    // parse() just reports a failure, such as an unknown option or a missing value, whereas
    // process() would print it and end the process here.
    if (!m_parser->parse(m_arguments)) {
        m_errorText = m_parser->errorText();
        return Outcome::ParserError;
    }
    // The order in which the parser itself answers these options.
    if (m_parser->isSet(QStringLiteral("version"))) {
        return Outcome::VersionRequested;
    }
    if (m_parser->isSet(QStringLiteral("help"))) {
        return Outcome::HelpRequested;
    }
    if (m_parser->isSet(QStringLiteral("help-all"))) {
        return Outcome::HelpAllRequested;
    }

    // The value checks start after the version and help requests, so "srv --help" works without
    // the required listen address.
    const CommandLineOptionSet& o = commandLineOptions();
    // Lets each check below store its message and leave in a single return statement.
    const auto invalid = [this](const QString& message) {
        m_errorText = message;
        return Outcome::Invalid;
    };

    // If an option is repeated, value() returns the last one given.
    const QString listen = m_parser->value(o.listen);
    if (listen.isEmpty()) {
        return invalid(requiredOptionMessage(o.listen));
    }
    m_args.m_listen = HostPort::fromString(listen);
    if (m_args.m_listen.isNull()) {
        return invalid(invalidHostPortMessage(o.listen));
    }

    m_args.m_storageDir = m_parser->value(o.storageDir);
    if (m_args.m_storageDir.isEmpty()) {
        return invalid(requiredOptionMessage(o.storageDir));
    }

    // The name and password are stored even without either flag; they are then neither checked
    // here nor used by CommandLineArgsHandler.
    m_args.m_createAdmin = m_parser->isSet(o.createAdmin);
    m_args.m_changePassword = m_parser->isSet(o.changePassword);
    m_args.m_userName = m_parser->value(o.userName);
    m_args.m_password = m_parser->value(o.password);
    // Both commands would share the one user name and password, and CommandLineArgsHandler would
    // run them one after the other.
    if (m_args.m_createAdmin && m_args.m_changePassword) {
        return invalid(QStringLiteral("The options ") + CommandLineArgs::quotedOptionName(o.createAdmin)
            + QStringLiteral(" and ") + CommandLineArgs::quotedOptionName(o.changePassword)
            + QStringLiteral(" can't be used simultaneously."));
    }
    if (m_args.m_createAdmin) {
        const QString purpose = QStringLiteral(" to create new user with admin rights");
        // Empty values are caught before the validators run, so that the message speaks of a
        // missing option rather than of a refused value.
        if (m_args.m_userName.isEmpty()) {
            return invalid(requiredOptionMessage(o.userName, purpose));
        }
        if (m_args.m_password.isEmpty()) {
            return invalid(requiredOptionMessage(o.password, purpose));
        }
        const QString failure = QStringLiteral("Failed to create user with admin rights. ");
        // Both values are validated before the loop starts, but the name comes first, so its
        // message wins when both are refused.
        for (const QString& refusal :
            { refusedAccountValue(UserNameInputValidator(), m_args.m_userName, o.userName, failure),
                refusedAccountValue(PasswordInputValidator(1), m_args.m_password, o.password, failure) }) {
            if (!refusal.isEmpty()) {
                return invalid(refusal);
            }
        }
    } else if (m_args.m_changePassword) {
        if (m_args.m_userName.isEmpty()) {
            return invalid(requiredOptionMessage(o.userName, QStringLiteral(" to change user password")));
        }
        if (m_args.m_password.isEmpty()) {
            return invalid(requiredOptionMessage(o.password, QStringLiteral(" to update user password")));
        }
        // Just the password is validated for a change. Whether the user exists needs the database,
        // so CommandLineArgsHandler finds that out after the engine is made.
        const QString refusal = refusedAccountValue(PasswordInputValidator(1), m_args.m_password, o.password,
            QStringLiteral("Failed to update user password. "));
        if (!refusal.isEmpty()) {
            return invalid(refusal);
        }
    }

    // Cloud mode makes the control server mandatory. In the other mode its address stays null and
    // the idle timeout stays 0, and neither option may be looked up, since the parser does not
    // know them.
    if (m_args.m_isCloudMode) {
        const QString controlServer = m_parser->value(o.controlServer);
        if (controlServer.isEmpty()) {
            return invalid(requiredOptionMessage(o.controlServer));
        }
        m_args.m_controlServer = HostPort::fromString(controlServer);
        if (m_args.m_controlServer.isNull()) {
            return invalid(invalidHostPortMessage(o.controlServer));
        }
        if (!readCommandLineInteger(m_parser->value(o.idleTimeoutInSec), 0, &m_args.m_idleTimeoutInSec)) {
            return invalid(invalidOptionMessage(o.idleTimeoutInSec));
        }
        // "-5" is a valid integer and is refused here with the range message, while "abc" has
        // already failed above as an invalid option. 0 is allowed and switches the idle timeout
        // off.
        if (m_args.m_idleTimeoutInSec < 0) {
            return invalid(outOfRangeMessage(o.idleTimeoutInSec, QStringLiteral("0 (never) to 2147483647")));
        }
    }
    // 1800 seconds are 30 minutes.
    if (!readCommandLineInteger(m_parser->value(o.webApiSessionTimeout), 1800, &m_args.m_webApiSessionTimeout)) {
        return invalid(invalidOptionMessage(o.webApiSessionTimeout));
    }
    // Unlike the idle timeout, 0 is refused for both session timeouts, so a session has at least
    // one second.
    if (m_args.m_webApiSessionTimeout < 1) {
        return invalid(outOfRangeMessage(o.webApiSessionTimeout, QStringLiteral("1 to 2147483647")));
    }
    // 604800 seconds are 7 days of 86400 seconds each.
    if (!readCommandLineInteger(m_parser->value(o.mobileSessionTimeout), 604800, &m_args.m_mobileSessionTimeout)) {
        return invalid(invalidOptionMessage(o.mobileSessionTimeout));
    }
    if (m_args.m_mobileSessionTimeout < 1) {
        return invalid(outOfRangeMessage(o.mobileSessionTimeout, QStringLiteral("1 to 2147483647")));
    }

    // These three paths are taken as given and stay empty when absent; an empty log folder leaves
    // logging to a file switched off.
    m_args.m_testDataFillerConfig = m_parser->value(o.testDataFillerConfig);
    m_args.m_webRootDir = m_parser->value(o.webRootDir);
    m_args.m_logDir = m_parser->value(o.logDir);
    if (!readLogLevel(m_parser->value(o.logLevel), &m_args.m_logLevel)) {
        return invalid(invalidOptionMessage(o.logLevel));
    }
    // This is the one return at which each field has been read and checked, so args() is complete
    // from here.
    return Outcome::Parsed;
}

} // namespace pelgar_server_app_impl
