// The start of telvoro-testbuild: the program's own RunProgram, with the
// test hooks (testhooks.h) and a loopback gateway unless told otherwise.

#include "app/program.h"
#include "buildplugins.h"
#include "testhooks.h"

int main(int argc, char *argv[])
{
    using namespace telvoro;
    ProgramHooks hooks;
    hooks.beforeWindow = [](QString &gateway) {
        gateway = TestHooks::gatewayOverride(gateway);
        TestHooks::trustTestAuthority();
        UseThisBuildsPlugins();
    };
    hooks.windowMade = [](Form1 &form) { TestHooks::install(form); };
    return RunProgram(argc, argv, QStringLiteral("http://127.0.0.1:9"), hooks);
}
