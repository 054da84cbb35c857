#pragma once

namespace nivola::host {

class CommandDispatcher;

// Registers the host command catalogue. Commands whose behaviour has not been built yet answer
// a clear "not available" error.
void registerHostCommands(CommandDispatcher& dispatcher);

} // namespace nivola::host
