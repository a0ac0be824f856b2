#pragma once

#include <QByteArray>
#include <QString>

#include <array>

class Engine;
class PelgarServer;

namespace initial_data_filler {

// Gives a database without any user its first accounts, rooms and messages, or, with a
// configuration path, starts generating a demonstration data set from it (ending the process
// with exit code 1 when that file is missing or no JSON). Does nothing when a user exists.
void fillIfNoUsers(const QString& testDataFillerConfigPath, bool isCloudMode, PelgarServer* server);

} // namespace initial_data_filler

namespace initial_data_filler_impl {

// The first-run data: admin, bob and alice with their names as passwords and their pictures, a
// private room of admin with each of the others, the public room "Welcome!" and three messages.
class InitialDataFiller {
public:
    InitialDataFiller(Engine* engine, bool isCloudMode);

    void fill();

private:
    Engine* const m_engine;
    const bool m_isCloudMode;
};

// The built-in pictures of admin, bob and alice, read once.
const std::array<QByteArray, 3>& initialUserPictures();

// The texts of the first-run messages.
QString demonstrationUserText(const QString& userName);
QString welcomeText();

} // namespace initial_data_filler_impl
