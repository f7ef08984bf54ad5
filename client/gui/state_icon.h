#pragma once
#include <QIcon>
#include <QString>

#include "client/core/pen_state.h"

// The tray's picture for a state: the name of one of our icons
// ("zelpra-recording") and the icon itself, from the program's resources.
QString state_icon_name(const PenState& state);
QIcon state_icon(const PenState& state);
// The application's own icon.
QIcon application_icon();
