#pragma once

#include "LdapResult.h"

#include <QObject>

class LdapClient;

// The outcome of one add, delete, compare, modify DN or modify.
class LdapOperationResult : public QObject {
    Q_OBJECT

public:
    enum State { Running = 0, Done = 1, Failed = 2 };

    using QObject::QObject;

    virtual LdapClient* client() = 0;
    virtual int& state() = 0;
    virtual LdapResult& result() = 0;

signals:
    void stateChanged();
};
