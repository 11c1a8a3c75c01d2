/*
 * The resolver lives in one function-local static, and SetResolver swaps it and returns the
 * previous one.
 */
#include "HostLookup.h"

namespace HostLookup {
namespace {
Resolver& Installed() {
    static Resolver resolver;
    return resolver;
}
} // namespace

Resolver SetResolver(Resolver resolver) {
    return std::exchange(Installed(), std::move(resolver));
}

const Resolver& CurrentResolver() {
    return Installed();
}

} // namespace HostLookup
