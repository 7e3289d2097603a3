// VelkarisTQ: the signage client. See shell/clientmain.h.
#include "shell/clientmain.h"

int main(int argc, char **argv)
{
    return clientMain(argc, argv);
}
