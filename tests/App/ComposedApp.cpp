// The application composed by a test: the first argument names a subsystem whose install it leaves out, so
// the launch check's test can see the launch refused. Not part of the shipped client.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "App/AppDelegate.h"
#include "App/Composition.h"

int main(int argc, char** argv) {
    std::string_view left_out = argc > 1 ? argv[1] : "";
    auto installs = vantor::subsystem_installs();
    std::erase_if(installs, [&](const vantor::SubsystemInstall& subsystem) { return subsystem.name == left_out; });
    char* arguments[] = {argv[0], nullptr};
    int status = 0;
    {
        vantor::AppDelegate delegate(std::move(installs));
        status = delegate.run(1, arguments);
    }
    std::_Exit(status);
}
