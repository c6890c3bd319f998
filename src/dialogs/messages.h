#pragma once
#include <QString>

#include "store/settings.h"

namespace memokura {

// Why a change could not be saved, in one short sentence for the user.
QString failureReason(const store::StoreResult& result);

// Shows that the settings file could not be written, with its path and the reason.
void showWriteFailure(const store::StoreResult& result);

// Tells that a save took effect but the folder would not flush, so that it may not survive
// a crash; shows nothing when there is no such warning.
void showSaveWarning(const store::StoreResult& result);

// When text holds characters that the settings file cannot keep, names them in a stop
// message and returns true.
bool refuseUnencodable(const QString& text);

} // namespace memokura
