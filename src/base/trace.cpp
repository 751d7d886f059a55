#include "trace.h"

Q_LOGGING_CATEGORY(lcStartup, "tavlo.startup", QtWarningMsg)
