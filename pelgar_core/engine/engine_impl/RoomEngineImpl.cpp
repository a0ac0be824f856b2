#include "RoomEngineImpl.h"

#include "EngineImpl.h"
#include "NotImplementedYet.h"
#include "Room.h"
#include "RoomSet.h"
#include "RoomType.h"
#include "TimeRange.h"
#include "UserToRoomRelationSet.h"

#include <QByteArray>

namespace engine_impl {

RoomEngineImpl::RoomEngineImpl(Storage* storage, EngineImpl* engine)
    : RoomEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

qint64 RoomEngineImpl::nextRoomId()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

void RoomEngineImpl::createRoom(const Room&, const UserToRoomRelationSet&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void RoomEngineImpl::createPrivateRoom(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void RoomEngineImpl::updateRoom(const Room&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void RoomEngineImpl::deleteRoom(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void RoomEngineImpl::clearChatHistory(qint64, const TimeRange&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

Room RoomEngineImpl::roomByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return Room();
}

Room RoomEngineImpl::privateRoomOfUsers(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return Room();
}

RoomSet RoomEngineImpl::roomsByRoomIds(const QList<qint64>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return RoomSet();
}

RoomSet RoomEngineImpl::roomsByUserId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return RoomSet();
}

RoomSet RoomEngineImpl::roomsByUserIdAndRoomType(qint64, const RoomType&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return RoomSet();
}

FlatSet<qint64> RoomEngineImpl::roomIdsByUserIdAndRoomType(qint64, const RoomType&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return FlatSet<qint64>();
}

RoomSet RoomEngineImpl::allRooms()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return RoomSet();
}

bool RoomEngineImpl::isUserInRoom(qint64, qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return bool();
}

} // namespace engine_impl
