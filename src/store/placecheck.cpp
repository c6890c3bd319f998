/*
 * Turns what the platform finds wrong with the settings file's place into text, empty when it
 * finds nothing.
 */
#include "store/placecheck.h"

#include "platform/core/ownership.h"
#include "store/settings.h"
#include "store/wording.h"

namespace memokura::store {

QString unsafePlaceMessage()
{
    const std::optional<platform::UnsafePlace> place = platform::unsafeSettingsPlace(iniPath());
    return place ? unsafePlaceText(*place) : QString();
}

} // namespace memokura::store
