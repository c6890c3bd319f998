#pragma once
// The small forms layer the windows are written against: twip geometry, message boxes,
// loading, modal showing and unloading of forms, frames, keys, controls, the application's
// set-up. Callers include this one header.
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/formload.h"
#include "platform/forms/frame.h"
#include "platform/forms/geometry.h"
#include "platform/forms/keycodes.h"
#include "platform/forms/msgbox.h"
#include "platform/forms/secretclipboard.h"
