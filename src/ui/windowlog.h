#pragma once

#include <QLoggingCategory>

// What the window shows, as it changes, off unless "tavlo.window.debug" is on: what a user
// sees, for someone who cannot see the screen (a compositor without screenshots, a report).
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
