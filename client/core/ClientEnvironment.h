#pragma once

#include "ClientConfig.h"

namespace nivola::client {

class CredentialStore;
class HostBridge;
class KeyValueStorage;
class Scheduler;

// What a client runtime is given by whoever starts it: the host in the application, or a test.
// Everything here outlives the runtime, so a reload keeps storage and the host bridge.
struct ClientEnvironment
{
    ClientConfig config;
    HostBridge* host = nullptr;
    KeyValueStorage* localStorage = nullptr;
    KeyValueStorage* sessionStorage = nullptr;
    CredentialStore* credentials = nullptr;
    // Time for timers and "now"; tests pass a manual one.
    Scheduler* scheduler = nullptr;
};

} // namespace nivola::client
