#include "shell/clientmain.h"

int clientMain(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
