/*
 * Hands the arguments and the build's gateway, necessarily a string literal, to RunProgram.
 */
#include "app/program.h"

#ifndef TELVORO_GATEWAY
#error "TELVORO_GATEWAY must be defined by the build"
#endif

int main(int argc, char *argv[])
{
    return telvoro::RunProgram(argc, argv, QStringLiteral(TELVORO_GATEWAY));
}
