#pragma once
#include <QString>
#include <functional>

// Where the component looks up a server's host name. Normally the system does it while connecting;
// tests put a table here, so that no name is ever looked up off this machine.
namespace HostLookup {

// The address to connect to for a host name, or an empty text when the name is unknown.
using Resolver = std::function<QString(const QString& host)>;

// Replaces the lookup; an empty function gives it back to the system. Returns the previous one.
Resolver SetResolver(Resolver resolver);
const Resolver& CurrentResolver();

} // namespace HostLookup
