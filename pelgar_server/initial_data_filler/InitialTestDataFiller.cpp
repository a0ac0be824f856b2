/*
 * Chains the populators so that each one starts in the handler of the one before it. The order
 * matters because later steps read from the engine what earlier ones stored: rooms are drawn
 * between existing users, messages go into existing rooms, and attachments hang on existing
 * messages. The same context is passed to every step, and the last handler only logs the end.
 */
#include "InitialTestDataFiller.h"

#include "MessagePopulators.h"
#include "RoomPopulators.h"
#include "UserPopulator.h"

#include <QDebug>

namespace initial_data_filler_impl {

namespace {

template <typename P>
void startPopulator(
    TestDataFillerContext* context, InitialTestDataFiller* filler, void (InitialTestDataFiller::*onDone)())
{
    // No parent is given and no pointer is kept: the populator deletes itself after emitting done.
    auto* populator = new P(context);
    // Direct: the next step starts inside the emission.
    QObject::connect(populator, &Populator::done, filler, onDone);
    // Connected first, so that the done signal cannot be missed.
    populator->startAndDeleteLaterWhenDone();
}

} // namespace

InitialTestDataFiller::InitialTestDataFiller(TestDataFillerContext* context)
    : m_context(context)
{
}

void InitialTestDataFiller::start()
{
    startPopulator<UserPopulator>(m_context, this, &InitialTestDataFiller::onUserPopulatorDone);
}

void InitialTestDataFiller::onUserPopulatorDone()
{
    startPopulator<PrivateRoomPopulator>(m_context, this, &InitialTestDataFiller::onPrivateRoomPopulatorDone);
}

void InitialTestDataFiller::onPrivateRoomPopulatorDone()
{
    startPopulator<PublicRoomPopulator>(m_context, this, &InitialTestDataFiller::onPublicRoomPopulatorDone);
}

void InitialTestDataFiller::onPublicRoomPopulatorDone()
{
    startPopulator<TextMessagePopulator>(m_context, this, &InitialTestDataFiller::onTextMessagePopulatorDone);
}

void InitialTestDataFiller::onTextMessagePopulatorDone()
{
    startPopulator<AttachmentPopulator>(m_context, this, &InitialTestDataFiller::onAttachmentPopulatorDone);
}

void InitialTestDataFiller::onAttachmentPopulatorDone()
{
    qDebug() << "*** DONE ***";
}

} // namespace initial_data_filler_impl
