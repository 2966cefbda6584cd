// The restart's new start of the program (see AppStartAgain.h). The executable is the
// one the layer reports as the running module, and each argument is quoted so that the
// layer's command-line split gives it back as it was.

#include "app/AppStartAgain.h"

#include <string>
#include <vector>

#include "Win32Platform.h"
#include "Win32Shell.h"
#include "data/AppRelaunch.h"

bool App_StartAgainIfRequested(const std::vector<std::string>& arguments)
{
    if (!App_RelaunchRequested)
        return false;
    App_RelaunchRequested = false;
    // The restart asked for the start only once it knew this path.
    const std::u16string own = App_OwnExecutablePath();
    if (own.empty())
        return true;
    std::u16string parameters;
    for (const std::string& argument : arguments) {
        if (!parameters.empty())
            parameters += u' ';
        parameters += Platform::QuoteArgument(Platform::Utf8ToUtf16(argument));
    }
    ShellExecuteW(nullptr, nullptr, own.c_str(), parameters.c_str(), nullptr, 1);
    return true;
}
