#pragma once

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Tests write the log, settings, keyring and home folders: they run only in the throwaway
// home that isolated.sh makes (as ctest runs them), never in a developer's own.
inline void requireThrowawayHome()
{
    if (qEnvironmentVariable("TAVLO_TEST_HOME") != QDir::homePath()) {
        std::fputs("Run this test through tests/isolated.sh (ctest does): it changes files in the home folder.\n",
                   stderr);
        std::exit(2);
    }
}
