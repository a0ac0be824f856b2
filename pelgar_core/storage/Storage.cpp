/*
 * Defaults for storage without a cache: clearing and saving do nothing.
 */
#include "Storage.h"

Storage::Storage(QObject* parent)
    : QObject(parent)
{
}

void Storage::clearCache()
{
}

void Storage::saveCache()
{
}

void Storage::writeAtomically(const std::function<void()>& writes)
{
    writes();
}
