#include "Engine.h"

Engine::Engine(QObject* parent)
    : QObject(parent)
{
}
