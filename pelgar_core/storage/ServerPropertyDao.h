#pragma once

class ServerProperty;
class ServerPropertyType;

// Administrator settings, one per type: the SERVER_PROPERTY table.
class ServerPropertyDao {
public:
    virtual ~ServerPropertyDao() = default;

    virtual void insertOrReplaceServerProperty(const ServerProperty& serverProperty) = 0;
    // The null property when the type was never stored.
    virtual ServerProperty selectServerPropertyByType(const ServerPropertyType& type) = 0;
};
