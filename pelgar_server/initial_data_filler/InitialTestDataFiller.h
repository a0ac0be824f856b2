#pragma once

#include <QObject>

namespace initial_data_filler_impl {

class TestDataFillerContext;

// Runs the populators of a demonstration data set one after another, each once the previous
// one is done: users, private rooms, public rooms, text messages, attachments. Never deleted.
class InitialTestDataFiller : public QObject {
public:
    explicit InitialTestDataFiller(TestDataFillerContext* context);

    void start();

private:
    void onUserPopulatorDone();
    void onPrivateRoomPopulatorDone();
    void onPublicRoomPopulatorDone();
    void onTextMessagePopulatorDone();
    void onAttachmentPopulatorDone();

    TestDataFillerContext* const m_context;
};

} // namespace initial_data_filler_impl
