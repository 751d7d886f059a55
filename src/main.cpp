/*
 * Passes the arguments to runApplication and returns its result as exit status.
 */
#include "app/application.h"

int main(int argc, char *argv[])
{
    return tavlo::runApplication(argc, argv);
}
