#pragma once

#include "CommandLineArgs.h"

class Engine;

// The start-up commands of the command line: create an administrator or change a password.
// They run once, after the engine exists and before the server listens; whatever their
// outcome, the server then starts as usual.
class CommandLineArgsHandler {
public:
    explicit CommandLineArgsHandler(const CommandLineArgs& args);

    void execute(Engine* engine);
    // True when the account was created.
    bool executeCreateAdminCommand(Engine* engine) const;
    // True when the password was changed.
    bool executeUpdateUserPasswordCommand(Engine* engine) const;

private:
    CommandLineArgs m_args;
};
