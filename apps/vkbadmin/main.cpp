// vkbadmin: the administration program's launcher. The program lives in the
// widget kit; this obtains it through ui_UIInterface and runs it with the
// process's arguments (the first names the configuration file).
#include "pallwick/uimain.h"

int main(int argc, char **argv)
{
    UIInterface *program = ui_UIInterface();
    const int code = program->run(argc, argv);
    delete program;
    return code;
}
