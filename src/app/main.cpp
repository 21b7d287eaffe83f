/*
 * Starts the application with no start-up callback and returns its exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return sapor::runApplication(argc, argv);
}
